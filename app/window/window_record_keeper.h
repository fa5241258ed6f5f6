// What a window keeps for support, as one part of it: the history's recorder on the way from the
// engine to the window, what each operation's record names before it starts, and the report
// that Save Report... writes.
#pragma once

#include <string>
#include <vector>

#include "app/window/window_records.h"

namespace wqj5 {

class WindowRecordKeeper {
 public:
  // Every event goes on to `next` after the recorder.
  explicit WindowRecordKeeper(OperationObserver& next) : recording_(next) {}

  // The observer the engine reports to.
  OperationObserver& observer() { return recording_; }
  // Keeps the operations of copy `copy` in `records`; `midi` describes the MIDI services and
  // stack for the report. Before the window opens; `records` outlives the keeper.
  void Keep(ProgramRecords& records, MidiDescriptions midi, int copy);
  // Before an operation of copy `copy` on `ports`: its record names them, and for an update
  // (`images` set) the MAIN stamp it writes.
  void BeforeOperation(int copy, const PortChoice& ports, const FirmwareSource* images);
  // The report for support, with the ports listed now, the unit selected and `images` (what
  // FirmwareImagesReport says of them, or empty where they were not looked at); empty without
  // records.
  std::string Report(int copy, const PortChoice& unit, std::vector<platform::MidiPort> inputs,
                     std::vector<platform::MidiPort> outputs, std::string images);
  bool keeping() const { return records_ != nullptr; }

 private:
  RecordingObserver recording_;
  ProgramRecords* records_ = nullptr;
  MidiDescriptions midi_;
};

}  // namespace wqj5
