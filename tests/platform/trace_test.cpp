#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_kinds.h"
#include "platform/files/file_paths.h"
#include "platform/files/trace_log.h"
#include "platform/midi/loopback/virtual_midi_bus.h"
#include "platform/midi/tracing/tracing_transport.h"
#include "protocol/codec.h"
#include "recorder.h"

namespace wqj5::platform {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;
using testing_support::NewScratchFolder;

class TraceFolder : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = NewScratchFolder("wqj5-trace-"); }
  void TearDown() override { fs::remove_all(folder_); }

  // `name` in the folder, as the program's own text names it.
  std::string Path(const std::string& name) const { return Utf8FromPath(folder_ / name); }

  // The trace's lines without their time stamps; each stamp must be "<ms>.<µs> ".
  std::vector<std::string> Lines(const fs::path& path) const {
    std::ifstream in(path);
    std::vector<std::string> lines;
    const auto digits = [](const std::string& s, size_t from, size_t to) {
      return to > from && s.find_first_not_of("0123456789", from) >= to;
    };
    for (std::string line; std::getline(in, line);) {
      const size_t dot = line.find('.');
      const size_t blank = line.find(' ');
      const bool stamped = dot != std::string::npos && blank == dot + 4 && digits(line, 0, dot) &&
                           digits(line, dot + 1, blank);
      EXPECT_TRUE(stamped) << line;
      lines.push_back(stamped ? line.substr(blank + 1) : line);
    }
    return lines;
  }

  fs::path folder_;
};

TEST_F(TraceFolder, EachLineIsInTheFileAsSoonAsItIsWritten) {
  auto opened = TraceLog::Open(Path("trace.txt"));
  ASSERT_TRUE(opened) << opened.error();
  auto& log = opened.value();
  log->Line("first");
  // A stamp's bytes and a report's line breaks stay on one line.
  log->Line(std::string("report BOOT:\t1.00\nMAIN:\t\x01\xFF", 26));
  // Read while the log is still open, as after a crash.
  EXPECT_EQ(Lines(folder_ / "trace.txt"),
            (std::vector<std::string>{"first", R"(report BOOT:\t1.00\nMAIN:\t\x01\xFF)"}));
  // Only its user reads it (Linux); nobody else writes it while it is open (Windows).
  if (const auto bits = testing_support::PermissionBits(folder_ / "trace.txt")) {
    EXPECT_EQ(*bits, 0600U);
  }
  if (const auto othersMayWrite = testing_support::OthersMayWrite(folder_ / "trace.txt")) {
    EXPECT_FALSE(*othersMayWrite);
  }
}

TEST_F(TraceFolder, ATraceIsNeverWrittenThroughALink) {
  if (testing_support::MakeSymbolicLink(folder_ / "elsewhere", folder_ / "link")) {
    const auto link = TraceLog::Open(Path("link"));
    ASSERT_FALSE(link);
    // Windows adds "or junction".
    EXPECT_EQ(link.error().rfind(Path("link") + ": is a symbolic link", 0), 0U) << link.error();
    EXPECT_FALSE(fs::exists(folder_ / "elsewhere"));
  }
  const auto none = TraceLog::Open(Utf8FromPath(folder_ / "none" / "trace.txt"));
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find(testing_support::NoSuchFolderText()), std::string::npos)
      << none.error();
}

