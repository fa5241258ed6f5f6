/*
 * Builds the text people read from an operation's events, in functions that keep no state. EndText
 * branches on how the operation ended: a failure goes to FailureText and a refusal to RefusalText,
 * and both join a string-table text with one of the paragraphs below where the cause calls for it.
 * DescribeInWords reuses StatusText and EndText for the trace and leaves the remaining events to
 * Describe. The switches have no default label; a value that no case names falls to the return
 * after the switch.
 */
#include "app/shared/text/operation_words.h"

#include <cctype>

#include "engine/firmware_catalog.h"

namespace wqj5 {
namespace {

// The program's own words beside the step's text, when the port would not take a request.
constexpr char kRefusedCause[] =
    "The system's MIDI service refused the messages for the unit (some of its releases refuse "
    "long System Exclusive messages): bring the MIDI service up to date, or update from the web "
    "page or from another computer.";
// Shown from two places: under the port's open error in RefusalText, and as the cause of
// kPortInUse in ServiceCause. It has to read well after either text.
constexpr char kPortHeldElsewhere[] =
    "The unit's MIDI port is in use by another program. Close that program (a music program, "
    "another updater), then press Rescan Device and try again. Nothing was sent to the device.";
constexpr char kHeldByEarlierSend[] =
    "The unit's MIDI port is still held by this program's earlier request, which the MIDI "
    "driver has not given back. Close this program and start it again (if that does not help, "
    "unplug the unit and plug it in again). Nothing was sent to the device.";
constexpr char kNotPassedOnCause[] =
    "The system's MIDI service did not pass the messages on to the unit: bring the MIDI service "
    "up to date, or update from the web page or from another computer.";

constexpr char kUnusableImagesFormat[] =
    "The firmware images cannot be used:\n\n%s\n\nAn update writes MAIN from 143.bin only with "
    "the whole set of six images (142.bin to 148.bin, there is no 146), each of its size and "
    "with the maker's trailer. Nothing was sent to the device.";
constexpr char kNoImagesInstalled[] =
    "No firmware images are installed. This program carries only stand-in images for tests, "
    "and they are never written to a device.";
constexpr char kStandInFolderFormat[] =
    "The images in %s are stand-ins for tests, not firmware, and they are never written to a "
    "device.";
// The first %s is the install folder, the second the caller's hint. The hint continues the
// sentence after "or" and gets its full stop here, so it must be a phrase without one.
constexpr char kInstallHintFormat[] =
    "\n\nPut the maker's firmware images 142.bin, 143.bin, 144.bin, 145.bin, 147.bin and "
    "148.bin in\n%s\nor %s.\n\nNothing was sent to the device.";
constexpr char kOwnHintFormat[] = "\n\n%s\n\nNothing was sent to the device.";

// The version report's line of each component: its head, the device's stamp, the arrow (or
// blanks), the offered stamp (or blanks), its tail.
struct ReportLine {
  // Compared exactly with VersionRow's component, so case and spelling must agree.
  std::string_view component;
  std::string_view head;
  std::string_view tail;
};
// The tabs line the stamps up at 8-column stops: "BOOT:" has 5 characters and needs two tabs to
// reach column 16, while "UPDATER: " has 9, is past column 8 already and needs one.
constexpr ReportLine kReportLines[] = {
    {"BOOT", "BOOT:\t\t", " "}, {"UPDATER", "UPDATER: \t", " "}, {"MAIN", "MAIN:\t\t", ""},
    {"DSP", "DSP:\t\t", " "},   {"CPLD", "CPLD:\t\t", ""},
};
constexpr char kArrow[] = "->";
// As wide as the arrow, so that a row without an offer keeps its columns.
constexpr char kNoArrow[] = "  ";
constexpr char kNoStamp[] = "    ";

// Each request's time-out text.
int TimeoutId(Request request) {
  // The ids have a gap, so the text cannot be reached by adding an offset to the request:
  // time-outs 1 to 3 are ids 102 to 104, but 4 to 6 are 117 to 119.
  switch (request) {
    case Request::kIdentity:
      return IDS_TIMEOUT_1;
    case Request::kBegin:
      return IDS_TIMEOUT_2;
    case Request::kErase:
      return IDS_TIMEOUT_3;
    case Request::kBlock:
      return IDS_TIMEOUT_4;
    case Request::kFinish:
      return IDS_TIMEOUT_5;
    case Request::kRead:
      return IDS_TIMEOUT_6;
  }
  return IDS_TRANSFER_ERROR;
}

// The string-table text of a failure.
int FailureId(const OperationEnded& end) {
  switch (end.failure) {
    // A port that vanished reads like a missing reply: the number in the text tells which request
    // was under way, not which of the two happened.
    case Reason::kNoReply:
    case Reason::kPortGone:
      return TimeoutId(end.request);
    case Reason::kNotSent:
      // An identity request the port would not take: the port cannot be used.
      return end.request == Request::kIdentity ? IDS_CANT_OPEN_OUT : TimeoutId(end.request);
    case Reason::kNotUpdateMode:
      return IDS_SET_UPDATE_MODE;
    case Reason::kUnitStatus:
      // A refused identity or read: what answered is not the unit this program speaks to.
      return end.request == Request::kIdentity || end.request == Request::kRead
                 ? IDS_ILLEGAL_DEVICE
                 : IDS_TRANSFER_ERROR;
    case Reason::kWrongDevice:
      return IDS_ILLEGAL_DEVICE;
    // These share the general transfer error below; FailureText adds the block's place for a
    // mismatch.
    case Reason::kNone:
    case Reason::kImageShort:
    case Reason::kVerifyMismatch:
      break;
  }
  return IDS_TRANSFER_ERROR;
}

// Joins up to three parts: the table's text, the place of a verify mismatch and the service's
// cause. A kBlock request that ends kNotSent with kTimedOut gives "Time out error(4)", a blank
// line and kNotPassedOnCause.
std::string FailureText(const OperationEnded& end) {
  std::string text = LoadString(FailureId(end));
  // The block is tested before it is read, as a mismatch may come without one; the plain transfer
  // error then stands alone.
  if (end.failure == Reason::kVerifyMismatch && end.block)
    text += FormatText(" (the block at 0x%X (%u of %u) reads back wrong)", end.block->address,
                       end.block->number, end.block->of);
  // serviceError is consulted for kNotSent alone, so a value left in it cannot add a cause to
  // another failure.
  const std::string cause = end.failure == Reason::kNotSent ? ServiceCause(end.serviceError) : "";
  if (!cause.empty()) text += "\n\n" + cause;
  return text;
}

// The reason comes as a clause in lower case without a full stop; it is made a sentence here, so
// "the driver splits them" becomes "The driver splits them."
std::string PortCutsMessagesText(size_t longest, const std::string& because) {
  std::string why = because;
  // front() on an empty string is undefined, hence the test. The cast to unsigned char is needed
  // because toupper is undefined for a negative char, which a byte above 0x7F can be.
  if (!why.empty())
    why.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(why.front())));
  return FormatText(
             "The unit's ports pass only the first %d bytes of a message, and the unit's "
             "blocks and replies are longer.",
             static_cast<int>(longest)) +
         " Nothing was written to the device.\n\n" + why + ".";
}

