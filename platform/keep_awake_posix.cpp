/*
 * Only records the state; nothing is asked of the system here.
 */
#include "platform/keep_awake.h"

namespace wqj5::platform {

void KeepAwake::Hold(bool on) { held_ = on; }

}  // namespace wqj5::platform
