/*
 * Feeds device messages to the dispatcher and checks three effects: the reply posted in the
 * ledger, the bytes accepted into the read buffer, and the answer sent back to the device. Most
 * tests call Interpret directly on the test thread, so its effects can be checked as soon as it
 * returns. The last two start the dispatcher's own thread and check that an arriving message or an
 * abort ends a worker's wait. The fixture joins the ports through a virtual bus and records what
 * goes out. Tests that read posted replies first call Posted to open a round of requests.
 */
#include "engine/reply_dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/midi/loopback/virtual_midi_bus.h"
#include "protocol/codec.h"
#include "recorder.h"

namespace wqj5 {
namespace {

// Statuses as the tables write them; -1 stands for no reply.
constexpr int32_t kOk = static_cast<int32_t>(ReplyStatus::kOk);
constexpr int32_t kBadData = static_cast<int32_t>(ReplyStatus::kBadData);
constexpr int32_t kNotUpdateMode = static_cast<int32_t>(ReplyStatus::kNotUpdateMode);

using Bytes = std::vector<uint8_t>;
using testing_support::Recorder;

// A read reply as the device sends it: F0 7D 00 mm 60 04 30 00 00 | n | packed | crc | F7.
Bytes ReadReply(const Bytes& data, uint8_t model = 0x6C, int crcDelta = 0) {
  Bytes msg{0xF0, 0x7D, 0x00, model, 0x60, 0x04, 0x30, 0x00, 0x00, 0x00, 0x00};
  // The length field counts the data before packing, while the resize below makes room for the
  // packed form.
  EncodeLength14(static_cast<int32_t>(data.size()), &msg[9]);
  msg.resize(11 + static_cast<size_t>(PackedLength(static_cast<int32_t>(data.size()))));
  PackSevenBit(&msg[11], data.data(), static_cast<int32_t>(data.size()));
  const size_t at = msg.size();
  msg.resize(at + 5);
  EncodeNumber35(Crc32(data.data(), static_cast<uint32_t>(data.size())), &msg[at]);
  // Only the first checksum group is altered, and the mask keeps it a 7-bit byte: 7F with a delta
  // of 1 becomes 00. A delta from 1 to 127 therefore gives a well-formed message whose checksum is
  // wrong.
  msg[at] = static_cast<uint8_t>((msg[at] + crcDelta) & 0x7F);
  msg.push_back(0xF7);
  return msg;
}

class DispatcherTest : public testing::Test {
 protected:
  DispatcherTest() {
    deviceOut = bus.AddOutputPort("MIDIOUT2 (TAVO WQJ-5)", [this](auto b) { sent.OnLong(b); });
    deviceIn = bus.AddInputPort("MIDIIN2 (TAVO WQJ-5)");
    EXPECT_EQ(out.Open(deviceOut), 1);
    in.setDeviceId(deviceIn);
    EXPECT_EQ(in.StartReceiving(), 1);
  }

  // What the dispatcher posted since the last call, as a waiting request of each kind would take
  // it; opens the next round of requests.
  std::optional<std::pair<ReplyKind, Reply>> Posted() {
    std::optional<std::pair<ReplyKind, Reply>> got;
    for (ReplyKind kind : {ReplyKind::kIdentity, ReplyKind::kAcknowledge, ReplyKind::kRead}) {
      if (const auto r = state.replies.Wait(kind, std::chrono::milliseconds(0), fast))
        got = {kind, r.reply};
      state.replies.Expect(kind, std::chrono::milliseconds(1000), ReplyLedger::Subject::kRepeat,
                           fast);
    }
    return got;
  }
  // The status of what was posted since the last call, or -1 when nothing was.
  int32_t PostedStatus() {
    const auto p = Posted();
    return p ? static_cast<int32_t>(p->second.status) : -1;
  }