std::string RefusalText(const OperationEnded& end, const char* folderHint) {
  // Worked out for each refusal, but used by the port cases alone. A port other than kOut is named
  // as the MIDI In device.
  const int portId = end.port == OperationEnded::Port::kOut ? IDS_CANT_OPEN_OUT : IDS_CANT_OPEN_IN;
  switch (end.refusal) {
    case Refusal::kNone:
      return {};
    case Refusal::kBusy:
      return LoadString(IDS_IN_PROGRESS);
    case Refusal::kPortUnavailable:
      // This program holds the port itself, so the advice is to restart it; closing some other
      // program would not help.
      if (end.serviceError == platform::MidiError::kHeldByEarlierSend)
        return LoadString(portId) + "\n\n" + kHeldByEarlierSend;
      return LoadString(portId);
    case Refusal::kPortHeldElsewhere:
      return LoadString(portId) + "\n\n" + kPortHeldElsewhere;
    // One call serves both, because ImageRefusalText chooses its wording by the refusal's standIns
    // flag.
    case Refusal::kImagesUnusable:
    case Refusal::kStandInImages:
      return ImageRefusalText(end.images, folderHint);
    case Refusal::kUnitInUse:
      return UnitInUseText(end.unit);
    case Refusal::kPortCutsMessages:
      return PortCutsMessagesText(end.longest, end.cutBecause);
  }
  return {};
}

}  // namespace

std::string StatusText(const StatusShown& status) {
  switch (status.status) {
    case StatusShown::Status::kClear:
      return {};
    case StatusShown::Status::kErasing:
      return LoadString(IDS_ERASING);
    case StatusShown::Status::kSending:
      // The two numbers pass through variable arguments to the table's "%d / %d". FormatString has
      // no format attribute, so the compiler does not check them: a change of their type needs a
      // matching change in the table.
      return FormatString(IDS_DATA_TRANSMIT, status.offset, status.total);
  }
  return {};
}

