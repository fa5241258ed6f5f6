/*
 * Drives the updater's Qt window from button press to flash contents, with an in-memory MIDI bus
 * and an emulated device in place of hardware. Most tests build a WindowRig, which puts ports and
 * emulator on the bus before the dialog is created, then press controls through QTest, run the
 * event loop until the worker has ended, and read back texts, recorded boxes and the emulator's
 * flash. The key tests judge a key press by the requests the emulator recorded. The worker depends
 * on the window's thread, so waits here have to process events and not merely sleep. Questions and
 * boxes are either answered by a handler or, where the real box matters, by a timer that fires
 * inside the box's own loop.
 */
#include "app/qt/main_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/qt/about_dialog.h"
#include "app/qt/message_box.h"
#include "app/shared/units/discovery.h"
#include "app/shared/units/unit_by_identity.h"
#include "emulator/device_emulator.h"
#include "engine/firmware_catalog.h"
#include "platform/midi/loopback/virtual_midi_bus.h"
#include "window_cases.h"

namespace wqj5 {
namespace {

using emulator::Fault;
using emulator::FaultType;
using emulator::Request;

const std::string kOut = "MIDIOUT2 (TAVO WQJ-5)";
const std::string kIn = "MIDIIN2 (TAVO WQJ-5)";

// A window on its own bus, with the emulated device where the ports are named like it.
struct WindowRig {
  // Ports and device go on the bus before the dialog exists, because the tests read the opening
  // state without pressing Rescan first.
  WindowRig(const std::vector<std::string>& outs, const std::vector<std::string>& ins, bool device,
            int instance = 1) {
    for (const auto& name : outs) bus.AddOutputPort(name);
    for (const auto& name : ins) bus.AddInputPort(name);
    // The parameter hides the member of the same name, hence `this->`. When it is false the member
    // stays null, so a test that passes false must not use rig.device.
    if (device)
      this->device = std::make_unique<emulator::DeviceEmulator>(bus, emulator::Options{}, clock);
    dialog =
        std::make_unique<QtMainDialog>(bus, instance, clock, FirmwareSource().AllowStandIns(true));
    // Boxes are recorded instead of shown, since a real one would hold the test until somebody
    // dismissed it. The entry is title, colon, text: "Error" with "Illegal device connected."
    // becomes "Error: Illegal device connected.". The handler keeps `this`, so the rig must stay
    // where it was built.
    dialog->SetBoxHandler([this](const std::string& text, const std::string& title, BoxIcon) {
      boxes.push_back(title + ": " + text);
    });
    dialog->Create();
    dialog->show();
  }
  bool Enabled(int id) const { return dialog->control(id)->isEnabled(); }
  // Tries a line edit, then a label, and takes whatever is left for a plain text edit, so `id`
  // must name a control of one of these three types.
  std::string Text(int id) const {
    if (auto* line = qobject_cast<QLineEdit*>(dialog->control(id)))
      return line->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(dialog->control(id)))
      return label->text().toStdString();
    return qobject_cast<QPlainTextEdit*>(dialog->control(id))->toPlainText().toStdString();
  }
  int Progress() const {
    return qobject_cast<QProgressBar*>(dialog->control(IDC_PROGRESS))->value();
  }
  // Runs the event loop until the operation has ended (at most a minute), handling each event
  // as it comes: the worker waits for every window call it makes.
  bool WaitIdle() {
    QTimer tick;  // wakes the loop when the worker makes no call
    tick.start(20);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The deadline is looked at only between rounds, and a round may sleep until an event comes;
    // the 20 ms tick therefore also bounds how late the timeout is noticed.
    while (dialog->OperationRunning() && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Asks the dialog again and ignores the time, so an operation that ended just as the deadline
    // passed still counts as ended.
    return !dialog->OperationRunning();
  }

  // The emulator and the dialog get this same clock, so both sides of the exchange run at one
  // scale. The declaration order matters too: members are destroyed in reverse, so the dialog goes
  // before the device, and the device before the bus both were built on.
  const platform::Clock clock = platform::Clock::ScaledDown(10);
  platform::VirtualMidiBus bus;
  std::unique_ptr<emulator::DeviceEmulator> device;
  std::unique_ptr<QtMainDialog> dialog;
  std::vector<std::string> boxes;
};

TEST(MainWindow, ButtonsStartAsThePortsAllow) {
  for (const testing_support::OpeningCase& c : testing_support::OpeningCases()) {
    WindowRig rig(c.outs, c.ins, c.device);
    EXPECT_EQ(rig.Enabled(IDC_EXECUTE), c.enabled) << c.name;
    EXPECT_EQ(rig.Enabled(IDC_VERSION_CHECK), c.enabled) << c.name;
    EXPECT_TRUE(rig.Enabled(IDC_RESCAN)) << c.name;
    EXPECT_TRUE(rig.Enabled(IDC_EXIT)) << c.name;
    EXPECT_EQ(rig.Text(IDC_DEVICE), c.deviceText) << c.name;
    // This says something only because the rig has shown the dialog: a child of a window that was
    // never shown is invisible in any case.
    EXPECT_FALSE(rig.dialog->control(IDC_IN_PORT_LIST)->isVisible()) << c.name;
    EXPECT_FALSE(rig.dialog->control(IDC_OUT_PORT_LIST)->isVisible()) << c.name;
  }
}

// Number 1 leaves the title bare, while 5 appends " (5)". Each rig is a temporary that is gone
// before the next is built, so the two windows never exist together.
TEST(MainWindow, TitleCarriesTheCopysNumber) {
  EXPECT_EQ(WindowRig({}, {}, false, 1).dialog->windowTitle().toStdString(),
            "TAVO WQJ-5 System v1.20 Updater");
  EXPECT_EQ(WindowRig({}, {}, false, 5).dialog->windowTitle().toStdString(),
            "TAVO WQJ-5 System v1.20 Updater (5)");
}

// A unit under names the patterns do not know is found by its answer to the identity request,
// and updated; ports that carry no name of the unit, or a pair that answers as another model,
// leave the window saying where to look.
TEST(MainWindow, FindsAUnitUnderOtherNamesByItsIdentityAnswer) {
  constexpr char kLook[] = "No port carries the unit's names: see \"Other names\" in the README.";
  // The first two rows use the same port names and differ only in the model byte the emulator
  // answers with: 0x6C is accepted, 0x10 is not, so the answer decides and not the name. The last
  // row creates no emulator, and its model value is not used.
  const struct {
    const char* name;
    bool device;
    uint8_t model;
    bool found;
  } cases[] = {
      {"a WQJ-5 under other names", true, 0x6C, true},
      {"another model under those names", true, 0x10, false},
      {"no port carries the unit's names", false, 0x6C, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::Clock clock = platform::Clock::ScaledDown(10);
    platform::VirtualMidiBus bus;
    // Present in each row, so that even the row without a device has a pair of ports on the bus,
    // only none with the unit's name.
    bus.AddOutputPort("Midi Through Port-0");
    bus.AddInputPort("Midi Through Port-0");
    std::unique_ptr<emulator::DeviceEmulator> device;
    if (c.device) {
      emulator::Options options;
      options.inPortName = "WQJ-5 MIDI 1.0 In";
      options.outPortName = "WQJ-5 MIDI 1.0 Out";
      options.model = c.model;
      device = std::make_unique<emulator::DeviceEmulator>(bus, options, clock);
    }
    // The dialog is built on this object and not on the bus itself, so it is declared first and
    // outlives the dialog.
    UnitByIdentity byIdentity(bus, nullptr, clock);
    QtMainDialog dialog(byIdentity, 1, clock, FirmwareSource().AllowStandIns(true));
    std::vector<std::string> boxes;
    dialog.SetBoxHandler(
        [&boxes](const std::string& text, const std::string&, BoxIcon) { boxes.push_back(text); });
    dialog.AskUnknownNames(byIdentity);
    dialog.Create();
    const auto text = [&dialog](int id) {
      if (auto* line = qobject_cast<QLineEdit*>(dialog.control(id)))
        return line->text().toStdString();
      return qobject_cast<QPlainTextEdit*>(dialog.control(id))->toPlainText().toStdString();
    };
    // The asking runs beside the window, which hears of its end on its own thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Either text ends the wait: a unit that is found replaces the device text, and a search that
    // fails fills the status line. AllEvents returns when nothing is pending, so no tick timer is
    // needed here to get back to the deadline.
    while (text(IDC_DEVICE) == kNoDeviceText && text(IDC_STATUS).empty() &&
           std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!c.found) {
      EXPECT_EQ(text(IDC_DEVICE), kNoDeviceText);
      EXPECT_EQ(text(IDC_STATUS), kLook);
      if (device) {
        // The identity request, and nothing else.
        for (const auto& r : device->received()) EXPECT_EQ(r.bytes[1], 0x7E);
      }
      continue;
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and leaves the rest of the text open. It is an ASSERT because the update below needs a
    // device that was found.
    ASSERT_EQ(text(IDC_DEVICE).rfind("Device found.", 0), 0U) << text(IDC_DEVICE);
    QTest::mouseClick(static_cast<QPushButton*>(dialog.control(IDC_EXECUTE)), Qt::LeftButton);
    QTimer tick;
    tick.start(20);
    // The deadline is the one set before the search, so search and update share the 60 seconds.
    while (dialog.OperationRunning() && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(text(IDC_STATUS), "Version update completed.");
    const ImageView image = LocateImage(143);
    // Comparing whole vectors checks the length as well as the bytes: an image shorter or longer
    // than the range read back fails too.
    EXPECT_EQ(device->ReadFlash(0x140000, 0x100000),
              std::vector<uint8_t>(image.bytes, image.bytes + image.size));
    EXPECT_TRUE(boxes.empty());
  }
}

// Two units under the first copy's names (its own and copy 2's, which carry them too) are
// "Multiple devices found.": ports that carry the unit's names, so nothing is asked and the
// status line does not send the owner to look for other names.
TEST(MainWindow, TwoUnitsUnderTheNamesAreNotTakenForOtherNames) {
  const platform::Clock clock = platform::Clock::ScaledDown(10);
  platform::VirtualMidiBus bus;
  std::vector<std::unique_ptr<emulator::DeviceEmulator>> units;
  for (int copy = 1; copy <= 2; ++copy) {
    emulator::Options options;
    options.inPortName = platform::DevicePortNamesOfCopy(copy).listedToHost();
    options.outPortName = platform::DevicePortNamesOfCopy(copy).listedFromHost();
    units.push_back(std::make_unique<emulator::DeviceEmulator>(bus, options, clock));
  }
  UnitByIdentity byIdentity(bus, nullptr, clock);
  QtMainDialog dialog(byIdentity, 1, clock, FirmwareSource().AllowStandIns(true));
  dialog.AskUnknownNames(byIdentity);
  dialog.Create();
  // Nothing is supposed to happen, so there is no event to wait for. Ten rounds let a result that
  // was queued by mistake reach the window before the texts are read.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(qobject_cast<QPlainTextEdit*>(dialog.control(IDC_DEVICE))->toPlainText().toStdString(),
            "Multiple devices found. \nConnect only one device.");
  EXPECT_EQ(qobject_cast<QLineEdit*>(dialog.control(IDC_STATUS))->text().toStdString(), "");
  for (const auto& unit : units) EXPECT_TRUE(unit->received().empty());
}

TEST(MainWindow, ExecuteUpdatesTheDevice) {
  WindowRig rig({"Midi Through Port-0"}, {"Midi Through Port-0"}, true);
  QTest::mouseClick(static_cast<QPushButton*>(rig.dialog->control(IDC_EXECUTE)), Qt::LeftButton);
  // Read before the test runs the loop itself: both buttons must already be off once the click
  // returns, or a second press could start another operation.
  EXPECT_FALSE(rig.Enabled(IDC_EXECUTE));
  EXPECT_FALSE(rig.Enabled(IDC_RESCAN));
  ASSERT_TRUE(rig.WaitIdle());
  const ImageView image = LocateImage(143);
  EXPECT_EQ(rig.device->ReadFlash(0x140000, 0x100000),
            std::vector<uint8_t>(image.bytes, image.bytes + image.size));
  EXPECT_TRUE(rig.boxes.empty());
  EXPECT_EQ(rig.Text(IDC_STAGE), "2/2");
  EXPECT_EQ(rig.Text(IDC_STATUS), "Version update completed.");
  EXPECT_EQ(rig.Text(IDC_WHOLE_PROGRESS), "100%");
  // 1048576 is 0x100000, the same figure as in the flash read above, so the bar stands at its full
  // count and not at a percentage.
  EXPECT_EQ(rig.Progress(), 1048576);
  // A completed update leaves Execute and Version Check off and only Rescan brings them back. A
  // version check, or an update refused with an error box, leaves Execute usable, as later tests
  // expect.
  EXPECT_FALSE(rig.Enabled(IDC_EXECUTE));
  EXPECT_TRUE(rig.Enabled(IDC_RESCAN));
  EXPECT_FALSE(rig.Enabled(IDC_VERSION_CHECK));
  // Rescan makes both usable again and clears the display.
  QTest::mouseClick(static_cast<QPushButton*>(rig.dialog->control(IDC_RESCAN)), Qt::LeftButton);
  EXPECT_TRUE(rig.Enabled(IDC_EXECUTE));
  EXPECT_TRUE(rig.Enabled(IDC_VERSION_CHECK));
  EXPECT_EQ(rig.Text(IDC_STATUS), "");
  EXPECT_EQ(rig.Progress(), 0);
}

TEST(MainWindow, VersionCheckShowsTheReport) {
  WindowRig rig({"Midi Through Port-0"}, {"Midi Through Port-0"}, true);
  QTest::mouseClick(static_cast<QPushButton*>(rig.dialog->control(IDC_VERSION_CHECK)),
                    Qt::LeftButton);
  ASSERT_TRUE(rig.WaitIdle());
  // ASSERT, because the next lines index the first box.
  ASSERT_EQ(rig.boxes.size(), 1U);
  // The rig joins title and text, so "Version Information" is the box's title and "BOOT:" is where
  // its text begins.
  EXPECT_EQ(rig.boxes[0].rfind("Version Information: BOOT:\t\t1.00", 0), 0U) << rig.boxes[0];
  EXPECT_NE(rig.boxes[0].find("MAIN:\t\t1.10 -> 1.20\n"), std::string::npos);
  for (int id : {IDC_EXECUTE, IDC_RESCAN, IDC_VERSION_CHECK}) EXPECT_TRUE(rig.Enabled(id));
}

TEST(MainWindow, RescanFindsWhatChanged) {
  WindowRig rig({"Midi Through Port-0"}, {"Midi Through Port-0"}, true);
  // These are bare ports with no emulator behind them. Together with the pair of the emulated
  // device they make two matches, so the names alone are enough for the "Multiple devices" text.
  rig.bus.AddOutputPort(kOut);
  rig.bus.AddInputPort(kIn);
  QTest::mouseClick(static_cast<QPushButton*>(rig.dialog->control(IDC_RESCAN)), Qt::LeftButton);
  EXPECT_EQ(rig.Text(IDC_DEVICE), "Multiple devices found. \nConnect only one device.");
  EXPECT_FALSE(rig.Enabled(IDC_EXECUTE));
  // An index of -1 is how a combo box says that nothing is selected: with two candidates the
  // window must not pick one.
  EXPECT_EQ(static_cast<QComboBox*>(rig.dialog->control(IDC_OUT_PORT_LIST))->currentIndex(), -1);
}

// The ways a user closes the window.
enum class CloseBy { kExit, kCloseBox, kMenuClose, kEsc };

// Only performs the gesture and reports nothing; callers look at isVisible() and at the questions
// asked. With a real question box it does not return until the box has been answered.
void Close(QtMainDialog& dialog, CloseBy how) {
  switch (how) {
    case CloseBy::kExit:
      QTest::mouseClick(static_cast<QPushButton*>(dialog.control(IDC_EXIT)), Qt::LeftButton);
      break;
    case CloseBy::kCloseBox:
      // Sends the window a close event, as the button in the window's frame does.
      dialog.close();
      break;
    case CloseBy::kMenuClose:
      // The item is found by the start of its text, mnemonic included. If no item matches, nothing
      // is triggered and the caller's expectations fail.
      for (QAction* action : dialog.systemMenu().actions())
        if (action->text().startsWith("&Close")) action->trigger();
      break;
    case CloseBy::kEsc:
      // A typed key goes to the widget with the focus, and the dialog stands in when no widget has
      // it.
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog,
                      Qt::Key_Escape);
      break;
  }
}

TEST(MainWindow, ClosingWhileTheFlashIsBeingChangedAsksFirst) {
  struct Case {
    std::string name;
    CloseBy how;
    bool answer;  // the user's answer to the question
    bool asked;
    bool closes;
  };
  // In the Esc row the handler would answer Yes, yet no question is expected and the window stays:
  // Esc is ignored during this span, so a question asked by mistake would show up as a closed
  // window as well.
  const Case cases[] = {
      {"Exit, No", CloseBy::kExit, false, true, false},
      {"Exit, Yes", CloseBy::kExit, true, true, true},
      {"close box, No", CloseBy::kCloseBox, false, true, false},
      {"close box, Yes", CloseBy::kCloseBox, true, true, true},
      {"window menu Close, No", CloseBy::kMenuClose, false, true, false},
      {"window menu Close, Yes", CloseBy::kMenuClose, true, true, true},
      {"Esc", CloseBy::kEsc, true, false, false},
  };
  for (const Case& c : cases) {
    WindowRig rig({"Midi Through Port-0"}, {"Midi Through Port-0"}, true);
    // Unanswered blocks keep the update within the span for a while.
    rig.device->AddFault({Request::kWrite, FaultType::kNoAnswer, 20});
    std::vector<std::string> questions;
    rig.dialog->SetQuestionHandler([&](const std::string& text) {
      questions.push_back(text);
      return c.answer;
    });
    rig.dialog->activateWindow();
    QTest::mouseClick(static_cast<QPushButton*>(rig.dialog->control(IDC_EXECUTE)), Qt::LeftButton);
    // Waits for the flash span and not merely for a running operation, because the question
    // belongs to that span. The wait processes events, which the worker needs to get there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.dialog->FlashBeingChanged(); }, 60000)) << c.name;
    Close(*rig.dialog, c.how);
    EXPECT_EQ(questions.size(), c.asked ? 1U : 0U) << c.name;
    if (c.asked) {
      EXPECT_EQ(questions[0],
                "The firmware is being written to the device.\n\nIf you stop now, the device is "
                "left without working firmware until the update is run again.\n\nStop the "
                "update?")
          << c.name;
    }
    EXPECT_EQ(rig.dialog->isVisible(), !c.closes) << c.name;
    // Taken right after the closing gesture. In the Yes rows the count must still be the same
    // after the wait and after the dialog is gone; the device and the boxes belong to the rig, so
    // they can be read after the reset.
    const size_t sent = rig.device->received().size();
    if (c.closes) {
      // Ended at once and quietly: nothing more is sent, no box is shown.
      QTest::qWait(100);
      rig.dialog.reset();  // waits for the worker and the dispatcher
      EXPECT_TRUE(rig.boxes.empty()) << c.name;
      EXPECT_EQ(rig.device->received().size(), sent) << c.name;
    } else {
      // The update goes on to its end, after which closing is immediate again.
      ASSERT_TRUE(rig.WaitIdle()) << c.name;
      EXPECT_EQ(rig.Text(IDC_STATUS), "Version update completed.") << c.name;
      EXPECT_FALSE(rig.dialog->FlashBeingChanged()) << c.name;
      // The Esc row repeats the key that was ignored a moment ago, and now it closes the window.
      // The other No rows use Exit. The question count must not grow: it stays 1 for those rows
      // and 0 for Esc.
      Close(*rig.dialog, c.how == CloseBy::kEsc ? CloseBy::kEsc : CloseBy::kExit);
      EXPECT_FALSE(rig.dialog->isVisible()) << c.name;
      EXPECT_EQ(questions.size(), c.asked ? 1U : 0U) << c.name;
    }
  }
}

TEST(MainWindow, TheStopQuestionDefaultsToNo) {
  WindowRig rig({"Midi Through Port-0"}, {"Midi Through Port-0"}, true);
  // The update gets over these unanswered writes, as the completed status at the end shows; they
  // only hold it in the span long enough for the question.
  rig.device->AddFault({Request::kWrite, FaultType::kNoAnswer, 20});
  QTest::mouseClick(static_cast<QPushButton*>(rig.dialog->control(IDC_EXECUTE)), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.dialog->FlashBeingChanged(); }, 60000));
  // The question runs its own loop; a timer inside it looks at the box and answers with Enter,
  // which takes the default button.
  bool defaultIsNo = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The box may not be up yet, so the timer keeps running and looks again 10 ms later. Once the
    // box is there the timer is stopped first, so that this code cannot run twice for one box.
    if (box == nullptr) return;
    poll.stop();
    defaultIsNo = box->defaultButton() == box->button(QMessageBox::No) &&
                  box->icon() == QMessageBox::Question && box->parentWidget() == rig.dialog.get();
    QTest::keyClick(box, Qt::Key_Return);
  });
  // Has to start before Close, which is held by the box until the timer has answered it.
  poll.start(10);
  Close(*rig.dialog, CloseBy::kExit);
  // Stays false if no box ever appeared, so a missing question fails here too.
  EXPECT_TRUE(defaultIsNo);
  EXPECT_TRUE(rig.dialog->isVisible());
  ASSERT_TRUE(rig.WaitIdle());
  EXPECT_EQ(rig.Text(IDC_STATUS), "Version update completed.");
}

