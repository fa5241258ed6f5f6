#include "midi/midi_out_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/virtual_midi_bus.h"
#include "recorder.h"

namespace wqj5 {
namespace {

using platform::MidiHeader;
using testing_support::Recorder;
using Bytes = std::vector<uint8_t>;

// Counts the opens and closes that reach a service, and forwards everything to it.
class CountingService : public platform::MidiOutService {
 public:
  explicit CountingService(platform::MidiOutService& inner) : inner_(inner) {}
  int opens = 0;
  int closes = 0;

  uint32_t OutPortCount() override { return inner_.OutPortCount(); }
  platform::MidiResult OutPortName(uint32_t id, platform::PortName& n) override {
    return inner_.OutPortName(id, n);
  }
  platform::MidiResult OutOpen(uint32_t id, platform::MidiOutHandle& h) override {
    ++opens;
    return inner_.OutOpen(id, h);
  }
  platform::MidiResult OutClose(platform::MidiOutHandle h) override {
    ++closes;
    return inner_.OutClose(h);
  }
  platform::MidiResult OutReset(platform::MidiOutHandle h) override { return inner_.OutReset(h); }
  platform::MidiResult OutPrepareHeader(platform::MidiOutHandle h, MidiHeader& m) override {
    return inner_.OutPrepareHeader(h, m);
  }
  platform::MidiResult OutUnprepareHeader(platform::MidiOutHandle h, MidiHeader& m) override {
    return inner_.OutUnprepareHeader(h, m);
  }
  platform::MidiResult OutLongMsg(platform::MidiOutHandle h, MidiHeader& m) override {
    return inner_.OutLongMsg(h, m);
  }
  platform::MidiResult OutShortMsg(platform::MidiOutHandle h, uint32_t m) override {
    return inner_.OutShortMsg(h, m);
  }

 private:
  platform::MidiOutService& inner_;
};

class OutPortTest : public testing::Test {
 protected:
  OutPortTest() {
    bus.AddOutputPort("Some Synth");
    device = bus.AddOutputPort(
        "MIDIOUT2 (TAVO WQJ-5)", [this](auto b) { recorder.OnLong(b); },
        [this](uint32_t m) { recorder.OnShort(m); });
  }

  int32_t Send(CMidiOutPort& port, Bytes bytes) {
    MidiHeader header;
    header.data = bytes.data();
    header.bufferLength = static_cast<uint32_t>(bytes.size());
    return port.SendLongMessage(header);
  }

