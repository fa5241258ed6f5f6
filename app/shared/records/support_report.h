// One plain-text report for the maker's support: the program, the system, the MIDI services and
// whether each can be used, the MIDI stack beneath them (drivers, cards, servers), every port, each
// unit found with its versions, the firmware images, the history and the last traces. Nothing in it
// names the user beyond what it lists: the home folder is "~", and every control character is
// escaped, so the file is safe to show in a terminal; every field from outside (port names, the
// service's words, file names, stamps) is escaped before the layout, so that none of it can break a
// line or start one.
#pragma once

#include <string>
#include <vector>

#include "app/shared/records/history.h"
#include "engine/operation_event.h"
#include "platform/files/trace_ring.h"

namespace wqj5 {

struct ReportParts {
  std::string written;   // when, UTC
  std::string program;   // "wqj5 1.0.0"
  std::string system;    // the system's description
  std::string services;  // the MIDI services, a line each
  std::string stack;     // the MIDI stack beneath them, a line each
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::vector<std::string> units;  // each unit found: a few lines with its versions
  // The firmware images: the folders looked at, the images there, what is wrong with them
  // (FirmwareImagesReport); empty where the program did not look.
  std::string images;
  std::string historyPlace;  // where the history is kept
  HistoryRead history;
  std::string tracePlace;  // where the traces are kept
  std::vector<platform::KeptTrace> traces;
};

// The traces a report holds whole: the last ones; the others are named.
constexpr size_t kReportTraces = 3;

std::string SupportReport(const ReportParts& parts, const std::string& home);

// A unit's first line in the report, its port names escaped: "Unit 1: input "...", output "..."".
std::string ReportUnitHead(int copy, const std::string& inName, const std::string& outName);
// A line of the unit's versions, the stamp escaped: "  MAIN 1.30".
std::string ReportVersionLine(const VersionRow& row);

}  // namespace wqj5
