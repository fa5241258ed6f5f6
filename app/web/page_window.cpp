/*
 * Passes the page's clicks to MainWindow's handlers and sends what the window's logic changes out
 * to the page's script. The choices in the two port lists are kept here as indexes, so that the
 * logic reads them without asking the page. A wake is queued to the page's thread, where the
 * pending events are drained.
 */
#include "app/web/page_window.h"

#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include "app/shared/units/instance_numbering.h"
#include "app/window/dialog_templates.h"

namespace wqj5 {
namespace {

// The page's script draws; each call runs on the page's thread, where the window lives.
void PageCall(const char* what, int id, int value) {
  EM_ASM({ wqj5Page.show(UTF8ToString($0), $1, $2, ""); }, what, id, value);
}
void PageCallText(const char* what, int id, int value, const std::string& text) {
  // The script runs before this returns, so the pointer into `text` need only last for the call.
  EM_ASM({ wqj5Page.show(UTF8ToString($0), $1, $2, UTF8ToString($3)); }, what, id, value,
         text.c_str());
}

// Every name ends in a newline, the last too: A and B give "A\nB\n", and no names give an empty
// string.
std::string JoinLines(const std::vector<std::string>& names) {
  std::string joined;
  for (const auto& name : names) joined += name + "\n";
  return joined;
}

}  // namespace

PageWindow::PageWindow(platform::MidiTransport& service, FirmwareSource images, MarkerSpace space)
    : MainWindow(service, 1, platform::Clock::Real(), std::move(images), "wqj5-page") {
  LockUnitDuringOperations(space);
}

// Shut down here, while virtual calls still reach this class's overrides; in the base's destructor
// they no longer would.
PageWindow::~PageWindow() { Shutdown(); }

void PageWindow::Click(int id) {
  switch (id) {
    case IDC_EXECUTE:
      OnExecute();
      break;
    case IDC_VERSION_CHECK:
      OnVersionCheck();
      break;
    case IDC_RESCAN:
      OnRescanDevice();
      break;
    default:
      break;
  }
}

// Any id but the input list's sets the output choice.
void PageWindow::Select(int id, int index) {
  (id == IDC_IN_PORT_LIST ? inSelection_ : outSelection_) = index;
}

void PageWindow::DrainOnPageThread(void* window) {
  static_cast<PageWindow*>(window)->DrainEvents();
}

void PageWindow::WakeWindowThread() {
  // The queued call carries a bare pointer and does not keep the window alive.
  emscripten_async_run_in_main_runtime_thread(EM_FUNC_SIG_VI, &PageWindow::DrainOnPageThread, this);
}

void PageWindow::EnableControl(int id, bool enable) { PageCall("enabled", id, enable ? 1 : 0); }

void PageWindow::SetControlText(int id, const std::string& text) {
  PageCallText("text", id, 0, text);
}

void PageWindow::SetProgressRange(int lower, int upper) {
  PageCall("rangeLower", IDC_PROGRESS, lower);
  PageCall("rangeUpper", IDC_PROGRESS, upper);
}

void PageWindow::SetProgressPosition(int position) { PageCall("position", IDC_PROGRESS, position); }

// A new list voids the old index, so the choice returns to -1 until Select or ShowSelection sets
// it.
void PageWindow::ShowPortList(int id, const std::vector<std::string>& names) {
  (id == IDC_IN_PORT_LIST ? inSelection_ : outSelection_) = -1;
  PageCallText("list", id, 0, JoinLines(names));
}

void PageWindow::ShowSelection(int id, int index) {
  (id == IDC_IN_PORT_LIST ? inSelection_ : outSelection_) = index;
  PageCall("selection", id, index);
}

int PageWindow::SelectedIndex(int id) const {
  return id == IDC_IN_PORT_LIST ? inSelection_ : outSelection_;
}

void PageWindow::ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon) {
  EM_ASM({ wqj5Page.box(UTF8ToString($0), UTF8ToString($1), $2); }, text.c_str(), title.c_str(),
         static_cast<int>(icon));
}

bool PageWindow::AskStop(const std::string& /*question*/) { return false; }

void PageWindow::SetFlashBeingChanged(bool changing) { PageCall("flashSpan", 0, changing ? 1 : 0); }

}  // namespace wqj5
