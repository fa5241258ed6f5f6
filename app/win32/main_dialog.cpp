#include "app/win32/main_dialog.h"
#include "app/shared/units/instance_numbering.h"

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <commdlg.h>

#include <cwchar>
// windows.h names LoadStringW LoadString; the program's own LoadString is meant here.
#undef LoadString

#include "app/shared/text/string_table.h"
#include "app/shared/units/discovery.h"
#include "app/window/minimized_icon.h"
#include "app/window/window_strings.h"
#include "platform/process/process_environment.h"
#include "platform/process/text_encoding.h"

namespace wqj5 {
namespace {

// System commands (the low four bits are the system's own).
constexpr uint32_t ABOUT_COMMAND = 0x0010;
constexpr uint32_t SAVE_REPORT_COMMAND = 0x0020;
// The event bridge's wake-up: the window drains its queue.
constexpr UINT kDrainMessage = WM_APP + 1;
// Not a control of the dialog: Enter on anything but a push button presses nothing.
constexpr WPARAM kNoDefaultButton = 0xFFFF;

constexpr wchar_t kShutdownReason[] = L"The firmware of a WQJ-5 is being written";

HWND Hwnd(void* window) { return static_cast<HWND>(window); }

std::wstring Wide(const std::string& text) { return platform::WideFromUtf8(text); }

UINT BoxStyle(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kError:
      return MB_ICONERROR;
    case BoxIcon::kInformation:
      return MB_ICONINFORMATION;
    case BoxIcon::kExclamation:
      return MB_ICONWARNING;
  }
  return MB_ICONERROR;
}

INT_PTR CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrW(window, DWLP_USER, lParam);
  auto* dialog = reinterpret_cast<Win32MainDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  if (dialog == nullptr) return FALSE;
  return dialog->Handle(window, message, wParam, lParam);
}

// The About box: the plain title in its line, whatever the copy's number; OK, Esc and the close
// box end it.
INT_PTR CALLBACK AboutProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextW(window, 1003, Wide(InstanceName(1)).c_str());
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(window, LOWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

// The window whose modal loop the message filter serves, on this thread.
thread_local const Win32MainDialog* gFiltered = nullptr;

// The dialog manager's modal loop shows each message to this filter first.
LRESULT CALLBACK MessageFilter(int code, WPARAM wParam, LPARAM lParam) {
  if (code == MSGF_DIALOGBOX && gFiltered != nullptr &&
      gFiltered->PreTranslate(reinterpret_cast<const MSG*>(lParam)))
    return TRUE;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

Win32MainDialog::Win32MainDialog(platform::MidiTransport& service, int instanceNumber,
                                 const platform::Clock& clock, FirmwareSource images)
    : MainWindow(service, instanceNumber, clock, std::move(images), "wqj5") {}

Win32MainDialog::~Win32MainDialog() {
  if (window_ != nullptr && !shutDown()) DestroyWindow(Hwnd(window_));
  OnDestroy();
  for (void* icon : {icon_, smallIcon_})
    if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
}

intptr_t Win32MainDialog::RunUntilClosed() {
  modal_ = true;
  gFiltered = this;
  hook_ = SetWindowsHookExW(WH_MSGFILTER, MessageFilter, nullptr, GetCurrentThreadId());
  const intptr_t result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(103), nullptr,
                                          MainProc, reinterpret_cast<LPARAM>(this));
  if (hook_ != nullptr) UnhookWindowsHookEx(static_cast<HHOOK>(hook_));
  hook_ = nullptr;
  gFiltered = nullptr;
  return result;
}

bool Win32MainDialog::PreTranslate(const void* msg) const {
  const MSG* m = static_cast<const MSG*>(msg);
  // While the flash is being changed, Esc does nothing.
  return FlashBeingChanged() && m->message == WM_KEYDOWN && m->wParam == VK_ESCAPE &&
         window_ != nullptr && (m->hwnd == Hwnd(window_) || IsChild(Hwnd(window_), m->hwnd));
}

void* Win32MainDialog::Create() {
  return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(103), nullptr, MainProc,
                            reinterpret_cast<LPARAM>(this));
}

