// wqj5: the updater's terminal program.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/program_trace.h"
#include "app/unit_observer.h"
#include "app/unit_updates.h"
#include "app/update_console.h"
#include "app/updater_options.h"
#include "app/version.h"
#include "engine/update_session.h"
#include "platform/rtmidi_service.h"

namespace {

using wqj5::CliCommand;

// The MIDI service, traced when a trace was asked for.
class Midi {
 public:
  // False, after saying why, when the trace cannot be written.
  bool OpenTrace(const CliCommand& command, const std::vector<std::string>& args) {
    const auto opened = trace_.Open(command.trace, command.traceFull, "wqj5", args);
    if (!opened) {
      std::fprintf(stderr, "wqj5: cannot write the trace: %s (try 'wqj5 --help')\n",
                   opened.error().c_str());
      return false;
    }
    // The switch to the traced transport comes after the trace has opened, so a failed open leaves
    // transport_ on the plain service. Callers must fetch transport() after this call to be
    // traced.
    transport_ = &trace_.Wrap(service_);
    return true;
  }
  wqj5::platform::MidiTransport& transport() { return *transport_; }
  wqj5::platform::TraceLog* trace() { return trace_.log(); }

 private:
  // Declared ahead of trace_ and so destroyed after it: the traced transport wraps this service
  // and must not outlast it.
  wqj5::platform::RtMidiService service_{"wqj5"};
  wqj5::ProgramTrace trace_;
  // Points into this same object until a trace is opened. A copied Midi would still point at the
  // first one's service, which is why it is handed around by reference.
  wqj5::platform::MidiTransport* transport_ = &service_;
};

// The images whose versions the report offers: those the window would write.
wqj5::FirmwareSource Images(const std::optional<std::string>& folderOption) {
  const wqj5::FirmwareFolder folder =
      wqj5::ChooseFirmwareFolder(folderOption, wqj5::SystemLookup());
  wqj5::FirmwareSource images =
      folder.folder.empty() ? wqj5::FirmwareSource() : wqj5::FirmwareSource::Folder(folder.folder);
  // Set even when no folder was chosen, so the source knows the install folder in both cases.
  images.SetInstallFolder(folder.installFolder);
  return images;
}

int Versions(const CliCommand& command, Midi& midi) {
  const auto inputs = midi.transport().Inputs();
  const auto outputs = midi.transport().Outputs();
  const auto unit = wqj5::ChooseUnit(
      wqj5::FindUnits(wqj5::PortNames(inputs), wqj5::PortNames(outputs)), command.unit);
  if (!unit) {
    std::fprintf(stderr, "wqj5: %s\n", unit.error().text.c_str());
    return unit.error().exit;
  }
  const wqj5::UnitTarget target = wqj5::TargetOf(*unit, inputs, outputs);
  // Declared before the session, which reports to it, so that it is still there while the session
  // is being destroyed.
  wqj5::UnitObserver window(*unit, target.inKey, target.outKey);
  std::optional<wqj5::OperationEnded> ended;
  {
    wqj5::UpdateSession session(window, midi.transport(), wqj5::platform::Clock::Real(),
                                Images(std::nullopt));
    session.controller.SetTrace(midi.trace(), "unit " + std::to_string(unit->copy));
    session.controller.SetUnitLock(unit->copy);
    session.Start();
    session.controller.OnVersionCheck(window.ports());
    // The version check runs on a worker. Its outcome may be read from the window after this wait;
    // before it, `ended` could still be empty.
    session.controller.WaitForWorker();
    ended = window.ended();
  }
  // An operation that never reported an end and one that ended in another way are both failures;
  // ended->versions is used below only for a report.
  if (!ended || ended->kind != wqj5::OperationEnded::Kind::kReported) {
    std::fprintf(stderr, "wqj5: unit %d: %s\n", unit->copy, window.failure().c_str());
    return wqj5::kExitFailed;
  }
  const std::string out = command.json ? wqj5::VersionsJson(unit->copy, ended->versions)
                                       : wqj5::VersionsText(ended->text);
  std::fputs(out.c_str(), stdout);
  return wqj5::kExitOk;
}

// Ctrl-C counts, and so does the terminal closing (a unit being written is then finished rather
// than left without firmware); SIGTERM stops at once.
std::atomic<int> gInterrupts{0};
std::atomic<bool> gStop{false};
// A signal handler may touch atomics only when they are lock-free; one built on a lock could
// deadlock if the signal interrupted the holder.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void OnSignal(int signal) {
  if (signal == SIGTERM)
    gStop.store(true);
  else
    gInterrupts.fetch_add(1);
}

