#include "engine/update_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "app/shared/text/string_table.h"
#include "engine/unit_identification.h"
#include "engine_fixture.h"
#include "firmware_folder.h"
#include "simulated_rig.h"

namespace wqj5 {
namespace {

using emulator::Fault;
using emulator::FaultType;
using emulator::Request;
using testing_support::EngineRig;
using testing_support::KindOf;
using testing_support::SimulatedUpdate;
using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

const Bytes& Image143() {
  static const Bytes image = [] {
    const ImageView v = LocateImage(143);
    return Bytes(v.bytes, v.bytes + v.size);
  }();
  return image;
}

std::vector<std::string> Repeat(const std::string& kind, size_t n) {
  return std::vector<std::string>(n, kind);
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(Update, WritesImage143IntoTheMainRegion) {
  EngineRig rig;
  ASSERT_NE(rig.device.ReadFlash(0x140000, 0x100000), Image143());
  rig.Update();

  EXPECT_TRUE(rig.window.boxes().empty());
  EXPECT_EQ(rig.device.ReadFlash(0x140000, 0x100000), Image143());
  EXPECT_EQ(rig.Kinds(),
            Concat({{"identity", "begin", "erase", "erase"}, Repeat("write", 512), {"finish"}}));
  const auto erases = rig.Sent("erase");
  EXPECT_EQ(erases[0], (Bytes{0xF0, 0x7D, 0x00, 0x6C, 0x0A, 0x00, 0x60, 0x0F, 0x01, 0x00, 0x00,
                              0x20, 0x00, 0x00, 0x00, 0xF7}));
  EXPECT_EQ(erases[1], (Bytes{0xF0, 0x7D, 0x00, 0x6C, 0x0A, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00,
                              0x00, 0x40, 0x00, 0x00, 0xF7}));
  const auto writes = rig.Sent("write");
  for (size_t i = 0; i < writes.size(); ++i) {
    ASSERT_EQ(writes[i].size(), 2359U);
    EXPECT_EQ(DecodeNumber35(&writes[i][5]), 0x140000 + 2048 * i) << "block " << i;
  }
  // Display and buttons after success.
  EXPECT_EQ(rig.window.text(IDC_STAGE), "2/2");
  EXPECT_EQ(rig.window.outcome(), "updated");
  EXPECT_EQ(rig.window.range(), std::make_pair(0, 1048576));
  EXPECT_EQ(rig.window.position(), 1048576);
  EXPECT_FALSE(rig.window.enabled(IDC_EXECUTE));
  EXPECT_TRUE(rig.window.enabled(IDC_RESCAN));
  EXPECT_FALSE(rig.window.enabled(IDC_VERSION_CHECK));
  EXPECT_TRUE(rig.window.enabled(IDC_EXIT));
  EXPECT_EQ(rig.state.busy.load(), 0);
  // The stored identity reply now carries the device's model.
  EXPECT_EQ(rig.state.models.identityReplyModel.load(), 0x6C);
}

TEST(Update, WritesTheImageOfAFolder) {
  const testing_support::FirmwareFolder folder;
  EngineRig rig({}, kUpdatePlan, FirmwareSource::Folder(folder.path()));
  rig.Update();
  EXPECT_TRUE(rig.window.boxes().empty());
  EXPECT_EQ(rig.device.ReadFlash(0x140000, 0x100000), folder.Read(143));
  EXPECT_EQ(rig.window.outcome(), "updated");
}

TEST(Update, ImagesThatMayNotBeWrittenSendNothing) {
  const testing_support::FirmwareFolder generated("1.20", true);
  const testing_support::FirmwareFolder wrongSize;
  wrongSize.Write(147, GenerateImage(4096, "1.00", 1));
  const std::string hint =
      "\n\nPut the maker's firmware images 142.bin, 143.bin, 144.bin, 145.bin, 147.bin and "
      "148.bin in\n/home/u/.local/share/wqj5-updater/firmware\nor start wqj5-updater with "
      "--firmware FOLDER.\n\nNothing was sent to the device.";
  struct Case {
    std::string name;
    FirmwareSource source;
    std::string text;
    BoxIcon icon;
  };
  const Case cases[] = {
      {"built-in stand-ins", FirmwareSource(),
       "No firmware images are installed. This program carries only stand-in images for tests, "
       "and they are never written to a device." +
           hint,
       BoxIcon::kExclamation},
      {"a folder of stand-ins", FirmwareSource::Folder(generated.path()),
       "The images in " + generated.path() +
           " are stand-ins for tests, not firmware, and they are never written to a device." + hint,
       BoxIcon::kExclamation},
      {"an image of the wrong size", FirmwareSource::Folder(wrongSize.path()),
       "The firmware images cannot be used:\n\n" + wrongSize.file(147).string() +
           ": 4096 bytes, expected 151552\n\nAn update writes MAIN from 143.bin only with the "
           "whole set of six images (142.bin to 148.bin, there is no 146), each of its size and "
           "with the maker's trailer. Nothing was sent to the device.",
       BoxIcon::kError},
  };
  for (const Case& c : cases) {
    FirmwareSource source = c.source;
    EngineRig rig({}, kUpdatePlan,
                  source.SetInstallFolder("/home/u/.local/share/wqj5-updater/firmware"));
    rig.Update();
    EXPECT_TRUE(rig.device.received().empty()) << c.name;
    ASSERT_EQ(rig.window.boxes().size(), 1U) << c.name;
    EXPECT_EQ(rig.window.boxes()[0].text, c.text) << c.name;
    EXPECT_EQ(rig.window.boxes()[0].title, "Error") << c.name;
    EXPECT_EQ(rig.window.boxes()[0].icon, c.icon) << c.name;
    for (int id : {IDC_EXECUTE, IDC_RESCAN, IDC_VERSION_CHECK, IDC_IN_PORT_LIST})
      EXPECT_TRUE(rig.window.enabled(id)) << c.name << " " << id;
    EXPECT_EQ(rig.state.busy.load(), 0) << c.name;
  }
}

TEST(Update, TheFlashIsBeingChangedFromTheFirstEraseToTheEnd) {
  struct Case {
    std::string name;
    std::vector<Fault> faults;
    size_t sentWhenItBegins;  // 0: the span never begins
    std::string lastBefore;   // the window call right before the span ends
    std::string firstAfter;   // and right after it
  };
  // The span ends before the window says how the update ended (the whole's 100% and the
  // completion, or a failure's box), so closing need not ask once it has.
  const Case cases[] = {
      {"success", {}, 2, "position 1048576", "text 1009 100%"},
      {"a block never acknowledged",
       {{Request::kWrite, FaultType::kNoAnswer, 1000}},
       2,
       "text 1003 Data transmit  0 / 1048576 ",
       "box Error: Time out error(4)"},
      {"no identity reply", {{Request::kIdentity, FaultType::kNoAnswer, 3}}, 0, "", ""},
      {"not in update mode", {{Request::kBeginUpdate, FaultType::kBadStatus, 1}}, 0, "", ""},
  };
  for (const Case& c : cases) {
    EngineRig rig;
    for (const Fault& f : c.faults) rig.device.AddFault(f);
    std::vector<std::pair<bool, size_t>> changes;
    rig.window.onFlash = [&](bool on) { changes.emplace_back(on, rig.device.received().size()); };
    rig.Update();
    if (c.sentWhenItBegins == 0) {
      EXPECT_TRUE(changes.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(changes.size(), 2U) << c.name;
    EXPECT_EQ(changes[0], std::make_pair(true, c.sentWhenItBegins)) << c.name;
    EXPECT_FALSE(changes[1].first) << c.name;
    EXPECT_EQ(changes[1].second, rig.device.received().size()) << c.name;
    const auto log = rig.window.log();
    const auto end = std::find(log.begin(), log.end(), "flash unchanged");
    ASSERT_NE(end, log.begin()) << c.name;
    ASSERT_NE(end + 1, log.end()) << c.name;
    EXPECT_EQ(*(end - 1), c.lastBefore) << c.name;
    EXPECT_EQ(*(end + 1), c.firstAfter) << c.name;
  }
}

TEST(Update, ShowsTheProgressOfEachStage) {
  EngineRig rig;
  rig.Update();
  const auto log = rig.window.log();
  auto has = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  };
  const auto events = rig.window.events();
  auto reported = [&](const std::string& line) {
    return std::find(events.begin(), events.end(), line) != events.end();
  };
  for (const char* line : {"stage 0/2", "stage 1/2", "stage 2/2", "progress 0..10 steps",
                           "status Erasing Flash memory.", "progress 0..1048576 bytes",
                           "status Data transmit  0 / 1048576 ",
                           "status Data transmit  1046528 / 1048576 ", "progress 1048576"})
    EXPECT_TRUE(reported(line)) << line;
  EXPECT_FALSE(reported("status Data transmit  1048576 / 1048576 "));
  EXPECT_TRUE(reported("updated"));
  // The window shows them on its controls.
  EXPECT_TRUE(has("text 1006 1/2"));
  EXPECT_TRUE(has("text 1003 Erasing Flash memory."));
  // The buttons are locked while the worker runs.
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 5),
            (std::vector<std::string>{"enable 1000 off", "enable 1001 off", "enable 1 off",
                                      "enable 1004 off", "enable 1007 off"}));
}

TEST(Update, AcceptsModel6BAndAddressesItThroughout) {
  emulator::Options options;
  options.model = 0x6B;
  EngineRig rig(options);
  rig.Update();
  EXPECT_TRUE(rig.window.boxes().empty());
  EXPECT_EQ(rig.device.ReadFlash(0x140000, 0x100000), Image143());
  for (const auto& r : rig.device.received())
    if (r.bytes[1] == 0x7D) {
      ASSERT_EQ(r.bytes[3], 0x6B);
    }
  EXPECT_EQ(rig.state.models.identityReplyModel.load(), 0x6B);
}

// The device's own notices and identity requests in the middle of an update are answered and
// do not disturb it.
TEST(Update, AnswersTheDeviceInTheMiddleOfAnUpdate) {
  EngineRig rig;
  const Bytes notice{0xF0, 0x7D, 0x00, 0x6C, 0x05, 0xF7};
  const Bytes identityRequest{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  rig.device.AddFault(
      {.on = Request::kWrite, .type = FaultType::kUnsolicited, .skip = 100, .message = notice});
  rig.device.AddFault({.on = Request::kWrite,
                       .type = FaultType::kUnsolicited,
                       .skip = 200,
                       .message = identityRequest});
  rig.Update();
  EXPECT_TRUE(rig.window.boxes().empty());
  EXPECT_EQ(rig.device.ReadFlash(0x140000, 0x100000), Image143());
  const Bytes ack{0xF0, 0x7D, 0x00, 0x6C, 0x00, 0x00, 0xF7};
  EXPECT_EQ(rig.Sent("ack"), std::vector<Bytes>{ack});
  const Bytes reply{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x7D, 0x6C, 0x00,
                    0x00, 0x00, 0x31, 0x30, 0x30, 0x30, 0xF7};
  EXPECT_EQ(rig.Sent("identity-reply"), std::vector<Bytes>{reply});
}

TEST(Update, ALastShortBlockCarriesTheRemainder) {
  static const UpdatePlanRow plan[] = {{kPlanErase, 0x140000, 0x100000, 0},
                                       {kPlanWrite, 0x140000, 5000, 143}};
  EngineRig rig({}, plan);
  rig.Update();
  EXPECT_TRUE(rig.window.boxes().empty());
  const auto writes = rig.Sent("write");
  ASSERT_EQ(writes.size(), 3U);
  EXPECT_EQ(DecodeLength14(&writes[2][10]), 5000 - 4096);
  EXPECT_EQ(DecodeNumber35(&writes[2][5]), 0x140000U + 4096);
  EXPECT_EQ(rig.device.ReadFlash(0x140000, 5000),
            Bytes(Image143().begin(), Image143().begin() + 5000));
  EXPECT_EQ(rig.device.ReadFlash(0x140000 + 5000, 16), Bytes(16, 0xFF));
  EXPECT_EQ(rig.window.position(), 5000);
}

// Several replies to one request come this far apart, so that each ends a wait of its own: the
// reply event does not count signals.
constexpr milliseconds kReplyGap{300};

// What the window shows when the worker has ended.
struct Display {
  std::string stage;
  std::string status;
  int position;
};
const Display kCleared{"", "", 0};
const Display kEraseFailed{"1/2", "Erasing Flash memory.", 1};

struct FailureCase {
  std::string name;
  std::vector<Fault> faults;
  std::string box;  // empty: success
  Display display;
  std::vector<std::string> sent;
  emulator::Options options = {};
};

TEST(Update, EachFailureIsReportedAsItsTableSays) {
  // No block was acknowledged: the bar keeps the erase stage's last position, 10 (of 1048576).
  const Display firstBlock{"2/2", "Data transmit  0 / 1048576 ", 10};
  const Display allWritten{"2/2", "Data transmit  1046528 / 1048576 ", 1048576};
  emulator::Options modeOff;
  modeOff.updateMode = false;
  const std::vector<std::string> upToWrites{"identity", "begin", "erase", "erase"};

  const FailureCase cases[] = {
      {"no identity answer",
       {{Request::kIdentity, FaultType::kNoAnswer, 3}},
       "Time out error(1)",
       kCleared,
       Repeat("identity", 3)},
      {"identity answered on the third request",
       {{Request::kIdentity, FaultType::kNoAnswer, 2}},
       "",
       {"2/2", "Version update completed.", 1048576},
       Concat(
           {Repeat("identity", 3), {"begin", "erase", "erase"}, Repeat("write", 512), {"finish"}})},
      {"wrong model",
       {{.on = Request::kIdentity, .type = FaultType::kWrongModel, .model = 0x22}},
       "Illegal device connected.",
       kCleared,
       {"identity"}},
      // An identity request answered by an Acknowledge with a bad status: the device refuses
      // the question, at once. One with status 0 may be stale and does not answer it.
      {"identity refused",
       {{.on = Request::kIdentity, .type = FaultType::kBadStatus, .status = 5}},
       "Illegal device connected.",
       kCleared,
       {"identity"}},
      {"identity answered by an Acknowledge with status 0",
       {{.on = Request::kIdentity, .type = FaultType::kBadStatus, .times = 3, .status = 0}},
       "Time out error(1)",
       kCleared,
       Repeat("identity", 3)},
      {"update mode off",
       {},
       "Please set the Version update mode.",
       kCleared,
       {"identity", "begin"},
       modeOff},
      {"no answer to begin",
       {{Request::kBeginUpdate, FaultType::kNoAnswer}},
       "Time out error(2)",
       kCleared,
       {"identity", "begin"}},
      {"begin answered with a bad status",
       {{.on = Request::kBeginUpdate, .type = FaultType::kBadStatus, .status = 3}},
       "Transfer error occurred.",
       kCleared,
       {"identity", "begin"}},
      {"six bad erase replies are tolerated",
       {{.on = Request::kErase,
         .type = FaultType::kBadStatus,
         .status = 7,
         .burst = 6,
         .thenAnswer = true,
         .gap = kReplyGap}},
       "",
       {"2/2", "Version update completed.", 1048576},
       Concat({upToWrites, Repeat("write", 512), {"finish"}})},
      {"the seventh bad erase reply ends it",
       {{.on = Request::kErase,
         .type = FaultType::kBadStatus,
         .status = 7,
         .burst = 7,
         .gap = kReplyGap}},
       "Transfer error occurred.",
       kEraseFailed,
       {"identity", "begin", "erase"}},
      {"no answer to an erase",
       {{.on = Request::kErase, .type = FaultType::kNoAnswer, .skip = 1}},
       "Time out error(3)",
       kEraseFailed,
       upToWrites},
      {"a block that keeps timing out",
       {{Request::kWrite, FaultType::kNoAnswer, 32}},
       "Time out error(4)",
       firstBlock,
       Concat({upToWrites, Repeat("write", 32)})},
      {"the 32nd failure a bad status",
       {{Request::kWrite, FaultType::kNoAnswer, 31},
        {.on = Request::kWrite, .type = FaultType::kBadStatus, .skip = 31, .status = 4}},
       "Transfer error occurred.",
       firstBlock,
       Concat({upToWrites, Repeat("write", 32)})},
      {"a block answered by a SuccessReply",
       {{Request::kWrite, FaultType::kSuccessReply, 512}},
       "",
       {"2/2", "Version update completed.", 1048576},
       Concat({upToWrites, Repeat("write", 512), {"finish"}})},
      {"finish answered with a bad status",
       {{.on = Request::kFinish, .type = FaultType::kBadStatus, .status = 9}},
       "Transfer error occurred.",
       allWritten,
       Concat({upToWrites, Repeat("write", 512), {"finish"}})},
      {"no answer to finish",
       {{Request::kFinish, FaultType::kNoAnswer}},
       "Time out error(5)",
       allWritten,
       Concat({upToWrites, Repeat("write", 512), {"finish"}})},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig(c.options);
    for (const Fault& f : c.faults) rig.device.AddFault(f);
    rig.Update();

    EXPECT_EQ(rig.BoxTexts(),
              c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
    for (const auto& box : rig.window.boxes()) {
      EXPECT_EQ(box.title, "Error");
      EXPECT_EQ(box.icon, BoxIcon::kError);
    }
    if (c.box.empty()) {
      EXPECT_EQ(rig.window.outcome(), "updated");
    } else {
      EXPECT_TRUE(rig.window.outcome().starts_with("failed " + c.box)) << rig.window.outcome();
    }
    EXPECT_EQ(rig.window.text(IDC_STAGE), c.display.stage);
    EXPECT_EQ(rig.window.text(IDC_STATUS), c.display.status);
    EXPECT_EQ(rig.window.position(), c.display.position);
    EXPECT_EQ(rig.Kinds(), c.sent);
    const bool success = c.box.empty();
    EXPECT_EQ(rig.window.enabled(IDC_EXECUTE), !success);
    EXPECT_TRUE(rig.window.enabled(IDC_RESCAN));
    EXPECT_FALSE(rig.window.enabled(IDC_VERSION_CHECK));
    EXPECT_EQ(rig.state.busy.load(), 0);
    if (success) {
      EXPECT_EQ(rig.device.ReadFlash(0x140000, 0x100000), Image143());
    }
  }
}

// Replies carry no block address. The first block's reply comes after its time-out and is taken
// for the re-sent block's; the re-sent block's own reply then must not be taken for the second
// block's, whose request the device lost. (Found by the fault soak.) On simulated time: on a
// scaled clock a loaded machine may delay a later reply beyond its round trip.
TEST(Update, ALateReplyIsNotTakenForTheNextBlocks) {
  SimulatedUpdate run(
      {}, kUpdatePlan,
      {{.on = Request::kWrite, .type = FaultType::kLate, .delay = milliseconds(1150)},
       {.on = Request::kWrite, .type = FaultType::kNoAnswer, .skip = 2}});
  ASSERT_TRUE(run.ended);
  EXPECT_TRUE(run.rig->window.boxes().empty());
  EXPECT_EQ(run.rig->window.outcome(), "updated");
  EXPECT_EQ(run.rig->device.ReadFlash(0x140000, 0x100000), Image143());
  // Block 0 twice, block 1 twice (its first request lost), then block 2 once: block 0's late
  // reply comes in the short wait after its re-send was answered and pays its first send; block
  // 2's reply is taken for block 2 although block 1's first send is still owed.
  const auto writes = run.Sent("write");
  ASSERT_EQ(writes.size(), 514U);
  const uint32_t addresses[] = {0x140000, 0x140000, 0x140800, 0x140800, 0x141000, 0x141800};
  for (size_t i = 0; i < std::size(addresses); ++i)
    EXPECT_EQ(DecodeNumber35(&writes[i][5]), addresses[i]) << i;
}

// Stale replies on a link with latency, where the device's answer arrives while the worker
// already waits, and a reply that comes late or twice lands in the wait of a later request. On
// simulated time: each case places a stale reply at one moment, which a busy machine moves on a
// scaled clock (into the wait of a request the device lost, where no reply tells the two apart).
// Each case ended in a false "Version update completed." (or hid the real failure) when any
// reply satisfied any wait. (A duplicate right behind its reply is dropped too, unless the
// updater has sent its next request before the duplicate reaches it: a race, left to the soak.)
TEST(Update, NoReplyIsTakenForALaterRequest) {
  static const UpdatePlanRow plan[] = {{kPlanErase, 0x140000, 0x100000, 0},
                                       {kPlanWrite, 0x140000, 16 * 2048, 143}};
  const Bytes successReply{0xF0, 0x7D, 0x00, 0x6C, 0x02, 0xF7};
  const Fault lostBlock5{.on = Request::kWrite, .type = FaultType::kNoAnswer, .skip = 5};
  struct Case {
    std::string name;
    std::vector<Fault> faults;
    std::string box;  // empty: success
    bool updateMode = true;
  };
  const Case cases[] = {
      {"identity reply late into the pause, then a lost block",
       {{.on = Request::kIdentity, .type = FaultType::kLate, .delay = milliseconds(10200)},
        {.on = Request::kWrite, .type = FaultType::kNoAnswer, .skip = 3}},
       ""},
      {"a block's reply later than the drain, then the next block's request lost",
       {{.on = Request::kWrite, .type = FaultType::kLate, .skip = 2, .delay = milliseconds(2600)},
        {.on = Request::kWrite, .type = FaultType::kNoAnswer, .skip = 4}},
       ""},
      {"begin acknowledged twice, the second in the pause after it, then a lost block",
       {{.on = Request::kBeginUpdate, .type = FaultType::kDuplicate, .gap = milliseconds(200)},
        lostBlock5},
       ""},
      {"a SuccessReply of the device's own in the pause after begin, then a lost block",
       {{.on = Request::kBeginUpdate,
         .type = FaultType::kUnsolicited,
         .gap = milliseconds(200),
         .message = successReply},
        lostBlock5},
       ""},
      {"a block answered with a bad status twice, the second in the pause after it, then a lost "
       "block",
       {{.on = Request::kWrite,
         .type = FaultType::kBadStatus,
         .skip = 2,
         .status = 4,
         .burst = 2,
         .gap = milliseconds(50)},
        lostBlock5},
       ""},
      {"an identity reply of the device's own right after the last block's, then the finish lost",
       {{.on = Request::kWrite,
         .type = FaultType::kUnsolicited,
         .skip = 15,
         .gap = milliseconds(20),
         .message = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x7D, 0x6C, 0x00, 0x00, 0x00, 0x31, 0x32, 0x30,
                     0x30, 0xF7}},
        {Request::kFinish, FaultType::kNoAnswer}},
       "Time out error(5)"},
      {"identity reply late into the pause, device not in update mode",
       {{.on = Request::kIdentity, .type = FaultType::kLate, .delay = milliseconds(10200)}},
       "Please set the Version update mode.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emulator::Options options;
    options.link = {75 * 1024, milliseconds(10)};
    options.updateMode = c.updateMode;
    SimulatedUpdate run(options, plan, c.faults);
    ASSERT_TRUE(run.ended);
    std::vector<std::string> boxes;
    for (const auto& box : run.rig->window.boxes()) boxes.push_back(box.text);
    EXPECT_EQ(boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
    const bool completed = run.rig->window.outcome() == "updated";
    EXPECT_EQ(completed, c.box.empty());
    if (completed) {
      EXPECT_EQ(run.rig->device.ReadFlash(0x140000, 16 * 2048),
                Bytes(Image143().begin(), Image143().begin() + 16L * 2048));
    }
    if (!c.updateMode) {
      EXPECT_EQ(run.Kinds(), (std::vector<std::string>{"identity", "identity", "begin"}));
    }
  }
}

// Replies to the long waits may take almost all of them.
TEST(Update, TheLongWaitsLastThirtySeconds) {
  for (const Request request : {Request::kBeginUpdate, Request::kErase, Request::kFinish}) {
    SCOPED_TRACE(static_cast<int>(request));
    static const UpdatePlanRow plan[] = {{kPlanErase, 0x140000, 0x100000, 0},
                                         {kPlanWrite, 0x140000, 2048, 143}};
    EngineRig rig({}, plan);
    rig.device.AddFault({.on = request, .type = FaultType::kLate, .delay = milliseconds(27000)});
    rig.Update();
    EXPECT_TRUE(rig.window.boxes().empty());
    EXPECT_EQ(rig.window.outcome(), "updated");
  }
}

TEST(Update, RetriesAreSpacedAsTheProtocolSays) {
  EngineRig rig;
  rig.device.AddFault({Request::kIdentity, FaultType::kNoAnswer, 3});
  rig.Update();
  const auto got = rig.device.received();
  ASSERT_EQ(got.size(), 3U);
  // Each re-send follows a 10 s wait and a 500 ms pause (on the test's clock).
  for (size_t i = 1; i < got.size(); ++i)
    EXPECT_GE(got[i].at - got[i - 1].at, rig.clock.Scale(milliseconds(10500)));
}

TEST(Update, ExecuteWhileBusyShowsInProgressAndChangesNothing) {
  EngineRig rig;
  rig.device.AddFault(
      {.on = Request::kIdentity, .type = FaultType::kLate, .delay = milliseconds(2000)});
  rig.controller.StartUpdate(rig.window.ports());
  rig.controller.StartUpdate(rig.window.ports());
  rig.controller.StartVersionCheck(rig.window.ports());
  rig.controller.WaitForWorker();
  EXPECT_EQ(rig.BoxTexts(), (std::vector<std::string>{"In Progress.", "In Progress."}));
  // One update ran, undisturbed.
  EXPECT_EQ(rig.Sent("identity").size(), 1U);
  EXPECT_EQ(rig.Sent("finish").size(), 1U);
  EXPECT_EQ(rig.window.outcome(), "updated");
}

// The ending worker's last window calls after a success wait for the window's thread, which
// meanwhile handles a click. The click must not wait for the ending worker (or neither could go
// on), and whatever it starts must not leave Execute enabled after the success: the worker lets
// go of the operation only once Execute is off.
TEST(Update, AClickWhileTheUpdateEndsNeitherWaitsNorBringsExecuteBack) {
  EngineRig rig;
  std::mutex mutex;
  std::condition_variable changed;
  int callsReached = 0;
  int clicksHandled = 0;
  bool everyClickSeen = true;
  rig.window.onEnable = [&](int, bool) {
    if (rig.window.text(IDC_STATUS) != "Version update completed.") return;
    std::unique_lock lock(mutex);
    if (callsReached >= 4) return;
    const int call = ++callsReached;
    changed.notify_all();
    everyClickSeen &=
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return clicksHandled >= call; });
  };
  rig.controller.StartUpdate(rig.window.ports());
  for (int click = 1;; ++click) {
    {
      std::unique_lock lock(mutex);
      if (!changed.wait_for(lock, std::chrono::seconds(click == 1 ? 60 : 2),
                            [&] { return callsReached >= click; }))
        break;
    }
    rig.controller.StartVersionCheck(rig.window.ports());  // the click, on the "window's thread"
    std::lock_guard lock(mutex);
    clicksHandled = click;
    changed.notify_all();
  }
  rig.controller.WaitForWorker();
  EXPECT_TRUE(everyClickSeen) << "a click waited for the ending worker";
  EXPECT_GE(callsReached, 1);
  EXPECT_EQ(rig.window.outcome(), "updated");
  EXPECT_FALSE(rig.window.enabled(IDC_EXECUTE));
}

// A window does not wait for an operation's thread; each is joined when the next operation
// starts, so that after fifty operations the window holds the thread of the last one only.
TEST(Update, EndedOperationsLeaveNoThreadsBehind) {
  testing_support::EngineRig rig;
  for (int i = 0; i < 50; ++i) {
    rig.controller.StartVersionCheck(rig.window.ports());
    EXPECT_EQ(rig.controller.WorkerThreads(), 1U) << "operation " << i;
    for (int wait = 0; wait < 3000 && rig.controller.WorkerRunning(); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(rig.controller.WorkerRunning()) << "operation " << i;
  }
  EXPECT_EQ(rig.window.boxes().size(), 50U);
  rig.controller.WaitForWorker();
  EXPECT_EQ(rig.controller.WorkerThreads(), 0U);
}

// A port is opened only by the index that discovery chose and only while it still carries the
// name the list shows; otherwise nothing is sent, and both buttons refuse alike.
// Passes everything to the bus, except that its outputs refuse the maker messages of one
// command (or, for kRefuseIdentity, the identity request) with `error`, as a failing MIDI
// service refuses a message, and count the refusals.
constexpr uint8_t kRefuseIdentity = 0xFF;
class RefusingTransport : public platform::MidiTransport {
 public:
  RefusingTransport(platform::MidiTransport& inner, uint8_t command,
                    platform::MidiError error = platform::MidiError::kRefused)
      : inner_(inner), command_(command), error_(error) {}
  int refused() const { return refused_.load(); }
  int neverResets() const { return neverResets_.load(); }  // outputs told never to reset
  std::vector<platform::MidiPort> Outputs() override { return inner_.Outputs(); }
  std::vector<platform::MidiPort> Inputs() override { return inner_.Inputs(); }
  Outcome<std::unique_ptr<platform::MidiOutput>, platform::MidiError> OpenOutput(
      const std::string& key) override {
    auto port = inner_.OpenOutput(key);
    if (!port) return port;
    return std::make_unique<Output>(std::move(port.value()), *this);
  }
  Outcome<std::unique_ptr<platform::MidiInput>, platform::MidiError> OpenInput(
      const std::string& key, platform::MidiHandler handler) override {
    return inner_.OpenInput(key, std::move(handler));
  }

 private:
  class Output : public platform::MidiOutput {
   public:
    Output(std::unique_ptr<platform::MidiOutput> inner, RefusingTransport& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    platform::MidiError Send(std::span<const uint8_t> m,
                             std::chrono::steady_clock::time_point deadline) override {
      const bool identity = m.size() > 1 && m[1] == 0x7E;
      if ((owner_.command_ == kRefuseIdentity && identity) ||
          (m.size() > 4 && m[1] == 0x7D && m[4] == owner_.command_)) {
        owner_.refused_.fetch_add(1);
        return owner_.error_;
      }
      return inner_->Send(m, deadline);
    }
    void NeverReset() override { owner_.neverResets_.fetch_add(1); }

   private:
    std::unique_ptr<platform::MidiOutput> inner_;
    RefusingTransport& owner_;
  };
  platform::MidiTransport& inner_;
  uint8_t command_;
  platform::MidiError error_;
  std::atomic<int> refused_{0};
  std::atomic<int> neverResets_{0};
};

// The emulated device behind a transport that refuses one command's messages.
struct RefusingRig {
  RefusingRig(platform::Clock time, uint8_t command,
              platform::MidiError error = platform::MidiError::kRefused)
      : clock(time),
        device(bus, {}, clock),
        refusing(bus, command, error),
        session(window, refusing, clock, FirmwareSource().AllowStandIns(true)) {
    window.SetSelections(testing_support::PortName(session.in, device.inPortId()),
                         testing_support::PortName(session.out, device.outPortId()),
                         session.in.GetPortKey(device.inPortId()),
                         session.out.GetPortKey(device.outPortId()));
    session.Start();
  }
  const platform::Clock clock;
  platform::VirtualMidiBus bus;
  emulator::DeviceEmulator device;
  RefusingTransport refusing;
  testing_support::FakeWindow window;
  UpdateSession session;
};

// A pair asked who it is may be any device: its output is opened never to be reset (a reset
// sends note-offs on every channel). The unit's own ports in an operation are opened as before.
TEST(Update, APairAskedWhoItIsIsNeverReset) {
  RefusingRig rig(platform::Clock::ScaledDown(testing_support::kClockDivisor), 0x00);
  const PortChoice ports = rig.window.ports();
  EXPECT_EQ(AskIdentity(rig.refusing, ports.inKey, ports.outKey, rig.clock), IdentityAnswer::kUnit);
  EXPECT_EQ(rig.refusing.neverResets(), 1);
  rig.session.controller.StartVersionCheck(ports);
  rig.session.controller.WaitForWorker();
  EXPECT_EQ(rig.refusing.neverResets(), 1);
}

// A request the port refuses is not waited for: on a clock that stretches the 30 s waits to ten
// minutes, the operation still ends at once, with the text of that request's time-out and, after
// a blank line, the program's line on the cause. A block refused three times in a row for the
// same reason ends the transfer (not after 32 tries).
TEST(Update, ARefusedRequestEndsItsAttemptAtOnce) {
  constexpr char kRefused[] = "MIDI service refused the messages for the unit";
  constexpr char kNotPassedOn[] = "MIDI service did not pass the messages on to the unit";
  struct Case {
    std::string name;
    uint8_t command;
    platform::MidiError error;
    bool versionCheck;
    std::string text;   // the box's first line
    std::string cause;  // a phrase of its last
    int refusals;       // sends the transport refused
  };
  const Case cases[] = {
      {"IdentityRequest", kRefuseIdentity, platform::MidiError::kRefused, false,
       "Can't open MIDI Out device.", kRefused, 1},
      {"IdentityRequest, the port held by another program", kRefuseIdentity,
       platform::MidiError::kPortInUse, false, "Can't open MIDI Out device.",
       "in use by another program", 1},
      {"BeginUpdate", kCmdBeginUpdate, platform::MidiError::kRefused, false, "Time out error(2)",
       kRefused, 1},
      {"EraseRegion", kCmdEraseRegion, platform::MidiError::kRefused, false, "Time out error(3)",
       kRefused, 1},
      {"WriteBlock", kCmdWriteBlock, platform::MidiError::kRefused, false, "Time out error(4)",
       kRefused, 3},
      {"WriteBlock not taken in time", kCmdWriteBlock, platform::MidiError::kTimedOut, false,
       "Time out error(4)", kNotPassedOn, 3},
      {"ReadMemory", kCmdReadMemory, platform::MidiError::kRefused, true, "Time out error(6)",
       kRefused, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The blocks come after the plan's pauses, which a stretched clock would stretch too.
    RefusingRig rig(c.command == kCmdWriteBlock || c.command == kCmdEraseRegion
                        ? platform::Clock::ScaledDown(testing_support::kClockDivisor)
                        : platform::Clock::Stretched(20),
                    c.command, c.error);
    UpdateSession& session = rig.session;
    testing_support::FakeWindow& window = rig.window;
    if (c.versionCheck) {
      session.controller.StartVersionCheck(window.ports());
    } else {
      session.controller.StartUpdate(window.ports());
    }
    session.controller.WaitForWorker();
    ASSERT_EQ(window.boxes().size(), 1U);
    const std::string box = window.boxes()[0].text;
    EXPECT_EQ(box.substr(0, box.find('\n')), c.text);
    EXPECT_EQ(box.find(c.text + "\n\n"), 0U) << box;
    EXPECT_NE(box.find(c.cause), std::string::npos) << box;
    EXPECT_EQ(box.find('\n', c.text.size() + 2), std::string::npos) << "one line of cause";
    EXPECT_EQ(rig.refusing.refused(), c.refusals);
    EXPECT_EQ(
        session.state.replies.owed(c.versionCheck ? ReplyKind::kRead : ReplyKind::kAcknowledge), 0U)
        << "a refused request still owes a reply";
  }
}

// A pulled cable: once the system says that a port of the device has gone (the port has left its
// list when a wait ends, or a send fails for that reason), the attempt ends at once with the
// text its last time-out would show, and the request is not sent again. A send refused for
// another reason is retried as before.
TEST(Update, APortThatLeavesTheSystemEndsTheAttemptAtOnce) {
  enum class Gone { kInput, kOutput, kBoth };
  struct Case {
    std::string name;
    emulator::Request lost;  // from this request on the device answers nothing
    int skip;                // requests of that kind answered first
    size_t receivedBeforeGone;
    Gone gone;
    std::string kind;
    size_t sent;  // requests of `kind` the device received in all
    std::string box;
  };
  const Case cases[] = {
      {"both ports gone during the identity wait", emulator::Request::kIdentity, 0, 1, Gone::kBoth,
       "identity", 1, "Time out error(1)"},
      {"both ports gone during block 2's wait", emulator::Request::kWrite, 2, 7, Gone::kBoth,
       "write", 3, "Time out error(4)"},
      {"the output port gone", emulator::Request::kWrite, 2, 7, Gone::kOutput, "write", 3,
       "Time out error(4)"},
      {"the input port gone", emulator::Request::kWrite, 2, 7, Gone::kInput, "write", 3,
       "Time out error(4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::EngineRig rig;
    rig.device.AddFault({c.lost, emulator::FaultType::kNoAnswer, 1000000, c.skip});
    std::thread cable([&] {
      ASSERT_TRUE(rig.device.WaitForReceived(c.receivedBeforeGone, std::chrono::seconds(30)));
      if (c.gone != Gone::kOutput) rig.bus.RemoveInputPort(rig.device.inPortId());
      if (c.gone != Gone::kInput) rig.bus.RemoveOutputPort(rig.device.outPortId());
    });
    rig.Update();
    cable.join();
    EXPECT_EQ(rig.BoxTexts(), std::vector<std::string>{c.box});
    EXPECT_EQ(rig.Sent(c.kind).size(), c.sent);
  }

  // The send itself fails: a port that has gone, or a refusal of another kind.
  const struct {
    platform::MidiError error;
    int sends;
  } refusals[] = {{platform::MidiError::kPortGone, 1}, {platform::MidiError::kRefused, 3}};
  for (const auto& r : refusals) {
    SCOPED_TRACE(platform::MidiErrorText(r.error));
    RefusingRig rig(platform::Clock::ScaledDown(testing_support::kClockDivisor), kCmdWriteBlock,
                    r.error);
    rig.session.controller.StartUpdate(rig.window.ports());
    rig.session.controller.WaitForWorker();
    ASSERT_EQ(rig.window.boxes().size(), 1U);
    const std::string box = rig.window.boxes()[0].text;
    EXPECT_EQ(box.substr(0, box.find('\n')), "Time out error(4)");
    EXPECT_EQ(rig.refusing.refused(), r.sends);
  }
}

// A port list that cannot be read (a client the service could not create under load) says
// nothing of the cable: when a block's reply is lost and the lists fail at the end of its wait,
// the block is sent again and the update completes.
TEST(Update, AListThatCannotBeReadIsNoPulledCable) {
  testing_support::EngineRig rig;
  rig.device.AddFault({emulator::Request::kWrite, emulator::FaultType::kReplyLost, 1, 2});
  std::thread lists([&] {
    // The block whose reply is lost has arrived: the next two listings (the end of its wait
    // asks for both ports) fail.
    ASSERT_TRUE(rig.device.WaitForReceived(7, std::chrono::seconds(30)));
    rig.bus.FailListings(2);
  });
  rig.Update();
  lists.join();
  EXPECT_EQ(rig.window.outcome(), "updated") << testing::PrintToString(rig.BoxTexts());
  EXPECT_EQ(rig.Sent("write").size(), 513U);
}

TEST(Update, PortsThatCannotOpenAreReportedWithoutAWorker) {
  struct Case {
    std::string name;
    bool inSelected, outSelected;
    std::string inName, outName;  // what the lists show; "=" the port's own name
    std::string box;
    char held = 0;  // another program holds the unit's input ('i') or output ('o') port
  };
  constexpr char kHeld[] =
      "\n\nThe unit's MIDI port is in use by another program. Close that program (a music "
      "program, another updater), then press Rescan Device and try again. Nothing was sent to "
      "the device.";
  const Case cases[] = {
      {"no selection", false, false, "", "", "Can't open MIDI Out device."},
      {"no input selected", false, true, "", "=", "Can't open MIDI In device."},
      {"the output port renamed since discovery", true, true, "=", "MIDIOUT2 (TAVO WQJ-5) (2)",
       "Can't open MIDI Out device."},
      {"the input port renamed since discovery", true, true, "Midi Through Port-0", "=",
       "Can't open MIDI In device."},
      {"the output port held by another program", true, true, "=", "=",
       std::string("Can't open MIDI Out device.") + kHeld, 'o'},
      {"the input port held by another program", true, true, "=", "=",
       std::string("Can't open MIDI In device.") + kHeld, 'i'},
  };
  for (const Case& c : cases) {
    for (const bool check : {false, true}) {
      SCOPED_TRACE(c.name + (check ? ", Version Check" : ", Execute"));
      EngineRig rig;
      const auto in = rig.device.inPortId();
      const auto out = rig.device.outPortId();
      rig.window.SetSelections(
          c.inName == "=" ? testing_support::PortName(rig.in, in) : c.inName,
          c.outName == "=" ? testing_support::PortName(rig.out, out) : c.outName,
          c.inSelected ? rig.in.GetPortKey(in) : "", c.outSelected ? rig.out.GetPortKey(out) : "");
      // What the other program holds, as it opened it.
      std::unique_ptr<platform::MidiOutput> heldOut;
      std::unique_ptr<platform::MidiInput> heldIn;
      if (c.held == 'o') heldOut = std::move(rig.bus.OpenOutput(rig.out.GetPortKey(out)).value());
      if (c.held == 'i')
        heldIn = std::move(rig.bus.OpenInput(rig.in.GetPortKey(in), [](auto) {}).value());
      if (check) {
        rig.controller.StartVersionCheck(rig.window.ports());
      } else {
        rig.controller.StartUpdate(rig.window.ports());
      }
      rig.controller.WaitForWorker();
      EXPECT_EQ(rig.BoxTexts(), std::vector<std::string>{c.box});
      EXPECT_TRUE(rig.device.received().empty());
      EXPECT_TRUE(rig.window.enabled(IDC_EXECUTE));
      EXPECT_TRUE(rig.window.enabled(IDC_VERSION_CHECK));
      EXPECT_EQ(rig.state.busy.load(), 0);
    }
  }
}

// A port that passes only the first 1023 bytes of a message (as PipeWire's MIDI bridge does)
// would cut every block after the erase: an update and a verify are refused before anything is
// sent; a version check, whose messages are short, runs.
TEST(Update, APortThatCutsLongMessagesIsRefusedBeforeTheErase) {
  constexpr char kBecause[] = "these ports cut long messages; use others";
  const std::string refused =
      "The unit's ports pass only the first 1023 bytes of a message, and the unit's blocks and "
      "replies are longer. Nothing was written to the device.\n\nThese ports cut long messages; "
      "use "
      "others.";
  for (const OperationKind kind :
       {OperationKind::kUpdate, OperationKind::kVerify, OperationKind::kVersionCheck}) {
    SCOPED_TRACE(static_cast<int>(kind));
    EngineRig rig;
    rig.bus.CutMessagesAt(rig.device.outPortId(), 1023, kBecause);
    if (kind == OperationKind::kUpdate) rig.controller.StartUpdate(rig.window.ports());
    if (kind == OperationKind::kVerify) rig.controller.StartVerify(rig.window.ports());
    if (kind == OperationKind::kVersionCheck) rig.controller.StartVersionCheck(rig.window.ports());
    rig.controller.WaitForWorker();
    if (kind == OperationKind::kVersionCheck) {
      EXPECT_EQ(rig.Sent("read").size(), 6U);
      continue;
    }
    EXPECT_EQ(rig.BoxTexts(), std::vector<std::string>{refused});
    EXPECT_TRUE(rig.device.received().empty());
    EXPECT_EQ(rig.state.busy.load(), 0);
  }
}

// The bus's model of such a port: the first bytes pass, the rest is dropped.
TEST(VirtualBus, APortThatCutsMessagesPassesTheirFirstBytes) {
  platform::VirtualMidiBus bus;
  std::vector<size_t> lengths;
  std::mutex mutex;
  const uint32_t port = bus.AddOutputPort("bridge", [&](std::span<const uint8_t> m) {
    std::lock_guard lock(mutex);
    lengths.push_back(m.size());
  });
  bus.CutMessagesAt(port, 1023, "cut");
  auto out = std::move(bus.OpenOutput(bus.Outputs()[0].key).value());
  const std::vector<uint8_t> block(2359, 0x10);
  EXPECT_EQ(out->Send(block, std::chrono::steady_clock::now() + std::chrono::seconds(5)),
            platform::MidiError::kNone);
  EXPECT_EQ(out->Send(std::span(block).first(6),
                      std::chrono::steady_clock::now() + std::chrono::seconds(5)),
            platform::MidiError::kNone);
  out.reset();
  std::lock_guard lock(mutex);
  EXPECT_EQ(lengths, (std::vector<size_t>{1023, 6}));
  EXPECT_EQ(bus.Outputs()[0].longestMessage, 1023U);
}

// Closing the window during a wait or a pause: the worker ends at once, shows nothing, changes
// no control and sends nothing more.
TEST(Update, ClosingTheWindowEndsTheWorkerQuietly) {
  struct AbortCase {
    std::string name;
    std::vector<Fault> faults;
    size_t atWait = 0;        // close as the worker begins to wait for its n-th reply, or
    milliseconds atPause{0};  // when the worker begins its first pause of this length
  };
  const AbortCase cases[] = {
      {"identity wait", {{Request::kIdentity, FaultType::kNoAnswer, 3}}, 1},
      {"begin wait", {{Request::kBeginUpdate, FaultType::kNoAnswer}}, 2},
      {"erase wait", {{.on = Request::kErase, .type = FaultType::kNoAnswer, .skip = 1}}, 4},
      {"block wait", {{Request::kWrite, FaultType::kNoAnswer, 32}}, 5},
      {"finish wait", {{Request::kFinish, FaultType::kNoAnswer}}, 4 + 512 + 1},
      {"pause between identity requests",
       {{Request::kIdentity, FaultType::kNoAnswer, 3}},
       0,
       milliseconds(500)},
      {"pause before the plan", {}, 0, milliseconds(500)},
      {"pause after a bad erase reply",
       {{.on = Request::kErase,
         .type = FaultType::kBadStatus,
         .burst = 3,
         .thenAnswer = true,
         .gap = kReplyGap}},
       0,
       milliseconds(100)},
      {"pause after a block failure",
       {{Request::kWrite, FaultType::kNoAnswer, 32}},
       0,
       milliseconds(100)},
  };
  for (const AbortCase& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    for (const Fault& f : c.faults) rig.device.AddFault(f);
    // The worker is stopped where it stands: what it showed before the wait or the pause has
    // reached the window, and nothing more may.
    std::promise<void> reached;
    std::atomic<bool> first{true};
    std::atomic<size_t> waits{0};
    rig.controller.SetPauseObserver([&](milliseconds d) {
      if (d == c.atPause && first.exchange(false)) reached.set_value();
    });
    rig.controller.SetWaitObserver([&](ReplyKind) {
      if (++waits == c.atWait && first.exchange(false)) reached.set_value();
    });
    rig.controller.StartUpdate(rig.window.ports());
    ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    rig.controller.Abort();
    const size_t calls = rig.window.log().size();
    const size_t sent = rig.device.received().size();
    rig.controller.WaitForWorker();
    EXPECT_EQ(rig.window.log().size(), calls);
    EXPECT_TRUE(rig.window.boxes().empty());
    EXPECT_EQ(rig.device.received().size(), sent);
    EXPECT_EQ(rig.state.busy.load(), 1);
  }
}

}  // namespace
}  // namespace wqj5
