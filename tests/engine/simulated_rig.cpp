/*
 * Puts the updater's session and the emulated device on one bus and one simulated clock, then runs
 * an update to its end. The calling thread takes part in virtual time during setup and the run,
 * and leaves it before joining the worker. Afterwards the messages the device received can be read
 * back by kind.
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
  // The selections need the ports of both device and session, and must be in place before Start.
  window.SetSelections(
      PortName(session.in, device.inPortId()), PortName(session.out, device.outPortId()),
      session.in.GetPortKey(device.inPortId()), session.out.GetPortKey(device.outPortId()));
  session.Start();
}

bool EndedOr(const SimulatedTime& time, const UpdateController& controller,
             const std::atomic<bool>& stop) {
  // Nobody notifies this variable: the simulated clock tests the condition itself once every
  // participating thread waits.
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lock(m);
  return time.WaitUntil(lock, cv, time.Now() + kHangBound,
                        [&] { return !controller.WorkerRunning() || stop.load(); });
}

bool Ended(const SimulatedTime& time, const UpdateController& controller) {
  return EndedOr(time, controller, std::atomic<bool>(false));
}

SimulatedUpdate::SimulatedUpdate(emulator::Options options, UpdatePlan plan,
                                 const std::vector<emulator::Fault>& faults,
                                 const std::function<void(UpdateController&)>& prepare) {
  // Attached before the rig exists, so that virtual time stands still while this thread sets up.
  time.Attach();
  rig.emplace(time, std::move(options), plan);
  for (const emulator::Fault& f : faults) rig->device.AddFault(f);
  if (prepare) prepare(rig->session.controller);
  rig->session.controller.StartUpdate(rig->window.ports());
  ended = Ended(time, rig->session.controller);
  // A thread still attached but blocked outside the clock would stop virtual time, and with it the
  // worker's remaining waits.
  time.Detach();
  if (!ended) rig->session.controller.Abort();
  rig->session.controller.WaitForWorker();
}

std::vector<std::string> SimulatedUpdate::Kinds() const {
  std::vector<std::string> kinds;
  for (const auto& r : rig->device.received()) kinds.push_back(KindOf(r.bytes));
  return kinds;
}

std::vector<std::vector<uint8_t>> SimulatedUpdate::Sent(const std::string& kind) const {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& r : rig->device.received())
    if (KindOf(r.bytes) == kind) out.push_back(r.bytes);
  return out;
}

}  // namespace wqj5::testing_support
