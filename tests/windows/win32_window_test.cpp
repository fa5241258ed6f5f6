// The window on the dialog manager, driven with messages under Wine without a display (Wine's
// null graphics driver): the behaviour the Qt window's tests check, on the Win32 window.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/win32/main_dialog.h"
#include "emulator/device_emulator.h"
#include "engine/firmware_catalog.h"
#include "platform/midi/loopback/virtual_midi_bus.h"
#include "platform/process/text_encoding.h"
#include "window_cases.h"

namespace wqj5 {
namespace {

using emulator::FaultType;
using emulator::Request;

// A complete updater window on a private virtual MIDI bus, so that no test sees another's ports.
// Tests act through Click or posted messages, let PumpUntil run the message loop, then read the
// controls back. The rig stands in for the modal loop, so anything posted is handled only while
// one of the pumping methods runs.
struct WindowRig {
  WindowRig(const std::vector<std::string>& outs, const std::vector<std::string>& ins, bool device,
            int instance = 1) {
    for (const auto& name : outs) bus.AddOutputPort(name);
    for (const auto& name : ins) bus.AddInputPort(name);
    if (device)
      this->device = std::make_unique<emulator::DeviceEmulator>(bus, emulator::Options{}, clock);
    dialog = std::make_unique<Win32MainDialog>(bus, instance, clock,
                                               FirmwareSource().AllowStandIns(true));
    // Installed before Create, so a box raised while the window is being made is recorded too.
    // Entries read "title: text", the form KeysPressOnlyTheFocusedButton matches on.
    dialog->SetBoxHandler([this](const std::string& text, const std::string& title, BoxIcon) {
      boxes.push_back(title + ": " + text);
    });
    // Only a raw handle: once the window is closed it is stale, so tests that may close it check
    // IsWindow first.
    window = static_cast<HWND>(dialog->Create());
  }
  HWND Control(int id) const { return GetDlgItem(window, id); }
  // A missing control, or a window already destroyed, also reads as disabled, because GetDlgItem
  // then gives null and IsWindowEnabled fails on it.
  bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }
  std::string Text(int id) const {
    wchar_t text[512] = {};
    GetWindowTextW(Control(id), text, 512);
    return platform::Utf8FromWide(text);
  }
  std::string Title() const {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return platform::Utf8FromWide(text);
  }
  int Progress() const {
    return static_cast<int>(SendMessageW(Control(IDC_PROGRESS), PBM_GETPOS, 0, 0));
  }
  // Sent, not posted: the button's handler has run when this returns, so a test can check its
  // immediate effects without pumping.
  void Click(int id) { SendMessageW(Control(id), BM_CLICK, 0, 0); }
  // Handles the window's messages as its modal loop would, until `until` holds (at most a
  // minute of real time).
  template <typename Until>
  bool PumpUntil(Until until) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!until() && std::chrono::steady_clock::now() < deadline) {
      MSG msg;
      // The null window takes the messages of every window of this thread, not just the dialog's.
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // The dialog must see each message before IsDialogMessageW, which would turn Enter into a
        // press of the default button.
        if (dialog->PreTranslate(&msg)) continue;
        // An earlier message in this same loop may have destroyed the window.
        if (IsWindow(window) && IsDialogMessageW(window, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      // Sleeps until a message arrives, but at most 10 ms, so that a condition that changes
      // without a message is still noticed.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    // Asked once more, so a condition met just at the deadline counts; false means the time ran
    // out.
    return until();
  }
  // Keeps the window responsive for a stretch of real time; PumpUntil's limit caps it at a minute.
  void PumpFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
  }
  // True at once if nothing is running, so call it after the operation has started.
  bool WaitIdle() {
    return PumpUntil([this] { return !dialog->OperationRunning(); });
  }

  // The emulator and the dialog share this clock; the waits in PumpUntil and PumpFor use
  // steady_clock and are not scaled by it.
  const platform::Clock clock = platform::Clock::ScaledDown(10);
  // Declared before the emulator and the dialog, which are given references to it: members are
  // destroyed in reverse order, so the bus goes last.
  platform::VirtualMidiBus bus;
  std::unique_ptr<emulator::DeviceEmulator> device;
  std::unique_ptr<Win32MainDialog> dialog;
  HWND window = nullptr;
  std::vector<std::string> boxes;
};

TEST(Win32Window, ButtonsStartAsThePortsAllow) {
  for (const testing_support::OpeningCase& c : testing_support::OpeningCases()) {
    WindowRig rig(c.outs, c.ins, c.device);
    ASSERT_NE(rig.window, nullptr) << c.name;
    EXPECT_EQ(rig.Enabled(IDC_EXECUTE), c.enabled) << c.name;
    EXPECT_EQ(rig.Enabled(IDC_VERSION_CHECK), c.enabled) << c.name;
    EXPECT_TRUE(rig.Enabled(IDC_RESCAN)) << c.name;
    EXPECT_TRUE(rig.Enabled(IDC_EXIT)) << c.name;
    // The edit control's lines end in "\r\n", as the device text's do.
    std::string deviceText = c.deviceText;
    // Searching on from at + 2 skips the "\r\n" just written. In "a\nb" the break is at 1, the
    // text becomes "a\r\nb", and the search resumes at 3, the "b"; from at + 1 it would find the
    // same '\n' for ever.
    for (size_t at = deviceText.find('\n'); at != std::string::npos;
         at = deviceText.find('\n', at + 2))
      deviceText.replace(at, 1, "\r\n");
    EXPECT_EQ(rig.Text(IDC_DEVICE), deviceText) << c.name;
    EXPECT_FALSE(IsWindowVisible(rig.Control(IDC_IN_PORT_LIST))) << c.name;
    EXPECT_FALSE(IsWindowVisible(rig.Control(IDC_OUT_PORT_LIST))) << c.name;
  }
}

TEST(Win32Window, TitleAndWindowMenu) {
  EXPECT_EQ(WindowRig({}, {}, false, 1).Title(), "TAVO WQJ-5 System v1.20 Updater");
  WindowRig rig({}, {}, false, 5);
  EXPECT_EQ(rig.Title(), "TAVO WQJ-5 System v1.20 Updater (5)");
  // The program's items are counted from the end, so the number of standard items before them does
  // not matter.
  HMENU menu = GetSystemMenu(rig.window, FALSE);
  ASSERT_NE(menu, nullptr);
  // ..., a separator, About, then Save Report....
  const int count = GetMenuItemCount(menu);
  ASSERT_GE(count, 3);
  // Windows uses the low four bits of a system command's id itself, so ids added to this menu are
  // multiples of 16.
  EXPECT_EQ(GetMenuItemID(menu, count - 2), 0x0010U);
  wchar_t text[128] = {};
  GetMenuStringW(menu, static_cast<UINT>(count - 2), text, 128, MF_BYPOSITION);
  EXPECT_EQ(platform::Utf8FromWide(text), "About TAVO WQJ-5 Firmware Updater(&A)...");
  EXPECT_EQ(GetMenuItemID(menu, count - 1), 0x0020U);
  GetMenuStringW(menu, static_cast<UINT>(count - 1), text, 128, MF_BYPOSITION);
  EXPECT_EQ(platform::Utf8FromWide(text), "Save Report...");
  MENUITEMINFOW separator{};
  separator.cbSize = sizeof separator;
  // Only the type is asked for, and the separator bit is tested alone because other type flags may
  // be set with it.
  separator.fMask = MIIM_FTYPE;
  GetMenuItemInfoW(menu, static_cast<UINT>(count - 3), TRUE, &separator);
  EXPECT_NE(separator.fType & MFT_SEPARATOR, 0U);
}

TEST(Win32Window, ExecuteUpdatesTheDevice) {
  WindowRig rig({"Through"}, {"Through"}, true);
  // Execute is disabled while it holds the focus; a disabled control gets no keys, hence the focus
  // check below.
  SetFocus(rig.Control(IDC_EXECUTE));
  rig.Click(IDC_EXECUTE);
  EXPECT_FALSE(rig.Enabled(IDC_EXECUTE));
  // The keyboard still reaches the window: the focus moved on to Exit.
  EXPECT_EQ(GetFocus(), rig.Control(IDC_EXIT));
  ASSERT_TRUE(rig.WaitIdle());
  const ImageView image = LocateImage(143);
  // The vectors compare equal only if the image is exactly 0x100000 bytes long, which is the
  // 1048576 the progress bar ends on.
  EXPECT_EQ(rig.device->ReadFlash(0x140000, 0x100000),
            std::vector<uint8_t>(image.bytes, image.bytes + image.size));
  EXPECT_TRUE(rig.boxes.empty());
  EXPECT_EQ(rig.Text(IDC_STAGE), "2/2");
  EXPECT_EQ(rig.Text(IDC_STATUS), "Version update completed.");
  EXPECT_EQ(rig.Text(IDC_WHOLE_PROGRESS), "100%");
  EXPECT_EQ(rig.Progress(), 1048576);
  // A finished update leaves Execute disabled; Rescan is what enables it again and clears the
  // status and the progress.
  EXPECT_FALSE(rig.Enabled(IDC_EXECUTE));
  EXPECT_TRUE(rig.Enabled(IDC_RESCAN));
  rig.Click(IDC_RESCAN);
  EXPECT_TRUE(rig.Enabled(IDC_EXECUTE));
  EXPECT_EQ(rig.Text(IDC_STATUS), "");
  EXPECT_EQ(rig.Progress(), 0);
}

TEST(Win32Window, ClosingWhileTheFlashIsBeingChangedAsksFirst) {
  struct Case {
    std::string name;
    UINT message;  // what the user does
    WPARAM wParam;
    // What the question handler returns; it has no effect in the Esc row, where no question may
    // come.
    bool answer;
    bool asked;
    bool closes;
  };
  const Case cases[] = {
      {"Exit, No", BM_CLICK, 0, false, true, false},
      {"Exit, Yes", BM_CLICK, 0, true, true, true},
      {"close box, No", WM_SYSCOMMAND, SC_CLOSE, false, true, false},
      {"Esc", WM_KEYDOWN, VK_ESCAPE, true, false, false},
  };
  for (const Case& c : cases) {
    WindowRig rig({"Through"}, {"Through"}, true);
    rig.device->AddFault({Request::kWrite, FaultType::kNoAnswer, 20});
    std::vector<std::string> questions;
    rig.dialog->SetQuestionHandler([&](const std::string& text) {
      questions.push_back(text);
      return c.answer;
    });
    rig.Click(IDC_EXECUTE);
    // Execute starts the operation before the flash is touched, and the question belongs to the
    // later state, so wait for that.
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.dialog->FlashBeingChanged(); })) << c.name;
    if (c.message == BM_CLICK) {
      rig.Click(IDC_EXIT);
    } else if (c.message == WM_KEYDOWN) {
      SetFocus(rig.Control(IDC_RESCAN));
      // Posted so that it passes through PreTranslate and IsDialogMessageW, which see only
      // messages taken from the queue.
      PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
    } else {
      PostMessageW(rig.window, c.message, c.wParam, 0);
    }
    rig.PumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(questions.size(), c.asked ? 1U : 0U) << c.name;
    EXPECT_EQ(IsWindow(rig.window) == FALSE, c.closes) << c.name;
    if (!c.closes) {
      // Staying open must not disturb the update: it still has to run to its end.
      ASSERT_TRUE(rig.WaitIdle()) << c.name;
      EXPECT_EQ(rig.Text(IDC_STATUS), "Version update completed.") << c.name;
    }
  }
}

