#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/threads/thread.h"

namespace wqj5::platform {

void RaiseThisThreadsPriority() {
  // Linux threads have their own nice value; lowering it needs a privilege that the program may
  // not have, and failing to get it is not an error.
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, tid);
  if (errno == 0) (void)setpriority(PRIO_PROCESS, tid, nice - 1);
}

}  // namespace wqj5::platform
