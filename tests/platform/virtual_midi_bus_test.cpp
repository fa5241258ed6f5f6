/*
 * Uses the loopback bus as a MIDI transport: ports are listed, opened by key, and fed with
 * SendToInput, which reaches the handler of an open input. The tests cover keys that stay with
 * their port when the list changes, messages handed over uncut, and a close after which the
 * handler no longer runs.
 */
#include "platform/midi/loopback/virtual_midi_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "recorder.h"

namespace wqj5::platform {
namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::Recorder;

TEST(VirtualMidiBus, ListsItsPortsWithKeysThatOutliveTheirPlace) {
  VirtualMidiBus bus;
  bus.AddOutputPort("Midi Through Port-0");
  const uint32_t device = bus.AddOutputPort(std::string(40, 'd'));
  bus.AddInputPort("MIDIIN2 (TAVO WQJ-5)");
  const auto outs = bus.Outputs();
  ASSERT_EQ(outs.size(), 2U);
  EXPECT_EQ(outs[1].name, std::string(kMaxPortNameLength, 'd'));
  EXPECT_EQ(bus.Inputs().size(), 1U);
  // With the first port gone, the device's port moves up the list and keeps its key.
  const std::string key = outs[1].key;
  bus.RemoveOutputPort(0);
  ASSERT_EQ(bus.Outputs().size(), 1U);
  EXPECT_EQ(bus.Outputs()[0].key, key);
  // An open that succeeds is dropped again when the lambda returns, so a probe never leaves a port
  // in use.
  const auto failure = [&bus](const std::string& k) {
    const auto opened = bus.OpenOutput(k);
    return opened ? MidiError::kNone : opened.error();
  };
  EXPECT_EQ(failure(outs[0].key), MidiError::kNoSuchPort);
  // Held to the end of the test, so that the next probe of the same key finds the port in use.
  auto open = bus.OpenOutput(key);
  ASSERT_TRUE(open);
  EXPECT_EQ(failure(key), MidiError::kPortInUse);
  // Keys with no number, of the wrong direction, with an unknown number or with text after the
  // number must all be refused; "out:1x" must not be read as 1.
  for (const char* bad : {"", "out:", "out:x", "in:1", "out:99", "out:1x"})
    EXPECT_EQ(failure(bad), MidiError::kNoSuchPort) << bad;
  (void)device;
}

TEST(VirtualMidiBus, HandsEachMessageOverWholeAndInOrder) {
  VirtualMidiBus bus;
  const uint32_t port = bus.AddInputPort("in");
  Recorder recorder;
  auto input =
      bus.OpenInput(bus.Inputs()[0].key, [&](std::span<const uint8_t> m) { recorder.OnLong(m); });
  ASSERT_TRUE(input);
  // The 20000 bytes must arrive in one call, and the short message comes through the same handler
  // as the long ones.
  const std::vector<Bytes> sent{{0xF0, 0x01, 0xF7}, Bytes(20000, 0x11), {0x90, 0x3C, 0x7F}};
  for (const Bytes& m : sent) EXPECT_TRUE(bus.SendToInput(port, m));
  ASSERT_TRUE(recorder.WaitFor(sent.size()));
  EXPECT_EQ(recorder.messages(), sent);
}

// A second thread sends without pause while the input is closed. Destroying the input has to wait
// for a handler call in progress: `closed` is set only afterwards, so a call still running then
// would see it after its sleep and be caught. The sleep makes it likely that the close falls
// inside a call.
TEST(VirtualMidiBus, NothingReachesAClosedInputAndItsHandlerStopsWithTheClose) {
  VirtualMidiBus bus;
  const uint32_t port = bus.AddInputPort("in");
  EXPECT_FALSE(bus.SendToInput(port, Bytes{0xF0, 0xF7})) << "nobody listens yet";
  std::atomic<int> calls{0};
  std::atomic<bool> closed{false};
  std::atomic<bool> calledAfterClose{false};
  auto opened = bus.OpenInput(bus.Inputs()[0].key, [&](std::span<const uint8_t>) {
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (closed) calledAfterClose = true;
  });
  ASSERT_TRUE(opened);
  std::unique_ptr<MidiInput> input = std::move(opened.value());
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    while (!stop) bus.SendToInput(port, Bytes{0xF0, 0x01, 0xF7});
  });
  while (calls.load() < 5) std::this_thread::yield();
  input.reset();
  closed = true;
  stop = true;
  peer.join();
  EXPECT_FALSE(calledAfterClose);
  EXPECT_FALSE(bus.SendToInput(port, Bytes{0xF0, 0xF7}));
}

}  // namespace
}  // namespace wqj5::platform
