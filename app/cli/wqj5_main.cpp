// wqj5: the updater's terminal program.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/cli_failure.h"
#include "app/cli/cli_reports.h"
#include "app/cli/command_line.h"
#include "app/cli/service_notes.h"
#include "app/cli/unit_observer.h"
#include "app/cli/unit_updates.h"
#include "app/cli/update_console.h"
#include "app/shared/firmware_folder.h"
#include "app/shared/option_parser.h"
#include "app/shared/records/image_report.h"
#include "app/shared/records/program_records.h"
#include "app/shared/records/program_trace.h"
#include "app/shared/records/support_report.h"
#include "app/shared/text/operation_words.h"
#include "app/shared/text/text_escaping.h"
#include "app/shared/units/instance_numbering.h"
#include "app/shared/units/unit_by_identity.h"
#include "app/shared/version.h"
#include "engine/unit_identification.h"
#include "engine/update_session.h"
#include "platform/awake/keep_awake.h"
#include "platform/files/durable_file.h"
#include "platform/files/file_paths.h"
#include "platform/midi/system_midi.h"
#include "platform/process/console.h"
#include "platform/process/process_environment.h"
#include "platform/process/system_description.h"
#include "platform/threads/utc_time.h"

namespace {

using wqj5::CliCommand;

// The MIDI service, traced into the ring of the last operations' traces, and into a file when a
// trace was asked for; and the history that each unit's operations are kept in.
class Midi {
 public:
  explicit Midi(wqj5::ProgramRecords& records) : records_(records) {
    // One run of wqj5 is one trace, however many operations it runs.
    records_.ring().Hold(true);
  }
  ~Midi() { records_.ring().Hold(false); }
  Midi(const Midi&) = delete;
  Midi& operator=(const Midi&) = delete;

  // False, after saying why, when the trace cannot be written.
  bool OpenTrace(const CliCommand& command, const std::vector<std::string>& args) {
    const auto opened =
        trace_.Open(command.trace, command.traceFull, "wqj5", args, &records_.ring());
    if (!opened) {
      const std::string text = "cannot write the trace: " + opened.error();
      wqj5::SayFailure({"trace_unwritable", text, wqj5::kExitUsage}, command.json,
                       wqj5::UsageErrorLine("wqj5", text, command.command));
      return false;
    }
    transport_ = &trace_.Wrap(wqj5::platform::OpenSystemMidi("wqj5"));
    transport_->SetNotes(notes_.Sink());
    return true;
  }
  wqj5::platform::MidiTransport& transport() { return *transport_; }
  wqj5::platform::TraceLog* trace() { return trace_.log(); }
  wqj5::ProgramRecords& records() { return records_; }

  // A unit's failure on stderr, followed by what the service itself said about its ports.
  // A failure of several lines (the updater's text, then the cause) gives a line each.
  void SayFailure(int unit, const wqj5::PortChoice& ports, const std::string& failure) const {
    for (size_t at = 0; at <= failure.size();) {
      const size_t end = std::min(failure.find('\n', at), failure.size());
      if (end > at || at == 0)
        std::fprintf(stderr, "wqj5: unit %d: %s\n", unit,
                     wqj5::TerminalText(failure.substr(at, end - at)).c_str());
      at = end + 1;
    }
    for (const std::string& note : notes_.About(ports))
      std::fprintf(stderr, "wqj5: unit %d: the MIDI service said: %s\n", unit,
                   wqj5::TerminalText(note).c_str());
  }