// The flags stay zero, so a handler is not removed after its first signal and a second Ctrl-C is
// counted too.
void CatchSignals() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// End of input counts as no. The whole line must match, so "y " with a trailing space is a no as
// well.
bool Asked() {
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

int Update(const CliCommand& command, Midi& midi) {
  // Output that nobody reads any more (a closed pipe or terminal) must not end an update.
  signal(SIGPIPE, SIG_IGN);
  // What is written, read and checked before any unit is touched.
  std::optional<std::string> firmware = command.firmwareFolder;
  if (firmware) {
    std::error_code error;
    // With an error code the check does not throw: a path that cannot be examined gives false and
    // is reported like a missing folder.
    if (!std::filesystem::is_directory(*firmware, error)) {
      std::fprintf(stderr, "wqj5: --firmware %s: no such folder (try 'wqj5 update --help')\n",
                   firmware->c_str());
      return wqj5::kExitUsage;
    }
    // Makes the path independent of the current folder and folds its dots: "fw/../new" given in
    // /home/u becomes /home/u/new.
    firmware = std::filesystem::absolute(*firmware, error).lexically_normal().string();
  }
  wqj5::FirmwareSource source = Images(firmware);
  source.AllowStandIns(command.allowStandIns);
  const auto loaded =
      wqj5::LoadImagesToWrite(source, wqj5::kUpdatePlan, "run 'wqj5 update --firmware FOLDER'");
  if (!loaded) {
    std::fprintf(stderr, "wqj5: %s\n", loaded.error().text.c_str());
    return wqj5::kExitUsage;
  }
  const std::shared_ptr<const wqj5::FirmwareSet>& images = loaded.value();
  const bool verify = command.action == CliCommand::Action::kVerify;
  // A read-back writes nothing: it needs no question.
  const bool ask = !verify && !command.yes;
  // Checked before the ports are listed, so a script without --yes ends here instead of reading
  // its answer from a pipe or file.
  if (ask && !isatty(STDIN_FILENO)) {
    std::fprintf(stderr,
                 "wqj5: there is no terminal to ask on before writing; give --yes to write "
                 "without asking\n");
    return wqj5::kExitUsage;
  }

  // The units.
  const auto inputs = midi.transport().Inputs();
  const auto outputs = midi.transport().Outputs();
  const wqj5::UnitSearch search =
      wqj5::FindUnits(wqj5::PortNames(inputs), wqj5::PortNames(outputs));
  std::vector<wqj5::UnitTarget> targets;
  if (command.all) {
    // Ports that cannot be told apart as one unit are reported and skipped; the units that were
    // found still go ahead.
    for (const std::string& problem : search.problems)
      std::fprintf(stderr, "wqj5: %s: not one unit, left alone; connect its units one at a time\n",
                   problem.c_str());
    if (search.units.empty()) {
      std::fprintf(stderr, "wqj5: no unit found (see 'wqj5 list')\n");
      return wqj5::kExitNoUnit;
    }
    targets = wqj5::UnitTargets(search, inputs, outputs);
  } else {
    const auto unit = wqj5::ChooseUnit(search, command.unit, true);
    if (!unit) {
      std::fprintf(stderr, "wqj5: %s\n", unit.error().text.c_str());
      return unit.error().exit;
    }
    targets.push_back(wqj5::TargetOf(*unit, inputs, outputs));
  }

  using Mode = wqj5::UpdateConsole::Mode;
  const char* term = std::getenv("TERM");
  // JSON wins over everything else. Otherwise a terminal on stdout gets the redrawn display unless
  // TERM is "dumb"; an unset TERM does not rule it out. A pipe or a file gets plain lines.
  const Mode mode = command.json ? Mode::kJson
                    : isatty(STDOUT_FILENO) && !(term != nullptr && std::string(term) == "dumb")
                        ? Mode::kTerminal
                        : Mode::kLines;
  wqj5::UnitUpdates runs(midi.transport(), std::move(targets), images,
                         wqj5::platform::Clock::Real(), midi.trace());
  runs.SetReadBack(command.verify);
  // Comes ahead of the version reads and the question, so the units are locked before the first
  // message goes out to them.
  runs.LockUnits();

  // Each unit's versions first: what the summary shows as before, and what the question names.
  if (!verify) runs.ReadVersions();
  // The loop condition carries !verify, so a read-back prints nothing here. A unit whose versions
  // could not be read is reported, and nothing in this loop takes it out of the run.
  for (size_t i = 0; i < runs.size() && !verify; ++i) {
    const int unit = runs.unit(i).copy;
    const std::string failure = runs.readFailure(i);
    if (mode == Mode::kJson) {
      // An empty text becomes a bare null, so a reader of the JSON can tell an unknown version
      // from a quoted one.
      const auto optional = [](const std::string& s) {
        return s.empty() ? std::string("null") : wqj5::JsonString(s);
      };
      std::printf(
          "{\"unit\": %d, \"event\": \"versions\", \"main_before\": %s, \"main_written\": %s, "
          "\"failure\": %s}\n",
          unit, optional(runs.mainBefore(i)).c_str(), optional(runs.mainWritten()).c_str(),
          optional(failure).c_str());
    } else if (failure.empty()) {
      std::printf("unit %d: MAIN %s, to be written %s\n", unit,
                  wqj5::Printable(runs.mainBefore(i)).c_str(), runs.mainWritten().c_str());
    } else {
      std::printf("unit %d: the versions could not be read (%s)\n", unit, failure.c_str());
    }
  }
  // The question goes to stderr, a separate stream. Without this flush it could appear before the
  // version lines it refers to when stdout is buffered.
  std::fflush(stdout);
  if (ask) {
    std::fprintf(stderr,
                 "Write MAIN %s to %zu unit%s? Do not disconnect a unit while it is being "
                 "written. [y/N] ",
                 runs.mainWritten().c_str(), runs.size(), runs.size() == 1 ? "" : "s");
    std::fflush(stderr);
    if (!Asked()) {
      std::fprintf(stderr, "wqj5: nothing was written\n");
      return wqj5::kExitAborted;
    }
  }

  // Installed after the question, so Ctrl-C at the prompt still ends the program in the default
  // way, with nothing written. From here on the signals are only noted, and the loop below acts on
  // them.
  CatchSignals();
  const auto start = std::chrono::steady_clock::now();
  std::vector<int> units;
  // Filled in the order of the runs, so that position i in this list and run i are the same unit.
  for (size_t i = 0; i < runs.size(); ++i) units.push_back(runs.unit(i).copy);
  // The console's clock: seconds since the start, from the steady clock, so that setting the
  // system time does not disturb it.
  wqj5::UpdateConsole console(mode, stdout, units, [start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  if (mode == Mode::kTerminal) console.Redraw();
  // Holds the console by reference. The console is destroyed before `runs`, so the runs must have
  // finished, through WaitAll(), before this function returns.
  const auto observer = [&console](size_t slot, const wqj5::OperationEvent& event) {
    console.OnEvent(slot, event);
  };
  if (verify)
    runs.StartVerify(observer);
  else
    runs.Start(observer);
  // A first Ctrl-C while a unit is being written warns; a second one, or one while no unit is
  // being written, stops every unit.
  bool warned = false;
  while (runs.Running()) {
    // Signals are noticed at this pace, so a stop can take about a tenth of a second to be acted
    // on.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    console.Redraw();
    const int interrupts = gInterrupts.load();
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
    // One Ctrl-C during a write sets `warned` just above, so this test fails and the loop goes on;
    // the next makes the count 2 and stops. One outside a write leaves `warned` false and stops at
    // once. Two within the same pause skip the warning, since the count is already 2.
    if (gStop.load() || interrupts >= 2 || (interrupts == 1 && !warned)) {
      runs.AbortAll();
      break;
    }
  }
  // Needed after an abort too: AbortAll() is followed by this wait before the console is finished
  // and the summary read.
  runs.WaitAll();
  console.Finish();
  const auto rows = runs.Summary();
  std::fputs(
      (mode == Mode::kJson ? wqj5::SummaryJson(rows) : "\n" + wqj5::SummaryTable(rows)).c_str(),
      stdout);
  std::fflush(stdout);
  bool failed = false;
  bool aborted = false;
  for (const wqj5::UnitSummary& row : rows) {
    // A unit still marked as running after the wait has no good result to show, so it counts as
    // failed.
    failed |= row.result == wqj5::UnitProgress::Result::kFailed ||
              row.result == wqj5::UnitProgress::Result::kRunning;
    aborted |= row.result == wqj5::UnitProgress::Result::kAborted;
    if (row.result == wqj5::UnitProgress::Result::kFailed)
      std::fprintf(stderr, "wqj5: unit %d: %s\n", row.unit, row.failure.c_str());
  }
  // Stopping outranks failing: with one unit failed and another aborted, the failure is printed
  // above but the exit code is the one for an abort.
  if (aborted) {
    std::fprintf(stderr, "wqj5: stopped\n");
    return wqj5::kExitAborted;
  }
  return failed ? wqj5::kExitFailed : wqj5::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const CliCommand command = wqj5::ParseCommandLine(args);
  // Help, the version and usage errors return from here before a Midi exists, so they need no
  // working MIDI service. The other four actions break out and share the setup below.
  switch (command.action) {
    case CliCommand::Action::kUsageError:
      std::fprintf(stderr, "wqj5: %s (try 'wqj5 --help')\n", command.error.c_str());
      return wqj5::kExitUsage;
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
      break;
  }
  Midi midi;
  if (!midi.OpenTrace(command, args)) return wqj5::kExitUsage;
  if (command.action == CliCommand::Action::kVersions) return Versions(command, midi);
  if (command.action == CliCommand::Action::kUpdate ||
      command.action == CliCommand::Action::kVerify)
    return Update(command, midi);
  // Only the list action gets this far; the other three have returned.
  const auto services = wqj5::platform::ProbeMidiServices();
  const auto inputs = midi.transport().Inputs();
  const auto outputs = midi.transport().Outputs();
  std::fputs(wqj5::ListReport(services, inputs, outputs).c_str(), stdout);
  return wqj5::kExitOk;
}