// While the flash is being changed the session may not end; before and after, it may. (Wine has
// no ShutdownBlockReasonQuery to read the reason back.)
TEST(Win32Window, TheSessionCannotEndWhileTheFlashIsBeingChanged) {
  WindowRig rig({"Through"}, {"Through"}, true);
  rig.device->AddFault({Request::kWrite, FaultType::kNoAnswer, 20});
  const auto endAllowed = [&rig] {
    // This message only asks, so it can be sent repeatedly without ending anything.
    return SendMessageW(rig.window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF) != FALSE;
  };
  EXPECT_TRUE(endAllowed());
  rig.Click(IDC_EXECUTE);
  ASSERT_TRUE(rig.PumpUntil([&] { return rig.dialog->FlashBeingChanged(); }));
  EXPECT_FALSE(endAllowed());
  ASSERT_TRUE(rig.WaitIdle());
  EXPECT_TRUE(endAllowed());
  EXPECT_EQ(rig.Text(IDC_STATUS), "Version update completed.");
}

// Keys go through the dialog manager as in the window's own loop: Enter and Space act only on
// the focused push button; Enter anywhere else presses nothing (the template marks Execute as
// the default button, which Win32 would press).
TEST(Win32Window, KeysPressOnlyTheFocusedButton) {
  struct Case {
    std::string name;
    int focus;
    UINT key;
    bool starts;  // an update starts
    bool closes;
    bool reads = false;    // the version report is read and shown
    bool rescans = false;  // the lists are read again (the status line is cleared)
  };
  const Case cases[] = {
      {"Enter on the status line", IDC_STATUS, VK_RETURN, false, false},
      {"Enter on the stage counter", IDC_STAGE, VK_RETURN, false, false},
      {"Enter on the device text", IDC_DEVICE, VK_RETURN, false, false},
      {"Enter on Rescan Device", IDC_RESCAN, VK_RETURN, false, false, false, true},
      {"Enter on Version Check", IDC_VERSION_CHECK, VK_RETURN, false, false, true},
      {"Enter on Exit", IDC_EXIT, VK_RETURN, false, true},
      {"Enter on Execute", IDC_EXECUTE, VK_RETURN, true, false},
      {"Space on Execute", IDC_EXECUTE, VK_SPACE, true, false},
      {"Space on Rescan Device", IDC_RESCAN, VK_SPACE, false, false, false, true},
  };
  for (const Case& c : cases) {
    WindowRig rig({"Through"}, {"Through"}, true);
    // A rescan clears this text; any other button leaves its own there.
    SetDlgItemTextW(rig.window, IDC_STATUS, L"untouched");
    SetFocus(rig.Control(c.focus));
    PostMessageW(rig.Control(c.focus), WM_KEYDOWN, c.key, 0);
    // Needed for Space, which presses a button on release, while Enter acts on the way down. The
    // two top bits of lParam mark a key that was down and is being released.
    PostMessageW(rig.Control(c.focus), WM_KEYUP, c.key, 0xC0000000);
    rig.PumpFor(std::chrono::milliseconds(300));
    const bool closed = IsWindow(rig.window) == FALSE;
    EXPECT_EQ(closed, c.closes) << c.name;
    // After 300 ms an update may be under way or already complete, so either counts as started. A
    // closed window is ruled out first, since its Rescan would read as disabled and look like a
    // start.
    const bool started = !closed && (!rig.Enabled(IDC_RESCAN) || rig.dialog->OperationRunning() ||
                                     rig.Text(IDC_STATUS) == "Version update completed.");
    EXPECT_EQ(started, c.starts) << c.name;
    // Lets a started update finish before the rig is torn down.
    rig.WaitIdle();
    // Rows that neither update nor read the version must send the device nothing at all, and that
    // includes a rescan.
    if (!c.starts && !c.reads) {
      EXPECT_TRUE(rig.device->received().empty()) << c.name;
    }
    // rfind from position 0 tests for a prefix: the first box must be the version report in the
    // reading row and in no other.
    EXPECT_EQ(!rig.boxes.empty() && rig.boxes[0].rfind("Version Information: ", 0) == 0, c.reads)
        << c.name;
    if (!c.starts && !c.closes && !c.reads) {
      EXPECT_EQ(rig.Text(IDC_STATUS), c.rescans ? "" : "untouched") << c.name;
    }
  }
}

}  // namespace
}  // namespace wqj5
