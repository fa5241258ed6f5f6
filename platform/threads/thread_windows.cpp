#include <windows.h>

#include "platform/threads/thread.h"

namespace wqj5::platform {

void RaiseThisThreadsPriority() {
  // A step above normal needs no privilege on Windows; failing to get it is not an error.
  (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
}

}  // namespace wqj5::platform