TEST_F(TraceFolder, TracesPortsAndMessagesBothWays) {
  auto opened = TraceLog::Open(Path("trace.txt"));
  ASSERT_TRUE(opened);
  auto& log = opened.value();
  VirtualMidiBus bus;
  std::vector<Bytes> sent;
  bus.AddOutputPort("MIDIOUT2 (TAVO WQJ-5)",
                    [&](std::span<const uint8_t> m) { sent.emplace_back(m.begin(), m.end()); });
  const uint32_t in = bus.AddInputPort("MIDIIN2 (TAVO WQJ-5)");
  TracingTransport traced(bus, *log, [](std::span<const uint8_t> m, bool fromDevice) {
    return std::string(fromDevice ? "reply" : "request") + " of " + std::to_string(m.size());
  });
  const auto outs = traced.Outputs();
  const auto ins = traced.Inputs();
  const auto none = traced.OpenOutput("out:9");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), MidiError::kNoSuchPort);
  testing_support::Recorder received;
  Bytes block(100, 0x11);
  block.front() = 0xF0;
  block.back() = 0xF7;
  {
    auto output = traced.OpenOutput(outs[0].key);
    auto input =
        traced.OpenInput(ins[0].key, [&](std::span<const uint8_t> m) { received.OnLong(m); });
    ASSERT_TRUE(output && input);
    const Bytes request{0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7};
    EXPECT_EQ(
        output.value()->Send(request, std::chrono::steady_clock::now() + std::chrono::seconds(1)),
        MidiError::kNone);
    // A long message: its head, its length and the CRC-32 of all its bytes, unless whole.
    ASSERT_TRUE(bus.SendToInput(in, block));
    ASSERT_TRUE(received.WaitFor(1));
    log->SetFull(true);
    ASSERT_TRUE(bus.SendToInput(in, block));
    ASSERT_TRUE(received.WaitFor(2));
    EXPECT_EQ(sent, std::vector<Bytes>{request});
    EXPECT_EQ(received.messages(), (std::vector<Bytes>{block, block}));
  }
  char tail[64];
  std::snprintf(tail, sizeof tail, " ... (100 bytes, CRC-32 %08X)",
                static_cast<unsigned>(~Crc32(block.data(), static_cast<uint32_t>(block.size()))));
  std::string whole = "F0";
  for (int i = 0; i < 98; ++i) whole += " 11";
  whole += " F7";
  const std::vector<std::string> expected{
      "output ports: 0=\"MIDIOUT2 (TAVO WQJ-5)\" (" + outs[0].key + ")",
      "input ports: 0=\"MIDIIN2 (TAVO WQJ-5)\" (" + ins[0].key + ")",
      "error open out out:9: " + std::string(MidiErrorText(MidiError::kNoSuchPort)),
      "open out " + outs[0].key,
      "open in " + ins[0].key,
      "out " + outs[0].key + " request of 6: F0 7E 00 06 01 F7",
      "in " + ins[0].key + " reply of 100: " + whole.substr(0, 47) + tail,
      "in " + ins[0].key + " reply of 100: " + whole,
      "close in " + ins[0].key,
      "close out " + outs[0].key,
  };
  EXPECT_EQ(Lines(folder_ / "trace.txt"), expected);
}

// A service with remarks of its own, which a test makes.
class RemarkingService final : public MidiTransport {
 public:
  void SetNotes(const MidiNotes& notes) override { notes_ = notes; }
  std::vector<MidiPort> Outputs() override { return {}; }
  std::vector<MidiPort> Inputs() override { return {}; }
  Outcome<std::unique_ptr<MidiOutput>, MidiError> OpenOutput(const std::string&) override {
    return Fail(MidiError::kNoSuchPort);
  }
  Outcome<std::unique_ptr<MidiInput>, MidiError> OpenInput(const std::string&,
                                                           MidiHandler) override {
    return Fail(MidiError::kNoSuchPort);
  }
  void Remark(const std::string& key, const std::string& note) {
    if (notes_) notes_(key, note);
  }

 private:
  MidiNotes notes_;
};

// The service's remarks reach the trace, with the port they concern, and whoever else asked
// for them through the traced service; once the trace is gone, nobody.
TEST_F(TraceFolder, TheServicesRemarksGoToTheTraceAndOn) {
  auto opened = TraceLog::Open(Path("trace.txt"));
  ASSERT_TRUE(opened);
  RemarkingService service;
  std::vector<std::string> heard;
  {
    TracingTransport traced(service, *opened.value(), {});
    service.Remark("out:1", "before anyone else asked");
    traced.SetNotes([&](const std::string& key, const std::string& note) {
      heard.push_back(key + " " + note);
    });
    service.Remark("out:1", "midiOutLongMsg: gone");
  }
  service.Remark("out:1", "after the trace");
  EXPECT_EQ(heard, std::vector<std::string>{"out:1 midiOutLongMsg: gone"});
  EXPECT_EQ(Lines(folder_ / "trace.txt"),
            (std::vector<std::string>{"service: out:1: before anyone else asked",
                                      "service: out:1: midiOutLongMsg: gone"}));
}

}  // namespace
}  // namespace wqj5::platform

namespace wqj5::platform {
namespace {

// The ring keeps the last operations' traces, a file each, newest last, each with the program's
// line, then the lines heard since the trace before, then its own; a held ring keeps one trace
// across operations.
TEST_F(TraceFolder, TheRingKeepsTheLastOperationsEachInATraceOfItsOwn) {
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "in a folder");
    const std::string folder = inMemory ? std::string() : Path("ring");
    if (!inMemory) fs::create_directory(folder_ / "ring");
    TraceRing ring(folder, 3);
    ring.SetHeader("wqj5 1.0: update");
    for (int i = 1; i <= 5; ++i) {
      ring.Write("between " + std::to_string(i) + "\n");
      const std::string where = ring.Begin();
      EXPECT_FALSE(where.empty());
      ring.Write("operation " + std::to_string(i) + "\n");
      ring.End();
    }
    ring.Hold(true);
    ring.Begin();
    ring.Write("held a\n");
    ring.End();
    ring.Begin();
    ring.Write("held b\n");
    ring.End();
    ring.Hold(false);
    ring.Write("after\n");
    const auto kept = inMemory ? ring.Kept() : TraceRing::ReadFolder(folder);
    ASSERT_EQ(kept.size(), 3U);
    const std::string before = "(the last lines before the operation)\n";
    EXPECT_EQ(kept[0].text, "wqj5 1.0: update\n" + before + "between 4\noperation 4\n");
    EXPECT_EQ(kept[1].text, "wqj5 1.0: update\n" + before + "between 5\noperation 5\n");
    EXPECT_EQ(kept[2].text, "wqj5 1.0: update\nheld a\nheld b\n");
  }
}

