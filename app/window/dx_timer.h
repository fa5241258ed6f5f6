// A periodic timer owned by the main window. It reads the timer service's limits when built and
// is never started: it does no work, on purpose.
#pragma once

#include "platform/clock.h"

namespace wqj5 {

class CDxMTimer {
 public:
  CDxMTimer() : caps_(platform::TimerCapabilities()) {}
  const platform::TimerCaps& caps() const { return caps_; }

 private:
  platform::TimerCaps caps_;
};

}  // namespace wqj5