intptr_t Win32MainDialog::Handle(void* window, unsigned message, uintptr_t wParam,
                                 intptr_t lParam) {
  switch (message) {
    case WM_INITDIALOG:
      window_ = window;
      return OnInitDialog() ? TRUE : FALSE;
    case kDrainMessage:
      DrainEvents();
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wParam)) {
        case IDC_EXECUTE:
          OnExecute();
          return TRUE;
        case IDC_VERSION_CHECK:
          OnVersionCheck();
          return TRUE;
        case IDC_RESCAN:
          OnRescanDevice();
          return TRUE;
        case IDCANCEL:
          OnCancel();
          return TRUE;
        case kNoDefaultButton: {
          // Enter where the dialog manager had no default button to press: the focused push
          // button, if it is one, and nothing else.
          const HWND focus = GetFocus();
          wchar_t kind[16] = {};
          if (focus != nullptr && IsChild(Hwnd(window_), focus) && IsWindowEnabled(focus) &&
              GetClassNameW(focus, kind, 16) > 0 && lstrcmpiW(kind, L"Button") == 0)
            SendMessageW(focus, BM_CLICK, 0, 0);
          return TRUE;
        }
        default:
          return FALSE;
      }
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == ABOUT_COMMAND || (wParam & 0xFFF0) == SAVE_REPORT_COMMAND) {
        OnSysCommand(static_cast<uint32_t>(wParam));
        return TRUE;
      }
      return FALSE;
    case WM_PAINT:
      if (!IsIconic(Hwnd(window_))) return FALSE;
      OnPaint();
      return TRUE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<intptr_t>(icon_);
    case WM_QUERYENDSESSION:
      // The session may not end while the flash is being changed; the reason is given by
      // ShutdownBlockReasonCreate.
      SetWindowLongPtrW(Hwnd(window_), DWLP_MSGRESULT, FlashBeingChanged() ? FALSE : TRUE);
      return TRUE;
    case WM_DESTROY:
      OnDestroy();
      return FALSE;
    default:
      return FALSE;
  }
  (void)lParam;
}

bool Win32MainDialog::OnInitDialog() {
  const HWND window = Hwnd(window_);
  // Enter presses the focused push button only, never Execute from elsewhere.
  SendMessageW(window, DM_SETDEFID, kNoDefaultButton, 0);
  if (HMENU menu = GetSystemMenu(window, FALSE)) {
    const std::string about = LoadWindowString(IDS_ABOUTBOX);
    if (!about.empty()) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(menu, MF_STRING, ABOUT_COMMAND, Wide(about).c_str());
    }
    AppendMenuW(menu, MF_STRING, SAVE_REPORT_COMMAND, Wide(kSaveReportItem).c_str());
  }
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  icon_ = LoadImageW(instance, MAKEINTRESOURCEW(128), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                     GetSystemMetrics(SM_CYICON), 0);
  smallIcon_ = LoadImageW(instance, MAKEINTRESOURCEW(128), IMAGE_ICON,
                          GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0);
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));

  OpenPorts();
  SetProgressRange(0, 100);
  SetWindowTextW(window, Wide(InstanceName(instanceNumber())).c_str());
  return true;
}

void Win32MainDialog::ShowPortList(int id, const std::vector<std::string>& names) {
  const HWND list = GetDlgItem(Hwnd(window_), id);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (const std::string& name : names)
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(name).c_str()));
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

