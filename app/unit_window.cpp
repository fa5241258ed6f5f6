/*
 * Answers the engine's window calls for one unit from values fixed at construction, and keeps how
 * the operation ended and the first box text. Render, the box methods and Forget write that
 * outcome under mutex_; ended() and failure() read it under the same lock. Forget has to run
 * between operations, or an old box text would keep out the next one.
 */
#include "app/unit_window.h"

#include "app/update_console.h"
#include "engine/string_table.h"

namespace wqj5 {
namespace {

constexpr char kUnitInUse[] = "in use by another updater";

}  // namespace

UnitWindow::UnitWindow(FoundUnit unit, std::string inKey, std::string outKey)
    : unit_(std::move(unit)), inKey_(std::move(inKey)), outKey_(std::move(outKey)) {}

int UnitWindow::PortListSelection(int listId) {
  return listId == IDC_IN_PORT_LIST ? unit_.inIndex : unit_.outIndex;
}

std::string UnitWindow::PortListText(int listId) {
  return listId == IDC_IN_PORT_LIST ? unit_.inName : unit_.outName;
}

std::string UnitWindow::PortListKey(int listId) {
  return listId == IDC_IN_PORT_LIST ? inKey_ : outKey_;
}

void UnitWindow::ShowMessageBox(const std::string& text, const std::string&, BoxIcon icon) {
  if (icon == BoxIcon::kInformation) return;
  std::lock_guard lock(mutex_);
  if (boxText_.empty()) boxText_ = text;
}

void UnitWindow::ShowUnitInUse(int) {
  std::lock_guard lock(mutex_);
  if (boxText_.empty()) boxText_ = kUnitInUse;
}

void UnitWindow::Render(const OperationEvent& event) {
  if (const auto* span = std::get_if<FlashSpan>(&event)) flash_.store(span->changing);
  if (const auto* ended = std::get_if<OperationEnded>(&event)) {
    // Clears the flag even when no closing FlashSpan came.
    flash_.store(false);
    std::lock_guard lock(mutex_);
    ended_ = *ended;
  }
  // Called with mutex_ released, so the observer may call ended() or failure().
  if (observer_) observer_(event);
}

void UnitWindow::Forget() {
  std::lock_guard lock(mutex_);
  ended_.reset();
  boxText_.clear();
}

std::optional<OperationEnded> UnitWindow::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::string UnitWindow::failure() const {
  std::lock_guard lock(mutex_);
  // A refused operation falls through to the box text.
  if (ended_ && ended_->kind == OperationEnded::Kind::kFailed) return FailureText(*ended_);
  return boxText_;
}

}  // namespace wqj5
