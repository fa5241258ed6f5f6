// The first step of every operation: the identity request, asked up to three times, and the
// check that the device that answers is one the updater may talk to.
#pragma once

#include "engine/exchange.h"
#include "engine/message_sender.h"
#include "engine/timing.h"

namespace wqj5 {

// Sets the active model from the reply. `attempts`: how many identity requests a silent device is
// asked before the step fails.
StepOutcome IdentifyDevice(Exchange& exchange, MessageSender& sender,
                           int attempts = Timing::kIdentityAttempts);

}  // namespace wqj5
