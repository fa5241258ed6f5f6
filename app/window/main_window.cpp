#include "app/window/main_window.h"

#include "app/shared/records/image_report.h"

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
      span_(std::move(program)),
      bridge_(renderer_, [this] { WakeWindowThread(); }),
      session_(records_.observer(), service, clock, images),
      images_(std::move(images)) {}

MainWindow::~MainWindow() {
  // Only the engine is stopped here: the toolkit's window is gone already.
  if (!shutDown_) {
    shutDown_ = true;
    session_.controller.Abort();
    bridge_.Close();
  }
  asking_.Stop();
}

void MainWindow::AfterDiscovery(DiscoveryResult::Outcome outcome, bool portsListed) {
  // Names of their own are known only for the first copy's unit.
  if (outcome != DiscoveryResult::Outcome::kNone || !asking_.enabled() || shutDown_ ||
      instanceNumber_ != 1)
    return;
  if (!portsListed) return;
  if (!asking_.HasCandidates()) {
    fanOut_.SetControlText(IDC_STATUS, kOtherNamesText);
    return;
  }
  // An asking under way answers this discovery too.
  asking_.Ask([this](IdentityAnswer answer) { AskingEnded(answer); });
}

void MainWindow::AskingEnded(IdentityAnswer answer) {
  if (shutDown_ || OperationRunning()) return;
  if (answer == IdentityAnswer::kUnit)
    OnRescanDevice();
  else
    fanOut_.SetControlText(
        IDC_STATUS, answer == IdentityAnswer::kInUse ? kCandidatesInUseText : kOtherNamesText);
}

void MainWindow::SetTrace(platform::TraceLog* trace) {
  session_.controller.SetTrace(trace, "copy " + std::to_string(instanceNumber_), &DescribeInWords);
}

std::string MainWindow::SelectedUnitLock() { return lockNaming_.NameOf(SelectedPorts()); }

void MainWindow::LockFor(const PortChoice& ports) {
  if (lockNaming_.enabled())
    session_.controller.SetUnitLock(instanceNumber_, lockNaming_.NameOf(ports));
}

void MainWindow::OpenPorts() {
  const auto ins = session_.in.Ports();
  const auto outs = session_.out.Ports();
  const DiscoveryResult::Outcome outcome =
      OpenWithDiscovery(fanOut_, *this, ins, outs, instanceNumber_);
  session_.Start();  // sets dispatcherRunning first
  AfterDiscovery(outcome, !ins.empty() || !outs.empty());
}

void MainWindow::KeepRecords(ProgramRecords& records, MidiDescriptions midi) {
  records_.Keep(records, std::move(midi), instanceNumber_);
}

void MainWindow::OnExecute() {
  const PortChoice ports = SelectedPorts();
  records_.BeforeOperation(instanceNumber_, ports, &images_);
  LockFor(ports);
  session_.controller.StartUpdate(ports);
}

void MainWindow::OnVersionCheck() {
  const PortChoice ports = SelectedPorts();
  records_.BeforeOperation(instanceNumber_, ports, nullptr);
  LockFor(ports);
  session_.controller.StartVersionCheck(ports);
}

std::string MainWindow::ReportText() {
  return records_.Report(instanceNumber_, SelectedPorts(), session_.in.Ports(),
                         session_.out.Ports(),
                         imagesChoice_ ? FirmwareImagesReport(*imagesChoice_, images_) : "");
}

void MainWindow::OnSaveReport() {
  if (!records_.keeping()) return;
  const std::string path = AskReportFile(SuggestedReportName());
  if (path.empty()) return;
  const auto written = platform::ReplaceDurably(path, ReportText());
  if (written)
    fanOut_.ShowMessageBox(
        "The report is in " + path + ".\n\nAttach it to your request to support.",
        LoadWindowString(IDS_APP_TITLE), BoxIcon::kInformation);
  else
    fanOut_.ShowMessageBox("The report could not be written: " + written.error(),
                           LoadWindowString(IDS_ERROR_TITLE), BoxIcon::kError);
}

void MainWindow::OnRescanDevice() {
  const auto ins = session_.in.Ports();
  const auto outs = session_.out.Ports();
  AfterDiscovery(RescanDevice(fanOut_, *this, ins, outs, instanceNumber_),
                 !ins.empty() || !outs.empty());
}

bool MainWindow::MayClose() {
  return span_.MayClose([this](const std::string& question) { return AskStop(question); });
}

void MainWindow::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  // Stops the dispatcher's loop, closes both ports, aborts the ledger and wakes a waiting
  // worker, which then ends without a word.
  session_.controller.Abort();
  // A worker waiting for the window is released; nothing reaches the window any more.
  bridge_.Close();
  asking_.Stop();
}

void MainWindow::FillPortList(int id, const std::vector<std::string>& names,
                              const std::vector<std::string>& keys) {
  // An entry's index names the port discovery listed: its name and its key.
  lists_.Fill(id, names, keys);
  ShowPortList(id, names);
}

void MainWindow::SelectPort(int id, int index) { ShowSelection(id, index); }

PortChoice MainWindow::SelectedPorts() const {
  return lists_.Chosen(SelectedIndex(IDC_IN_PORT_LIST), SelectedIndex(IDC_OUT_PORT_LIST));
}

}  // namespace wqj5
