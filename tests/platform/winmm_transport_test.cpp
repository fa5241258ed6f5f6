// The WinMM transport against Wine's own winmm, with the emulated units of winewqj5.drv behind
// it (two units: WQJ5_DRIVER_UNITS=2).
#include "platform/midi/winmm/winmm_transport.h"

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

// The last whole System Exclusive message unit `unit` received, as the driver reassembled it.
std::vector<uint8_t> LastMessage(int unit) {
  const HMODULE driver = GetModuleHandleW(L"winewqj5.drv");
  if (driver == nullptr) return {};
  using Copy = int (*)(int, unsigned char*, int);
  const auto copy = reinterpret_cast<Copy>(
      reinterpret_cast<void*>(GetProcAddress(driver, "wqj5DriverLastMessage")));
  if (copy == nullptr) return {};
  std::vector<uint8_t> bytes(8192);
  const int n = copy(unit, bytes.data(), static_cast<int>(bytes.size()));
  bytes.resize(static_cast<size_t>(std::clamp(n, 0, static_cast<int>(bytes.size()))));
  return bytes;
}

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

// The one message that arrives once the driver has been told `command` (a "raw" one): the
// short acknowledgement F0 7D 00 6C 00 NN F7.
std::vector<uint8_t> Acknowledgement(uint8_t n) { return {0xF0, 0x7D, 0x00, 0x6C, 0x00, n, 0xF7}; }
void ExpectOnly(Received& received, const std::vector<uint8_t>& message) {
  const auto messages = received.WaitFor(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], message);
}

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

// A System Exclusive message goes to the driver in pieces of at most 1024 bytes, each its own
// buffer and in order, and the driver puts together exactly the message sent.
TEST(WinMmTransport, SendsALongMessageInPiecesOfAtMost1024Bytes) {
  WinMmTransport midi;
  auto out = midi.OpenOutput(midi.Outputs()[0].key);
  ASSERT_TRUE(out);
  for (const size_t length : {6, 1023, 1024, 1025, 2359, 4699}) {
    SCOPED_TRACE(length);
    // A message to no one's manufacturer id, which the unit leaves alone.
    std::vector<uint8_t> message(length);
    message.front() = 0xF0;
    for (size_t i = 1; i + 1 < length; ++i) message[i] = static_cast<uint8_t>((i * 7) & 0x7F);
    message[1] = 0x00;
    message.back() = 0xF7;
    const int before = Driver("longs 1");
    EXPECT_EQ(out.value()->Send(message, Soon()), MidiError::kNone);
    EXPECT_EQ(Driver("longs 1") - before, static_cast<int>((length + 1023) / 1024));
    EXPECT_LE(Driver("largest 1"), 1024);
    EXPECT_EQ(LastMessage(1), message);
  }
}

// A service that refuses buffers over 2048 bytes takes a block in its pieces; one that refuses
// every piece refuses the send at once, and its words go to the notes.
TEST(WinMmTransport, AServiceThatRefusesLongBuffersGetsPiecesOrRefusesAtOnce) {
  WinMmTransport midi;
  Notes notes;
  midi.SetNotes(notes.Sink());
  auto out = midi.OpenOutput(midi.Outputs()[0].key);
  ASSERT_TRUE(out);
  std::vector<uint8_t> block(2359, 0x01);
  block.front() = 0xF0;
  block[1] = 0x00;
  block.back() = 0xF7;
  ASSERT_EQ(Driver("long-limit 1 2048"), 0);
  EXPECT_EQ(out.value()->Send(block, Soon()), MidiError::kNone);
  EXPECT_EQ(LastMessage(1), block);
  ASSERT_EQ(Driver("long-limit 1 512"), 0);
  EXPECT_EQ(out.value()->Send(block, Soon()), MidiError::kRefused);
  EXPECT_TRUE(notes.Has("midiOutLongMsg: "));
  ASSERT_EQ(Driver("long-limit 1 0"), 0);
}

