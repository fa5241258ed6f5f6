#include "app/win32/updater_app.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "app/shared/instance_numbering.h"
#include "app/win32/main_dialog.h"
#include "platform/text_encoding.h"

namespace wqj5 {

bool Win32UpdaterApp::InitInstance() {
  // The controls of common controls 6 (the manifest asks for them), the progress bar among them.
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  instanceNumber_ = ClaimInstanceNumber(instanceMutex_, space_);
  if (instanceNumber_ == 0) {
    // Titled with the program's name, with the exclamation icon and one OK button.
    MessageBoxW(nullptr, platform::WideFromUtf8(RefusalText()).c_str(),
                platform::WideFromUtf8(name_).c_str(), MB_OK | MB_ICONWARNING);
    return false;
  }
  if (numbered_) numbered_(instanceNumber_);
  Win32MainDialog dialog(service_, instanceNumber_, platform::Clock::Real(), images_);
  dialog.SetTrace(trace_);
  dialog.LockUnitDuringOperations(space_);
  if (prepare_) prepare_(dialog);
  dialog.DoModal();
  return false;
}

}  // namespace wqj5