TEST(MainWindow, EnterNeverClosesTheWindowAndEscDoes) {
  // Without ports no operation is running, so Esc closes at once, unlike during the flash span.
  WindowRig rig({}, {}, false);
  QTest::keyClick(rig.dialog.get(), Qt::Key_Return);
  EXPECT_TRUE(rig.dialog->isVisible());
  QTest::keyClick(rig.dialog.get(), Qt::Key_Escape);
  EXPECT_FALSE(rig.dialog->isVisible());
}

TEST(MainWindow, ErrorBoxesAreModalAndHoldTheWorker) {
  WindowRig rig({"Midi Through Port-0"}, {"Midi Through Port-0"}, true);
  // Removes the rig's recorder so that the dialog shows its real message box.
  rig.dialog->SetBoxHandler(nullptr);
  rig.device->AddFault({.on = Request::kIdentity, .type = FaultType::kWrongModel, .model = 0x22});
  // The box runs its own loop; a timer inside it looks at the box and dismisses it.
  std::string text, title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QWidget* parent = nullptr;
  // Starts at -1 so that "never looked" differs from both idle (0) and busy (1).
  int busyWhileOpen = -1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    poll.stop();
    text = box->text().toStdString();
    title = box->windowTitle().toStdString();
    icon = box->icon();
    parent = box->parentWidget();
    // With the box still open, gives the worker 50 ms in which it would move on if the box did not
    // hold it. The busy count read afterwards must still be 1.
    QTest::qWait(50);
    busyWhileOpen = rig.dialog->exchange().busy.load();
    box->button(QMessageBox::Ok)->click();
  });
  poll.start(10);
  QTest::mouseClick(static_cast<QPushButton*>(rig.dialog->control(IDC_EXECUTE)), Qt::LeftButton);
  // Both conditions are needed: the text shows that the box was seen, and the busy count back at 0
  // shows that the worker ended after it was dismissed.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !text.empty() && rig.dialog->exchange().busy == 0; }, 60000));
  EXPECT_EQ(text, "Illegal device connected.");
  EXPECT_EQ(title, "Error");
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(parent, rig.dialog.get());
  EXPECT_EQ(busyWhileOpen, 1) << "the worker went on past an open box";
  EXPECT_TRUE(rig.Enabled(IDC_EXECUTE));
}

