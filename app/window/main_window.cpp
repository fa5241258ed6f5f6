#include "app/window/main_window.h"

#include "app/shared/text/operation_words.h"
#include "app/window/window_strings.h"
#include "platform/files/durable_file.h"

namespace wqj5 {
namespace {

// The status line when discovery found no unit among ports that exist.
constexpr char kOtherNamesText[] =
    "No port carries the unit's names: see \"Other names\" in the README.";
// The status line when the only candidates were held by another updater, and asked nothing.
constexpr char kCandidatesInUseText[] =
    "The unit's ports are in use by another updater (a window or wqj5); nothing was sent to "
    "them. Press Rescan Device once it has finished.";

}  // namespace

MainWindow::MainWindow(platform::MidiTransport& service, int instanceNumber,
                       const platform::Clock& clock, FirmwareSource images, std::string program)
    : instanceNumber_(instanceNumber),
      program_(std::move(program)),
      bridge_(renderer_, [this] { WakeWindowThread(); }),
      session_(recording_, service, clock, images),
      images_(std::move(images)),
      awake_(std::make_unique<platform::KeepAwake>(program_)) {}

MainWindow::~MainWindow() {
  // Only the engine is stopped here: the toolkit's window is gone already.
  if (!shutDown_) {
    shutDown_ = true;
    session_.controller.Abort();
    bridge_.Close();
  }
  StopAsking();
}

void MainWindow::StopAsking() {
  if (byIdentity_ != nullptr) byIdentity_->StopAsking();
  if (askingThread_.joinable()) askingThread_.join();
}

void MainWindow::AfterDiscovery(DiscoveryResult::Outcome outcome, bool portsListed) {
  // Names of their own are known only for the first copy's unit.
  if (outcome != DiscoveryResult::Outcome::kNone || byIdentity_ == nullptr || shutDown_ ||
      instanceNumber_ != 1)
    return;
  if (!portsListed) return;
  if (byIdentity_->CandidatePairs().empty()) {
    screens_.SetControlText(IDC_STATUS, kOtherNamesText);
    return;
  }
  if (!askingDone_.load()) return;  // the asking under way answers this discovery too
  if (askingThread_.joinable()) askingThread_.join();
  askingDone_.store(false);
  askingThread_ = std::thread([this] {
    const IdentityAnswer answered = byIdentity_->AskCandidates();
    // Done only once the window has heard: a discovery meanwhile neither asks again nor waits
    // for this thread, which waits for the window's.
    bridge_.Run([this, answered] { AskingEnded(answered); });
    askingDone_.store(true);
  });
}

void MainWindow::AskingEnded(IdentityAnswer answer) {
  if (shutDown_ || OperationRunning()) return;
  if (answer == IdentityAnswer::kUnit)
    OnRescanDevice();
  else
    screens_.SetControlText(
        IDC_STATUS, answer == IdentityAnswer::kInUse ? kCandidatesInUseText : kOtherNamesText);
}

void MainWindow::SetTrace(platform::TraceLog* trace) {
  session_.controller.SetTrace(trace, "copy " + std::to_string(instanceNumber_), &DescribeInWords);
}

std::string MainWindow::LockNameOf(const PortChoice& ports) {
  if (systemNames_ == nullptr) return PortsLockName(ports.inName, ports.outName, lockSpace_);
  const auto [inName, outName] = systemNames_->SystemNames(ports.inKey, ports.outKey);
  return PortsLockName(inName, outName, lockSpace_);
}

std::string MainWindow::SelectedUnitLock() {
  return lockOperations_ ? LockNameOf(SelectedPorts()) : std::string();
}

void MainWindow::LockFor(const PortChoice& ports) {
  if (lockOperations_) session_.controller.SetUnitLock(instanceNumber_, LockNameOf(ports));
}

void MainWindow::SetKeepAwakeBus(const std::string& address) {
  awake_ = std::make_unique<platform::KeepAwake>(program_, address);
  awake_->Hold(flashBeingChanged_);
}

void MainWindow::OpenPorts() {
  const auto ins = session_.in.Ports();
  const auto outs = session_.out.Ports();
  const DiscoveryResult::Outcome outcome =
      OpenWithDiscovery(screens_, *this, ins, outs, instanceNumber_);
  session_.Start();  // sets dispatcherRunning first
  AfterDiscovery(outcome, !ins.empty() || !outs.empty());
}

void MainWindow::KeepRecords(ProgramRecords& records, MidiDescriptions midi) {
  records_ = &records;
  midi_ = std::move(midi);
  recording_.SetRecorder(records.Recorder(instanceNumber_, {}, {}));
}

void MainWindow::OnExecute() {
  const PortChoice ports = SelectedPorts();
  if (HistoryRecorder* recorder = recording_.recorder()) {
    recorder->SetUnit(instanceNumber_, ports.inName, ports.outName);
    recorder->SetImage(ImageMainStamp(images_));
  }
  LockFor(ports);
  session_.controller.StartUpdate(ports);
}

void MainWindow::OnVersionCheck() {
  const PortChoice ports = SelectedPorts();
  if (HistoryRecorder* recorder = recording_.recorder())
    recorder->SetUnit(instanceNumber_, ports.inName, ports.outName);
  LockFor(ports);
  session_.controller.StartVersionCheck(ports);
}

std::string MainWindow::ReportText() {
  if (records_ == nullptr) return {};
  WindowReportInput input;
  input.services = midi_.services ? midi_.services() : std::string();
  input.stack = midi_.stack ? midi_.stack() : std::string();
  input.inputs = session_.in.Ports();
  input.outputs = session_.out.Ports();
  input.copy = instanceNumber_;
  input.unit = SelectedPorts();
  input.versions = recording_.lastVersions();
  return WindowReport(*records_, input);
}

void MainWindow::OnSaveReport() {
  if (records_ == nullptr) return;
  const std::string path = AskReportFile(SuggestedReportName());
  if (path.empty()) return;
  const auto written = platform::ReplaceDurably(path, ReportText());
  if (written)
    screens_.ShowMessageBox(
        "The report is in " + path + ".\n\nAttach it to your request to support.",
        LoadWindowString(IDS_APP_TITLE), BoxIcon::kInformation);
  else
    screens_.ShowMessageBox("The report could not be written: " + written.error(),
                            LoadWindowString(IDS_ERROR_TITLE), BoxIcon::kError);
}

void MainWindow::OnRescanDevice() {
  const auto ins = session_.in.Ports();
  const auto outs = session_.out.Ports();
  AfterDiscovery(RescanDevice(screens_, *this, ins, outs, instanceNumber_),
                 !ins.empty() || !outs.empty());
}

bool MainWindow::MayClose() {
  if (!flashBeingChanged_) return true;
  if (asking_) return false;  // the question is already open
  asking_ = true;
  // The update goes on while the question is open.
  const bool stop =
      questionHandler_ ? questionHandler_(kStopUpdateQuestion) : AskStop(kStopUpdateQuestion);
  asking_ = false;
  return stop;
}

void MainWindow::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  // Stops the dispatcher's loop, closes both ports, aborts the ledger and wakes a waiting
  // worker, which then ends without a word.
  session_.controller.Abort();
  // A worker waiting for the window is released; nothing reaches the window any more.
  bridge_.Close();
  StopAsking();
}

