// The application on Qt: numbers this copy among the running ones and runs the main window.
#pragma once

#include <functional>

#include "app/qt/main_dialog.h"
#include "app/window/window_application.h"

namespace wqj5 {

class QtUpdaterApp : public WindowApplication<QtMainDialog> {
 public:
  // `prepare`, when given, sees the main window after it is built and before it runs.
  explicit QtUpdaterApp(platform::MidiTransport& service,
                        std::function<void(QtMainDialog&)> prepare = {});
};

}  // namespace wqj5
