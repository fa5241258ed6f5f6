// The application on Qt: numbers this copy among the running ones and runs the main window.
#pragma once

#include <functional>

#include "app/qt/main_dialog.h"
#include "app/window/window_application.h"

namespace wqj5 {

class CVx7UpdatorApp : public WindowApplication<CVx7UpdatorDlg> {
 public:
  // `prepare`, when given, sees the main window after it is built and before it runs.
  explicit CVx7UpdatorApp(platform::MidiTransport& service,
                          std::function<void(CVx7UpdatorDlg&)> prepare = {});
};

}  // namespace wqj5