void MainWindow::FillPortList(int id, const std::vector<std::string>& names,
                              const std::vector<std::string>& keys) {
  // An entry's index names the port discovery listed: its name and its key.
  list(id) = {names, keys};
  ShowPortList(id, names);
}

void MainWindow::SelectPort(int id, int index) { ShowSelection(id, index); }

PortChoice MainWindow::SelectedPorts() const {
  PortChoice choice;
  const auto chosen = [this](int id, std::string& key, std::string& name) {
    const int index = SelectedIndex(id);
    const PortList& entries = list(id);
    if (index < 0 || static_cast<size_t>(index) >= entries.keys.size()) return;
    key = entries.keys[static_cast<size_t>(index)];
    name = entries.names[static_cast<size_t>(index)];
  };
  chosen(IDC_IN_PORT_LIST, choice.inKey, choice.inName);
  chosen(IDC_OUT_PORT_LIST, choice.outKey, choice.outName);
  return choice;
}

void MainWindow::Screens::EnableControl(int id, bool enable) {
  window_.EnableControl(id, enable);
  for (WindowControls* o : window_.observers_) o->EnableControl(id, enable);
}

void MainWindow::Screens::SetControlText(int id, const std::string& text) {
  window_.SetControlText(id, text);
  for (WindowControls* o : window_.observers_) o->SetControlText(id, text);
}

void MainWindow::Screens::SetProgressRange(int lower, int upper) {
  window_.SetProgressRange(lower, upper);
  for (WindowControls* o : window_.observers_) o->SetProgressRange(lower, upper);
}

void MainWindow::Screens::SetProgressPosition(int position) {
  window_.SetProgressPosition(position);
  for (WindowControls* o : window_.observers_) o->SetProgressPosition(position);
}

void MainWindow::Screens::ShowMessageBox(const std::string& text, const std::string& title,
                                         BoxIcon icon) {
  for (WindowControls* o : window_.observers_) o->ShowMessageBox(text, title, icon);
  if (window_.boxHandler_) {
    window_.boxHandler_(text, title, icon);
    return;
  }
  window_.ShowMessageBox(text, title, icon);
}

void MainWindow::Screens::SetFlashBeingChanged(bool changing) {
  window_.flashBeingChanged_ = changing;
  window_.awake_->Hold(changing);
  window_.SetFlashBeingChanged(changing);
  for (WindowControls* o : window_.observers_) o->SetFlashBeingChanged(changing);
}

}  // namespace wqj5
