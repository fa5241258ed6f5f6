// The asking of ports under names a copy's patterns do not know, for a window: the candidate
// pairs are asked who they are on a thread of the asking's own, and the answer reaches the
// window's thread through its bridge. One asking at a time: a discovery while one runs is
// answered by it.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "app/shared/units/unit_by_identity.h"
#include "app/window/event_bridge.h"

namespace wqj5 {

class UnknownNameAsking {
 public:
  // The answer, on the window's thread.
  using Answered = std::function<void(IdentityAnswer answer)>;

  explicit UnknownNameAsking(EventBridge& bridge) : bridge_(bridge) {}
  // Ends the asking under way, and waits for its thread.
  ~UnknownNameAsking() { Stop(); }
  UnknownNameAsking(const UnknownNameAsking&) = delete;
  UnknownNameAsking& operator=(const UnknownNameAsking&) = delete;

  // The layer that asks; none: nothing is asked. Before the window opens; `byIdentity` outlives
  // the asking.
  void Set(UnitByIdentity& byIdentity) { byIdentity_ = &byIdentity; }
  bool enabled() const { return byIdentity_ != nullptr; }
  // Whether any pair of ports may be asked.
  bool HasCandidates() const {
    return byIdentity_ != nullptr && !byIdentity_->CandidatePairs().empty();
  }
  // Asks the candidates, unless an asking is under way; `answered` hears how it ended.
  void Ask(Answered answered);
  // Stops the asking under way and waits for its thread.
  void Stop();

 private:
  EventBridge& bridge_;
  UnitByIdentity* byIdentity_ = nullptr;
  std::thread thread_;
  std::atomic<bool> done_{true};
};

}  // namespace wqj5
