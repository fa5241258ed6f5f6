#include "midi/midi_out_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/midi/loopback/virtual_midi_bus.h"
#include "recorder.h"

namespace wqj5 {
namespace {

using platform::MidiError;
using testing_support::Recorder;
using Bytes = std::vector<uint8_t>;

// Counts the opens and closes that reach a transport, and forwards everything to it.
class CountingTransport : public platform::MidiTransport {
 public:
  explicit CountingTransport(platform::MidiTransport& inner) : inner_(inner) {}
  std::atomic<int> opens{0};
  std::atomic<int> closes{0};

  std::vector<platform::MidiPort> Outputs() override { return inner_.Outputs(); }
  std::vector<platform::MidiPort> Inputs() override { return inner_.Inputs(); }
  Outcome<std::unique_ptr<platform::MidiOutput>, MidiError> OpenOutput(
      const std::string& key) override {
    ++opens;
    auto port = inner_.OpenOutput(key);
    if (!port) return port;
    return std::make_unique<Counted>(std::move(port.value()), closes);
  }
  Outcome<std::unique_ptr<platform::MidiInput>, MidiError> OpenInput(
      const std::string& key, platform::MidiHandler handler) override {
    return inner_.OpenInput(key, std::move(handler));
  }

 private:
  class Counted : public platform::MidiOutput {
   public:
    Counted(std::unique_ptr<platform::MidiOutput> inner, std::atomic<int>& closes)
        : inner_(std::move(inner)), closes_(closes) {}
    ~Counted() override { ++closes_; }
    MidiError Send(std::span<const uint8_t> m,
                   std::chrono::steady_clock::time_point deadline) override {
      return inner_->Send(m, deadline);
    }

   private:
    std::unique_ptr<platform::MidiOutput> inner_;
    std::atomic<int>& closes_;
  };
  platform::MidiTransport& inner_;
};

class OutPortTest : public testing::Test {
 protected:
  OutPortTest() {
    bus.AddOutputPort("Some Synth");
    device = bus.AddOutputPort("MIDIOUT2 (TAVO WQJ-5)", [this](auto b) { recorder.OnLong(b); });
  }

  static int32_t Send(MidiOutPort& port, const Bytes& bytes) { return port.SendLongMessage(bytes); }

