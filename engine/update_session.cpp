/*
 * Builds the session so that the dispatcher and the controller share one input port, sender, state
 * and read buffer.
 */
#include "engine/update_session.h"

namespace wqj5 {

UpdateSession::UpdateSession(OperationObserver& observer, platform::MidiTransport& transport,
                             const platform::Clock& clock, FirmwareSource images, UpdatePlan plan)
    : in(transport, clock),
      out(transport, clock),
      sender(out, state.models),
      dispatcher(in, sender, state, readBuffer),
      controller(observer, out, in, sender, state, readBuffer, clock, std::move(images), plan) {}

UpdateSession::~UpdateSession() {
  // Abort comes first, so that the wait is for a worker already told to end.
  controller.Abort();
  controller.WaitForWorker();
  dispatcher.Stop();
}

}  // namespace wqj5
