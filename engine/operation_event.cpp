#include "engine/operation_event.h"

namespace wqj5 {
namespace {

struct Describer {
  std::string operator()(const Busy& e) const {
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
  std::string operator()(const StatusShown& e) const {
    switch (e.status) {
      case StatusShown::Status::kClear:
        return "status clear";
      case StatusShown::Status::kErasing:
        return "status erasing";
      case StatusShown::Status::kSending:
        return "status sending " + std::to_string(e.offset) + "/" + std::to_string(e.total);
    }
    return "status";
  }
  std::string operator()(const ProgressBegun& e) const {
    return "progress 0.." + std::to_string(e.total) +
           (e.unit == ProgressUnit::kBytes ? " bytes" : " steps");
  }
  std::string operator()(const ProgressMade& e) const {
    return "progress " + std::to_string(e.done);
  }
  std::string operator()(const WholeProgress& e) const {
    return "whole " + std::to_string(e.done) + "/" + std::to_string(e.total);
  }
  std::string operator()(const FlashSpan& e) const {
    return e.changing ? "flash changing" : "flash unchanged";
  }
  std::string operator()(const OperationEnded& e) const {
    switch (e.kind) {
      case OperationEnded::Kind::kUpdated:
        return "updated";
      case OperationEnded::Kind::kReported: {
        std::string text = "report";
        for (const VersionRow& row : e.versions)
          text += " " + row.component + " " + row.device +
                  (row.offered.empty() ? std::string() : " -> " + row.offered);
        return text;
      }
      case OperationEnded::Kind::kFailed: {
        std::string text = std::string("failed ") + PhaseName(e.phase) + ": " +
                           ReasonName(e.failure) + " to " + RequestName(e.request);
        if (e.failure == Reason::kUnitStatus) text += " status " + std::to_string(e.unitStatus);
        if (e.block)
          text +=
              " block " + std::to_string(e.block->number) + " of " + std::to_string(e.block->of);
        if (e.serviceError != platform::MidiError::kNone)
          text += std::string(" (") + platform::MidiErrorText(e.serviceError) + ")";
        return text;
      }
      case OperationEnded::Kind::kVerified:
        return "verified";
      case OperationEnded::Kind::kRefused:
        return std::string("refused ") + RefusalName(e.refusal);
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

const char* RequestName(Request request) {
  switch (request) {
    case Request::kIdentity:
      return "identity";
    case Request::kBegin:
      return "begin";
    case Request::kErase:
      return "erase";
    case Request::kBlock:
      return "block";
    case Request::kFinish:
      return "finish";
    case Request::kRead:
      return "read";
  }
  return "";
}

const char* ReasonName(Reason failure) {
  switch (failure) {
    case Reason::kNone:
      return "";
    case Reason::kNoReply:
      return "no_reply";
    case Reason::kPortGone:
      return "port_gone";
    case Reason::kNotSent:
      return "not_sent";
    case Reason::kNotUpdateMode:
      return "not_update_mode";
    case Reason::kUnitStatus:
      return "unit_status";
    case Reason::kWrongDevice:
      return "wrong_device";
    case Reason::kImageShort:
      return "image_short";
    case Reason::kVerifyMismatch:
      return "verify_mismatch";
  }
  return "";
}

const char* RefusalName(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNone:
      return "";
    case Refusal::kBusy:
      return "busy";
    case Refusal::kPortUnavailable:
      return "port_unavailable";
    case Refusal::kPortHeldElsewhere:
      return "port_held_elsewhere";
    case Refusal::kImagesUnusable:
      return "images_unusable";
    case Refusal::kStandInImages:
      return "stand_in_images";
    case Refusal::kUnitInUse:
      return "unit_in_use";
    case Refusal::kPortCutsMessages:
      return "port_cuts_messages";
  }
  return "";
}

std::string Describe(const OperationEvent& event) { return std::visit(Describer{}, event); }

}  // namespace wqj5
