/*
 * Turns operation events into short text lines and builds the endings whose text comes from the
 * string table. Describe hands the variant to Describer through std::visit, which picks the
 * overload for the event held, so an event type added to OperationEvent without an overload here
 * does not compile. No state is kept between calls.
 */
#include "engine/operation_event.h"

#include "engine/string_table.h"

namespace wqj5 {
namespace {

struct Describer {
  std::string operator()(const Busy& e) const {
    // The operation is read only when the event switches busy on; the closing line is the same for
    // all three kinds.
    if (!e.on) return "busy no more";
    switch (e.operation) {
      case OperationKind::kUpdate:
        return "busy update";
      case OperationKind::kVerify:
        return "busy verify";
      case OperationKind::kVersionCheck:
        return "busy version check";
    }
    return "busy";
  }
  std::string operator()(const PhaseBegun& e) const {
    return std::string("phase ") + PhaseName(e.phase);
  }
  std::string operator()(const StageShown& e) const {
    return "stage " + std::to_string(e.stage) + "/" + std::to_string(e.stages);
  }
  std::string operator()(const StatusShown& e) const { return "status " + e.text; }
  std::string operator()(const ProgressBegun& e) const {
    return "progress 0.." + std::to_string(e.total) +
           (e.unit == ProgressUnit::kBytes ? " bytes" : " steps");
  }
  std::string operator()(const ProgressMade& e) const {
    return "progress " + std::to_string(e.done);
  }
  std::string operator()(const FlashSpan& e) const {
    return e.changing ? "flash changing" : "flash unchanged";
  }
  std::string operator()(const OperationEnded& e) const {
    switch (e.kind) {
      case OperationEnded::Kind::kUpdated:
        return "updated";
      case OperationEnded::Kind::kReported:
        return "report " + e.text;
      case OperationEnded::Kind::kFailed:
        return "failed " + e.text + (e.clearDisplay ? " (display cleared)" : "");
      case OperationEnded::Kind::kVerified:
        return "verified";
      case OperationEnded::Kind::kRefused:
        return "refused " + e.text;
    }
    return {};
  }
};

}  // namespace

const char* PhaseName(Phase phase) {
  switch (phase) {
    case Phase::kIdentify:
      return "identify";
    case Phase::kBegin:
      return "begin";
    case Phase::kErase:
      return "erase";
    case Phase::kWrite:
      return "write";
    case Phase::kReadBack:
      return "read_back";
    case Phase::kFinish:
      return "finish";
    case Phase::kReadVersions:
      return "read_versions";
  }
  // Reached only by a value that is none of the enumerators. The empty string, rather than null,
  // keeps the concatenation in Describer valid.
  return "";
}

OperationEnded OperationEnded::Updated() {
  return {Kind::kUpdated, IDS_UPDATE_COMPLETED, false, LoadString(IDS_UPDATE_COMPLETED), {}};
}

// With `where` "the block at 0x100 (2 of 3) reads back wrong" and no `cause`, the text is the
// string-table entry followed by that phrase in brackets. Empty parts add neither brackets nor
// blank line.
OperationEnded OperationEnded::Failed(int stringId, bool clearDisplay, const std::string& where,
                                      const std::string& cause) {
  std::string text = LoadString(stringId);
  if (!where.empty()) text += " (" + where + ")";
  if (!cause.empty()) text += "\n\n" + cause;
  // `refusal` is not listed and so keeps its default, kNone.
  return {Kind::kFailed, stringId, clearDisplay, std::move(text), {}};
}

std::string Describe(const OperationEvent& event) { return std::visit(Describer{}, event); }

}  // namespace wqj5