  Recorder recorder;
  platform::VirtualMidiBus bus;
  uint32_t device = 0;
};

TEST_F(OutPortTest, OpenReusesTheSamePortAndClosesBeforeAnotherOne) {
  CountingService counting(bus);
  CMidiOutPort port(counting);
  EXPECT_EQ(port.Open(device), 1);
  EXPECT_EQ(port.Open(device), 1);
  EXPECT_EQ(counting.opens, 1) << "reopened a port that was already open on that id";
  EXPECT_EQ(counting.closes, 0);

  EXPECT_EQ(port.Open(0), 1);
  EXPECT_EQ(counting.closes, 1);
  EXPECT_EQ(port.deviceId(), 0U);
  // The device's port was given back: another client can open it now.
  CMidiOutPort other(bus);
  EXPECT_EQ(other.Open(device), 1);
}

TEST_F(OutPortTest, CloseReportsWhetherAHandleWasClosedAndKeepsTheId) {
  CMidiOutPort port(bus);
  EXPECT_EQ(port.Close(), 0);
  ASSERT_EQ(port.Open(device), 1);
  EXPECT_EQ(port.Close(), 1);
  EXPECT_EQ(port.Close(), 0);
  EXPECT_EQ(port.deviceId(), device);
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(OutPortTest, OpenFailsForAnIdOutsideThePortListOrAPortInUse) {
  CMidiOutPort holder(bus);
  ASSERT_EQ(holder.Open(device), 1);
  for (uint32_t id : {0xFFFFFFFFU, 2U, device}) {
    CMidiOutPort port(bus);
    EXPECT_EQ(port.Open(id), 0) << id;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.deviceId(), id);
    EXPECT_EQ(Send(port, {0xF0, 0xF7}), 0);
  }
}

TEST_F(OutPortTest, SendOnAClosedPortFailsAndSendsNothing) {
  CMidiOutPort port(bus);
  EXPECT_EQ(Send(port, {0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7}), 0);
  ASSERT_EQ(port.Open(device), 1);
  port.Close();
  EXPECT_EQ(Send(port, {0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7}), 0);
  EXPECT_EQ(port.SendShortMessage(0x90, 0x3C, 0x7F), 0);
  EXPECT_TRUE(recorder.messages().empty());
}

TEST(OutPortDelivery, SendReturnsOnlyAfterThePeerHasTheBytes) {
  platform::VirtualMidiBus bus;
  std::atomic<bool> delivered{false};
  const uint32_t id = bus.AddOutputPort("slow device", [&](std::span<const uint8_t>) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    delivered = true;
  });
  CMidiOutPort port(bus);
  ASSERT_EQ(port.Open(id), 1);
  Bytes msg{0xF0, 0x7D, 0x00, 0x6C, 0x01, 0xF7};
  MidiHeader header;
  header.data = msg.data();
  header.bufferLength = static_cast<uint32_t>(msg.size());
  EXPECT_EQ(port.SendLongMessage(header), 1);
  EXPECT_TRUE(delivered);
  EXPECT_EQ(header.flags.load() & (platform::kHeaderInQueue | platform::kHeaderPrepared), 0U);
}

TEST_F(OutPortTest, SendsLongAndShortMessagesInOrder) {
  CMidiOutPort port(bus);
  ASSERT_EQ(port.Open(device), 1);
  EXPECT_EQ(Send(port, {0xF0, 0x01, 0xF7}), 1);
  EXPECT_EQ(Send(port, {0xF0, 0x02, 0xF7}), 1);
  EXPECT_EQ(port.SendShortMessage(0x90, 0x3C, 0x7F), 1);
  ASSERT_TRUE(recorder.WaitForShorts(1));
  EXPECT_EQ(recorder.messages(), (std::vector<Bytes>{{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0xF7}}));
  EXPECT_EQ(recorder.shorts(), std::vector<uint32_t>{0x7F3C90});
}

TEST_F(OutPortTest, PortNamesHoldAtMost31Characters) {
  const std::string longName(45, 'x');
  const uint32_t id = bus.AddOutputPort(longName);
  CMidiOutPort port(bus);
  EXPECT_EQ(port.PortCount(), 3U);
  const std::pair<uint32_t, std::string> cases[] = {
      {device, "MIDIOUT2 (TAVO WQJ-5)"}, {id, std::string(31, 'x')}, {7, ""}, {0xFFFFFFFF, ""}};
  for (const auto& [portId, expected] : cases) {
    char name[kPortNameBufferSize];
    std::fill(std::begin(name), std::end(name), '?');
    port.GetPortName(portId, name);
    EXPECT_EQ(std::string(name), expected) << portId;
  }
}

// A service that accepts messages but never finishes sending them, or refuses them.
class StuckService : public platform::MidiOutService {
 public:
  bool refuse = false;
  std::atomic<int> resets{0};
  std::atomic<MidiHeader*> queued{nullptr};

