// The main window's logic, the same on every toolkit: it owns the engine's session (the two
// MIDI ports, the exchange state, the dispatcher and the controller) and the event bridge
// through which the engine's workers reach it, fills the port lists by discovery and starts the
// operations with the ports the lists name. Its other jobs are parts of their own: the port
// lists' entries (`PortLists`), the asking of ports under other names (`UnknownNameAsking`), the
// records and the report (`WindowRecordKeeper`), the lock's name (`PairLockNaming`), keeping the
// machine awake and asking before it closes while the flash is being changed
// (`FlashSpanGuard`), and passing every change and box on (`ControlFanOut`).
//
// A toolkit's window derives from it and adds only the drawing calls, its boxes, the wake-up of
// its own thread and its event loop. Everything here runs on the window's thread but the
// wake-up.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shared/firmware_folder.h"
#include "app/shared/units/discovery.h"
#include "app/shared/units/instance_numbering.h"
#include "app/shared/units/unit_by_identity.h"
#include "app/window/control_fan_out.h"
#include "app/window/event_bridge.h"
#include "app/window/flash_span_guard.h"
#include "app/window/pair_lock_naming.h"
#include "app/window/port_lists.h"
#include "app/window/unknown_name_asking.h"
#include "app/window/updater_window.h"
#include "app/window/window_discovery.h"
#include "app/window/window_record_keeper.h"
#include "engine/exchange_state.h"
#include "engine/firmware_set.h"
#include "engine/update_session.h"
#include "platform/files/trace_log.h"
#include "platform/midi/midi_transport.h"
#include "platform/threads/clock.h"

namespace wqj5 {

class MainWindow : public WindowControls, private PortListControls {
 public:
  using BoxHandler = ControlFanOut::BoxHandler;
  // Answers the question whether to stop an update: true for "Yes".
  using QuestionHandler = FlashSpanGuard::Question;

  // `images` is where Execute takes the firmware images from; `program` names the program to
  // the lock against sleep.
  MainWindow(platform::MidiTransport& service, int instanceNumber, const platform::Clock& clock,
             FirmwareSource images, std::string program);
  // Ends what still runs, if the toolkit's window has not (see Shutdown).
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Traces the operations' answers and events; null for none. Before the window runs.
  void SetTrace(platform::TraceLog* trace);
  // Each operation holds the lock of the pair of ports it talks to (named in `space` from the
  // system's names of both, as every program names it), and is refused while another updater
  // holds it.
  void LockUnitDuringOperations(MarkerSpace space = MarkerSpace::kUpdater) {
    lockNaming_.Enable(space);
  }
  // The name of that lock for the pair the lists select now.
  std::string SelectedUnitLock();

  // Where message boxes and the stop question go instead of the toolkit's boxes (the demo
  // without a display, tests).
  void SetBoxHandler(BoxHandler handler) { fanOut_.SetBoxHandler(std::move(handler)); }
  void SetQuestionHandler(QuestionHandler handler) { span_.SetQuestionHandler(std::move(handler)); }
  // Other controls that see every change of this window's controls and every box, for
  // printing.
  void AddObserver(WindowControls& observer) { fanOut_.AddObserver(observer); }
  // The lock against sleep while the flash is being changed; asked for on the system bus
  // unless a test gives the address of its own.
  platform::KeepAwake& keepAwake() { return span_.keepAwake(); }
  void SetKeepAwakeBus(const std::string& address) { span_.SetKeepAwakeBus(address); }

  // Keeps each operation in `records`' history and its trace in their ring, and gives Save
  // Report... what it writes; `midi` describes the MIDI services and stack. Before the window
  // opens; `records` outlives the window.
  void KeepRecords(ProgramRecords& records, MidiDescriptions midi);
  // The report for support, as Save Report... writes it; empty without records.
  std::string ReportText();
  // The folders the firmware images were looked for in and the one taken, which the report
  // describes with the images found there. Without it the report says they were not looked at.
  void DescribeImages(FirmwareFolder choice) { imagesChoice_ = std::move(choice); }

