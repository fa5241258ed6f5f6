#include "platform/thread.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace wqj5::platform {

std::thread StartThread(std::function<void()> procedure, ThreadPriority priority,
                        const Clock& clock) {
  const TimeSource* source = &clock.source();
  source->ThreadStarting();
  return std::thread([procedure = std::move(procedure), priority, source] {
    source->ThreadRunning();
    if (priority == ThreadPriority::kAboveNormal) {
      // Linux threads have their own nice value; lowering it needs a privilege that the
      // program may not have, and failing to get it is not an error.
      const auto tid = static_cast<id_t>(syscall(SYS_gettid));
      errno = 0;
      const int nice = getpriority(PRIO_PROCESS, tid);
      if (errno == 0) (void)setpriority(PRIO_PROCESS, tid, nice - 1);
    }
    procedure();
    source->ThreadEnded();
  });
}

}  // namespace wqj5::platform