// After Move and Close: a separator, the About item, then Save Report....
TEST(MainWindow, SystemMenuEndsWithTheAboutItemThenSaveReport) {
  WindowRig rig({}, {}, false);
  const auto actions = rig.dialog->systemMenu().actions();
  // Guards the index size() - 3 below. Counting from the end keeps the test independent of how
  // many items come first.
  ASSERT_GE(actions.size(), 3);
  EXPECT_TRUE(actions[actions.size() - 3]->isSeparator());
  EXPECT_EQ(actions[actions.size() - 2]->text().toStdString(),
            "About TAVO WQJ-5 Firmware Updater(&A)...");
  EXPECT_EQ(actions.back()->text().toStdString(), "Save Report...");
}

TEST(MainWindow, TheWindowMenusAboutItemOpensTheAboutBox) {
  // Copy 5 is used on purpose: the window's title would carry " (5)", while the line in the About
  // box is expected without it.
  WindowRig rig({}, {}, false, 5);
  std::string title;
  std::string line;
  // Queued before the trigger, which returns only when the box has closed; the timer then fires in
  // the box's loop. If no About box is active, both strings stay empty and the expectations fail.
  QTimer::singleShot(0, [&] {
    auto* about = dynamic_cast<QtAboutDialog*>(QApplication::activeModalWidget());
    if (about == nullptr) return;
    title = about->windowTitle().toStdString();
    line = about->titleEdit()->text().toStdString();
    about->reject();
  });
  const auto actions = rig.dialog->systemMenu().actions();
  ASSERT_GE(actions.size(), 2);
  actions[actions.size() - 2]->trigger();
  EXPECT_EQ(title, "About TAVO WQJ-5 Firmware Updater");
  EXPECT_EQ(line, "TAVO WQJ-5 System v1.20 Updater");
}

}  // namespace
}  // namespace wqj5

