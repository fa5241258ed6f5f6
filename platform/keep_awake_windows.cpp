/*
 * Calls the system only when the state changes, since an ES_CONTINUOUS request stays in force
 * until the same thread replaces it.
 */
#include <windows.h>

#include "platform/keep_awake.h"

namespace wqj5::platform {

void KeepAwake::Hold(bool on) {
  if (on == held_) return;
  held_ = on;
  SetThreadExecutionState(on ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
}

}  // namespace wqj5::platform
