// The browser's MIDI service through the page's script, against a stand-in for the browser's
// Web MIDI (tests/support/web_midi_stand_in.js) under Node.
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/midi/web/web_midi_transport.h"

namespace wqj5::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

void SetMode(const char* mode) {
  MAIN_THREAD_EM_ASM({ wqj5StandIn.setMode(UTF8ToString($0)); }, mode);
}

// Messages received by an input, for waiting on.
class Received {
 public:
  // The handler keeps a pointer to this object, so a Received must outlive the input it serves;
  // the tests declare it before the input.
  MidiHandler Handler() {
    return [this](std::span<const uint8_t> m) {
      std::lock_guard lock(mutex_);
      messages_.emplace_back(m.begin(), m.end());
      arrived_.notify_all();
    };
  }
  // Returns a copy of all messages so far, whether or not `count` was reached, so callers check
  // the size themselves. A bound of 0 only looks at what is already there.
  std::vector<std::vector<uint8_t>> WaitFor(size_t count, milliseconds bound) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, bound, [&] { return messages_.size() >= count; });
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::vector<uint8_t>> messages_;
};

// Access is asked for anew in each round, so an earlier refusal must not be remembered: "grant"
// succeeds after "deny" in the same process. The 300 ms bound is what ends the wait in the
// "silent" round.
TEST(WebMidi, AccessIsAnsweredAsTheBrowserAnswers) {
  const std::pair<const char*, WebMidiAccess> cases[] = {
      {"none", WebMidiAccess::kNoWebMidi},
      {"deny", WebMidiAccess::kDenied},
      {"silent", WebMidiAccess::kNoAnswer},
      {"grant", WebMidiAccess::kGranted},
  };
  for (auto [mode, access] : cases) {
    SetMode(mode);
    EXPECT_EQ(WebMidiTransport::RequestAccess(milliseconds(300)), access) << mode;
  }
}

class WebMidiPorts : public testing::Test {
 protected:
  void SetUp() override {
    SetMode("grant");
    ASSERT_EQ(WebMidiTransport::RequestAccess(seconds(10)), WebMidiAccess::kGranted);
    MAIN_THREAD_EM_ASM({ wqj5StandIn.plug(); });
  }
  WebMidiTransport midi;
};

TEST_F(WebMidiPorts, ListsTheConnectedPortsByIdWithCutNames) {
  const auto outputs = midi.Outputs();
  ASSERT_EQ(outputs.size(), 2U);  // "gone" is disconnected
  EXPECT_EQ(outputs[0].key, "web:loop");
  EXPECT_EQ(outputs[0].name, "Loop Out with a name longer tha");  // 31 bytes
  EXPECT_EQ(outputs[1].key, "web:busy");
  ASSERT_EQ(midi.Inputs().size(), 1U);
  EXPECT_EQ(midi.Inputs()[0].name, "Loop In");
  EXPECT_EQ(WebMidiManufacturer("web:loop"), "Stand-in");
}

TEST_F(WebMidiPorts, ABlockGoesOutAndComesBackUnchanged) {
  Received received;
  auto input = midi.OpenInput("web:loop", received.Handler());
  ASSERT_TRUE(input);
  auto output = midi.OpenOutput("web:loop");
  ASSERT_TRUE(output);
  std::vector<uint8_t> block(2359);
  // The remainder of 128 keeps the values below 0x80, so only the F0 and F7 set at the two ends
  // are status bytes.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i % 128);
  block.front() = 0xF0;
  block.back() = 0xF7;
  const auto deadline = std::chrono::steady_clock::now() + seconds(1);
  EXPECT_EQ((*output)->Send(block, deadline), MidiError::kNone);
  EXPECT_EQ((*output)->Send(std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, deadline),
            MidiError::kNone);
  const auto messages = received.WaitFor(2, seconds(10));
  ASSERT_EQ(messages.size(), 2U);
  EXPECT_EQ(messages[0], block);
  EXPECT_EQ(messages[1].size(), 6U);
}

// The output is opened before the port is unplugged, so this covers a port lost while in use. The
// output list drops from 2 to 1, leaving "web:busy".
TEST_F(WebMidiPorts, AnUnpluggedPortLeavesTheListsAndRefusesSends) {
  auto output = midi.OpenOutput("web:loop");
  ASSERT_TRUE(output);
  MAIN_THREAD_EM_ASM({ wqj5StandIn.unplug(); });
  EXPECT_EQ(midi.Outputs().size(), 1U);
  EXPECT_TRUE(midi.Inputs().empty());
  // The deadline is already due, yet the answer must name the missing port and not a timeout.
  EXPECT_EQ((*output)->Send(std::vector<uint8_t>{0xF0, 0xF7}, std::chrono::steady_clock::now()),
            MidiError::kNoSuchPort);
  EXPECT_EQ(midi.OpenInput("web:loop", [](std::span<const uint8_t>) {}).error(),
            MidiError::kNoSuchPort);
}

// A busy port is told apart from one that cannot be reached; a disconnected port, an unknown id
// and another service's key all count as no such port.
TEST_F(WebMidiPorts, OpeningSaysWhatStoodInTheWay) {
  const std::pair<const char*, MidiError> cases[] = {
      {"web:busy", MidiError::kPortInUse},
      {"web:gone", MidiError::kNoSuchPort},
      {"web:nothing", MidiError::kNoSuchPort},
      {"alsa:20:0", MidiError::kNoSuchPort},
  };
  for (auto [key, error] : cases) {
    auto output = midi.OpenOutput(key);
    ASSERT_FALSE(output) << key;
    EXPECT_EQ(output.error(), error) << key;
  }
}

TEST_F(WebMidiPorts, AClosedInputHandsOnNothingMore) {
  Received received;
  auto input = midi.OpenInput("web:loop", received.Handler());
  ASSERT_TRUE(input);
  MAIN_THREAD_EM_ASM({ wqj5StandIn.speak([ 0xF0, 1, 0xF7 ]); });
  ASSERT_EQ(received.WaitFor(1, seconds(10)).size(), 1U);
  // The arrow reaches through the outcome to the unique_ptr it holds, so this destroys the input
  // and thereby closes it.
  input->reset();
  MAIN_THREAD_EM_ASM({ wqj5StandIn.speak([ 0xF0, 2, 0xF7 ]); });
  // A message that must not come cannot be waited for, so a stray one is given 50 ms to show up.
  // The zero bound below then only reads the list, which must still hold the first message alone.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(received.WaitFor(2, milliseconds(0)).size(), 1U);
}

}  // namespace
}  // namespace wqj5::platform