// folderHint reaches the text only when images are refused; the other ends ignore it.
std::string EndText(const OperationEnded& end, const char* folderHint) {
  switch (end.kind) {
    case OperationEnded::Kind::kUpdated:
      return LoadString(IDS_UPDATE_COMPLETED);
    case OperationEnded::Kind::kReported:
      return VersionReportText(end.versions);
    case OperationEnded::Kind::kFailed:
      return FailureText(end);
    // A verified end has no wording here, so a caller must expect an empty string. DescribeInWords
    // hands this kind to Describe instead.
    case OperationEnded::Kind::kVerified:
      return {};
    case OperationEnded::Kind::kRefused:
      return RefusalText(end, folderHint);
  }
  return {};
}

// The request decides, whatever the reason: a wrong device at kIdentity clears the lines, a
// time-out at kErase leaves them.
bool ClearsDisplay(const OperationEnded& end) {
  return end.kind == OperationEnded::Kind::kFailed &&
         (end.request == Request::kIdentity || end.request == Request::kBegin);
}

std::string ImageRefusalText(const ImageRefusal& refusal, const char* folderHint) {
  if (!refusal.standIns) return FormatText(kUnusableImagesFormat, refusal.problems.c_str());
  // An empty folder means that no installed images were found at all, so there is no path to name.
  const std::string where = refusal.folder.empty()
                                ? std::string(kNoImagesInstalled)
                                : FormatText(kStandInFolderFormat, refusal.folder.c_str());
  // An installHint of the refusal's own replaces the whole list of files and folders;
  // installFolder and folderHint are then left out.
  const std::string hint =
      refusal.installHint.empty()
          ? FormatText(kInstallHintFormat, refusal.installFolder.c_str(), folderHint)
          : FormatText(kOwnHintFormat, refusal.installHint.c_str());
  return where + hint;
}

// Lines follow the order of the rows, not that of kReportLines. A BOOT row with device 1.05 and
// offer 1.20 gives "BOOT:", two tabs, "1.05 -> 1.20" and the tail's blank.
std::string VersionReportText(const std::vector<VersionRow>& rows) {
  std::string text;
  for (const VersionRow& row : rows) {
    for (const ReportLine& line : kReportLines) {
      // A row whose component is not in the table never gets past this test and adds no line.
      if (line.component != row.component) continue;
      const bool offers = !row.offered.empty();
      // The break goes before each line but the first, so the report does not end with one.
      if (!text.empty()) text += "\n";
      text += std::string(line.head) + row.device + " " + (offers ? kArrow : kNoArrow) + " " +
              (offers ? row.offered : kNoStamp) + std::string(line.tail);
    }
  }
  return text;
}

std::string UnitInUseText(int unit) {
  return FormatText(
      "The WQJ-5 of copy %d is in use by another updater (a window or wqj5).\n\nWait until it "
      "has finished, then try again. Nothing was sent to the device.",
      unit);
}

std::string ServiceCause(platform::MidiError error) {
  // An empty result tells FailureText to add no paragraph.
  switch (error) {
    case platform::MidiError::kNone:
    case platform::MidiError::kPortGone:
    case platform::MidiError::kNoSuchPort:
      return {};
    case platform::MidiError::kTimedOut:
      return kNotPassedOnCause;
    case platform::MidiError::kPortInUse:
      return kPortHeldElsewhere;
    case platform::MidiError::kHeldByEarlierSend:
      return kHeldByEarlierSend;
    // Both take the general text after the switch, as does a value that no case names.
    case platform::MidiError::kRefused:
    case platform::MidiError::kUnavailable:
      break;
  }
  return kRefusedCause;
}

std::string DescribeInWords(const OperationEvent& event) {
  if (const auto* status = std::get_if<StatusShown>(&event)) return "status " + StatusText(*status);
  const auto* end = std::get_if<OperationEnded>(&event);
  if (end == nullptr) return Describe(event);
  switch (end->kind) {
    case OperationEnded::Kind::kReported:
      // EndText is called here with its default hint, so a trace of refused images carries the
      // window's wording whichever program writes it.
      return "report " + EndText(*end);
    case OperationEnded::Kind::kFailed:
      // The note makes the blanking of the window's lines visible in a trace, where nothing else
      // would show it.
      return "failed " + EndText(*end) + (ClearsDisplay(*end) ? " (display cleared)" : "");
    case OperationEnded::Kind::kRefused:
      return "refused " + EndText(*end);
    case OperationEnded::Kind::kUpdated:
    case OperationEnded::Kind::kVerified:
      break;
  }
  return Describe(event);
}

}  // namespace wqj5
