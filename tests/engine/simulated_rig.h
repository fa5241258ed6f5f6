// The updater's session and the emulated device on one simulated clock: for runs whose verdict
// depends on when each message arrives. On a scaled real-time clock a busy machine moves a reply
// into another request's wait; here every run of a case is the same.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emulator/device_emulator.h"
#include "engine/update_session.h"
#include "fake_window.h"
#include "platform/midi/loopback/virtual_midi_bus.h"
#include "simulated_time.h"

namespace wqj5::testing_support {

struct SimRig {
  SimRig(const SimulatedTime& time, emulator::Options options, UpdatePlan plan);
  const platform::Clock clock;
  platform::VirtualMidiBus bus;
  emulator::DeviceEmulator device;
  FakeWindow window;
  UpdateSession session;
};

// A run that has not ended within this much virtual time hangs.
inline constexpr auto kHangBound = std::chrono::minutes(30);

// Waits on simulated time until the worker has returned or `stop` holds; false when neither
// comes within kHangBound.
bool EndedOr(const SimulatedTime& time, const UpdateController& controller,
             const std::atomic<bool>& stop);
// Waits on simulated time until the worker has returned; false when it hangs.
bool Ended(const SimulatedTime& time, const UpdateController& controller);

// An update run to its end on simulated time, against a device with `faults`; `prepare` sets
// the controller up before the update starts.
struct SimulatedUpdate {
  SimulatedUpdate(emulator::Options options, UpdatePlan plan,
                  const std::vector<emulator::Fault>& faults,
                  const std::function<void(UpdateController&)>& prepare = {});
  std::vector<std::string> Kinds() const;
  std::vector<std::vector<uint8_t>> Sent(const std::string& kind) const;

  SimulatedTime time;
  std::optional<SimRig> rig;
  bool ended = false;
};

}  // namespace wqj5::testing_support