  Recorder recorder;
  platform::VirtualMidiBus bus;
  uint32_t device = 0;
};

TEST_F(OutPortTest, OpenReusesTheSamePortAndClosesBeforeAnotherOne) {
  CountingTransport counting(bus);
  MidiOutPort port(counting);
  EXPECT_EQ(port.Open(device), 1);
  EXPECT_EQ(port.Open(device), 1);
  EXPECT_EQ(counting.opens, 1) << "reopened a port that was already open on that id";
  EXPECT_EQ(counting.closes, 0);

  EXPECT_EQ(port.Open(0), 1);
  EXPECT_EQ(counting.closes, 1);
  EXPECT_EQ(port.deviceId(), 0U);
  // The device's port was given back: another client can open it now.
  MidiOutPort other(bus);
  EXPECT_EQ(other.Open(device), 1);
}

TEST_F(OutPortTest, CloseReportsWhetherAPortWasClosedAndKeepsTheId) {
  MidiOutPort port(bus);
  EXPECT_EQ(port.Close(), 0);
  ASSERT_EQ(port.Open(device), 1);
  EXPECT_EQ(port.Close(), 1);
  EXPECT_EQ(port.Close(), 0);
  EXPECT_EQ(port.deviceId(), device);
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(OutPortTest, OpenFailsForAPortNotListedOrInUse) {
  MidiOutPort holder(bus);
  ASSERT_EQ(holder.Open(device), 1);
  const std::pair<uint32_t, MidiError> cases[] = {{0xFFFFFFFFU, MidiError::kNoSuchPort},
                                                  {2U, MidiError::kNoSuchPort},
                                                  {device, MidiError::kPortInUse}};
  for (const auto& [id, error] : cases) {
    MidiOutPort port(bus);
    EXPECT_EQ(port.Open(id), 0) << id;
    EXPECT_EQ(port.lastError(), error) << id;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.deviceId(), id);
    EXPECT_EQ(Send(port, {0xF0, 0xF7}), 0);
  }
  // A key that named a port that has gone since.
  MidiOutPort port(bus);
  const std::string key = port.GetPortKey(0);
  bus.RemoveOutputPort(0);
  EXPECT_EQ(port.OpenKey(key), 0);
  EXPECT_EQ(port.lastError(), MidiError::kNoSuchPort);
}

TEST_F(OutPortTest, SendOnAClosedPortFailsAndSendsNothing) {
  MidiOutPort port(bus);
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
  MidiOutPort port(bus);
  ASSERT_EQ(port.Open(id), 1);
  EXPECT_EQ(port.SendLongMessage(Bytes{0xF0, 0x7D, 0x00, 0x6C, 0x01, 0xF7}), 1);
  EXPECT_TRUE(delivered);
}

TEST_F(OutPortTest, SendsLongAndShortMessagesInOrder) {
  MidiOutPort port(bus);
  ASSERT_EQ(port.Open(device), 1);
  EXPECT_EQ(Send(port, {0xF0, 0x01, 0xF7}), 1);
  EXPECT_EQ(Send(port, {0xF0, 0x02, 0xF7}), 1);
  EXPECT_EQ(port.SendShortMessage(0x90, 0x3C, 0x7F), 1);
  ASSERT_TRUE(recorder.WaitFor(3));
  EXPECT_EQ(recorder.messages(),
            (std::vector<Bytes>{{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0xF7}, {0x90, 0x3C, 0x7F}}));
}

TEST_F(OutPortTest, PortNamesHoldAtMost31Characters) {
  const std::string longName(45, 'x');
  const uint32_t id = bus.AddOutputPort(longName);
  MidiOutPort port(bus);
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

// A device that takes a message but never finishes with it, until released.
struct StuckDevice {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> received{0};
  void Take(std::span<const uint8_t>) {
    ++received;
    std::unique_lock lock(mutex);
    released.wait(lock, [this] { return release; });
  }
  void Release() {
    std::lock_guard lock(mutex);
    release = true;
    released.notify_all();
  }
};

TEST(OutPortFailures, AMessageNotTakenInTimeIsWithdrawnAndCountsAsFailed) {
  StuckDevice stuck;
  platform::VirtualMidiBus bus;
  const uint32_t id = bus.AddOutputPort("stuck", [&](auto b) { stuck.Take(b); });
  const platform::Clock fast = platform::Clock::ScaledDown(1000);
  MidiOutPort port(bus, fast);
  ASSERT_EQ(port.Open(id), 1);
  // The first message is held by the device; the second waits behind it until its time is up.
  EXPECT_EQ(port.SendLongMessage(Bytes(2359, 0x00)), 0);
  EXPECT_EQ(port.lastError(), MidiError::kTimedOut);
  EXPECT_EQ(port.SendLongMessage(Bytes(10, 0x01)), 0);
  EXPECT_EQ(port.lastError(), MidiError::kTimedOut);
  stuck.Release();
  // On this clock a send has about 2 ms, which a loaded machine may not give the delivery
  // thread to come back from the first message; a send that times out is withdrawn as well,
  // so it is tried again until one gets through.
  int sent = 0;
  for (int attempt = 0; attempt < 1000 && sent == 0; ++attempt)
    sent = port.SendLongMessage(Bytes(3, 0x02));
  EXPECT_EQ(sent, 1);
  // The withdrawn messages never reach the device.
  EXPECT_EQ(stuck.received.load(), 2);
}

TEST(OutPortFailures, AMessageTheServiceRefusesFailsAtOnce) {
  platform::VirtualMidiBus bus;
  Recorder recorder;
  const uint32_t id = bus.AddOutputPort("device", [&](auto b) { recorder.OnLong(b); });
  MidiOutPort port(bus);
  ASSERT_EQ(port.Open(id), 1);
  bus.RefuseSends(id, true);
  EXPECT_EQ(port.SendLongMessage(Bytes{0xF0, 0xF7}), 0);
  EXPECT_EQ(port.lastError(), MidiError::kRefused);
  EXPECT_EQ(port.SendLongMessage({}), 0) << "an empty message";
  bus.RefuseSends(id, false);
  EXPECT_EQ(port.SendLongMessage(Bytes{0xF0, 0xF7}), 1);
  EXPECT_EQ(recorder.messages(), (std::vector<Bytes>{Bytes{0xF0, 0xF7}}));
}

TEST(OutPortFailures, SendTimeoutCoversAFullBlockOnASlowCable) {
  // 18742 bytes, the largest message, take 6 s at 3125 bytes per second.
  EXPECT_GT(MidiOutPort::SendTimeout(18742), std::chrono::milliseconds(6000 * 2));
}

// Closing and reopening the port while another thread sends: every send either completes or
// fails, and nothing is touched after it is gone.
TEST_F(OutPortTest, CloseWhileSendingIsSafe) {
  MidiOutPort port(bus);
  ASSERT_EQ(port.Open(device), 1);
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread sender([&] {
    const Bytes msg{0xF0, 0x7D, 0x00, 0x6C, 0x02, 0xF7};
    while (!stop) sent += port.SendLongMessage(msg);
  });
  for (int i = 0; i < 200; ++i) {
    port.Close();
    (void)port.Open(device);  // the sender only counts what went out
  }
  stop = true;
  sender.join();
  EXPECT_EQ(recorder.messages().size(), static_cast<size_t>(sent.load()));
}

}  // namespace
}  // namespace wqj5

namespace wqj5 {
namespace {

// A name longer than the 31 bytes a list holds is cut before the character that would be split,
// so the list's name is whole text and still names the port it came from.
TEST(MidiOutPort, ALongNameIsCutBetweenCharactersAndStillOpensItsPort) {
  const std::string base(29, 'a');  // a character begins at byte 29 or 30
  struct Case {
    std::string name;
    std::string listed;
  };
  const Case cases[] = {
      {base + "bcdef", base + "bc"},  // ASCII: 31 bytes
      {base + "b\xC3\xBC"
              "x",
       base + "b"},  // ü across bytes 30-31
      {base + "\xE2\x82\xAC"
              "x",
       base},                                    // € across bytes 29-31
      {base + "b\xF0\x9F\x8E\xB9", base + "b"},  // 🎹 across bytes 30-33
      {base + "\xC3\xBC", base + "\xC3\xBC"},    // exactly 31 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::VirtualMidiBus bus;
    const uint32_t id = bus.AddOutputPort(c.name);
    MidiOutPort port(bus);
    char name[kPortNameBufferSize];
    port.GetPortName(id, name);
    EXPECT_EQ(std::string(name), c.listed);
    const std::string key = port.GetPortKey(id);
    EXPECT_EQ(port.NameOfKey(key), std::string(name));
    EXPECT_EQ(port.OpenKey(key), 1);
  }
}

}  // namespace
}  // namespace wqj5
