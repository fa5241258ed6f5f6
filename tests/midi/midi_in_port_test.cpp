#include "midi/midi_in_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/midi/loopback/virtual_midi_bus.h"

namespace wqj5 {
namespace {

using Bytes = std::vector<uint8_t>;

// A SysEx message of `size` bytes: F0, data bytes, F7.
Bytes SysEx(size_t size, uint8_t seed = 0) {
  Bytes msg(size);
  msg.front() = 0xF0;
  for (size_t i = 1; i + 1 < size; ++i) msg[i] = static_cast<uint8_t>((i + seed) & 0x7F);
  msg.back() = 0xF7;
  return msg;
}

// Forwards to the bus, failing opens when told to.
class FlakyTransport : public platform::MidiTransport {
 public:
  explicit FlakyTransport(platform::VirtualMidiBus& bus) : bus_(bus) {}
  std::atomic<bool> failOpen{false};

  std::vector<platform::MidiPort> Outputs() override { return bus_.Outputs(); }
  std::vector<platform::MidiPort> Inputs() override { return bus_.Inputs(); }
  Outcome<std::unique_ptr<platform::MidiOutput>, platform::MidiError> OpenOutput(
      const std::string& key) override {
    return bus_.OpenOutput(key);
  }
  Outcome<std::unique_ptr<platform::MidiInput>, platform::MidiError> OpenInput(
      const std::string& key, platform::MidiHandler handler) override {
    if (failOpen) return Fail(platform::MidiError::kRefused);
    return bus_.OpenInput(key, std::move(handler));
  }

 private:
  platform::VirtualMidiBus& bus_;
};

class InPortTest : public testing::Test {
 protected:
  InPortTest() {
    bus.AddInputPort("Midi Through Port-0");
    device = bus.AddInputPort("MIDIIN2 (TAVO WQJ-5)");
    port.setDeviceId(device);
  }

  // Takes and frees messages until `count` have come or 10 s have passed.
  std::vector<Bytes> Drain(size_t count) {
    std::vector<Bytes> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      const auto msg = port.TakeMessage();
      if (msg.empty()) continue;
      got.emplace_back(msg.begin(), msg.end());
      port.FreeHead();
    }
    return got;
  }

  // Waits until `count` messages are queued.
  bool WaitQueued(size_t count) {
    for (int i = 0; i < 10000 && port.queuedCount() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port.queuedCount() >= count;
  }

  platform::VirtualMidiBus bus;
  uint32_t device = 0;
  const platform::Clock fast = platform::Clock::ScaledDown(20);
  MidiInPort port{bus, fast};
};

TEST_F(InPortTest, MessagesLongerThanTheBufferArriveAsSeveralEntries) {
  ASSERT_EQ(port.StartReceiving(), 1);
  const std::pair<size_t, std::vector<size_t>> cases[] = {
      {6, {6}}, {8192, {8192}}, {8193, {8192, 1}}, {20000, {8192, 8192, 3616}}};
  for (const auto& [size, pieces] : cases) {
    const Bytes msg = SysEx(size, static_cast<uint8_t>(size));
    ASSERT_TRUE(bus.SendToInput(device, msg));
    const auto got = Drain(pieces.size());
    ASSERT_EQ(got.size(), pieces.size()) << size;
    Bytes joined;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].size(), pieces[i]) << size << " piece " << i;
      EXPECT_EQ(got[i][0] == 0xF0, i == 0) << size << " piece " << i;
      joined.insert(joined.end(), got[i].begin(), got[i].end());
    }
    EXPECT_EQ(joined, msg) << size;
  }
  EXPECT_EQ(port.queuedCount(), 0U);
}

TEST_F(InPortTest, ShortMessagesGoToTheRingOnly) {
  ASSERT_EQ(port.StartReceiving(), 1);
  ASSERT_TRUE(bus.SendToInput(device, Bytes{0x90, 0x3C, 0x7F}));
  ASSERT_TRUE(bus.SendToInput(device, Bytes{0xC0, 0x05}));
  ASSERT_TRUE(bus.SendToInput(device, SysEx(4)));  // delivered after the short messages
  ASSERT_TRUE(WaitQueued(1));
  EXPECT_EQ(port.queuedCount(), 1U);
  uint8_t record[4] = {};
  EXPECT_EQ(port.ReadShortMessage(record, 4), 3);
  EXPECT_EQ(Bytes(record, record + 3), (Bytes{0x90, 0x3C, 0x7F}));
  EXPECT_EQ(port.ReadShortMessage(record, 2), 2);  // limited to the caller's maximum
  EXPECT_EQ(Bytes(record, record + 2), (Bytes{0xC0, 0x05}));
  EXPECT_EQ(port.ReadShortMessage(record, 4), 0);
}

