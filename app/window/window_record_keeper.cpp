/*
 * Connects the window's operations to the program's records: Keep installs the recorder,
 * BeforeOperation labels the record about to be made, and Report gathers the input for
 * WindowReport. Until Keep has been called, BeforeOperation does nothing and Report returns an
 * empty string.
 */
#include "app/window/window_record_keeper.h"

namespace wqj5 {

void WindowRecordKeeper::Keep(ProgramRecords& records, MidiDescriptions midi, int copy) {
  records_ = &records;
  midi_ = std::move(midi);
  recording_.SetRecorder(records.Recorder(copy, {}, {}));
}

void WindowRecordKeeper::BeforeOperation(int copy, const PortChoice& ports,
                                         const FirmwareSource* images) {
  HistoryRecorder* recorder = recording_.recorder();
  if (recorder == nullptr) return;
  recorder->SetUnit(copy, ports.inName, ports.outName);
  // This loads the image set to read its stamp; a set that cannot be loaded gives an empty stamp,
  // which is passed on all the same.
  if (images != nullptr) recorder->SetImage(ImageMainStamp(*images));
}

std::string WindowRecordKeeper::Report(int copy, const PortChoice& unit,
                                       std::vector<platform::MidiPort> inputs,
                                       std::vector<platform::MidiPort> outputs,
                                       std::string images) {
  if (records_ == nullptr) return {};
  WindowReportInput input;
  // Either description may be unset, and calling an empty std::function throws.
  input.services = midi_.services ? midi_.services() : std::string();
  input.stack = midi_.stack ? midi_.stack() : std::string();
  input.inputs = std::move(inputs);
  input.outputs = std::move(outputs);
  input.copy = copy;
  input.unit = unit;
  input.versions = recording_.lastVersions();
  input.images = std::move(images);
  return WindowReport(*records_, input);
}

}  // namespace wqj5