// A trace that another program is still writing (a long update beside many short runs) is never
// removed by the ring, nor is a trace just begun whose name sorts oldest (the clock was set back
// past the others' names).
TEST_F(TraceFolder, TheRingRemovesNoTraceThatIsStillBeingWritten) {
  fs::create_directory(folder_ / "ring");
  const std::string folder = Path("ring");
  TraceRing longRun(folder, 8);  // another program's ring, on the same folder
  const std::string open = longRun.Begin();
  ASSERT_FALSE(open.empty());
  for (int i = 0; i < 9 + 8; ++i) {
    TraceRing shortRun(folder, 8);
    EXPECT_FALSE(shortRun.Begin().empty());
    shortRun.End();
  }
  EXPECT_TRUE(fs::exists(PathFromUtf8(open))) << "the open trace was removed";
  longRun.Write("still here\n");
  longRun.End();
  EXPECT_EQ(TraceRing::ReadFolder(folder).size(), 9U);

  // Eight traces named as if they began in a later year: a new one sorts before them all.
  fs::create_directory(folder_ / "later");
  for (int i = 0; i < 8; ++i)
    std::ofstream(folder_ / "later" / ("2099010" + std::to_string(i) + "-000000-1-000001.txt"));
  TraceRing ring(Path("later"), 8);
  const std::string begun = ring.Begin();
  ASSERT_FALSE(begun.empty());
  ring.Write("kept\n");
  EXPECT_TRUE(fs::exists(PathFromUtf8(begun))) << "the trace just begun removed itself";
  ring.End();
}

// Past its bound a trace keeps its head and its last lines, and says how many it left out.
TEST_F(TraceFolder, ATraceKeepsItsHeadAndItsEndPastItsBound) {
  fs::create_directory(folder_ / "ring");
  TraceRing ring(Path("ring"), 2, 100);
  ring.Begin();
  for (int i = 0; i < 1000; ++i) ring.Write("line " + std::to_string(i) + "\n");
  ring.End();
  const auto kept = TraceRing::ReadFolder(Path("ring"));
  ASSERT_EQ(kept.size(), 1U);
  const std::string& text = kept[0].text;
  EXPECT_EQ(text.rfind("line 0\nline 1\n", 0), 0U) << text.substr(0, 100);
  EXPECT_NE(text.find(" lines left out here: the trace reached 100 bytes"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 9), "line 999\n");
  EXPECT_LT(text.size(), 100U + 64U * 1024U + 200U);
}

// With a file of its own, a long message goes to the file whole and to the ring as its head and
// CRC.
TEST_F(TraceFolder, AFullTraceLeavesTheRingItsShortForm) {
  fs::create_directory(folder_ / "ring");
  TraceRing ring(Path("ring"));
  auto opened = TraceLog::Open(Path("trace.txt"));
  ASSERT_TRUE(opened);
  TraceLog& log = *opened.value();
  log.SetFull(true);
  log.SetRing(&ring);
  VirtualMidiBus bus;
  bus.AddOutputPort("Port");
  TracingTransport traced(bus, log, {});
  ring.Begin();
  {
    auto output = traced.OpenOutput(traced.Outputs()[0].key);
    ASSERT_TRUE(output);
    Bytes block(200, 0x11);
    block.front() = 0xF0;
    block.back() = 0xF7;
    EXPECT_EQ(
        output.value()->Send(block, std::chrono::steady_clock::now() + std::chrono::seconds(1)),
        MidiError::kNone);
  }
  ring.End();
  const auto kept = TraceRing::ReadFolder(Path("ring"));
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_NE(kept[0].text.find("(200 bytes, CRC-32 "), std::string::npos) << kept[0].text;
  std::ifstream in(folder_ / "trace.txt");
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file.find("CRC-32"), std::string::npos);
  EXPECT_NE(file.find("11 11 11 11 F7"), std::string::npos);
}

}  // namespace
}  // namespace wqj5::platform
