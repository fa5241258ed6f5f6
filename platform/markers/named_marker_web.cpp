#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include "platform/markers/named_marker.h"

namespace wqj5::platform {

// In the page a marker is a lock of the browser's Web Locks API, shared by every tab of the
// page's origin. The API grants a lock only asynchronously, so the page's script asks for it when
// an operation is pressed, before the window's logic runs, and Create() reads here what the
// browser answered: a handle for a granted lock, 0 for one another tab holds, -1 where nothing
// was asked (no Web Locks, or under Node, where there is no page). The browser drops a tab's
// locks when the tab closes.
NamedMarker::Claim NamedMarker::Create(const std::string& name) {
  Release();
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