namespace wqj5 {
namespace {

// What the device heard after a key: which operation the key started, if any.
std::string Heard(const WindowRig& rig) {
  // Needs a rig with a device, and enough time for the requests to arrive: with only the first one
  // in, the result is "identity only".
  const auto got = rig.device->received();
  if (got.size() < 2) return got.empty() ? "nothing" : "identity only";
  // The second request decides. 0x7D at index 1 with 0x01 at index 4 reads as an update, and
  // anything else counts as a version check.
  return got[1].bytes[1] == 0x7D && got[1].bytes[4] == 0x01 ? "update" : "version check";
}

// Moves focus with Tab, as a user does, until it is on `target`.
bool TabTo(QWidget* target) {
  // Each Tab goes to the widget that has the focus at that moment, so callers first wait for the
  // window to be active. Twenty presses bound the loop if the target cannot be reached.
  for (int i = 0; i < 20 && QApplication::focusWidget() != target; ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  return QApplication::focusWidget() == target;
}

// Closes the window menu as soon as it opens; tells whether it opened.
struct MenuWatch {
  MenuWatch() {
    QObject::connect(&poll, &QTimer::timeout, [this] {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        opened = true;
        popup->close();
      }
    });
    // The watch must exist before the key or click is sent, because that call may not return while
    // the menu is open. The timer then closes the menu from within its loop.
    poll.start(5);
  }
  QTimer poll;
  bool opened = false;
};

TEST(MainWindowKeys, EnterAndSpacePressOnlyTheFocusedButton) {
  struct Case {
    int button;
    std::string heard;
    bool stillOpen;
  };
  // Rescan is expected to be "nothing" because it sends the device no request, and Exit differs
  // from it only in that the window is gone.
  const Case cases[] = {{IDC_EXECUTE, "update", true},
                        {IDC_RESCAN, "nothing", true},
                        {IDC_VERSION_CHECK, "version check", true},
                        {IDC_EXIT, "nothing", false}};
  for (const Case& c : cases) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
      SCOPED_TRACE(std::to_string(c.button) + (key == Qt::Key_Space ? " Space" : " Enter"));
      // A fresh rig for each button and key, eight in all, since the emulator's record would
      // otherwise still hold the requests of the press before.
      WindowRig rig({"Midi Through Port-0"}, {"Midi Through Port-0"}, true);
      rig.dialog->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(rig.dialog.get()));
      ASSERT_TRUE(TabTo(rig.dialog->control(c.button)));
      QTest::keyClick(QApplication::focusWidget(), key);
      ASSERT_TRUE(rig.WaitIdle());
      EXPECT_EQ(Heard(rig), c.heard);
      EXPECT_EQ(rig.dialog->isVisible(), c.stillOpen);
    }
  }
}

