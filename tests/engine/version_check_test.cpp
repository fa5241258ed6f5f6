/*
 * Runs a version check against an emulated device and tests what reaches the window. A test builds
 * an EngineRig, which joins device, controller and window, sets stamps or faults on the device,
 * runs the check, and then reads back the message boxes, the controls and the requests sent. A
 * check asks for the device's identity first and then reads the version stamps one after another,
 * so a fault's place in that sequence decides how many reads go out. The last two tests call
 * StartVersionCheck and WaitForWorker separately, because they look at the window or click again
 * before the worker has been waited for.
 */
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "firmware_folder.h"

namespace wqj5 {
namespace {

using emulator::Fault;
using emulator::FaultType;
using emulator::Request;
using testing_support::EngineRig;
using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// The array follows the order in which the check reads the stamps. The third one, 0.99 in these
// tests, is read but has no line in the report, so MAIN takes the fourth.
emulator::Options Stamps(std::array<std::string, 6> stamps) {
  emulator::Options o;
  o.stamps = std::move(stamps);
  return o;
}

TEST(VersionCheck, ReportsEveryRegionBesideTheImageAnUpdateWrites) {
  EngineRig rig(Stamps({"1.00", "1.01", "0.99", "1.10", "2.00", "3.00"}));
  rig.VersionCheck();
  const auto boxes = rig.window.boxes();
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_EQ(boxes[0].title, "Version Information");
  EXPECT_EQ(boxes[0].icon, BoxIcon::kInformation);
  // A line without an image version: stamp, blank, two blanks, blank, four blanks; the BOOT,
  // UPDATER and DSP lines end in one more blank before the line feed.
  const std::string noImage(8, ' ');
  // MAIN has an offered version, so " -> 1.20" stands where the other lines have their eight
  // blanks. CPLD comes last and ends without the extra blank or a line feed.
  EXPECT_EQ(boxes[0].text, "BOOT:\t\t1.00" + noImage + " \nUPDATER: \t1.01" + noImage +
                               " \nMAIN:\t\t1.10 -> 1.20\nDSP:\t\t2.00" + noImage +
                               " \nCPLD:\t\t3.00" + noImage);
  // Identity, then the six stamps in component order, nothing written.
  const auto reads = rig.Sent("read");
  // An assertion that stops the test, since the loop below indexes six entries.
  ASSERT_EQ(reads.size(), 6U);
  const uint32_t addresses[] = {0x01FFE0, 0x13FFE0, 0x03FFE0, 0x23FFE0, 0x2DAFE0, 0x3FFFE0};
  for (size_t i = 0; i < 6; ++i) {
    // The address starts at byte 6 of the request and the length at byte 11; a length of 4 covers
    // a stamp such as "1.00".
    EXPECT_EQ(DecodeNumber35(&reads[i][6]), addresses[i]);
    EXPECT_EQ(DecodeNumber35(&reads[i][11]), 4U);
  }
  EXPECT_EQ(rig.Kinds().front(), "identity");
  // One identity request and six reads make seven, which leaves no room for an erase or a write.
  EXPECT_EQ(rig.Kinds().size(), 7U);
  for (int id : {IDC_EXECUTE, IDC_RESCAN, IDC_VERSION_CHECK}) EXPECT_TRUE(rig.window.enabled(id));
  EXPECT_EQ(rig.state.busy.load(), 0);
  EXPECT_EQ(rig.window.outcome(), "report " + boxes[0].text);
  // The same lines, for programs that show them otherwise.
  std::vector<std::string> rows;
  for (const VersionRow& r : rig.window.versions())
    rows.push_back(r.component + " " + r.device + " " + r.offered);
  // A component without an offered version ends in a blank, because the separator is added before
  // the empty string.
  EXPECT_EQ(rows, (std::vector<std::string>{"BOOT 1.00 ", "UPDATER 1.01 ", "MAIN 1.10 1.20",
                                            "DSP 2.00 ", "CPLD 3.00 "}));
  EXPECT_EQ(rig.window.text(IDC_STAGE), "");
  EXPECT_EQ(rig.window.position(), 0);
}

TEST(VersionCheck, OffersOnlyAnImageThatMayBeWritten) {
  const testing_support::FirmwareFolder maker("1.30");
  const testing_support::FirmwareFolder generated("1.20", true);
  const testing_support::FirmwareFolder wrongSize;
  // Cutting the image down to 10 bytes leaves its file present but with the wrong size, so its
  // version must not be offered.
  std::filesystem::resize_file(wrongSize.file(142), 10);
  const std::string noImage(8, ' ');
  const std::pair<FirmwareSource, std::string> cases[] = {
      {FirmwareSource(), "MAIN:\t\t1.10" + noImage + "\n"},
      {FirmwareSource().AllowStandIns(true), "MAIN:\t\t1.10 -> 1.20\n"},
      {FirmwareSource::Folder(generated.path()), "MAIN:\t\t1.10" + noImage + "\n"},
      {FirmwareSource::Folder(maker.path()), "MAIN:\t\t1.10 -> 1.30\n"},
      {FirmwareSource::Folder(wrongSize.path()), "MAIN:\t\t1.10" + noImage + "\n"},
  };
  for (const auto& [source, line] : cases) {
    EngineRig rig(Stamps({"1.00", "1.01", "0.99", "1.10", "2.00", "3.00"}), kUpdatePlan, source);
    rig.VersionCheck();
    ASSERT_EQ(rig.window.boxes().size(), 1U) << line;
    EXPECT_NE(rig.window.boxes()[0].text.find(line), std::string::npos)
        << line << " in " << rig.window.boxes()[0].text;
  }
}

TEST(VersionCheck, ShowsErasedRegionsAndStopsAtAZeroByte) {
  EngineRig rig;
  // A first byte of 0xFF is enough for "Erased", even though "1.0" follows it.
  rig.device.PokeFlash(0x2DAFE0, Bytes{0xFF, '1', '.', '0'});
  // The zero byte ends the text after "9", so ".1" is dropped. The eight blanks still follow in
  // full: the padding does not depend on the stamp's length.
  rig.device.PokeFlash(0x3FFFE0, Bytes{'9', 0x00, '.', '1'});
  rig.VersionCheck();
  ASSERT_EQ(rig.window.boxes().size(), 1U);
  const std::string text = rig.window.boxes()[0].text;
  const std::string noImage(8, ' ');
  EXPECT_NE(text.find("\nDSP:\t\tErased" + noImage + " \n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\nCPLD:\t\t9" + noImage)) << text;
}

TEST(VersionCheck, FailuresEndItWithoutAReport) {
  // The reads field counts the read requests sent up to the failure. With skip = 2 two reads are
  // answered and the third fails, giving 3; a failed identity comes before any read, giving 0.
  struct Case {
    std::string name;
    Fault fault;
    std::string box;
    size_t reads;
  };
  const Case cases[] = {
      {"checksum failure",
       {Request::kReadMemory, FaultType::kCorruptChecksum},
       "Illegal device connected.",
       1},
      {"no answer",
       {.on = Request::kReadMemory, .type = FaultType::kNoAnswer, .skip = 2},
       "Time out error(6)",
       3},
      // A read refused with an Acknowledge's bad status names the device at once; one with
      // status 0, or a SuccessReply, may be stale and does not end its wait.
      {"an Acknowledge with a bad status instead",
       {.on = Request::kReadMemory, .type = FaultType::kBadStatus, .status = 5},
       "Illegal device connected.",
       1},
      {"an Acknowledge with status 0 instead",
       {.on = Request::kReadMemory, .type = FaultType::kBadStatus, .status = 0},
       "Time out error(6)",
       1},
      {"a SuccessReply instead",
       {Request::kReadMemory, FaultType::kSuccessReply},
       "Time out error(6)",
       1},
      {"no identity answer", {Request::kIdentity, FaultType::kNoAnswer, 3}, "Time out error(1)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    rig.device.AddFault(c.fault);
    rig.VersionCheck();
    ASSERT_EQ(rig.window.boxes().size(), 1U);
    EXPECT_EQ(rig.window.boxes()[0].text, c.box);
    EXPECT_EQ(rig.window.boxes()[0].title, "Error");
    EXPECT_EQ(rig.Sent("read").size(), c.reads);
    // A failed check must release the window as a successful one does: buttons enabled again and
    // busy back at 0.
    for (int id : {IDC_EXECUTE, IDC_RESCAN, IDC_VERSION_CHECK}) EXPECT_TRUE(rig.window.enabled(id));
    EXPECT_EQ(rig.state.busy.load(), 0);
  }
}

// On a link with latency: a report shows only what each read's own reply brought.
TEST(VersionCheck, AReportShowsOnlyTheReplyToEachRead) {
  struct Case {
    std::string name;
    Fault fault;
  };
  const Case cases[] = {
      {"a read reply late by most of its wait",
       {.on = Request::kReadMemory,
        .type = FaultType::kLate,
        .skip = 2,
        .delay = milliseconds(27000)}},
      {"an identity reply late into the pause",
       {.on = Request::kIdentity, .type = FaultType::kLate, .delay = milliseconds(10200)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emulator::Options options = Stamps({"1.00", "1.01", "0.99", "1.10", "2.00", "3.00"});
    options.link = {75 * 1024, milliseconds(10)};
    EngineRig rig(options);
    rig.device.AddFault(c.fault);
    rig.VersionCheck();
    ASSERT_EQ(rig.window.boxes().size(), 1U);
    EXPECT_EQ(rig.window.boxes()[0].title, "Version Information");
    EXPECT_NE(rig.window.boxes()[0].text.find("BOOT:\t\t1.00"), std::string::npos);
    EXPECT_NE(rig.window.boxes()[0].text.find("MAIN:\t\t1.10 -> 1.20\nDSP:\t\t2.00"),
              std::string::npos)
        << rig.window.boxes()[0].text;
  }
}

// A check times out on a read whose reply comes 5 s later, while the next check waits for a
// read the device lost: that reply is for the earlier read, and is not shown.
TEST(VersionCheck, AReplyToAnEarlierCheckIsNotShown) {
  EngineRig rig(Stamps({"1.00", "1.01", "0.99", "1.10", "2.00", "3.00"}));
  rig.device.AddFault({.on = Request::kReadMemory,
                       .type = FaultType::kLate,
                       .skip = 2,
                       .delay = milliseconds(35000)});
  // Three skips carry this fault past the three reads the first check sends, so it strikes in the
  // second check. There the late reply arrives during the wait; accepting it would let that check
  // go on instead of ending in the second time out.
  rig.device.AddFault({.on = Request::kReadMemory, .type = FaultType::kNoAnswer, .skip = 3});
  rig.VersionCheck();
  rig.VersionCheck();
  EXPECT_EQ(rig.BoxTexts(), (std::vector<std::string>{"Time out error(6)", "Time out error(6)"}));
}

TEST(VersionCheck, ClearsTheDisplayWhenItStarts) {
  EngineRig rig;
  rig.window.SetControlText(IDC_STAGE, "2/2");
  rig.window.SetControlText(IDC_STATUS, "Version update completed.");
  rig.window.SetProgressPosition(1048576);
  rig.controller.StartVersionCheck(rig.window.ports());
  // These checks come before WaitForWorker, so the old stage, status and progress must be gone by
  // the time StartVersionCheck returns.
  EXPECT_EQ(rig.window.text(IDC_STAGE), "");
  EXPECT_EQ(rig.window.text(IDC_STATUS), "");
  EXPECT_EQ(rig.window.position(), 0);
  rig.controller.WaitForWorker();
  EXPECT_EQ(rig.window.boxes().size(), 1U);
}

TEST(VersionCheck, ASecondClickWhileItRunsShowsInProgress) {
  EngineRig rig;
  // Holding back the identity reply for 2 s keeps the first check running when the second click
  // comes.
  rig.device.AddFault(
      {.on = Request::kIdentity, .type = FaultType::kLate, .delay = milliseconds(2000)});
  rig.controller.StartVersionCheck(rig.window.ports());
  // The version check button stays enabled during a check, so a second click can get through and
  // be answered with a box; Execute is disabled meanwhile.
  EXPECT_TRUE(rig.window.enabled(IDC_VERSION_CHECK));
  EXPECT_FALSE(rig.window.enabled(IDC_EXECUTE));
  rig.controller.StartVersionCheck(rig.window.ports());
  rig.controller.WaitForWorker();
  const auto boxes = rig.window.boxes();
  // Two boxes, with "In Progress." ahead of the report, show that the second click neither started
  // another check nor stopped the first.
  ASSERT_EQ(boxes.size(), 2U);
  EXPECT_EQ(boxes[0].text, "In Progress.");
  EXPECT_EQ(boxes[1].title, "Version Information");
}

}  // namespace
}  // namespace wqj5
