/*
 * Checks the bytes that MessageSender puts on a MIDI port, the sends it refuses, and that two
 * threads can share one sender. A message goes from the sender through MidiOutPort and the virtual
 * bus to the test's device, whose callback hands it to the recorder. The sender takes the model
 * byte of some messages from the shared ModelState, so tests set that state before sending. The
 * port must be open first, or a send returns -1.
 */
#include "engine/message_sender.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "platform/midi/loopback/virtual_midi_bus.h"
#include "recorder.h"

namespace wqj5 {
namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::Recorder;

// The order of the members matters: the port needs the bus, and the sender needs the port and the
// models. Destruction runs in reverse, so the recorder outlives the bus whose callback uses it.
// The port is left closed, and each test opens it when it needs to.
class SenderTest : public testing::Test {
 protected:
  SenderTest() {
    device = bus.AddOutputPort("MIDIOUT2 (TAVO WQJ-5)", [this](auto b) { recorder.OnLong(b); });
  }

  Recorder recorder;
  platform::VirtualMidiBus bus;
  uint32_t device = 0;
  MidiOutPort port{bus};
  ModelState models;
  MessageSender sender{port, models};
};

TEST(Models, ASessionStartsAddressingModel6CAndTrustingNoReportedModel) {
  const ModelState fresh;
  EXPECT_EQ(fresh.activeModel.load(), 0x6C);
  EXPECT_FALSE(IsAllowedModel(fresh.reportedModel.load()));
  EXPECT_EQ(fresh.identityReplyModel.load(), 0x00);
}

struct SendCase {
  std::string name;
  // An empty function leaves the models as a new session has them.
  std::function<void(ModelState&)> setUp;
  std::function<int32_t(MessageSender&)> send;
  // Addresses and sizes travel in groups of 7 bits, lowest first, to keep data bytes below 0x80:
  // 0x23F000 becomes 00 60 0F 01 00, and 0x1000 becomes 00 20 00 00 00.
  Bytes wire;
};

TEST_F(SenderTest, EachSenderPutsItsMessageOnTheWire) {
  const SendCase cases[] = {
      {"identity request",
       {},
       [](auto& s) { return s.SendIdentityRequest(); },
       {0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7}},
      {"identity reply before any passed check",
       {},
       [](auto& s) { return s.SendIdentityReply(); },
       {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x7D, 0x00, 0x00, 0x00, 0x00, 0x31, 0x30, 0x30, 0x30, 0xF7}},
      {"identity reply after a check passed with 6B",
       [](auto& m) { m.identityReplyModel = 0x6B; },
       [](auto& s) { return s.SendIdentityReply(); },
       {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x7D, 0x6B, 0x00, 0x00, 0x00, 0x31, 0x30, 0x30, 0x30, 0xF7}},
      {"acknowledge to the active model",
       [](auto& m) { m.activeModel = 0x6B; },
       [](auto& s) { return s.SendAcknowledge(); },
       {0xF0, 0x7D, 0x00, 0x6B, 0x00, 0x00, 0xF7}},
      {"begin update",
       {},
       [](auto& s) { return s.SendBeginUpdate(); },
       {0xF0, 0x7D, 0x00, 0x6C, 0x01, 0xF7}},
      {"finish update",
       {},
       [](auto& s) { return s.SendFinishUpdate(); },
       {0xF0, 0x7D, 0x00, 0x6C, 0x04, 0xF7}},
      {"erase region",
       {},
       [](auto& s) { return s.SendEraseRegion(0x6C, 0x23F000, 0x1000); },
       {0xF0, 0x7D, 0x00, 0x6C, 0x0A, 0x00, 0x60, 0x0F, 0x01, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
        0xF7}},
      {"read memory goes to the reported model",
       [](auto& m) {
         // The two models differ so that the fourth byte on the wire, 6C, shows which one was
         // used.
         m.reportedModel = 0x6C;
         m.activeModel = 0x6B;
       },
       [](auto& s) { return s.SendReadMemory(0x13FFE0, 4); },
       {0xF0, 0x7D, 0x00, 0x6C, 0x60, 0x30, 0x60, 0x7F, 0x4F, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
        0x00, 0xF7}},
      {"write block of no data",
       {},
       [](auto& s) { return s.SendWriteBlock(0x6C, nullptr, 0x140000, 0); },
       {0xF0, 0x7D, 0x00, 0x6C, 0x02, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x7F, 0x7F,
        0x7F, 0x0F, 0xF7}},
  };
  ASSERT_EQ(port.Open(device), 1);
  std::vector<Bytes> expected;
  for (const SendCase& c : cases) {
    // The sender works on the fixture's models, so these are reset field by field; otherwise one
    // case's setting would reach the next.
    ModelState fresh;
    models.activeModel = fresh.activeModel.load();
    models.identityReplyModel = fresh.identityReplyModel.load();
    models.reportedModel = fresh.reportedModel.load();
    if (c.setUp) c.setUp(models);
    EXPECT_EQ(c.send(sender), 0) << c.name;
    expected.push_back(c.wire);
    // Sends are synchronous: the device has the message when the sender returns.
    ASSERT_EQ(recorder.messages().size(), expected.size()) << c.name;
    EXPECT_EQ(recorder.messages().back(), c.wire) << c.name;
  }
}

TEST_F(SenderTest, AFullBlockIsSentAs2359Bytes) {
  ASSERT_EQ(port.Open(device), 1);
  Bytes block(2048, 0xA5);
  EXPECT_EQ(sender.SendWriteBlock(0x6C, block.data(), 0x140000, 2048), 0);
  const auto got = recorder.messages();
  ASSERT_EQ(got.size(), 1U);
  // The data grows from 2048 to 2341 bytes, as 7 bytes take 8 on the wire: 292 full groups give
  // 2336, and the 4 bytes left take 5. The other 18 are 12 before the data, 5 after it and the
  // closing F7.
  EXPECT_EQ(got[0].size(), 2359U);
  EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 12),
            (Bytes{0xF0, 0x7D, 0x00, 0x6C, 0x02, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00, 0x10}));
}