// A 4096-byte read reply comes whole, however the driver hands it back: at its end, or in
// pieces of 1, 3, 6, 64 or 100 bytes.
TEST(WinMmTransport, CarriesALongReadBothWaysWholeHoweverTheDriverCutsIt) {
  for (const int piece : {0, 100, 64, 6, 3, 1}) {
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

// Thirty replies in one burst, more than the buffers lent at once, each handed back in a buffer
// of its own or several in one buffer: each comes, in order.
TEST(WinMmTransport, HandsOnRepliesThatComeBackToBackInOrderAndLosesNone) {
  for (const int packed : {0, 1}) {
    SCOPED_TRACE(packed);
    WinMmTransport midi;
    Received received;
    auto in = midi.OpenInput(midi.Inputs()[0].key, received.Handler());
    ASSERT_TRUE(in);
    ASSERT_EQ(Driver(("pack 1 " + std::to_string(packed)).c_str()), 0);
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
  ASSERT_EQ(Driver("pack 1 0"), 0);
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
  ExpectOnly(received, Acknowledgement(2));
}

}  // namespace
}  // namespace wqj5::platform

namespace wqj5::platform {
namespace {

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
  // A port not known to be the unit's (the identity request to a pair under other names): a
  // send still held at its deadline is left with the driver, and neither the send nor the close
  // resets the port.
  {
    auto out = midi.OpenOutput(midi.Outputs()[0].key);
    ASSERT_TRUE(out);
    out.value()->NeverReset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    EXPECT_EQ(out.value()->Send(ReadRequest(16), deadline), MidiError::kTimedOut);
    EXPECT_EQ(Driver("held 1"), 1);
  }
  EXPECT_EQ(Driver("resets 1"), 1);
  EXPECT_EQ(Driver("shorts 1"), 0);
}

// A send left to the driver without a reset (the identity request to ports under other names)
// keeps the port only until the driver gives it back: this program then closes the port, which
// opens and works again. Until then an opening says that this program's own earlier request
// still holds the port, not that another program does.
TEST(WinMmTransport, APortHeldByASendLeftToTheDriverIsClosedOnceTheDriverGivesItBack) {
  WinMmTransport midi;
  const std::string key = midi.Outputs()[1].key;
  ASSERT_EQ(Driver("stuck 2"), 0);
  {
    auto out = midi.OpenOutput(key);
    ASSERT_TRUE(out);
    out.value()->NeverReset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    EXPECT_EQ(out.value()->Send(ReadRequest(16), deadline), MidiError::kTimedOut);
  }
  const auto held = midi.OpenOutput(key);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(), MidiError::kHeldByEarlierSend);
  ASSERT_EQ(Driver("unstuck 2"), 0);
  ASSERT_EQ(Driver("give-back 2"), 0);
  auto again = midi.OpenOutput(key);
  ASSERT_TRUE(again) << "the port was not given back";
  Received received;
  auto in = midi.OpenInput(midi.Inputs()[1].key, received.Handler());
  ASSERT_TRUE(in);
  EXPECT_EQ(again.value()->Send(ReadRequest(16), Soon()), MidiError::kNone);
  EXPECT_EQ(received.WaitFor(1).size(), 1u);
  EXPECT_EQ(Driver("resets 2"), 0);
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
  ExpectOnly(received, Acknowledgement(2));
}

// What the driver hands back that is no whole message is dropped, with a note, and the message
// behind it comes whole: a buffer marked incomplete (MIM_LONGERROR), and bytes that continue no
// message (the rest of one whose start was lost).
TEST(WinMmTransport, WhatIsNoWholeMessageIsDroppedWithANote) {
  const struct {
    const char* name;
    const char* command;  // what the driver hands back, the message 03 behind it
    const char* note;
  } cases[] = {
      {"incomplete", "incomplete 1 F0 7D 00 6C 00 00",
       "incomplete System Exclusive message (6 "
       "bytes) was dropped"},
      {"continuing no message", "raw 1 00 6C 00 F7",
       "4 bytes that continue no message were "
       "dropped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WinMmTransport midi;
    Notes notes;
    midi.SetNotes(notes.Sink());
    Received received;
    auto in = midi.OpenInput(midi.Inputs()[0].key, received.Handler());
    ASSERT_TRUE(in);
    ASSERT_EQ(Driver(c.command), 0);
    ASSERT_EQ(Driver("raw 1 F0 7D 00 6C 00 03 F7"), 0);
    ExpectOnly(received, Acknowledgement(3));
    EXPECT_TRUE(notes.Has(c.note));
  }
}

}  // namespace
}  // namespace wqj5::platform