TEST_F(InPortTest, ThirtyTwoUnreadShortMessagesWrapTheRingToEmpty) {
  ASSERT_EQ(port.StartReceiving(), 1);
  for (int i = 0; i < 32; ++i)
    ASSERT_TRUE(bus.SendToInput(device, Bytes{0xB0, static_cast<uint8_t>(i), 0x00}));
  ASSERT_TRUE(bus.SendToInput(device, SysEx(4)));
  ASSERT_TRUE(WaitQueued(1));
  uint8_t record[4] = {};
  EXPECT_EQ(port.ReadShortMessage(record, 4), 0);
  // No short message signals the event: the one queued message is all there is.
  EXPECT_EQ(Drain(1).size(), 1U);
  EXPECT_TRUE(port.TakeMessage().empty());
}

TEST_F(InPortTest, TakeMessageReturnsTheSameHeadUntilItIsFreed) {
  ASSERT_EQ(port.StartReceiving(), 1);
  EXPECT_TRUE(port.TakeMessage().empty());  // nothing queued: the wait times out
  ASSERT_TRUE(bus.SendToInput(device, SysEx(6, 1)));
  ASSERT_TRUE(bus.SendToInput(device, SysEx(7, 2)));
  ASSERT_TRUE(WaitQueued(2));
  const auto first = port.TakeMessage();
  const auto again = port.TakeMessage();
  EXPECT_EQ(first.data(), again.data());
  EXPECT_EQ(Bytes(first.begin(), first.end()), SysEx(6, 1));
  port.FreeHead();
  // The second message is handed out at once, though one signal may have covered both.
  EXPECT_EQ(Bytes(port.TakeMessage().begin(), port.TakeMessage().end()), SysEx(7, 2));
  port.FreeHead();
  port.FreeHead();  // freeing an empty queue does nothing
  EXPECT_EQ(port.queuedCount(), 0U);
}

TEST_F(InPortTest, EveryQueuedMessageIsHandedOutWithoutWaitingForAnother) {
  ASSERT_EQ(port.StartReceiving(), 1);
  for (uint8_t i = 0; i < 3; ++i) ASSERT_TRUE(bus.SendToInput(device, SysEx(5, i)));
  ASSERT_TRUE(WaitQueued(3));
  for (uint8_t i = 0; i < 3; ++i) {
    const auto msg = port.TakeMessage();
    ASSERT_FALSE(msg.empty()) << "message " << int{i} << " was not handed out";
    EXPECT_EQ(Bytes(msg.begin(), msg.end()), SysEx(5, i));
    port.FreeHead();
  }
}

TEST_F(InPortTest, CloseAndStartKeepQueuedMessages) {
  ASSERT_EQ(port.StartReceiving(), 1);
  ASSERT_TRUE(bus.SendToInput(device, SysEx(6, 1)));
  ASSERT_TRUE(bus.SendToInput(device, SysEx(6, 2)));
  ASSERT_TRUE(WaitQueued(2));
  port.Close();
  EXPECT_FALSE(port.receiving());
  EXPECT_FALSE(bus.SendToInput(device, SysEx(6, 3))) << "a closed port still listens";
  port.Close();  // a second close does nothing
  EXPECT_EQ(port.queuedCount(), 2U);
  ASSERT_EQ(port.StartReceiving(), 1);
  EXPECT_EQ(port.queuedCount(), 2U);
  const auto got = Drain(2);
  ASSERT_EQ(got.size(), 2U);
  EXPECT_EQ(got[0], SysEx(6, 1));
  // The restarted port receives again.
  ASSERT_TRUE(bus.SendToInput(device, SysEx(6, 4)));
  EXPECT_EQ(Drain(1), std::vector<Bytes>{SysEx(6, 4)});
}

TEST_F(InPortTest, StartOnAReceivingPortKeepsTheOldPort) {
  ASSERT_EQ(port.StartReceiving(), 1);
  port.setDeviceId(0);
  EXPECT_EQ(port.StartReceiving(), 1);
  EXPECT_TRUE(bus.SendToInput(device, SysEx(6)));
  EXPECT_FALSE(bus.SendToInput(0, SysEx(6)));
  EXPECT_EQ(Drain(1).size(), 1U);
}