void Win32MainDialog::ShowSelection(int id, int index) {
  SendDlgItemMessageW(Hwnd(window_), id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int Win32MainDialog::SelectedIndex(int id) const {
  return static_cast<int>(SendDlgItemMessageW(Hwnd(window_), id, CB_GETCURSEL, 0, 0));
}

void Win32MainDialog::OnSysCommand(uint32_t commandId) {
  if ((commandId & 0xFFF0) == SAVE_REPORT_COMMAND) {
    OnSaveReport();
    return;
  }
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(100), Hwnd(window_), AboutProc, 0);
}

std::string Win32MainDialog::AskReportFile(const std::string& suggested) {
  std::wstring file = Wide(suggested);
  file.resize(32768);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = Hwnd(window_);
  dialog.lpstrFilter = L"Text files (*.txt)\0*.txt\0All files (*.*)\0*.*\0";
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = L"Save Report";
  // The user's Documents, not the folder the program was started in (often one only an
  // administrator may write).
  const std::wstring documents =
      Wide(platform::EnvironmentVariable("USERPROFILE")) + L"\\Documents";
  const DWORD attributes = GetFileAttributesW(documents.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    dialog.lpstrInitialDir = documents.c_str();
  dialog.lpstrDefExt = L"txt";
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&dialog)) return {};
  file.resize(std::wcslen(file.c_str()));
  return platform::Utf8FromWide(file);
}

// Exit, Esc, the close box and the window menu's Close all come here.
void Win32MainDialog::OnCancel() {
  if (!MayClose()) return;
  if (modal_)
    EndDialog(Hwnd(window_), IDCANCEL);
  else
    DestroyWindow(Hwnd(window_));
}

bool Win32MainDialog::AskStop(const std::string& question) {
  // "No" is the default and Esc's answer.
  wchar_t title[256] = {};
  GetWindowTextW(Hwnd(window_), title, 256);
  return MessageBoxW(Hwnd(window_), Wide(question).c_str(), title,
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void Win32MainDialog::OnDestroy() {
  if (shutDown()) return;
  const bool changing = FlashBeingChanged();
  Shutdown();
  if (changing) ShutdownBlockReasonDestroy(Hwnd(window_));
}

void Win32MainDialog::OnPaint() {
  PAINTSTRUCT paint;
  const HWND window = Hwnd(window_);
  HDC dc = BeginPaint(window, &paint);
  SendMessageW(window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  GetClientRect(window, &client);
  const IconOrigin at =
      MinimizedIconOrigin(client.right - client.left, client.bottom - client.top,
                          GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
  DrawIcon(dc, at.x, at.y, static_cast<HICON>(icon_));
  EndPaint(window, &paint);
}

// -------------------------------------------------------------------------------------------
// The engine's window.

void Win32MainDialog::WakeWindowThread() { PostMessageW(Hwnd(window_), kDrainMessage, 0, 0); }

void Win32MainDialog::EnableControl(int id, bool enable) {
  const HWND control = GetDlgItem(Hwnd(window_), id);
  // A disabled control loses the keyboard focus to nothing, and keys then reach no control: the
  // focus moves on to the next control that takes it, as in the Qt window.
  if (!enable && control != nullptr && GetFocus() == control)
    SendMessageW(Hwnd(window_), WM_NEXTDLGCTL, 0, FALSE);
  EnableWindow(control, enable ? TRUE : FALSE);
}

void Win32MainDialog::SetControlText(int id, const std::string& text) {
  // A multi-line edit control breaks its lines at "\r\n".
  std::string lines;
  lines.reserve(text.size() + 4);
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  SetDlgItemTextW(Hwnd(window_), id, Wide(lines).c_str());
}

void Win32MainDialog::SetProgressRange(int lower, int upper) {
  SendDlgItemMessageW(Hwnd(window_), IDC_PROGRESS, PBM_SETRANGE32, static_cast<WPARAM>(lower),
                      upper);
}

void Win32MainDialog::SetProgressPosition(int position) {
  SendDlgItemMessageW(Hwnd(window_), IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void Win32MainDialog::ShowMessageBox(const std::string& text, const std::string& title,
                                     BoxIcon icon) {
  MessageBoxW(Hwnd(window_), Wide(text).c_str(), Wide(title).c_str(), MB_OK | BoxStyle(icon));
}

void Win32MainDialog::SetFlashBeingChanged(bool changing) {
  // The session may not end meanwhile; this is the reason Windows gives.
  if (changing)
    ShutdownBlockReasonCreate(Hwnd(window_), kShutdownReason);
  else
    ShutdownBlockReasonDestroy(Hwnd(window_));
}

}  // namespace wqj5
