// Where the system is asked to stay awake by the calling thread itself (Windows; the browser's
// page), the lock is one flag and one request per change of it.
#pragma once

namespace wqj5::platform {

// Asks the system to stay awake, or no longer; called under the lock's mutex, on each change.
void AskToStayAwake(bool on);

}  // namespace wqj5::platform
