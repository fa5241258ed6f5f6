/*
 * Keeps how one unit's latest operation ended, where both the thread that reports events and the
 * one that sums up can read it. An event goes to the recorder first, then into the kept state,
 * then to the sink unless it is a refusal. The end, its time and the refusal text share one mutex;
 * the flash flag is an atomic beside it.
 */
#include "app/cli/unit_observer.h"

#include "app/shared/text/operation_words.h"

namespace wqj5 {
namespace {

constexpr char kUnitInUse[] = "in use by another updater";
constexpr char kPortHeldElsewhere[] =
    "the unit's MIDI port is in use by another program; close that program (a music program, "
    "another updater) and try again; nothing was sent to the unit";

}  // namespace

// unit_ is declared before ports_, so it already holds the moved unit when the port names are
// copied out of it; the members must keep that order.
UnitObserver::UnitObserver(FoundUnit unit, std::string inKey, std::string outKey)
    : unit_(std::move(unit)),
      ports_{std::move(inKey), unit_.inName, std::move(outKey), unit_.outName} {}

void UnitObserver::OnEvent(const OperationEvent& event) {
  if (recorder_ != nullptr) recorder_->OnEvent(event);
  if (const auto* span = std::get_if<FlashSpan>(&event)) flash_.store(span->changing);
  const auto* ended = std::get_if<OperationEnded>(&event);
  if (ended) {
    flash_.store(false);
    // The lock ends with this block, before the sink is called, so a sink may ask for ended() or
    // failure() without blocking on itself.
    std::lock_guard lock(mutex_);
    ended_ = *ended;
    endedAt_ = std::chrono::steady_clock::now();
  }
  if (ended && ended->kind == OperationEnded::Kind::kRefused) return;
  if (sink_ != nullptr) sink_->OnUnitEvent(slot_, event);
}

// endedAt_ keeps its old value, so it means something only while ended() holds a value.
void UnitObserver::Forget() {
  std::lock_guard lock(mutex_);
  ended_.reset();
  refusedText_.clear();
}

std::optional<OperationEnded> UnitObserver::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::chrono::steady_clock::time_point UnitObserver::endedAt() const {
  std::lock_guard lock(mutex_);
  return endedAt_;
}

std::string UnitObserver::failure() const {
  std::lock_guard lock(mutex_);
  if (!ended_) return {};
  if (ended_->kind == OperationEnded::Kind::kRefused) {
    switch (ended_->refusal) {
      case Refusal::kNone:
        return refusedText_;
      case Refusal::kUnitInUse:
        return kUnitInUse;
      case Refusal::kPortHeldElsewhere:
        return LoadString(ended_->port == OperationEnded::Port::kOut ? IDS_CANT_OPEN_OUT
                                                                     : IDS_CANT_OPEN_IN) +
               "\n" + kPortHeldElsewhere;
      default:
        return EndText(*ended_);
    }
  }
  return ended_->kind == OperationEnded::Kind::kFailed ? EndText(*ended_) : std::string();
}

// Writes the end directly instead of through OnEvent, so neither recorder nor sink hears of it; a
// caller that wants it recorded does that itself.
void UnitObserver::Refuse(std::string text) {
  std::lock_guard lock(mutex_);
  ended_ = OperationEnded::Refused(Refusal::kNone);
  refusedText_ = std::move(text);
  endedAt_ = std::chrono::steady_clock::now();
}

}  // namespace wqj5
