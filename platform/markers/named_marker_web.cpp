#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/markers/named_marker.h"

namespace wqj5::platform {

// In the page a marker is a lock of the browser's Web Locks API, shared by every tab of the
// page's origin. The API grants a lock only asynchronously, so on the page's thread this
// marker's script (named_marker_web.js, whose `whilePressed` the page calls) asks for it when an
// operation is pressed, before the window's logic runs, and Create() reads here what the browser
// answered: a handle for a granted lock, 0 for one another tab
// holds, -1 where nothing was asked (no Web Locks, or under Node, where there is no page). The
// browser drops a tab's locks when the tab closes.
namespace {

// How long a worker's claim waits for the browser's answer.
constexpr auto kAnswerWait = std::chrono::seconds(5);

}  // namespace

// On a thread of the program's own (a pair asked who it is), the lock is asked for there and
// then, if it is free, and the thread waits for the browser's answer: `state`, in the program's
// memory, becomes 1 once the lock is granted and 2 when another holds it.
NamedMarker::Claim NamedMarker::CreateFromWorker(const std::string& name) {
  int* state = static_cast<int*>(std::calloc(1, sizeof(int)));
  if (state == nullptr) return Claim::kFailed;
  const int handle = MAIN_THREAD_EM_ASM_INT(
      {
        if (typeof globalThis.wqj5UnitLocks != "object") return -1;
        return globalThis.wqj5UnitLocks.ask(UTF8ToString($0), $1);
      },
      name.c_str(), state);
  if (handle <= 0) {
    std::free(state);
    return Claim::kFailed;
  }
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  while (__atomic_load_n(state, __ATOMIC_SEQ_CST) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int expected = 0;
  // No answer in time: given up, and taken as held (the grant, should it come, lets it go and
  // frees the state).
  if (__atomic_compare_exchange_n(state, &expected, -1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
    return Claim::kAlreadyHeld;
  std::free(state);
  if (expected != 1) return Claim::kAlreadyHeld;
  handle_ = handle;
  return Claim::kCreated;
}

NamedMarker::Claim NamedMarker::Create(const std::string& name) {
  Release();
  if (!emscripten_is_main_runtime_thread()) return CreateFromWorker(name);
  const int answer = MAIN_THREAD_EM_ASM_INT(
      {
        if (typeof globalThis.wqj5UnitLocks != "object") return -1;
        return globalThis.wqj5UnitLocks.claim(UTF8ToString($0));
      },
      name.c_str());
  if (answer > 0) {
    handle_ = answer;
    return Claim::kCreated;
  }
  return answer == 0 ? Claim::kAlreadyHeld : Claim::kFailed;
}

void NamedMarker::Release() {
  if (handle_ == kNone) return;
  MAIN_THREAD_ASYNC_EM_ASM(
      {
        if (typeof globalThis.wqj5UnitLocks == "object") globalThis.wqj5UnitLocks.release($0);
      },
      static_cast<int>(handle_));
  handle_ = kNone;
}

std::string NamedMarker::Folder() { return {}; }

}  // namespace wqj5::platform
