// The history: one record per operation that reached a unit, with its fields, through the
// command line's sessions against emulated units; a file cut by a power cut, or damaged, keeps
// every other record; the bound.
#include "app/shared/records/history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/cli/unit_updates.h"
#include "app/shared/records/program_records.h"
#include "app/shared/text/string_table.h"
#include "emulator/device_emulator.h"
#include "file_kinds.h"
#include "marker_helpers.h"
#include "memory_history_store.h"
#include "platform/files/file_paths.h"
#include "platform/midi/device_port_names.h"
#include "platform/midi/loopback/virtual_midi_bus.h"
#include "protocol/messages.h"

namespace wqj5 {
namespace {

HistoryRecord Record(int unit, const std::string& text) {
  HistoryRecord r;
  r.when = "2026-12-20T08:40:12Z";
  r.program = "wqj5 1.0";
  r.operation = "update";
  r.unit = unit;
  r.inPort = "TAVO WQJ-5";
  r.outPort = "TAVO WQJ-5\tin";
  r.versions = "MAIN 1.10";
  r.image = "1.20";
  r.result = "failed";
  r.step = "write";
  r.text = text;
  r.seconds = 12.5;
  r.trace = "~/traces/1.txt";
  return r;
}

TEST(History, ALineReadsBackAsTheRecordItWasMadeOf) {
  for (const std::string text : {"", "Time out error(4)", "two\nlines\\ and a \x1B byte"}) {
    const HistoryRecord record = Record(2, text);
    const std::string line = HistoryLine(record);
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
    const auto read = ParseHistoryLine(line);
    ASSERT_TRUE(read.has_value()) << line;
    EXPECT_EQ(*read, record);
  }
}

// A power cut mid-record leaves its head without a line break; a damaged byte breaks a line's
// CRC. Each such line is passed over, every other is read, and the next record starts a line of
// its own.
TEST(History, ALineCutOrDamagedLosesOnlyItself) {
  const auto folder = testing_support::NewScratchFolder("wqj5-history-");
  const std::string path = platform::Utf8FromPath(folder / "history.txt");
  HistoryFile file(path);
  History history(file);
  for (int unit = 1; unit <= 3; ++unit) ASSERT_TRUE(history.Add(Record(unit, "ok")));
  std::string text = file.Read();
  // The third record cut halfway, the first with one byte altered.
  const size_t third = text.find("wqj5-history", text.find('\n', text.find('\n') + 1));
  text.resize(third + 40);
  text[30] = text[30] == 'A' ? 'B' : 'A';
  std::ofstream(folder / "history.txt", std::ios::binary | std::ios::trunc) << text;

  HistoryRead read = history.Read();
  ASSERT_EQ(read.records.size(), 1U);
  EXPECT_EQ(read.records[0].unit, 2);
  EXPECT_EQ(read.unreadable, 2U);
  ASSERT_TRUE(history.Add(Record(4, "after the cut")));
  read = history.Read();
  ASSERT_EQ(read.records.size(), 2U);
  EXPECT_EQ(read.records[1].unit, 4);
  EXPECT_EQ(read.records[1].text, "after the cut");
  std::filesystem::remove_all(folder);
}

// Past the bound the oldest records go; the newest stay, in order, the text within the bound.
TEST(History, KeepsTheNewestRecordsWithinItsBound) {
  MemoryStore store;
  constexpr size_t kBound = 4096;
  History history(store, kBound);
  for (int i = 1; i <= 100; ++i) {
    ASSERT_TRUE(history.Add(Record(i % 8 + 1, "record " + std::to_string(i))));
    ASSERT_LE(store.text.size(), kBound) << i;
  }
  const HistoryRead read = history.Read();
  ASSERT_GE(read.records.size(), 5U);
  EXPECT_EQ(read.records.back().text, "record 100");
  for (size_t i = 1; i < read.records.size(); ++i)
    EXPECT_EQ(read.records[i].text, "record " + std::to_string(100 - read.records.size() + 1 + i));
  EXPECT_EQ(read.unreadable, 0U);
}

TEST(History, HomeFoldersAreWrittenAsTilde) {
  struct Row {
    const char* text;
    const char* home;
    const char* shown;
  };
  const Row rows[] = {
      {"/home/ann/.local/share/x", "/home/ann", "~/.local/share/x"},
      {"in /home/ann and /home/ann/a", "/home/ann", "in ~ and ~/a"},
      {"/home/anna/x", "/home/ann", "/home/anna/x"},
      {"C:\\Users\\ann\\AppData", "C:\\Users\\ann", "~\\AppData"},
      {"/x", "/", "/x"},
      {"/home/ann/x", "", "/home/ann/x"},
  };
  for (const Row& r : rows) EXPECT_EQ(HomeAsTilde(r.text, r.home), r.shown) << r.text;
}

// Units on one bus, named as copies of one device, each with its MAIN stamp.
struct Bench {
  explicit Bench(const std::vector<std::string>& mains) {
    for (size_t i = 0; i < mains.size(); ++i) {
      emulator::Options o;
      o.stamps[3] = mains[i];
      const platform::DevicePortNames names =
          platform::DevicePortNamesOfCopy(static_cast<int>(i) + 1);
      o.inPortName = names.listedToHost();
      o.outPortName = names.listedFromHost();
      devices.push_back(std::make_unique<emulator::DeviceEmulator>(bus, o, clock));
    }
  }
  std::vector<UnitTarget> Targets() {
    const auto inputs = bus.Inputs();
    const auto outputs = bus.Outputs();
    return UnitTargets(FindUnits(PortNames(inputs), PortNames(outputs)), inputs, outputs);
  }
  platform::Clock clock = platform::Clock::ScaledDown(10);
  platform::VirtualMidiBus bus;
  std::vector<std::unique_ptr<emulator::DeviceEmulator>> devices;
};

// Each operation the command line runs on a unit is one record: its versions read first (a
// version check), then the update or the read-back, with what each found and how it ended.
TEST(History, EachOperationIsOneRecordWithItsFields) {
  using emulator::FaultType;
  using emulator::Request;
  struct Expected {
    const char* operation;
    const char* result;
    const char* step;
    std::string text;
  };
  struct Row {
    const char* name;
    std::string main;
    std::optional<emulator::Fault> fault;
    bool verifyAfter;
    std::vector<Expected> records;
    bool readBack = false;  // update --verify
  };
  const std::string timeout4 = "Time out error(4)";
  const Expected versions{"version_check", "reported", "", ""};
  const std::vector<Row> rows = {
      {"updated",
       "1.10",
       {},
       false,
       {versions, {"update", "updated", "", LoadString(IDS_UPDATE_COMPLETED)}}},
      {"updated, then read back",
       "1.20",
       {},
       true,
       {versions,
        {"update", "updated", "", LoadString(IDS_UPDATE_COMPLETED)},
        {"verify", "verified", "", ""}}},
      {"silent: the version check fails at identify; the update sends nothing",
       "1.10",
       emulator::Fault{Request::kIdentity, FaultType::kNoAnswer, 1000},
       false,
       {{"version_check", "failed", "identify", "Time out error(1)"}}},
      {"failed at begin",
       "1.10",
       emulator::Fault{Request::kBeginUpdate, FaultType::kNoAnswer, 1000},
       false,
       {versions, {"update", "failed", "begin", ""}}},
      {"failed at erase",
       "1.10",
       emulator::Fault{Request::kErase, FaultType::kNoAnswer, 1000},
       false,
       {versions, {"update", "failed", "erase", ""}}},
      {"failed at write",
       "1.10",
       emulator::Fault{Request::kWrite, FaultType::kNoAnswer, 1000000, 2},
       false,
       {versions, {"update", "failed", "write", timeout4}}},
      {"failed at finish",
       "1.10",
       emulator::Fault{Request::kFinish, FaultType::kNoAnswer, 1000},
       false,
       {versions, {"update", "failed", "finish", ""}}},
      {"refused: the image is older",
       "1.30",
       {},
       false,
       {versions,
        {"update", "refused", "",
         "the image's MAIN 1.20 is older than the unit's 1.30; nothing was written "
         "(--allow-older writes it)"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bench bench({row.main});
    if (row.fault) bench.devices[0]->AddFault(*row.fault);
    ProgramRecords records(std::make_unique<MemoryStore>(), "", "wqj5 test", "");
    {
      UnitUpdates runs(bench.bus, bench.Targets(),
                       LoadImagesToWrite(FirmwareSource().AllowStandIns(true), kUpdatePlan).value(),
                       bench.clock, nullptr, kUpdatePlan, &records);
      runs.SetReadBack(row.readBack);
      runs.ReadVersions();
      runs.Start(nullptr);
      runs.WaitAll();
      if (row.verifyAfter) {
        runs.StartVerify(nullptr);
        runs.WaitAll();
      }
    }
    const HistoryRead read = records.history()->Read();
    ASSERT_EQ(read.records.size(), row.records.size());
    for (size_t i = 0; i < row.records.size(); ++i) {
      const HistoryRecord& r = read.records[i];
      const Expected& e = row.records[i];
      SCOPED_TRACE(e.operation);
      EXPECT_EQ(r.operation, e.operation);
      EXPECT_EQ(r.result, e.result);
      EXPECT_EQ(r.step, e.step);
      if (!e.text.empty()) {
        EXPECT_EQ(r.text.substr(0, e.text.size()), e.text);
      }
      if (std::string(e.result) == "failed") {
        EXPECT_FALSE(r.text.empty());
      }
      EXPECT_EQ(r.program, "wqj5 test");
      EXPECT_EQ(r.unit, 1);
      EXPECT_EQ(r.inPort, platform::DevicePortNamesOfCopy(1).listedToHost());
      EXPECT_EQ(r.outPort, platform::DevicePortNamesOfCopy(1).listedFromHost());
      EXPECT_EQ(r.when.size(), 20U) << r.when;
      // The versions the version check read; the update's record names them as before (a later
      // read-back's record names none: they were read before the update).
      if (i <= 1 && std::string(row.records[0].result) == "reported") {
        EXPECT_NE(r.versions.find("MAIN " + row.main), std::string::npos) << r.versions;
      } else {
        EXPECT_EQ(r.versions, "");
      }
      EXPECT_EQ(r.image, r.operation == "version_check" ? "" : "1.20");
      // Every operation that sent something has its trace in the ring; the refusal sent nothing.
      EXPECT_EQ(r.trace.empty(), r.result == "refused") << r.trace;
    }
  }
}

// An update is written ahead: a line of the step begun reaches the store before the step's
// first message reaches the unit, from the first erase on; cut after any of them (a kill, a power
// cut), the history shows the update as interrupted at that step, and its end, once written,
// replaces every line it wrote ahead.
TEST(History, AnUpdateIsWrittenAheadOfEachStepThatChangesTheUnit) {
  // Each append, with how many erases and writes the unit had received when it came.
  struct Seen {
    std::string line;
    size_t erases = 0;
    size_t writes = 0;
  };
  class WatchingStore final : public MemoryStore {
   public:
    explicit WatchingStore(const emulator::DeviceEmulator& device) : device_(device) {}
    Outcome<Done, std::string> Append(const std::string& line) override {
      Seen seen{line};
      for (const auto& r : device_.received()) {
        if (r.bytes.size() <= 4 || r.bytes[1] != kMakerId) continue;
        seen.erases += r.bytes[4] == kCmdEraseRegion;
        seen.writes += r.bytes[4] == kCmdWriteBlock;
      }
      appended.push_back(seen);
      return MemoryStore::Append(line);
    }
    std::vector<Seen> appended;

   private:
    const emulator::DeviceEmulator& device_;
  };
  Bench bench({"1.10"});
  auto store = std::make_unique<WatchingStore>(*bench.devices[0]);
  WatchingStore& watched = *store;
  ProgramRecords records(std::move(store), "", "wqj5 test", "");
  {
    UnitUpdates runs(bench.bus, bench.Targets(),
                     LoadImagesToWrite(FirmwareSource().AllowStandIns(true), kUpdatePlan).value(),
                     bench.clock, nullptr, kUpdatePlan, &records);
    runs.Start(nullptr);
    runs.WaitAll();
  }
  // The steps written ahead, and what the unit had received as each was written.
  struct Ahead {
    const char* step;
    size_t erases;
    size_t writes;
  };
  const Ahead expected[] = {{"erase", 0, 0}, {"write", 2, 0}, {"finish", 2, 512}};
  ASSERT_EQ(watched.appended.size(), std::size(expected) + 1);
  std::string cut;  // the history as a cut after each line leaves it
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].step);
    const Seen& seen = watched.appended[i];
    const auto record = ParseHistoryLine(seen.line);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->result, kBegunResult);
    EXPECT_EQ(record->step, expected[i].step);
    EXPECT_EQ(record->image, "1.20");
    EXPECT_EQ(seen.erases, expected[i].erases);
    EXPECT_EQ(seen.writes, expected[i].writes);
    cut += seen.line;
    const std::string shown = HistoryText(ParseHistory(cut));
    EXPECT_NE(shown.find("  update  unit 1  interrupted at " + std::string(expected[i].step)),
              std::string::npos)
        << shown;
  }
  const HistoryRead read = ParseHistory(watched.text);
  ASSERT_EQ(read.records.size(), 1U);
  EXPECT_EQ(read.records[0].result, "updated");
  EXPECT_EQ(read.records[0].step, "");
}

// Two programs adding to one history at once, each within its bound (past which it replaces the
// file with its newest records): every record either reported added is there, unless it is
// older than every record of its own that was kept; no line is torn.
TEST(History, TwoProgramsAddingAtOnceLoseNoRecord) {
  struct Row {
    const char* name;
    size_t boundA;
    size_t boundB;
  };
  constexpr size_t kLarge = size_t{1} << 20;
  constexpr size_t kSmall = 6000;  // about twenty records: replaced every ten or so
  const Row rows[] = {
      {"append and append", kLarge, kLarge},
      {"append and replace", kLarge, kSmall},
      {"replace and replace", kSmall, kSmall},
  };
  constexpr int kCount = 150;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path =
        ::testing::TempDir() + "wqj5-shared-history-" + std::to_string(&row - rows) + ".txt";
    std::filesystem::remove(path);
    {
      Holder a(HISTORY_WRITER, {path, "A", std::to_string(kCount), std::to_string(row.boundA)});
      Holder b(HISTORY_WRITER, {path, "B", std::to_string(kCount), std::to_string(row.boundB)});
      EXPECT_EQ(a.Line(), "added " + std::to_string(kCount));
      EXPECT_EQ(b.Line(), "added " + std::to_string(kCount));
    }
    HistoryFile file(path);
    const HistoryRead read = ParseHistory(file.Read());
    EXPECT_EQ(read.unreadable, 0U);
    // Each program's records, by their numbers: a run that ends with its last one (or none, where
    // the other's later records pushed all of them out).
    for (const std::string tag : {"A", "B"}) {
      std::vector<int> numbers;
      for (const HistoryRecord& r : read.records)
        if (r.text.rfind(tag + " ", 0) == 0) numbers.push_back(std::atoi(r.text.c_str() + 2));
      for (size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], kCount - static_cast<int>(numbers.size()) + static_cast<int>(i))
            << tag << ": a record was lost";
      if (row.boundA == kLarge && row.boundB == kLarge) {
        EXPECT_EQ(numbers.size(), size_t{kCount});
      }
    }
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".lock");
  }
}

}  // namespace
}  // namespace wqj5
