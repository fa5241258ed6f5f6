/*
 * Checks how a stream of received bytes is cut into SysEx entries and short messages. Each table
 * row lists deliveries, which Feed runs in order through SplitReceived with one shared state,
 * collecting what the two output callbacks are given.
 */
#include "platform/midi/received_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wqj5::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// Entries and shorts are kept in separate lists, so the order between an entry and a short message
// is not checked.
struct Split {
  std::vector<Bytes> entries;
  std::vector<Bytes> shorts;
};

Split Feed(const std::vector<Bytes>& deliveries, size_t entrySize = 8192) {
  Split got;
  // One state serves all the deliveries, which lets a SysEx begun in one of them end in the next.
  SplitState state;
  const SplitOutput out{
      [&](std::span<const uint8_t> e) { got.entries.emplace_back(e.begin(), e.end()); },
      [&](std::span<const uint8_t> s) { got.shorts.emplace_back(s.begin(), s.end()); }};
  for (const Bytes& d : deliveries) SplitReceived(state, d, entrySize, out);
  return got;
}

const Bytes kAckStatus5{0xF0, 0x7D, 0x00, 0x6C, 0x00, 0x05, 0xF7};

TEST(SplitReceived, CutsAStreamAsMidiReadsIt) {
  struct Case {
    std::string name;
    std::vector<Bytes> deliveries;
    std::vector<Bytes> entries;
    std::vector<Bytes> shorts;
    size_t entrySize = 8192;
  };
  // An unfinished SysEx is held over the end of a delivery and is handed out without its F7 once
  // another message's status byte arrives. A short message cut off by the end of its delivery is
  // handed out as it is, like B0 07. In the last row 7 bytes with an entry size of 3 give entries
  // of 3, 3 and 1, the last being F7 alone.
  const Case cases[] = {
      {"one message", {kAckStatus5}, {kAckStatus5}, {}},
      {"two messages in one delivery",
       {{0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7}},
       {{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0xF7}},
       {}},
      // A lost F7 must not merge a request's reply into the message before it.
      {"a lost F7",
       {{0xF0, 0x7D, 0x00, 0x6C, 0x02}, kAckStatus5},
       {{0xF0, 0x7D, 0x00, 0x6C, 0x02}, kAckStatus5},
       {}},
      {"a lost F7 before a short message",
       {{0xF0, 0x7D, 0x90, 0x3C, 0x7F}},
       {{0xF0, 0x7D}},
       {{0x90, 0x3C, 0x7F}}},
      {"a stray byte before F0", {{0x05, 0x7F, 0xF0, 0x01, 0xF7}}, {{0xF0, 0x01, 0xF7}}, {}},
      {"a lone F7", {{0xF7, 0xF0, 0x01, 0xF7}}, {{0xF0, 0x01, 0xF7}}, {}},
      {"real-time bytes inside a SysEx are dropped",
       {{0xF0, 0x01, 0xF8, 0x02, 0xFE, 0xF7}},
       {{0xF0, 0x01, 0x02, 0xF7}},
       {}},
      {"a real-time byte on its own is a short message", {{0xF8}}, {}, {{0xF8}}},
      {"short messages take their data bytes",
       {{0x90, 0x3C, 0x7F, 0xC0, 0x05, 0xF6, 0xB0, 0x07}},
       {},
       {{0x90, 0x3C, 0x7F}, {0xC0, 0x05}, {0xF6}, {0xB0, 0x07}}},
      {"a message continues into the next delivery",
       {{0xF0, 0x01}, {0x02, 0xF7}},
       {{0xF0, 0x01, 0x02, 0xF7}},
       {}},
      {"a long message fills entries of the entry size",
       {{0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7}},
       {{0xF0, 0x01, 0x02}, {0x03, 0x04, 0x05}, {0xF7}},
       {},
       3},
  };
  // Feed starts with a fresh state for each row, so an unfinished message in one row cannot leak
  // into the next.
  for (const Case& c : cases) {
    const Split got = Feed(c.deliveries, c.entrySize);
    EXPECT_EQ(got.entries, c.entries) << c.name;
    EXPECT_EQ(got.shorts, c.shorts) << c.name;
  }
}

}  // namespace
}  // namespace wqj5::platform
