// The updater's window as the command line has it, for one unit: the unit's two ports stand in
// for the lists' selections, nothing is shown, and how the operation ended is kept. A box that
// the engine shows before an operation starts (a port that cannot be opened, images that cannot
// be used) is kept as the operation's failure.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/discovery.h"
#include "engine/updater_window.h"

namespace wqj5 {

class UnitWindow : public UpdaterWindow {
 public:
  UnitWindow(FoundUnit unit, std::string inKey, std::string outKey);

  int PortListSelection(int listId) override;
  std::string PortListText(int listId) override;
  std::string PortListKey(int listId) override;
  void EnableControl(int, bool) override {}
  void SetControlText(int, const std::string&) override {}
  void SetProgressRange(int, int) override {}
  void SetProgressPosition(int) override {}
  void ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon) override;
  // Kept as the failure "in use by another updater".
  void ShowUnitInUse(int unit) override;
  void Render(const OperationEvent& event) override;

  // Hears every event the engine reports, on the thread that reports it. Set before an
  // operation starts.
  void SetObserver(std::function<void(const OperationEvent&)> observer) {
    observer_ = std::move(observer);
  }
  // Forgets how the last operation ended, before the next starts.
  void Forget();
  // The unit's flash is being changed.
  bool flashBeingChanged() const { return flash_.load(); }

  const FoundUnit& unit() const { return unit_; }
  // How the operation ended; none while it runs, or when it was never started.
  std::optional<OperationEnded> ended() const;
  // The text of the failure: the string-table text of a failed operation, or a box's text.
  std::string failure() const;

 private:
  const FoundUnit unit_;
  const std::string inKey_;
  const std::string outKey_;
  std::function<void(const OperationEvent&)> observer_;
  std::atomic<bool> flash_{false};
  mutable std::mutex mutex_;
  std::optional<OperationEnded> ended_;
  std::string boxText_;
};

}  // namespace wqj5
