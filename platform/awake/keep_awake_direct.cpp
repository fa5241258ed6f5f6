/*
 * Keeps one wanted flag under a mutex and passes each change of it to the system, so repeated
 * calls cost nothing and destruction withdraws a standing request.
 */
#include "platform/awake/keep_awake.h"
#include "platform/awake/keep_awake_parts.h"

namespace wqj5::platform {

KeepAwake::KeepAwake(std::string who, std::string busAddress)
    : who_(std::move(who)), busAddress_(std::move(busAddress)) {}

KeepAwake::~KeepAwake() { Hold(false); }

void KeepAwake::Hold(bool on) {
  std::lock_guard lock(mutex_);
  if (on == wanted_) return;
  wanted_ = on;
  AskToStayAwake(on);
}

bool KeepAwake::held() const {
  std::lock_guard lock(mutex_);
  // Tells what was asked for, not whether the system granted it.
  return wanted_;
}

void KeepAwake::WaitIdle(std::chrono::milliseconds /*timeout*/) const {}

}  // namespace wqj5::platform