 private:
  wqj5::ServiceNotes notes_;
  // Outlives the trace, which writes into its ring.
  wqj5::ProgramRecords& records_;
  // The service, traced; reached once the trace is open.
  wqj5::ProgramTrace trace_;
  wqj5::platform::MidiTransport* transport_ = nullptr;
};

// The images whose versions the report offers: those the window would write.
wqj5::FirmwareSource Images(const std::optional<std::string>& folderOption) {
  const wqj5::FirmwareFolder folder =
      wqj5::ChooseFirmwareFolder(folderOption, wqj5::SystemLookup());
  wqj5::FirmwareSource images =
      folder.folder.empty() ? wqj5::FirmwareSource() : wqj5::FirmwareSource::Folder(folder.folder);
  images.SetInstallFolder(folder.installFolder);
  return images;
}

// The place of the one port of `ports` named `name`, as listed or by its whole name; the exit
// code, after saying why, when no port or several carry it.
wqj5::Outcome<int, int> PortNamed(const std::vector<wqj5::platform::MidiPort>& ports,
                                  const std::string& name, const std::string& kind, bool json) {
  int found = -1;
  for (size_t i = 0; i < ports.size(); ++i) {
    if (ports[i].name != name && ports[i].wholeName != name) continue;
    if (found >= 0) {
      std::string text = "--ports: several " + kind;
      text += ports[i].wholeName.empty() ? " ports are named '" : " ports are listed as '";
      text += name;
      text += ports[i].wholeName.empty() ? "'; connect one unit"
                                         : "'; give the whole name that 'wqj5 list' shows after it";
      return wqj5::Fail(wqj5::SayFailure({"several_ports", text, wqj5::kExitNoUnit}, json));
    }
    found = static_cast<int>(i);
  }
  if (found < 0) {
    const std::string text =
        "--ports: no " + kind + " port is named '" + name + "' (see 'wqj5 list')";
    return wqj5::Fail(wqj5::SayFailure({"no_such_port", text, wqj5::kExitNoUnit}, json));
  }
  return found;
}

// The unit on the ports that --ports names. Until they have answered the identity request as a
// WQJ-5 nothing else is sent to them; a pair that does not is the exit code, after saying so.
wqj5::Outcome<wqj5::UnitTarget, int> UnitOnPorts(const std::pair<std::string, std::string>& names,
                                                 Midi& midi, bool json) {
  const auto inputs = midi.transport().Inputs();
  const auto outputs = midi.transport().Outputs();
  const auto in = PortNamed(inputs, names.first, "input", json);
  if (!in) return wqj5::Fail(in.error());
  const auto out = PortNamed(outputs, names.second, "output", json);
  if (!out) return wqj5::Fail(out.error());
  // The unit's lock and records take the ports' names as every route lists them.
  const std::pair<std::string, std::string> listed{inputs[static_cast<size_t>(in.value())].name,
                                                   outputs[static_cast<size_t>(out.value())].name};
  wqj5::UnitTarget target = wqj5::TargetOnPorts(listed, inputs, outputs, in.value(), out.value());
  // Locked before the first byte: the identity request must not reach an update in progress.
  const std::string pair = "the ports '" + names.first + "' and '" + names.second + "' ";
  if (!wqj5::ClaimTarget(target)) {
    const std::string text =
        pair + "are in use by another updater (a window or wqj5); nothing was sent to them";
    return wqj5::Fail(wqj5::SayFailure({"in_use", text, wqj5::kExitFailed}, json));
  }
  const char* why = nullptr;
  const char* code = "not_a_unit";
  switch (wqj5::AskIdentity(midi.transport(), target.inKey, target.outKey)) {
    case wqj5::IdentityAnswer::kUnit:
      return target;
    case wqj5::IdentityAnswer::kOther:
      why = "answered the identity request, but not as a WQJ-5";
      break;
    case wqj5::IdentityAnswer::kSilent:
    case wqj5::IdentityAnswer::kStopped:
      why = "did not answer the identity request";
      code = "no_answer";
      break;
    case wqj5::IdentityAnswer::kCannotOpen:
      why = "cannot be opened (is another program using them?)";
      code = "cannot_open";
      break;
    case wqj5::IdentityAnswer::kInUse:
      why = "are in use by another updater (a window or wqj5)";
      code = "in_use";
      break;
  }
  const std::string text = pair + why + "; nothing else was sent to them";
  return wqj5::Fail(wqj5::SayFailure({code, text, wqj5::kExitFailed}, json));
}

// Every unit the port lists show: those found by their names, then those that answer the
// identity request under other names.
wqj5::UnitSearch SearchUnits(Midi& midi, const std::vector<wqj5::platform::MidiPort>& inputs,
                             const std::vector<wqj5::platform::MidiPort>& outputs) {
  wqj5::UnitSearch search = wqj5::FindUnits(wqj5::PortNames(inputs), wqj5::PortNames(outputs));
  wqj5::AddUnitsByIdentity(search, inputs, outputs, midi.transport());
  return search;
}

// The one unit a command works on: the one --ports names, or the one chosen among those found;
// the exit code, after saying why, when there is none.
wqj5::Outcome<wqj5::UnitTarget, int> OneUnit(const CliCommand& command, Midi& midi,
                                             bool allOffered) {
  if (command.ports) return UnitOnPorts(*command.ports, midi, command.json);
  const auto inputs = midi.transport().Inputs();
  const auto outputs = midi.transport().Outputs();
  const auto unit = wqj5::ChooseUnit(SearchUnits(midi, inputs, outputs), command.unit, allOffered);
  if (!unit) {
    const char* code = unit.error().exit == wqj5::kExitNoUnit ? "no_unit" : "several_units";
    return wqj5::Fail(
        wqj5::SayFailure({code, unit.error().text, unit.error().exit}, command.json,
                         "wqj5: " + wqj5::TerminalText(unit.error().text, true) + "\n"));
  }
  return wqj5::TargetOf(*unit, inputs, outputs);
}

int Versions(const CliCommand& command, Midi& midi) {
  const auto chosen = OneUnit(command, midi, false);
  if (!chosen) return chosen.error();
  const wqj5::UnitTarget& target = chosen.value();
  const wqj5::FoundUnit* unit = &target.unit;
  wqj5::UnitObserver observer(*unit, target.inKey, target.outKey);
  const auto recorder = midi.records().Recorder(unit->copy, unit->inName, unit->outName);
  observer.SetRecorder(recorder.get());
  std::optional<wqj5::OperationEnded> ended;
  {
    wqj5::UpdateSession session(observer, midi.transport(), wqj5::platform::Clock::Real(),
                                Images(std::nullopt));
    session.controller.SetTrace(midi.trace(), "unit " + std::to_string(unit->copy),
                                &wqj5::DescribeInWords);
    // A lock claimed with the target is held already; else the version check claims it.
    if (!target.lock) session.controller.SetUnitLock(unit->copy, target.lockName);
    session.Start();
    session.controller.StartVersionCheck(observer.ports());
    session.controller.WaitForWorker();
    ended = observer.ended();
  }
  if (!ended || ended->kind != wqj5::OperationEnded::Kind::kReported) {
    midi.SayFailure(unit->copy, observer.ports(), observer.failure());
    if (command.json)
      std::fputs(wqj5::FailureJson({"unit_failed", observer.failure(), wqj5::kExitFailed}).c_str(),
                 stdout);
    return wqj5::kExitFailed;
  }
  std::string out = command.json ? wqj5::VersionsJson(unit->copy, ended->versions)
                                 : wqj5::VersionsText(wqj5::EndText(*ended));
  if (!command.json && !wqj5::MainComplete(ended->versions))
    out += std::string("\n") + wqj5::kMainIncompleteText + "\n";
  std::fputs(out.c_str(), stdout);
  return wqj5::kExitOk;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Writes `text` at once, even through a pipe (a script's, a log's).
void Say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// What unit `i` of `runs` said of its MAIN, as `wqj5 list` shows it.
wqj5::UnitMain MainOf(const wqj5::UnitUpdates& runs, size_t i) {
  wqj5::UnitMain m;
  m.copy = runs.unit(i).copy;
  const std::string& main = runs.mainBefore(i);
  if (runs.silent(i)) {
    m.state = "silent";
    m.text = "not answering (it did not answer the identity request)";
  } else if (!runs.readFailure(i).empty()) {
    m.state = "unreadable";
    m.text = "MAIN could not be read (" + FirstLine(runs.readFailure(i)) + ")";
  } else if (main == "Erased") {
    m.state = "incomplete";
    m.text = wqj5::kMainIncompleteText;
  } else {
    m.state = "answered";
    m.main = main;
    m.text = "MAIN " + wqj5::Printable(main);
  }
  return m;
}

// What `wqj5 list` prints, each part as soon as it is known: the services and the ports; the
// units found by their names, or, while ports under other names are asked who they are, each
// unit as it answers; then what each unit's MAIN holds, as each answers (all are asked at once;
// a silent one is asked twice, not three times). With --json, the same as JSON lines, and the
// summary last.
int List(const CliCommand& command, Midi& midi) {
  const bool json = command.json;
  const std::string services = wqj5::platform::DescribeMidiServices();
  const auto inputs = midi.transport().Inputs();
  const auto outputs = midi.transport().Outputs();
  Say(json ? wqj5::ListServicesJson(services, inputs, outputs)
           : wqj5::ListPortsText(services, inputs, outputs));
  const auto found = [json](const wqj5::FoundUnit& unit) {
    Say(json ? wqj5::ListUnitJson(unit) : wqj5::ListUnitLine(unit));
  };
  wqj5::UnitSearch search = wqj5::FindUnits(wqj5::PortNames(inputs), wqj5::PortNames(outputs));
  for (const wqj5::FoundUnit& unit : search.units) found(unit);
  wqj5::AddUnitsByIdentity(search, inputs, outputs, midi.transport(), wqj5::platform::Clock::Real(),
                           {[json] {
                              if (!json) Say(std::string("  ") + wqj5::kAskingText + "\n");
                            },
                            found});
  Say(json ? wqj5::ListProblemsJson(search) : wqj5::ListUnitsEnd(inputs, outputs, search));
  std::vector<wqj5::UnitMain> mains;
  if (!search.units.empty()) {
    if (!json) Say("MAIN of each unit, as it answers:\n");
    wqj5::UnitUpdates runs(midi.transport(), wqj5::UnitTargets(search, inputs, outputs), nullptr,
                           wqj5::platform::Clock::Real(), midi.trace(), wqj5::kUpdatePlan,
                           &midi.records());
    runs.LockUnits();
    runs.ReadVersions(
        [&](size_t i) {
          mains.push_back(MainOf(runs, i));
          Say(json ? wqj5::UnitMainJson(mains.back())
                   : wqj5::UnitMainLine(mains.back().copy, mains.back().text));
        },
        true);
  }
  if (json) Say(wqj5::ListSummaryJson(mains, wqj5::kExitOk));
  return wqj5::kExitOk;
}

bool Asked() {
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

using Mode = wqj5::UpdateConsole::Mode;
using ImageSet = std::shared_ptr<const wqj5::FirmwareSet>;

// The images the update writes, read and checked before any unit is touched; the exit code when
// they cannot be used.
wqj5::Outcome<ImageSet, int> ResolveImages(const CliCommand& command) {
  std::optional<std::string> firmware = command.firmwareFolder;
  if (firmware) {
    if (!wqj5::platform::IsFolder(*firmware)) {
      const std::string text = "--firmware " + *firmware + ": no such folder";
      return wqj5::Fail(wqj5::SayFailure({"no_firmware_folder", text, wqj5::kExitUsage},
                                         command.json,
                                         wqj5::UsageErrorLine("wqj5", text, command.command)));
    }
    firmware = wqj5::platform::AbsolutePath(*firmware);
  }
  wqj5::FirmwareSource source = Images(firmware);
  source.AllowStandIns(command.allowStandIns);
  auto loaded = wqj5::LoadImagesToWrite(source, wqj5::kUpdatePlan);
  if (!loaded) {
    // The hint names the command the owner ran.
    const std::string hint = "run 'wqj5 " + command.command + " --firmware FOLDER'";
    const std::string text = wqj5::ImageRefusalText(loaded.error(), hint.c_str());
    const char* code = loaded.error().standIns ? "stand_in_images" : "images_unusable";
    return wqj5::Fail(wqj5::SayFailure({code, text, wqj5::kExitUsage}, command.json,
                                       "wqj5: " + wqj5::TerminalText(text, true) + "\n"));
  }
  return loaded.value();
}

// The units the update works on: every unit found with --all, else the one chosen; the exit
// code when there is none.
wqj5::Outcome<std::vector<wqj5::UnitTarget>, int> ResolveUnits(const CliCommand& command,
                                                               Midi& midi) {
  if (!command.all) {
    auto unit = OneUnit(command, midi, true);
    if (!unit) return wqj5::Fail(unit.error());
    return std::vector<wqj5::UnitTarget>{std::move(unit.value())};
  }
  const auto inputs = midi.transport().Inputs();
  const auto outputs = midi.transport().Outputs();
  const wqj5::UnitSearch search = SearchUnits(midi, inputs, outputs);
  for (const std::string& problem : search.problems)
    std::fprintf(stderr, "wqj5: %s: not one unit, left alone; connect its units one at a time\n",
                 wqj5::TerminalText(problem).c_str());
  if (search.units.empty())
    return wqj5::Fail(wqj5::SayFailure(
        {"no_unit", "no unit found (see 'wqj5 list')", wqj5::kExitNoUnit}, command.json));
  return wqj5::UnitTargets(search, inputs, outputs);
}

// Reads each unit's versions and shows them, then asks before anything is written; false
// (after saying so) when the answer is not yes.
bool ReadVersionsAndAsk(wqj5::UnitUpdates& runs, Mode mode, bool ask) {
  // What the summary shows as before, and what the question names.
  runs.ReadVersions();
  for (size_t i = 0; i < runs.size(); ++i)
    std::fputs(wqj5::UnitVersionsLine(mode == Mode::kJson, runs.unit(i).copy, runs.mainBefore(i),
                                      runs.mainWritten(), runs.readFailure(i))
                   .c_str(),
               stdout);
  std::fflush(stdout);
  // The question counts only the units that will be written; before it, each unit whose MAIN
  // is newer than the image says why it is not.
  const size_t writing = runs.ToWrite();
  if (!ask || writing == 0) return true;
  for (size_t i = 0; i < runs.size(); ++i)
    if (const std::string older = runs.OlderText(i); !older.empty())
      std::fprintf(stderr, "wqj5: unit %d: %s\n", runs.unit(i).copy,
                   wqj5::TerminalText(older).c_str());
  std::fprintf(stderr,
               "Write MAIN %s to %zu unit%s? Do not disconnect a unit while it is being "
               "written. [y/N] ",
               wqj5::TerminalText(runs.mainWritten()).c_str(), writing, writing == 1 ? "" : "s");
  std::fflush(stderr);
  if (Asked()) return true;
  std::fprintf(stderr, "wqj5: nothing was written\n");
  return false;
}

// Runs every unit's update (or read-back) to its end, showing it as `mode` says, and stops them
// on Ctrl-C as the two-step rule says; then prints the summary and returns its rows.
std::vector<wqj5::UnitSummary> Run(wqj5::UnitUpdates& runs, Mode mode, bool verify) {
  // Ctrl-C counts, and so does the terminal closing (a unit being written is then finished
  // rather than left without firmware); a request to stop (SIGTERM) stops at once.
  wqj5::platform::CatchConsoleInterrupts();
  const auto start = std::chrono::steady_clock::now();
  std::vector<int> units;
  for (size_t i = 0; i < runs.size(); ++i) units.push_back(runs.unit(i).copy);
  wqj5::UpdateConsole console(mode, stdout, units, [start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  if (mode == Mode::kTerminal) console.Redraw();
  if (verify)
    runs.StartVerify(&console);
  else
    runs.Start(&console);
  // A first Ctrl-C while a unit is being written warns; a second one, or one while no unit is
  // being written, stops every unit.
  bool warned = false;
  // The machine stays awake while any unit's flash is being changed.
  wqj5::platform::KeepAwake awake;
  while (runs.Running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    console.Redraw();
    awake.Hold(runs.FlashBeingChanged());
    const int interrupts = wqj5::platform::ConsoleInterrupts();
    if (interrupts == 1 && !warned && runs.FlashBeingChanged()) {
      warned = true;
      const char* text =
          "wqj5: the firmware is being written; a unit stopped now is left without working "
          "firmware until the update is run again. Press Ctrl-C again to stop every unit.";
      if (mode == Mode::kJson)
        std::fprintf(stderr, "%s\n", text);
      else
        console.Say(text);
    }
    if (wqj5::platform::ConsoleStopRequested() || interrupts >= 2 || (interrupts == 1 && !warned)) {
      runs.AbortAll();
      break;
    }
  }
  runs.WaitAll();
  console.Finish();
  std::vector<wqj5::UnitSummary> rows = runs.Summary();
  std::fputs(
      (mode == Mode::kJson ? wqj5::SummaryJson(rows) : "\n" + wqj5::SummaryTable(rows)).c_str(),
      stdout);
  std::fflush(stdout);
  return rows;
}

// What the summary (a row for each of `runs`' units, in order) comes to: each failure on
// stderr, and the exit code.
int ExitCode(const std::vector<wqj5::UnitSummary>& rows, const wqj5::UnitUpdates& runs,
             const Midi& midi) {
  bool failed = false;
  bool aborted = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const wqj5::UnitSummary& row = rows[i];
    failed |= row.result == wqj5::UnitProgress::Result::kFailed ||
              row.result == wqj5::UnitProgress::Result::kRunning;
    aborted |= row.result == wqj5::UnitProgress::Result::kAborted;
    if (row.result == wqj5::UnitProgress::Result::kFailed)
      midi.SayFailure(row.unit, runs.ports(i), row.failure);
  }
  if (aborted) {
    std::fprintf(stderr, "wqj5: stopped\n");
    return wqj5::kExitAborted;
  }
  return failed ? wqj5::kExitFailed : wqj5::kExitOk;
}

int Update(const CliCommand& command, Midi& midi) {
  // Output that nobody reads any more (a closed pipe or terminal) must not end an update.
  wqj5::platform::IgnoreBrokenPipes();
  const auto images = ResolveImages(command);
  if (!images) return images.error();
  const bool verify = command.action == CliCommand::Action::kVerify;
  // A read-back writes nothing: it needs no question.
  const bool ask = !verify && !command.yes;
  if (ask && !wqj5::platform::IsTerminal(wqj5::platform::Stream::kInput))
    return wqj5::SayFailure({"no_terminal",
                             "there is no terminal to ask on before writing; give --yes to write "
                             "without asking",
                             wqj5::kExitUsage},
                            command.json);
  auto targets = ResolveUnits(command, midi);
  if (!targets) return targets.error();

  const Mode mode = command.json                               ? Mode::kJson
                    : wqj5::platform::TerminalShowsSequences() ? Mode::kTerminal
                                                               : Mode::kLines;
  wqj5::UnitUpdates runs(midi.transport(), std::move(targets.value()), images.value(),
                         wqj5::platform::Clock::Real(), midi.trace(), wqj5::kUpdatePlan,
                         &midi.records());
  runs.SetReadBack(command.verify);
  runs.SetAllowOlder(command.allowOlder);
  runs.LockUnits();
  if (!verify && !ReadVersionsAndAsk(runs, mode, ask))
    return wqj5::SayFailure({"declined", "nothing was written", wqj5::kExitAborted}, command.json,
                            "");
  return ExitCode(Run(runs, mode, verify), runs, midi);
}

// What `wqj5 history` prints: the history's records, oldest first.
int PrintHistory(const CliCommand& command, wqj5::ProgramRecords& records) {
  if (records.history() == nullptr) {
    const std::string text =
        std::string("no history is kept: there is no folder for it (") +
        (wqj5::platform::WindowsFolders() ? "set LOCALAPPDATA" : "set HOME or XDG_DATA_HOME") + ")";
    return wqj5::SayFailure({"no_history", text, wqj5::kExitFailed}, command.json);
  }
  const wqj5::HistoryRead history = records.history()->Read();
  const std::string out = command.json ? wqj5::HistoryJson(history)
                                       : wqj5::TerminalText(wqj5::HistoryText(history), true);
  std::fputs(out.c_str(), stdout);
  return wqj5::kExitOk;
}

// A unit of the report: its number and ports, then each stamp as read, or why none was.
std::string ReportUnit(const wqj5::UnitUpdates& runs, size_t i) {
  const wqj5::FoundUnit& unit = runs.unit(i);
  std::string text = wqj5::ReportUnitHead(unit.copy, unit.inName, unit.outName);
  if (runs.versions(i).empty()) {
    text += "  versions not read: " +
            (runs.readFailure(i).empty() ? std::string("the unit is in use by another updater")
                                         : FirstLine(runs.readFailure(i))) +
            "\n";
    return text;
  }
  for (const wqj5::VersionRow& row : runs.versions(i)) text += wqj5::ReportVersionLine(row);
  if (!wqj5::MainComplete(runs.versions(i)))
    text += std::string("  ") + wqj5::kMainIncompleteText + "\n";
  return text;
}

// Where a report goes without a file named: the standard output, but on a terminal a file in
// the current folder.
std::string DefaultReportFile() {
  if (!wqj5::platform::IsTerminal(wqj5::platform::Stream::kOutput)) return {};
  return "wqj5-report-" + wqj5::platform::UtcFileStamp(std::chrono::system_clock::now()) + ".txt";
}

// What `wqj5 report` writes: the history and the traces as they were before it asked anything,
// then the services, the ports, and each unit with its versions (read as `wqj5 list` reads them).
int Report(const CliCommand& command, Midi& midi) {
  wqj5::ProgramRecords& records = midi.records();
  const std::string file = command.reportFile ? *command.reportFile : DefaultReportFile();
  if (!file.empty() && wqj5::platform::IsFolder(file)) {
    std::fputs(wqj5::UsageErrorLine("wqj5", "report " + file + ": is a folder", "report").c_str(),
               stderr);
    return wqj5::kExitUsage;
  }
  // A file that cannot be written is said before the units are asked anything.
  if (const std::string folder = wqj5::platform::FolderOf(file);
      !file.empty() && !wqj5::platform::IsFolder(folder)) {
    std::fputs(
        wqj5::UsageErrorLine("wqj5", "report " + file + ": no folder " + folder, "report").c_str(),
        stderr);
    return wqj5::kExitUsage;
  }
  wqj5::ReportParts parts;
  parts.program = records.program();
  parts.system = wqj5::platform::DescribeSystem();
  if (records.history() != nullptr) {
    parts.history = records.history()->Read();
    parts.historyPlace = records.historyPlace();
  }
  if (!records.traceFolder().empty()) {
    parts.traces = wqj5::platform::TraceRing::ReadFolder(records.traceFolder());
    parts.tracePlace = records.WithoutHome(records.traceFolder());
  }
  parts.services = wqj5::platform::DescribeMidiServices();
  parts.stack = wqj5::platform::DescribeMidiStack();
  const auto inputs = midi.transport().Inputs();
  const auto outputs = midi.transport().Outputs();
  for (const auto& port : inputs) parts.inputs.push_back(port.name);
  for (const auto& port : outputs) parts.outputs.push_back(port.name);
  const wqj5::UnitSearch search = SearchUnits(midi, inputs, outputs);
  for (const std::string& problem : search.problems)
    parts.units.push_back(wqj5::TerminalText(problem) + ": not one unit, left alone\n");
  if (!search.units.empty()) {
    wqj5::UnitUpdates runs(midi.transport(), wqj5::UnitTargets(search, inputs, outputs), nullptr,
                           wqj5::platform::Clock::Real(), midi.trace(), wqj5::kUpdatePlan,
                           &records);
    runs.LockUnits();
    runs.ReadVersions({}, true);
    for (size_t i = 0; i < runs.size(); ++i) parts.units.push_back(ReportUnit(runs, i));
  }
  parts.images = wqj5::FirmwareImagesReport(
      wqj5::ChooseFirmwareFolder(std::nullopt, wqj5::SystemLookup()), Images(std::nullopt));
  parts.written = wqj5::platform::UtcText(std::chrono::system_clock::now());
  const std::string home = wqj5::HomeFolder(wqj5::SystemLookup());
  const std::string report = wqj5::SupportReport(parts, home);
  if (file.empty()) {
    std::fputs(report.c_str(), stdout);
    return wqj5::kExitOk;
  }
  if (const auto written = wqj5::platform::ReplaceDurably(file, report); !written) {
    std::fprintf(stderr, "wqj5: cannot write the report: %s\n",
                 wqj5::TerminalText(written.error()).c_str());
    return wqj5::kExitUsage;
  }
  std::fprintf(stderr, "wqj5: the report is in %s; attach it to your request to support\n",
               wqj5::TerminalText(records.WithoutHome(file)).c_str());
  return wqj5::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = wqj5::platform::ProgramArguments(argc, argv);
  const CliCommand command = wqj5::ParseCommandLine(args);
  switch (command.action) {
    case CliCommand::Action::kUsageError:
      // Bare "wqj5" shows how to use it.
      if (command.bare) {
        std::fputs(wqj5::CommandLineHelp("").c_str(), stderr);
        return wqj5::kExitUsage;
      }
      return wqj5::SayFailure({"usage", command.error, wqj5::kExitUsage}, command.json,
                              wqj5::UsageErrorLine("wqj5", command.error, command.command));
    case CliCommand::Action::kHelp:
      std::fputs(wqj5::CommandLineHelp(command.command).c_str(), stdout);
      return wqj5::kExitOk;
    case CliCommand::Action::kVersion:
      std::printf("wqj5 %s\n", wqj5::kProductVersion);
      return wqj5::kExitOk;
    case CliCommand::Action::kVersions:
    case CliCommand::Action::kUpdate:
    case CliCommand::Action::kVerify:
    case CliCommand::Action::kList:
    case CliCommand::Action::kHistory:
    case CliCommand::Action::kReport:
      break;
  }
  const auto records =
      wqj5::ProgramRecords::InUserFolder(std::string("wqj5 ") + wqj5::kProductVersion);
  if (command.action == CliCommand::Action::kHistory) return PrintHistory(command, *records);
  Midi midi(*records);
  if (!midi.OpenTrace(command, args)) return wqj5::kExitUsage;
  if (command.action == CliCommand::Action::kVersions) return Versions(command, midi);
  if (command.action == CliCommand::Action::kUpdate ||
      command.action == CliCommand::Action::kVerify)
    return Update(command, midi);
  if (command.action == CliCommand::Action::kReport) return Report(command, midi);
  return List(command, midi);
}
