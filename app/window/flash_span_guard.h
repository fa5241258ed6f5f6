// What a window does while the device's flash is being changed: it holds the machine awake, and
// it closes only once the user has said to leave the device without working firmware.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/awake/keep_awake.h"

namespace wqj5 {

class FlashSpanGuard {
 public:
  // Answers the question whether to stop an update: true for "Yes".
  using Question = std::function<bool(const std::string& text)>;

  // `program` names the program to the lock against sleep.
  explicit FlashSpanGuard(std::string program);

  // The span begins or ends: the lock against sleep is held for it.
  void Set(bool changing);
  bool changing() const { return changing_; }
  // Whether the window may close now: at once, but while the flash is being changed only once
  // `ask` (or the question handler, where one is set) has said so; a question already open says
  // no. The update goes on while the question is open.
  bool MayClose(const Question& ask);
  // Where the stop question goes instead of the toolkit's box (the demo without a display,
  // tests).
  void SetQuestionHandler(Question handler) { handler_ = std::move(handler); }

  // The lock against sleep; asked for on the system bus unless a test gives the address of its
  // own.
  platform::KeepAwake& keepAwake() { return *awake_; }
  void SetKeepAwakeBus(const std::string& address);

 private:
  const std::string program_;
  std::unique_ptr<platform::KeepAwake> awake_;
  Question handler_;
  bool changing_ = false;
  bool asking_ = false;
};

}  // namespace wqj5
