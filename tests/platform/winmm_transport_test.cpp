// The WinMM transport against Wine's own winmm, with the emulated units of winewqj5.drv behind
// it (two units: WQJ5_DRIVER_UNITS=2).
#include "platform/winmm_transport.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "protocol/messages.h"

namespace wqj5::platform {
namespace {

// Steers the driver loaded in this process.
int Driver(const char* command) {
  const HMODULE driver = GetModuleHandleW(L"winewqj5.drv");
  if (driver == nullptr) return -2;
  using Control = int (*)(const char*);
  const auto control = reinterpret_cast<Control>(
      reinterpret_cast<void*>(GetProcAddress(driver, "wqj5DriverControl")));
  return control == nullptr ? -2 : control(command);
}

class Received {
 public:
  MidiHandler Handler() {
    return [this](std::span<const uint8_t> message) {
      {
        std::lock_guard lock(mutex_);
        messages_.emplace_back(message.begin(), message.end());
      }
      arrived_.notify_all();
    };
  }
  // The messages once `count` have come, or what came within 20 s.
  std::vector<std::vector<uint8_t>> WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return messages_.size() >= count; });
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::vector<uint8_t>> messages_;
};

std::chrono::steady_clock::time_point Soon() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(10);
}

std::vector<uint8_t> ReadRequest(int32_t length) {
  std::vector<uint8_t> request(64);
  request.resize(static_cast<size_t>(BuildReadMemory(request, 0x6C, 0x140000, length)));
  return request;
}

TEST(WinMmTransport, ListsEachPortByItsNameAndItsPlaceAmongEqualNames) {
  WinMmTransport midi;
  const std::vector<MidiPort> inputs = midi.Inputs();
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].name, "MIDIIN2 (TAVO WQJ-5)");
  EXPECT_EQ(inputs[0].key, "winmm:1:MIDIIN2 (TAVO WQJ-5)");
  EXPECT_EQ(inputs[1].name, "MIDIIN2 (2) (TAVO WQJ-5 (2))");
  const std::vector<MidiPort> outputs = midi.Outputs();
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[1].key, "winmm:1:MIDIOUT2 (2) (TAVO WQJ-5 (2))");
  const auto same = WinMmPortList({"A", "B", "A", "A"});
  EXPECT_EQ(same[2].key, "winmm:2:A");
  EXPECT_EQ(same[3].key, "winmm:3:A");
}

// A 4096-byte read reply comes whole, however the driver hands it back: at its end, or in
// pieces of 100 bytes or of one byte.
TEST(WinMmTransport, CarriesALongReadBothWaysWholeHoweverTheDriverCutsIt) {
  for (const int piece : {0, 100, 1}) {
    SCOPED_TRACE(piece);
    WinMmTransport midi;
    const auto inputs = midi.Inputs();
    ASSERT_EQ(Driver(("piece 1 " + std::to_string(piece)).c_str()), 0);
    Received received;
    auto in = midi.OpenInput(inputs[0].key, received.Handler());
    ASSERT_TRUE(in);
    auto out = midi.OpenOutput(midi.Outputs()[0].key);
    ASSERT_TRUE(out);
    EXPECT_EQ(out.value()->Send(ReadRequest(4096), Soon()), MidiError::kNone);
    const auto messages = received.WaitFor(1);
    ASSERT_EQ(messages.size(), 1u);
    const auto& reply = messages[0];
    EXPECT_GT(reply.size(), 4096u);
    EXPECT_EQ(reply.front(), 0xF0);
    EXPECT_EQ(std::count(reply.begin(), reply.end(), uint8_t{0xF7}), 1);
    EXPECT_EQ(reply.back(), 0xF7);
  }
}

// Thirty replies in one burst, more than the buffers lent at once: each comes, in order.
TEST(WinMmTransport, HandsOnRepliesThatComeBackToBackInOrderAndLosesNone) {
  WinMmTransport midi;
  Received received;
  auto in = midi.OpenInput(midi.Inputs()[0].key, received.Handler());
  ASSERT_TRUE(in);
  std::string burst = "raw 1";
  for (int i = 0; i < 30; ++i) burst += " F0 7D 00 6C 00 " + std::to_string(i % 10) + " F7";
  ASSERT_EQ(Driver(burst.c_str()), 0);
  const auto messages = received.WaitFor(30);
  ASSERT_EQ(messages.size(), 30u);
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(
        messages[static_cast<size_t>(i)],
        (std::vector<uint8_t>{0xF0, 0x7D, 0x00, 0x6C, 0x00, static_cast<uint8_t>(i % 10), 0xF7}));
}

// A send that the driver has not finished by its deadline is withdrawn and fails; the port
// then sends again.
TEST(WinMmTransport, ASendNotDoneByItsDeadlineIsWithdrawnAndFails) {
  WinMmTransport midi;
  auto out = midi.OpenOutput(midi.Outputs()[0].key);
  ASSERT_TRUE(out);
  ASSERT_EQ(Driver("stuck 1"), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  EXPECT_EQ(out.value()->Send(ReadRequest(16), deadline), MidiError::kTimedOut);
  EXPECT_EQ(Driver("held 1"), 0) << "the withdrawn message is still with the driver";
  ASSERT_EQ(Driver("unstuck 1"), 0);
  Received received;
  auto in = midi.OpenInput(midi.Inputs()[0].key, received.Handler());
  ASSERT_TRUE(in);
  EXPECT_EQ(out.value()->Send(ReadRequest(16), Soon()), MidiError::kNone);
  EXPECT_EQ(received.WaitFor(1).size(), 1u);
}

TEST(WinMmTransport, APortThatVanishesCannotBeOpenedAndItsSendsFail) {
  WinMmTransport midi;
  const std::string outKey = midi.Outputs()[0].key;
  auto out = midi.OpenOutput(outKey);
  ASSERT_TRUE(out);
  ASSERT_EQ(Driver("remove 1"), 0);
  EXPECT_NE(out.value()->Send(ReadRequest(16), Soon()), MidiError::kNone);
  const auto again = midi.OpenOutput(outKey);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), MidiError::kNoSuchPort);
  // Wine's winmm counts the ports once, as it loads the driver: the place stays, without it.
  for (const MidiPort& port : midi.Outputs()) EXPECT_NE(port.key, outKey);
}

