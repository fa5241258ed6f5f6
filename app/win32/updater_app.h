// The application on Windows: numbers this copy among the running ones and runs the main window
// on the dialog manager.
#pragma once

#include <functional>
#include <string>

#include "app/win32/main_dialog.h"
#include "app/window/window_application.h"

namespace wqj5 {

class Win32UpdaterApp : public WindowApplication<Win32MainDialog> {
 public:
  // `name` titles the box that refuses a 21st copy; `prepare`, when given, sees the main window
  // after it is built and before it runs. Registers the common controls the window uses.
  Win32UpdaterApp(platform::MidiTransport& service, const std::string& name,
                  std::function<void(Win32MainDialog&)> prepare = {});
};

}  // namespace wqj5