  // Ports under names this copy's patterns do not know: when discovery finds no unit, the
  // candidate pairs of `byIdentity` (the layer the window's service is) are asked who they are,
  // on a thread of the window's own, and a pair that answers as the unit is found by discovery
  // run again; where none answers, or no port carries the unit's name, the status line says
  // where to look. Before the window opens; `byIdentity` outlives the window.
  void AskUnknownNames(UnitByIdentity& byIdentity) {
    asking_.Set(byIdentity);
    lockNaming_.NameBy(byIdentity);
  }
  // Where another part asks unknown names for the window (the page's own asking), the layer
  // that knows the system's names of a pair it lists under the classic names, which name the
  // pair's lock.
  void NameLocksBy(UnitByIdentity& byIdentity) { lockNaming_.NameBy(byIdentity); }

  // The ports the lists' selections name, as discovery listed them.
  PortChoice SelectedPorts() const;
  bool FlashBeingChanged() const { return span_.changing(); }
  bool OperationRunning() const { return session_.controller.WorkerRunning(); }
  const ExchangeState& exchange() const { return session_.state; }
  int instanceNumber() const { return instanceNumber_; }

  // The buttons.
  void OnExecute();
  void OnVersionCheck();
  void OnRescanDevice();
  // The window menu's Save Report...: asks where, writes the report there, and says so.
  void OnSaveReport();

 protected:
  // As the window opens, once its controls exist: discovery fills the port lists and the
  // dispatcher starts.
  void OpenPorts();
  // Whether the window may close now: at once, but while the flash is being changed only once
  // the user has said so (a question already open says no).
  bool MayClose();
  // Stops every operation as the window goes: the dispatcher's loop ends, both ports close,
  // a waiting worker ends without a word, and nothing reaches the window any more. The
  // toolkit's window calls it as it is destroyed, while it still exists; later calls do
  // nothing.
  void Shutdown();
  bool shutDown() const { return shutDown_; }
  // Runs the engine's calls that wait for the window's thread, on it.
  void DrainEvents() { bridge_.Drain(); }

  // The toolkit's part: the drawing of the controls (WindowControls: ShowMessageBox is its
  // modal box, SetFlashBeingChanged what it adds while the flash is being changed, such as the
  // session kept from ending), and the calls below. The base calls them; the toolkit never
  // calls them itself for a change the observers should see.
  //
  // From any thread, without blocking: the window's thread is to call DrainEvents soon.
  virtual void WakeWindowThread() = 0;
  // The list's entries, none selected; and the entry selected (-1: none), or which one is.
  virtual void ShowPortList(int id, const std::vector<std::string>& names) = 0;
  virtual void ShowSelection(int id, int index) = 0;
  virtual int SelectedIndex(int id) const = 0;
  // The stop question's modal box (Yes and No, "No" the default and Esc's answer), owned by
  // the window.
  virtual bool AskStop(const std::string& question) = 0;
  // The file chooser for Save Report..., offering `suggested` in the user's folder: the path
  // chosen, or empty when the user cancelled. A window without one saves nothing.
  virtual std::string AskReportFile(const std::string& /*suggested*/) { return {}; }

 private:
  void FillPortList(int id, const std::vector<std::string>& names,
                    const std::vector<std::string>& keys) override;
  void SelectPort(int id, int index) override;
  // After each discovery: the asking of ports under other names, when no port listed carried
  // the unit's names (`portsListed`: any port at all). Several units under those names are
  // not a unit under other names.
  void AfterDiscovery(DiscoveryResult::Outcome outcome, bool portsListed);
  // On the window's thread, once the asking has ended.
  void AskingEnded(IdentityAnswer answer);
  // Names the lock the next operation holds, for the ports it is given.
  void LockFor(const PortChoice& ports);

  const int instanceNumber_;
  FlashSpanGuard span_;
  ControlFanOut fanOut_{*this, span_};
  WindowEventRenderer renderer_{fanOut_};
  EventBridge bridge_;
  // The history's recorder, on the way to the bridge.
  WindowRecordKeeper records_{bridge_};
  // The ports and the engine, reaching the window through the bridge.
  UpdateSession session_;
  FirmwareSource images_;
  std::optional<FirmwareFolder> imagesChoice_;
  PortLists lists_;
  UnknownNameAsking asking_{bridge_};
  PairLockNaming lockNaming_;
  bool shutDown_ = false;
};

}  // namespace wqj5