TEST_F(InPortTest, AFailedStartLeavesNothingOpen) {
  FlakyTransport flaky(bus);
  MidiInPort other(flaky, fast);
  for (uint32_t id : {0xFFFFFFFFU, 9U}) {
    other.setDeviceId(id);
    EXPECT_EQ(other.StartReceiving(), 0) << id;
    EXPECT_EQ(other.lastError(), platform::MidiError::kNoSuchPort) << id;
    EXPECT_FALSE(other.receiving());
  }
  other.setDeviceId(device);
  flaky.failOpen = true;
  EXPECT_EQ(other.StartReceiving(), 0);
  EXPECT_EQ(other.lastError(), platform::MidiError::kRefused);
  EXPECT_FALSE(bus.SendToInput(device, SysEx(6)));
  flaky.failOpen = false;
  EXPECT_EQ(other.StartReceiving(), 1);
  EXPECT_TRUE(bus.SendToInput(device, SysEx(6)));
  other.Close();
  EXPECT_FALSE(other.receiving());
  EXPECT_EQ(port.StartReceiving(), 1) << "the port was not given back";
}

// The port's event wakes a waiting TakeMessage: on a clock that stretches its bound to a minute,
// a message sent while it waits is handed out long before the bound.
TEST_F(InPortTest, AMessageIsPickedUpWithoutWaitingOutTheBound) {
  const platform::Clock stretched = platform::Clock::Stretched(600);
  MidiInPort waiting(bus, stretched);
  waiting.setDeviceId(device);
  ASSERT_EQ(waiting.StartReceiving(), 1);
  auto taken = std::async(std::launch::async, [&] {
    const auto msg = waiting.TakeMessage();
    return Bytes(msg.begin(), msg.end());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(bus.SendToInput(device, SysEx(6, 9)));
  ASSERT_EQ(taken.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "TakeMessage waited for its bound, not for the message";
  EXPECT_EQ(taken.get(), SysEx(6, 9));
}

// Stopping the taker: an interrupted TakeMessage returns none at once (the bound is a minute
// here), whether it was already waiting or not yet called, and the next one waits as usual.
TEST_F(InPortTest, AnInterruptedTakeReturnsNoneAtOnce) {
  const platform::Clock stretched = platform::Clock::Stretched(600);
  MidiInPort waiting(bus, stretched);
  waiting.setDeviceId(device);
  ASSERT_EQ(waiting.StartReceiving(), 1);
  for (const bool alreadyWaiting : {true, false}) {
    if (!alreadyWaiting) waiting.InterruptTake();
    auto taken = std::async(std::launch::async, [&] { return waiting.TakeMessage().size(); });
    if (alreadyWaiting) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      waiting.InterruptTake();
    }
    ASSERT_EQ(taken.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "alreadyWaiting " << alreadyWaiting;
    EXPECT_EQ(taken.get(), 0U);
  }
  ASSERT_TRUE(bus.SendToInput(device, SysEx(6, 9)));
  EXPECT_EQ(waiting.TakeMessage().size(), SysEx(6, 9).size());
}

TEST_F(InPortTest, PortNamesAndCount) {
  EXPECT_EQ(port.PortCount(), 2U);
  char name[kPortNameBufferSize];
  port.GetPortName(device, name);
  EXPECT_STREQ(name, "MIDIIN2 (TAVO WQJ-5)");
  port.GetPortName(42, name);
  EXPECT_STREQ(name, "");
}

// The device sends a burst while a consumer drains the queue as the dispatcher does.
TEST_F(InPortTest, ABurstOfAThousandMessagesArrivesWholeAndInOrder) {
  ASSERT_EQ(port.StartReceiving(), 1);
  constexpr int kCount = 1000;
  std::vector<Bytes> got;
  std::thread consumer([&] { got = Drain(kCount); });
  for (int i = 0; i < kCount; ++i)
    ASSERT_TRUE(bus.SendToInput(device, SysEx(6 + static_cast<size_t>(i % 40), uint8_t(i))));
  consumer.join();
  ASSERT_EQ(got.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i)
    ASSERT_EQ(got[static_cast<size_t>(i)], SysEx(6 + static_cast<size_t>(i % 40), uint8_t(i)));
}

// Closing and starting again while the device keeps sending: no buffer is touched after it is
// released, and every message that is queued is whole.
TEST_F(InPortTest, CloseWhileMessagesArriveIsSafe) {
  std::atomic<bool> stop{false};
  std::thread device_thread([&] {
    while (!stop) bus.SendToInput(device, SysEx(300));
  });
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(port.StartReceiving(), 1);
    port.Close();
  }
  stop = true;
  device_thread.join();
  for (auto msg = port.TakeMessage(); !msg.empty(); msg = port.TakeMessage()) {
    ASSERT_EQ(Bytes(msg.begin(), msg.end()), SysEx(300));
    port.FreeHead();
  }
}

}  // namespace
}  // namespace wqj5