// Enter on a control that is not a button (the device text, the status line) presses nothing:
// not the dialog's default button, "Execute".
TEST(MainWindowKeys, EnterElsewhereThanOnAButtonPressesNothing) {
  for (const int focus : {IDC_DEVICE, IDC_STATUS, IDC_STAGE}) {
    SCOPED_TRACE(focus);
    WindowRig rig({"Midi Through Port-0"}, {"Midi Through Port-0"}, true);
    rig.dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.dialog.get()));
    rig.dialog->control(focus)->setFocus();
    QTest::keyClick(rig.dialog->control(focus), Qt::Key_Return);
    // Key_Return is the main key and Key_Enter the one on the keypad; Qt reports them as different
    // keys, so both are tried.
    QTest::keyClick(rig.dialog->control(focus), Qt::Key_Enter);
    // Gives an operation started by mistake time to reach the device before its record is read.
    QTest::qWait(50);
    ASSERT_TRUE(rig.WaitIdle());
    EXPECT_EQ(Heard(rig), "nothing");
    EXPECT_TRUE(rig.dialog->isVisible());
  }
}

TEST(MainWindowKeys, AltSpaceOpensTheWindowMenuAndPressesNothing) {
  for (const int focus : {IDC_EXECUTE, IDC_RESCAN, IDC_VERSION_CHECK, IDC_EXIT}) {
    SCOPED_TRACE(focus);
    WindowRig rig({"Midi Through Port-0"}, {"Midi Through Port-0"}, true);
    rig.dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.dialog.get()));
    ASSERT_TRUE(TabTo(rig.dialog->control(focus)));
    MenuWatch menu;
    // The focused button would take a plain Space as a press, so this checks that Alt turns the
    // key into a menu key on each of the four buttons.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::AltModifier);
    EXPECT_TRUE(menu.opened);
    QTest::qWait(50);
    EXPECT_EQ(Heard(rig), "nothing");
    EXPECT_TRUE(rig.dialog->isVisible());
  }
}

