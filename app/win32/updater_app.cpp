#include "app/win32/updater_app.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "platform/process/text_encoding.h"

namespace wqj5 {

Win32UpdaterApp::Win32UpdaterApp(platform::MidiTransport& service, const std::string& name,
                                 std::function<void(Win32MainDialog&)> prepare)
    : WindowApplication(
          service,
          [name](const std::string& text) {
            MessageBoxW(nullptr, platform::WideFromUtf8(text).c_str(),
                        platform::WideFromUtf8(name).c_str(), MB_OK | MB_ICONWARNING);
          },
          std::move(prepare)) {
  // The controls of common controls 6 (the manifest asks for them), the progress bar among them.
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
}

}  // namespace wqj5
