// The main window's displays as lines of text on standard output, for running without a
// display: every change of the stage counter, the status line, the buttons and the message
// boxes is printed, and the progress bar in steps of a tenth.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/window/updater_window.h"

namespace wqj5 {

class PrintingWindow : public WindowControls {
 public:
  explicit PrintingWindow(std::FILE* out = stdout);

  void EnableControl(int id, bool enable) override;
  void SetControlText(int id, const std::string& text) override;
  void SetProgressRange(int lower, int upper) override;
  void SetProgressPosition(int position) override;
  void ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon) override;

  // The texts of every box shown so far.
  std::vector<std::string> boxes() const;
  std::string text(int id) const;

 private:
  mutable std::mutex mutex_;
  std::FILE* out_;
  std::map<int, std::string> texts_;
  std::vector<std::string> boxes_;
  int lower_ = 0;
  int upper_ = 100;
  int lastTenth_ = -1;
  int statusTenth_ = -2;
};

}  // namespace wqj5