  uint32_t OutPortCount() override { return 1; }
  platform::MidiResult OutPortName(uint32_t, platform::PortName& n) override {
    n.fill('\0');
    return platform::kMidiOk;
  }
  platform::MidiResult OutOpen(uint32_t, platform::MidiOutHandle& h) override {
    h = 1;
    return platform::kMidiOk;
  }
  platform::MidiResult OutClose(platform::MidiOutHandle) override { return platform::kMidiOk; }
  platform::MidiResult OutReset(platform::MidiOutHandle) override {
    ++resets;
    if (MidiHeader* h = queued.exchange(nullptr))
      h->flags.store((h->flags.load() & ~platform::kHeaderInQueue) | platform::kHeaderDone);
    return platform::kMidiOk;
  }
  platform::MidiResult OutPrepareHeader(platform::MidiOutHandle, MidiHeader& h) override {
    h.flags.fetch_or(platform::kHeaderPrepared);
    return platform::kMidiOk;
  }
  platform::MidiResult OutUnprepareHeader(platform::MidiOutHandle, MidiHeader& h) override {
    if ((h.flags.load() & platform::kHeaderInQueue) != 0) return platform::kMidiErrStillPlaying;
    h.flags.fetch_and(~platform::kHeaderPrepared);
    return platform::kMidiOk;
  }
  platform::MidiResult OutLongMsg(platform::MidiOutHandle, MidiHeader& h) override {
    if (refuse) return platform::kMidiErrNoMemory;
    h.flags.fetch_or(platform::kHeaderInQueue);
    queued = &h;
    return platform::kMidiOk;
  }
  platform::MidiResult OutShortMsg(platform::MidiOutHandle, uint32_t) override {
    return platform::kMidiOk;
  }
};

TEST(OutPortFailures, AMessageNeverMarkedDoneIsWithdrawnAndCountsAsFailed) {
  StuckService service;
  const platform::Clock fast = platform::Clock::ScaledDown(1000);
  CMidiOutPort port(service, fast);
  ASSERT_EQ(port.Open(0), 1);
  Bytes msg(2359, 0x00);
  MidiHeader header;
  header.data = msg.data();
  header.bufferLength = static_cast<uint32_t>(msg.size());
  EXPECT_EQ(port.SendLongMessage(header), 0);
  EXPECT_EQ(service.resets.load(), 1);
  EXPECT_EQ(service.queued.load(), nullptr) << "the service still holds the caller's buffer";
  EXPECT_EQ(header.flags.load() & platform::kHeaderPrepared, 0U);
}

TEST(OutPortFailures, AMessageTheServiceRefusesFailsAndIsUnprepared) {
  StuckService service;
  service.refuse = true;
  CMidiOutPort port(service);
  ASSERT_EQ(port.Open(0), 1);
  Bytes msg{0xF0, 0xF7};
  MidiHeader header;
  header.data = msg.data();
  header.bufferLength = 2;
  EXPECT_EQ(port.SendLongMessage(header), 0);
  EXPECT_EQ(header.flags.load() & platform::kHeaderPrepared, 0U);
}

TEST(OutPortFailures, SendTimeoutCoversAFullBlockOnASlowCable) {
  // 18742 bytes, the largest message, take 6 s at 3125 bytes per second.
  EXPECT_GT(CMidiOutPort::SendTimeout(18742), std::chrono::milliseconds(6000 * 2));
}

// Closing and reopening the port while another thread sends: every send either completes or
// fails, and nothing is touched after it is gone.
TEST_F(OutPortTest, CloseWhileSendingIsSafe) {
  CMidiOutPort port(bus);
  ASSERT_EQ(port.Open(device), 1);
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread sender([&] {
    Bytes msg{0xF0, 0x7D, 0x00, 0x6C, 0x02, 0xF7};
    while (!stop) {
      MidiHeader header;
      header.data = msg.data();
      header.bufferLength = static_cast<uint32_t>(msg.size());
      sent += port.SendLongMessage(header);
    }
  });
  for (int i = 0; i < 200; ++i) {
    port.Close();
    port.Open(device);
  }
  stop = true;
  sender.join();
  EXPECT_EQ(recorder.messages().size(), static_cast<size_t>(sent.load()));
}

}  // namespace
}  // namespace wqj5
