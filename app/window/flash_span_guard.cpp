/*
 * Keeps the machine awake, and closing behind a question, for as long as Set(true) stands.
 */
#include "app/window/flash_span_guard.h"

#include "app/window/updater_window.h"

namespace wqj5 {

FlashSpanGuard::FlashSpanGuard(std::string program)
    : program_(std::move(program)), awake_(std::make_unique<platform::KeepAwake>(program_)) {}

void FlashSpanGuard::Set(bool changing) {
  changing_ = changing;
  awake_->Hold(changing);
}

bool FlashSpanGuard::MayClose(const Question& ask) {
  if (!changing_) return true;
  if (asking_) return false;  // the question is already open
  // Set before asking: a modal box can let a second close request in here.
  asking_ = true;
  const bool stop = handler_ ? handler_(kStopUpdateQuestion) : ask(kStopUpdateQuestion);
  asking_ = false;
  return stop;
}

void FlashSpanGuard::SetKeepAwakeBus(const std::string& address) {
  awake_ = std::make_unique<platform::KeepAwake>(program_, address);
  // The new lock knows nothing of a span already running.
  awake_->Hold(changing_);
}

}  // namespace wqj5