// Unit 1 goes between the listing and the opening: unit 2's key still opens unit 2 (now the
// first port), and unit 1's opens nothing.
TEST(WinMmTransport, AKeyOpensItsOwnPortAfterTheListChanged) {
  WinMmTransport midi;
  const auto inputs = midi.Inputs();
  ASSERT_EQ(inputs.size(), 2u);
  ASSERT_EQ(Driver("remove 1"), 0);
  Received received;
  const auto gone = midi.OpenInput(inputs[0].key, received.Handler());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), MidiError::kNoSuchPort);
  auto in = midi.OpenInput(inputs[1].key, received.Handler());
  ASSERT_TRUE(in);
  ASSERT_EQ(Driver("raw 2 F0 7D 00 6C 00 02 F7"), 0);
  const auto messages = received.WaitFor(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], (std::vector<uint8_t>{0xF0, 0x7D, 0x00, 0x6C, 0x00, 0x02, 0xF7}));
}

}  // namespace
}  // namespace wqj5::platform

namespace wqj5::platform {
namespace {

// The service's notes, as the trace would get them.
struct Notes {
  MidiNotes Sink() {
    return [this](const std::string& key, const std::string& note) {
      std::lock_guard lock(mutex);
      lines.push_back(key + ": " + note);
    };
  }
  bool Has(const std::string& part) {
    std::lock_guard lock(mutex);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// A request, its reply, and the ports closed: the driver was given the request and nothing
// else, neither a reset (which turns notes off on every channel) nor a short message.
TEST(WinMmTransport, ClosingSendsNothingTheProgramDidNotSend) {
  WinMmTransport midi;
  {
    Received received;
    auto in = midi.OpenInput(midi.Inputs()[0].key, received.Handler());
    auto out = midi.OpenOutput(midi.Outputs()[0].key);
    ASSERT_TRUE(in);
    ASSERT_TRUE(out);
    EXPECT_EQ(out.value()->Send(ReadRequest(16), Soon()), MidiError::kNone);
    EXPECT_EQ(received.WaitFor(1).size(), 1u);
  }
  EXPECT_EQ(Driver("resets 1"), 0);
  EXPECT_EQ(Driver("shorts 1"), 0);
  // A send still held past its deadline is withdrawn by a reset; once the driver has given it
  // back, the close does not reset again.
  {
    auto out = midi.OpenOutput(midi.Outputs()[0].key);
    ASSERT_TRUE(out);
    ASSERT_EQ(Driver("stuck 1"), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    EXPECT_EQ(out.value()->Send(ReadRequest(16), deadline), MidiError::kTimedOut);
    EXPECT_EQ(Driver("resets 1"), 1);
  }
  EXPECT_EQ(Driver("resets 1"), 1);
  EXPECT_EQ(Driver("shorts 1"), 0);
}

// The driver will not unprepare a buffer: the port keeps its buffers (a deliberate leak, noted),
// nothing crashes, and the port opens and works again.
TEST(WinMmTransport, AnInputThatTheDriverWillNotReleaseKeepsItsBuffers) {
  WinMmTransport midi;
  Notes notes;
  midi.SetNotes(notes.Sink());
  {
    Received received;
    auto in = midi.OpenInput(midi.Inputs()[0].key, received.Handler());
    ASSERT_TRUE(in);
    ASSERT_EQ(Driver("raw 1 F0 7D 00 6C 00 01 F7"), 0);
    EXPECT_EQ(received.WaitFor(1).size(), 1u);
    ASSERT_EQ(Driver("refuse-unprepare 1"), 0);
  }
  EXPECT_TRUE(notes.Has("winmm:1:MIDIIN2 (TAVO WQJ-5): midiInUnprepareHeader: "));
  EXPECT_TRUE(notes.Has("left to the driver"));
  ASSERT_EQ(Driver("allow-unprepare 1"), 0);
  Received received;
  auto in = midi.OpenInput(midi.Inputs()[0].key, received.Handler());
  ASSERT_TRUE(in);
  ASSERT_EQ(Driver("raw 1 F0 7D 00 6C 00 02 F7"), 0);
  const auto messages = received.WaitFor(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], (std::vector<uint8_t>{0xF0, 0x7D, 0x00, 0x6C, 0x00, 0x02, 0xF7}));
}

// A buffer the driver hands back as holding an incomplete message is not delivered.
TEST(WinMmTransport, AnIncompleteMessageIsDropped) {
  WinMmTransport midi;
  Notes notes;
  midi.SetNotes(notes.Sink());
  Received received;
  auto in = midi.OpenInput(midi.Inputs()[0].key, received.Handler());
  ASSERT_TRUE(in);
  ASSERT_EQ(Driver("incomplete 1 F0 7D 00 6C 00 00"), 0);
  ASSERT_EQ(Driver("raw 1 F0 7D 00 6C 00 03 F7"), 0);
  const auto messages = received.WaitFor(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], (std::vector<uint8_t>{0xF0, 0x7D, 0x00, 0x6C, 0x00, 0x03, 0xF7}));
  EXPECT_TRUE(notes.Has("incomplete System Exclusive message (6 bytes) was dropped"));
}

}  // namespace
}  // namespace wqj5::platform
