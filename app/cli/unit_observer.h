// One unit's operations as the command line follows them: every event but a refusal goes on to
// the command line's sink, and how the last operation ended is kept, with when, a refusal
// before it started included.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "app/cli/unit_event_sink.h"
#include "app/shared/units/discovery.h"
#include "engine/update_controller.h"

namespace wqj5 {

class UnitObserver : public OperationObserver {
 public:
  UnitObserver(FoundUnit unit, std::string inKey, std::string outKey);

  void OnEvent(const OperationEvent& event) override;

  // `sink` hears the unit's events as slot `slot`, on the thread that reports them; an
  // operation refused before it began has none (the summary says why). Set before an
  // operation starts; `sink` must outlive the operations.
  void SetSink(UnitEventSink* sink, size_t slot) {
    sink_ = sink;
    slot_ = slot;
  }
  // `recorder` (the history's) hears every event first, refusals included; it must outlive the
  // operations.
  void SetRecorder(OperationObserver* recorder) { recorder_ = recorder; }
  // The command line's own refusal of an operation it did not start (the rule on older
  // images): it ends as refused, with `text` for its failure.
  void Refuse(std::string text);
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
  // When the last operation reported its end.
  std::chrono::steady_clock::time_point endedAt() const;

 private:
  const FoundUnit unit_;
  const PortChoice ports_;
  UnitEventSink* sink_ = nullptr;
  OperationObserver* recorder_ = nullptr;
  size_t slot_ = 0;
  std::atomic<bool> flash_{false};
  mutable std::mutex mutex_;
  std::optional<OperationEnded> ended_;
  std::string refusedText_;
  std::chrono::steady_clock::time_point endedAt_;
};

}  // namespace wqj5