// Where a window manager keeps Alt+Space, the window menu (and its About item) is reached by a
// right click anywhere, Shift+F10 or the Menu key.
TEST(MainWindowKeys, TheWindowMenuOpensByRightClickShiftF10AndTheMenuKey) {
  // One window serves all the openings, so the single check at the end covers every click and key
  // before it.
  WindowRig rig({"Midi Through Port-0"}, {"Midi Through Port-0"}, true);
  rig.dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(rig.dialog.get()));
  for (const int id : {IDC_DEVICE, IDC_STATUS, IDC_EXECUTE}) {
    SCOPED_TRACE(id);
    MenuWatch menu;
    QWidget* target = rig.dialog->control(id);
    // In a scroll area the mouse events arrive at the viewport and not at the outer widget, so the
    // click is sent where a real one would land.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) target = area->viewport();
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                            target->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(target, &click);
    EXPECT_TRUE(menu.opened);
  }
  for (const auto& [key, modifiers] :
       {std::pair{Qt::Key_F10, Qt::ShiftModifier}, std::pair{Qt::Key_Menu, Qt::NoModifier}}) {
    SCOPED_TRACE(key);
    MenuWatch menu;
    // The last menu has closed; the focus comes back to the window as the events run.
    (void)QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, 5000);
    // The wait above may have run out, so the dialog itself receives the key when nothing has the
    // focus.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr ? focus : rig.dialog.get(), key, modifiers);
    QTest::qWait(50);
    EXPECT_TRUE(menu.opened);
  }
  EXPECT_EQ(Heard(rig), "nothing");
}

}  // namespace
}  // namespace wqj5
