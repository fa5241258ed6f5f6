/*
 * Prints the calls made on the window as bracketed lines to a stdio stream, and keeps the control
 * texts and box texts so that they can be read back. One mutex guards the stream and the stored
 * state, so calls from several threads do not mix. Progress and status are linked: the last tenth
 * printed by SetProgressPosition decides whether SetControlText prints another transmit line.
 */
#include "app/window/printing_window.h"

namespace wqj5 {
namespace {

// A null result marks a control whose changes are not printed, such as the port lists; the callers
// test for it before printing.
const char* ControlName(int id) {
  switch (id) {
    case IDC_EXECUTE:
      return "Execute";
    case IDC_RESCAN:
      return "Rescan Device";
    case IDC_VERSION_CHECK:
      return "Version Check";
    case IDC_STAGE:
      return "stage";
    case IDC_STATUS:
      return "status";
    case IDC_DEVICE:
      return "device";
    default:
      return nullptr;
  }
}

constexpr std::string_view kTransmitPrefix = "Data transmit";

}  // namespace

// Every line is flushed at once, so that a reader of a file or a pipe follows the update live.
PrintingWindow::PrintingWindow(std::FILE* out) : out_(out) {}

void PrintingWindow::EnableControl(int id, bool enable) {
  std::lock_guard lock(mutex_);
  if (const char* name = ControlName(id))
    std::fprintf(out_, "[button] %s %s\n", name, enable ? "enabled" : "disabled");
  std::fflush(out_);
}

void PrintingWindow::SetControlText(int id, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (texts_[id] == text) return;
  // Stored before the thinning below, so text() returns the latest status even when its line was
  // held back.
  texts_[id] = text;
  // The block counter changes 512 times an update: show it once per tenth of the progress.
  if (id == IDC_STATUS && text.starts_with(kTransmitPrefix) && lastTenth_ == statusTenth_) return;
  // Any status counts, not just a transmit line: after one printed at tenth 3, transmit lines wait
  // for tenth 4.
  if (id == IDC_STATUS) statusTenth_ = lastTenth_;
  if (const char* name = ControlName(id)) std::fprintf(out_, "[%s] %s\n", name, text.c_str());
  std::fflush(out_);
}

void PrintingWindow::SetProgressRange(int lower, int upper) {
  std::lock_guard lock(mutex_);
  lower_ = lower;
  upper_ = upper;
  // Makes the next position from the lower bound up print, even in the tenth shown last.
  lastTenth_ = -1;
}

void PrintingWindow::SetProgressPosition(int position) {
  std::lock_guard lock(mutex_);
  // An empty or reversed range counts as a span of 1, which avoids dividing by zero. With the
  // range 0 to 512, position 100 gives 1000 / 512 = 1, printed as 10%.
  const long long span = upper_ > lower_ ? upper_ - lower_ : 1;
  const int tenth = static_cast<int>((static_cast<long long>(position) - lower_) * 10 / span);
  if (tenth == lastTenth_) return;
  lastTenth_ = tenth;
  std::fprintf(out_, "[progress] %d%%\n", tenth * 10);
  std::fflush(out_);
}

void PrintingWindow::ShowMessageBox(const std::string& text, const std::string& title,
                                    BoxIcon icon) {
  std::lock_guard lock(mutex_);
  boxes_.push_back(text);
  const char* kind = icon == BoxIcon::kError ? "error" : "message";
  std::fprintf(out_, "[%s box] %s\n%s\n[end of box]\n", kind, title.c_str(), text.c_str());
  std::fflush(out_);
}

std::vector<std::string> PrintingWindow::boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

std::string PrintingWindow::text(int id) const {
  std::lock_guard lock(mutex_);
  const auto it = texts_.find(id);
  return it == texts_.end() ? std::string() : it->second;
}

}  // namespace wqj5
