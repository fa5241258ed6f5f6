// The updater's session and the emulated device on one simulated clock: for runs whose verdict
// depends on when each message arrives. On a scaled real-time clock a busy machine moves a reply
// into another request's wait; here every run of a case is the same.
#pragma once

#include <atomic>
#include <chrono>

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

}  // namespace wqj5::testing_support
