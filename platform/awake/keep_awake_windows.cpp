/*
 * Sets or clears the calling thread's request that Windows stay awake.
 */
#include <windows.h>

#include "platform/awake/keep_awake_parts.h"

namespace wqj5::platform {

void AskToStayAwake(bool on) {
  // ES_CONTINUOUS alone ends the earlier request.
  SetThreadExecutionState(on ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
}

}  // namespace wqj5::platform
