#include "platform/threads/thread.h"

namespace wqj5::platform {

// A browser's workers have no scheduling priority to raise.
void RaiseThisThreadsPriority() {}

}  // namespace wqj5::platform
