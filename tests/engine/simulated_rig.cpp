/*
 * Puts an update session and an emulated device on one simulated clock and bus, starts the session
 * with the device's ports selected, and waits in virtual time for its worker to end.
 */
#include "simulated_rig.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "engine_fixture.h"

namespace wqj5::testing_support {

SimRig::SimRig(const SimulatedTime& time, emulator::Options options, UpdatePlan plan)
    : clock(platform::Clock::On(time)),
      bus(clock),
      device(bus, std::move(options), clock),
      session(window, bus, clock, FirmwareSource().AllowStandIns(true), plan) {
  window.SetSelections(
      PortName(session.in, device.inPortId()), PortName(session.out, device.outPortId()),
      session.in.GetPortKey(device.inPortId()), session.out.GetPortKey(device.outPortId()));
  session.Start();
}

bool EndedOr(const SimulatedTime& time, const UpdateController& controller,
             const std::atomic<bool>& stop) {
  // Both are local, so no other thread notifies them: the wait depends on the simulated time
  // checking the condition again.
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lock(m);
  return time.WaitUntil(lock, cv, time.Now() + kHangBound,
                        [&] { return !controller.WorkerRunning() || stop.load(); });
}

bool Ended(const SimulatedTime& time, const UpdateController& controller) {
  // The temporary flag lives until the call returns, so the reference to it stays valid throughout
  // the wait.
  return EndedOr(time, controller, std::atomic<bool>(false));
}

}  // namespace wqj5::testing_support