  // The members refer to one another, so their order matters: the bus comes before the ports, and
  // the ports, state and buffer before the dispatcher. Destruction runs in reverse, so the
  // dispatcher goes first.
  Recorder sent;
  platform::VirtualMidiBus bus;
  uint32_t deviceOut = 0;
  uint32_t deviceIn = 0;
  // Waits on this clock take a twentieth of their nominal time, so 1000 ms passes in about 50 ms.
  const platform::Clock fast = platform::Clock::ScaledDown(20);
  MidiOutPort out{bus, fast};
  MidiInPort in{bus, fast};
  ExchangeState state;
  MessageSender sender{out, state.models};
  ReadBuffer readBuffer;
  ReplyDispatcher dispatcher{in, sender, state, readBuffer};
};

constexpr std::nullopt_t kNothing = std::nullopt;

// One message and its expected effects. Where kind is empty the status is only a filler and is not
// compared. Rows that leave out the last two fields expect no accepted bytes and no reported
// model.
struct Row {
  std::string name;
  Bytes message;
  std::optional<ReplyKind> kind;  // the reply posted for a waiting request, if any
  int32_t status;
  Bytes answer;  // what the updater sends back, if anything
  int32_t readTotal = 0;
  uint8_t reportedModel = 0x00;
};

// Serves both as a message from the device and as the answer expected to its notices, since the
// bytes are the same in both directions.
const Bytes kAck{0xF0, 0x7D, 0x00, 0x6C, 0x00, 0x00, 0xF7};
const Bytes kIdentityReply00{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x7D, 0x00, 0x00,
                             0x00, 0x00, 0x31, 0x30, 0x30, 0x30, 0xF7};

TEST_F(DispatcherTest, InterpretsEachMessageAsTheTableSays) {
  const Bytes stamp{'1', '.', '2', '0'};
  Bytes cut = ReadReply(stamp);
  cut.resize(cut.size() - 3);  // loses the end of its checksum
  const Row rows[] = {
      {"acknowledge for another model",
       {0xF0, 0x7D, 0x00, 0x6B, 0x00, 0x00, 0xF7},
       kNothing,
       0,
       {}},
      {"acknowledge, status 0", kAck, ReplyKind::kAcknowledge, kOk, {}},
      {"acknowledge, not in update mode",
       {0xF0, 0x7D, 0x00, 0x6C, 0x00, 0x0B, 0xF7},
       ReplyKind::kAcknowledge,
       kNotUpdateMode,
       {}},
      {"acknowledge, status 5",
       {0xF0, 0x7D, 0x00, 0x6C, 0x00, 0x05, 0xF7},
       ReplyKind::kAcknowledge,
       5,
       {}},
      {"notice 01", {0xF0, 0x7D, 0x00, 0x6C, 0x01, 0xF7}, kNothing, 0, kAck},
      {"notice 04", {0xF0, 0x7D, 0x00, 0x6C, 0x04, 0xF7}, kNothing, 0, kAck},
      {"notice 05", {0xF0, 0x7D, 0x00, 0x6C, 0x05, 0xF7}, kNothing, 0, kAck},
      {"success reply", {0xF0, 0x7D, 0x00, 0x6C, 0x02, 0xF7}, ReplyKind::kAcknowledge, kOk, {}},
      {"command 60, offset 5 = 05",
       {0xF0, 0x7D, 0x00, 0x6C, 0x60, 0x05, 0xF7},
       ReplyKind::kRead,
       kBadData,
       {}},
      {"command 60, 04, not 30",
       {0xF0, 0x7D, 0x00, 0x6C, 0x60, 0x04, 0x31, 0xF7},
       ReplyKind::kRead,
       kBadData,
       {}},
      {"read reply", ReadReply(stamp), ReplyKind::kRead, kOk, {}, 4},
      {"read reply with an altered checksum group",
       ReadReply(stamp, 0x6C, 1),
       ReplyKind::kRead,
       kBadData,
       {}},
      {"read reply of no data", ReadReply({}), ReplyKind::kRead, kOk, {}},
      {"read reply cut short", cut, kNothing, 0, {}},
      {"command 03", {0xF0, 0x7D, 0x00, 0x6C, 0x03, 0xF7}, kNothing, 0, {}},
      {"command 61", {0xF0, 0x7D, 0x00, 0x6C, 0x61, 0xF7}, kNothing, 0, {}},
      {"identity request from the device",
       {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
       kNothing,
       0,
       kIdentityReply00},
      {"identity reply, model 6B",
       {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x7D, 0x6B, 0x00, 0x00, 0x00, 0x31, 0x30, 0x30, 0x30, 0xF7},
       ReplyKind::kIdentity,
       kOk,
       {},
       0,
       0x6B},
      {"identity reply cut before its model",
       {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x7D},
       kNothing,
       0,
       {}},
      {"other universal message", {0xF0, 0x7E, 0x00, 0x06, 0x03, 0xF7}, kNothing, 0, {}},
      {"other family", {0xF0, 0x43, 0x00, 0x6C, 0x00, 0x00, 0xF7}, kNothing, 0, {}},
      {"not SysEx", {0x12, 0x7D, 0x00, 0x6C, 0x00, 0x00, 0xF7}, kNothing, 0, {}},
      {"acknowledge cut before its status", {0xF0, 0x7D, 0x00, 0x6C, 0x00}, kNothing, 0, {}},
  };
  for (const Row& row : rows) {
    // The state is shared by all rows, so the model and the total are cleared each time. Otherwise
    // the 4 bytes of the good read reply would still be counted in the rows after it.
    state.models.reportedModel = 0x00;
    readBuffer.ResetTotal();
    // The recorder keeps everything sent during the test, so each row compares against the count
    // before its own message.
    const size_t sentBefore = sent.messages().size();
    Posted();  // drop what came before

    dispatcher.Interpret(row.message);

    const auto posted = Posted();
    // Comparing presence on both sides catches a missing reply as well as an unexpected one; the
    // details are compared only when both exist.
    EXPECT_EQ(posted.has_value(), row.kind.has_value()) << row.name;
    if (posted && row.kind) {
      EXPECT_EQ(posted->first, *row.kind) << row.name;
      EXPECT_EQ(static_cast<int32_t>(posted->second.status), row.status) << row.name;
      if (*row.kind == ReplyKind::kIdentity) {
        EXPECT_EQ(posted->second.model, row.reportedModel);
      }
    }
    EXPECT_EQ(readBuffer.readTotal(), row.readTotal) << row.name;
    EXPECT_EQ(state.models.reportedModel.load(), row.reportedModel) << row.name;
    const auto msgs = sent.messages();
    if (row.answer.empty()) {
      EXPECT_EQ(msgs.size(), sentBefore) << row.name;
    } else {
      // Stops the test on a wrong count, because back() needs at least one message.
      ASSERT_EQ(msgs.size(), sentBefore + 1) << row.name;
      EXPECT_EQ(msgs.back(), row.answer) << row.name;
    }
  }
}

TEST_F(DispatcherTest, AcceptedReadRepliesFollowOneAnother) {
  const Bytes a{0x80, 0x01, 0xFF, 0x7F}, b{'V', '1', '.', '2', '0'};
  Posted();
  dispatcher.Interpret(ReadReply(a));
  EXPECT_EQ(PostedStatus(), kOk);
  dispatcher.Interpret(ReadReply(b, 0x6C, 2));  // bad: not accepted
  EXPECT_EQ(PostedStatus(), kBadData);
  dispatcher.Interpret(ReadReply(b));
  EXPECT_EQ(PostedStatus(), kOk);
  // The 4 bytes of a and the 5 of b make 9. Had the refused copy of b been counted too, the total
  // would be 14.
  ASSERT_EQ(readBuffer.readTotal(), 9);
  Bytes got(9);
  ASSERT_TRUE(readBuffer.Copy(0, got.data(), 9));
  EXPECT_EQ(got, (Bytes{0x80, 0x01, 0xFF, 0x7F, 'V', '1', '.', '2', '0'}));
  // Five bytes from offset 5 would end at 10, one past the 9 accepted.
  EXPECT_FALSE(readBuffer.Copy(5, got.data(), 5)) << "copied bytes that were never accepted";
}

TEST_F(DispatcherTest, AReadReplyThatWouldNotFitIsBadAndNotUnpacked) {
  // 16383 is the largest length that two 7-bit groups can hold: 127 * 128 + 127.
  const Bytes big(16383, 0x5A);
  const Bytes bigReply = ReadReply(big);
  Posted();
  while (readBuffer.readTotal() + 16383 <= ReadBuffer::kSize) {
    dispatcher.Interpret(bigReply);
    // This has to stop the test: if a reply were refused the total would not grow, and the loop
    // would never end.
    ASSERT_EQ(PostedStatus(), kOk);
  }
  const int32_t total = readBuffer.readTotal();
  dispatcher.Interpret(bigReply);
  // The checksum is good here; lack of room alone gives the bad status, and the total must stay as
  // it was.
  EXPECT_EQ(PostedStatus(), kBadData);
  EXPECT_EQ(readBuffer.readTotal(), total);
  // What still fits is taken.
  dispatcher.Interpret(ReadReply(Bytes(static_cast<size_t>(ReadBuffer::kSize - total), 1)));
  EXPECT_EQ(PostedStatus(), kOk);
  EXPECT_EQ(readBuffer.readTotal(), ReadBuffer::kSize);
}

TEST_F(DispatcherTest, MakerMessagesFollowTheActiveModel) {
  state.models.activeModel = 0x6B;
  Posted();
  dispatcher.Interpret(kAck);  // addressed to 6C
  EXPECT_FALSE(Posted());
  // The same notice as in the table, now addressed to 6B, must be answered with 6B in the model
  // byte.
  dispatcher.Interpret(Bytes{0xF0, 0x7D, 0x00, 0x6B, 0x01, 0xF7});
  ASSERT_EQ(sent.messages().size(), 1U);
  EXPECT_EQ(sent.messages()[0], (Bytes{0xF0, 0x7D, 0x00, 0x6B, 0x00, 0x00, 0xF7}));
  // The identity reply carries the model of the last passed check of an update.
  state.models.identityReplyModel = 0x6B;
  dispatcher.Interpret(Bytes{0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7});
  ASSERT_EQ(sent.messages().size(), 2U);
  EXPECT_EQ(sent.messages()[1][6], 0x6B);
}

// The whole path on the dispatcher's own thread: the device's messages come in through the
// input port, a waiting worker wakes, and the answers go out.
TEST_F(DispatcherTest, TheThreadWakesAWaitingWorkerAndAnswersTheDevice) {
  dispatcher.Start();
  ASSERT_TRUE(bus.SendToInput(deviceIn, Bytes{0xF0, 0x7D, 0x00, 0x6C, 0x04, 0xF7}));
  ASSERT_TRUE(bus.SendToInput(deviceIn, Bytes{0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7}));
  ASSERT_TRUE(bus.SendToInput(deviceIn, Bytes{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x7D, 0x6B, 0x00, 0x00,
                                              0x00, 0x31, 0x30, 0x30, 0x30, 0xF7}));
  // The identity reply was sent last and the two messages before it post nothing, so this wait
  // ends after both have been handled. An Expect at this point could drop a reply that had already
  // come in.
  const auto reply =
      state.replies.Wait(ReplyKind::kIdentity, std::chrono::milliseconds(10000), fast);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, ReplyStatus::kOk);
  EXPECT_EQ(reply->model, 0x6B);
  // The dispatcher is still running here, so the model must be stored before the reply is posted.
  EXPECT_EQ(state.models.reportedModel.load(), 0x6B);
  dispatcher.Stop();
  EXPECT_EQ(sent.messages(), (std::vector<Bytes>{kAck, kIdentityReply00}));
  EXPECT_EQ(in.queuedCount(), 0U);
}

TEST_F(DispatcherTest, TheAbortWakesAWaitingWorker) {
  dispatcher.Start();
  std::atomic<bool> aborted{false};
  // Nothing orders the start of this wait against the abort. Both orders must give the same
  // result, because an aborted ledger also ends waits that begin later. If the abort failed to
  // wake it, the wait would time out after 30 real seconds and the test would fail rather than
  // hang.
  std::thread worker([&] {
    aborted = state.replies
                  .Wait(ReplyKind::kAcknowledge, std::chrono::milliseconds(30000),
                        platform::Clock::Real())
                  .aborted();
  });
  AbortExchange(state, out, in);
  worker.join();
  EXPECT_TRUE(aborted.load());
  EXPECT_EQ(state.dispatcherRunning.load(), 0);
  EXPECT_FALSE(out.IsOpen());
  EXPECT_FALSE(in.receiving());
  dispatcher.Stop();  // ends after its current pass
}

}  // namespace
}  // namespace wqj5
