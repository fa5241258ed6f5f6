#include "app/window/unknown_name_asking.h"

namespace wqj5 {

void UnknownNameAsking::Ask(Answered answered) {
  if (byIdentity_ == nullptr || !done_.load()) return;
  if (thread_.joinable()) thread_.join();
  done_.store(false);
  thread_ = std::thread([this, answered = std::move(answered)] {
    const IdentityAnswer answer = byIdentity_->AskCandidates();
    // Done only once the window has heard: a discovery meanwhile neither asks again nor waits
    // for this thread, which waits for the window's.
    bridge_.Run([&answered, answer] { answered(answer); });
    done_.store(true);
  });
}

void UnknownNameAsking::Stop() {
  if (byIdentity_ != nullptr) byIdentity_->StopAsking();
  if (thread_.joinable()) thread_.join();
}

}  // namespace wqj5