TEST_F(SenderTest, FailuresSendNothing) {
  Bytes block(kMaxBlockData + 1, 0x11);
  // Closed port.
  EXPECT_EQ(sender.SendIdentityRequest(), -1);
  EXPECT_EQ(sender.SendBeginUpdate(), -1);
  ASSERT_EQ(port.Open(device), 1);
  // A length the 14-bit field cannot carry is refused, not truncated.
  EXPECT_EQ(sender.SendWriteBlock(0x6C, block.data(), 0, kMaxBlockData + 1), -1);
  EXPECT_EQ(sender.SendWriteBlock(0x6C, block.data(), 0, -5), -1);
  // Null is refused only with a length above zero; with a length of 0 it makes a valid empty
  // block, as the table of messages above shows.
  EXPECT_EQ(sender.SendWriteBlock(0x6C, nullptr, 0, 4), -1);
  EXPECT_EQ(sender.SendSysEx(block.data(), 0), -1);
  EXPECT_EQ(sender.SendSysEx(nullptr, 6), -1);
  EXPECT_TRUE(recorder.messages().empty());
  // The largest block that fits the field still goes out.
  EXPECT_EQ(sender.SendWriteBlock(0x6C, block.data(), 0, kMaxBlockData), 0);
  ASSERT_EQ(recorder.messages().size(), 1U);
  // 16383 bytes are 2340 groups of 7 and 3 over, so 18720 + 4 bytes of data and 18 around them.
  EXPECT_EQ(recorder.messages()[0].size(), 18742U);
}

// A worker sending blocks and a dispatcher sending answers at the same time: every message
// arrives whole, unmixed and in each thread's order.
TEST_F(SenderTest, TwoThreadsSendingAtOnceNeverMixTheirMessages) {
  ASSERT_EQ(port.Open(device), 1);
  constexpr int kEach = 1000;
  // The data follows from the number alone, so the check below can rebuild it. Block 301, for
  // example, has one byte, 0x2D; blocks 0, 300, 600 and 900 are empty.
  auto blockData = [](int i) {
    Bytes data(static_cast<size_t>(i % 300));
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(i + k);
    return data;
  };
  // Both threads add to it, so it is atomic. A send returns 0 or -1, so failures cannot cancel out
  // to zero.
  std::atomic<int> failures{0};
  std::thread worker([&] {
    for (int i = 0; i < kEach; ++i) {
      const Bytes data = blockData(i);
      failures += sender.SendWriteBlock(0x6C, data.data(), i, static_cast<int32_t>(data.size()));
    }
  });
  std::thread dispatcher([&] {
    // The same bytes as an identity reply with model 00, sent as raw SysEx so that this path
    // competes for the port too.
    const Bytes reply{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x7D, 0x00, 0x00,
                      0x00, 0x00, 0x31, 0x30, 0x30, 0x30, 0xF7};
    for (int i = 0; i < kEach; ++i) {
      failures += i % 2 == 0 ? sender.SendAcknowledge()
                             : sender.SendSysEx(reply.data(), static_cast<int32_t>(reply.size()));
    }
  });
  worker.join();
  dispatcher.join();
  EXPECT_EQ(failures.load(), 0);

  const auto got = recorder.messages();
  ASSERT_EQ(got.size(), 2U * kEach);
  int nextBlock = 0;
  int nextAnswer = 0;
  Bytes expected(kTxBufferSize);
  for (const Bytes& msg : got) {
    ASSERT_GE(msg.size(), 6U);
    // Both bytes are needed to tell a block from an answer: an identity reply also has 02 as its
    // fifth byte but 7E as its second, and an acknowledge has 7D but a fifth byte of 00.
    if (msg[1] == 0x7D && msg[4] == kCmdWriteBlock) {
      // Each kind is counted by itself, as the threads may interleave freely. The block's number
      // is also its address, so one lost, repeated or out of order fails the comparison.
      const Bytes data = blockData(nextBlock);
      const int32_t n = BuildWriteBlock(expected, 0x6C, data.data(), nextBlock,
                                        static_cast<int32_t>(data.size()));
      ASSERT_EQ(msg, Bytes(expected.begin(), expected.begin() + n)) << "block " << nextBlock;
      ++nextBlock;
    } else {
      const int32_t n = nextAnswer % 2 == 0 ? BuildAcknowledge(expected, 0x6C, 0)
                                            : BuildIdentityReply(expected, 0x00);
      ASSERT_EQ(msg, Bytes(expected.begin(), expected.begin() + n)) << "answer " << nextAnswer;
      ++nextAnswer;
    }
  }
  EXPECT_EQ(nextBlock, kEach);
  EXPECT_EQ(nextAnswer, kEach);
}

}  // namespace
}  // namespace wqj5
