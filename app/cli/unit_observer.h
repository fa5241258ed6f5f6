// One unit's operations as the command line follows them: every event but the window's controls
// goes on to the command line's observer, and how the last operation ended is kept, a refusal
// before it started included.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/shared/discovery.h"
#include "engine/update_controller.h"

namespace wqj5 {

class UnitObserver : public OperationObserver {
 public:
  UnitObserver(FoundUnit unit, std::string inKey, std::string outKey);

  void OnEvent(const OperationEvent& event) override;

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
  // The unit's two ports, for its operations.
  const PortChoice& ports() const { return ports_; }
  // How the operation ended, or why it did not start; none while it runs, or when it was never
  // started.
  std::optional<OperationEnded> ended() const;
  // The text of a failure or a refusal; empty otherwise.
  std::string failure() const;

 private:
  const FoundUnit unit_;
  const PortChoice ports_;
  std::function<void(const OperationEvent&)> observer_;
  std::atomic<bool> flash_{false};
  mutable std::mutex mutex_;
  std::optional<OperationEnded> ended_;
};

}  // namespace wqj5
