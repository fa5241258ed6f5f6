#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include "platform/awake/keep_awake_parts.h"

namespace wqj5::platform {

// The lock's script (keep_awake_web.js) asks the browser to keep the screen on (the Wake Lock
// API) where it can; the request runs on the page's thread, which alone may make it. Under Node
// there is no screen: nothing.
void AskToStayAwake(bool on) {
  MAIN_THREAD_ASYNC_EM_ASM(
      {
        if (typeof globalThis.wqj5KeepAwake == "function") globalThis.wqj5KeepAwake($0 != 0);
      },
      on ? 1 : 0);
}

}  // namespace wqj5::platform
