/*
 * Runs a procedure on a new thread between the time source's start and end calls; the thread keeps
 * a pointer to that source, not to the clock.
 */
#include "platform/threads/thread.h"

namespace wqj5::platform {

std::thread StartThread(std::function<void()> procedure, ThreadPriority priority,
                        const Clock& clock) {
  const TimeSource* source = &clock.source();
  source->ThreadStarting();
  return std::thread([procedure = std::move(procedure), priority, source] {
    source->ThreadRunning();
    if (priority == ThreadPriority::kAboveNormal) RaiseThisThreadsPriority();
    procedure();
    source->ThreadEnded();
  });
}

}  // namespace wqj5::platform
