#include "app/web/browser_history.h"

#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace wqj5 {
namespace {

// The storage's text under the key, as a string the caller frees; null where the browser keeps
// none (no storage, or one that refuses to be read).
char* StoredText(const char* key) {
  return reinterpret_cast<char*>(MAIN_THREAD_EM_ASM_INT(
      {
        try {
          if (!globalThis.localStorage) return 0;
          return stringToNewUTF8(localStorage.getItem(UTF8ToString($0)) || "");
        } catch (e) {
          return 0;
        }
      },
      key));
}

// A Web Lock of the origin, asked for on the page's thread: `state` is 0 while asked, 1 once
// granted, and -1 once the asker gave up (the lock, if granted later, goes at once and `state` is
// freed there). Held until Release.
struct WebLockHold {
  int* state = nullptr;
  int id = 0;
  ~WebLockHold() {
    if (id == 0) return;
    MAIN_THREAD_ASYNC_EM_ASM(
        {
          const held = globalThis.wqj5HistoryLocks && wqj5HistoryLocks.get($0);
          if (held) {
            wqj5HistoryLocks.delete($0);
            held();
          }
        },
        id);
    std::free(state);
  }
};

std::atomic<int> nextHold{1};

}  // namespace

std::string BrowserHistoryStore::Read() {
  std::lock_guard lock(mutex_);
  char* text = StoredText(key_.c_str());
  if (text == nullptr) return memory_;
  std::string read = text;
  std::free(text);
  return read;
}

bool BrowserHistoryStore::Write(const std::string& text, bool append) {
  const int written = MAIN_THREAD_EM_ASM_INT(
      {
        const key = UTF8ToString($0);
        const text = UTF8ToString($1);
        try {
          if (!globalThis.localStorage) return 2;
          localStorage.setItem(key, ($2 ? localStorage.getItem(key) || "" : "") + text);
          return 1;
        } catch (e) {
          if (globalThis.wqj5Page && wqj5Page.historyNote) {
            wqj5Page.historyNote("The browser did not keep the last operation in this page's " +
                                 "history (" + String((e && e.name) || e) + "): its storage " +
                                 "for this site may be full or turned off.");
          }
          return 0;
        }
      },
      key_.c_str(), text.c_str(), append ? 1 : 0);
  if (written == 2) memory_ = append ? memory_ + text : text;
  return written != 0;
}

Outcome<Done, std::string> BrowserHistoryStore::Append(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (!Write(line, true)) return Fail(std::string("the browser's storage refused the history"));
  return Done{};
}

Outcome<Done, std::string> BrowserHistoryStore::Replace(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (!Write(text, false)) return Fail(std::string("the browser's storage refused the history"));
  return Done{};
}

Outcome<std::shared_ptr<void>, std::string> BrowserHistoryStore::Hold() {
  // The page's thread cannot wait for the grant, which it would deliver itself: its own Add is
  // one piece of script that no other script of this tab interleaves.
  if (emscripten_is_main_runtime_thread()) return std::shared_ptr<void>();
  auto hold = std::make_shared<WebLockHold>();
  hold->state = static_cast<int*>(std::calloc(1, sizeof(int)));
  if (hold->state == nullptr) return std::shared_ptr<void>();
  hold->id = nextHold.fetch_add(1);
  const int asked = MAIN_THREAD_EM_ASM_INT(
      {
        if (!globalThis.navigator || !navigator.locks) return 0;
        globalThis.wqj5HistoryLocks = globalThis.wqj5HistoryLocks || new Map();
        const state = $1 >> 2;
        const id = $2;
        navigator.locks.request(
            UTF8ToString($0) + ".lock", function() {
              if (Atomics.compareExchange(HEAP32, state, 0, 1) != 0) {
                _free($1);  // the asker gave up
                return undefined;
              }
              return new Promise(function(resolve) { wqj5HistoryLocks.set(id, resolve); });
            });
        return 1;
      },
      key_.c_str(), hold->state, hold->id);
  if (asked == 0) {
    hold->id = 0;
    std::free(hold->state);
    hold->state = nullptr;
    return std::shared_ptr<void>();
  }
  // The page's script sets the state with Atomics on the shared memory.
  int* state = hold->state;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHoldWaitMs);
  while (__atomic_load_n(state, __ATOMIC_SEQ_CST) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int expected = 0;
  if (__atomic_compare_exchange_n(state, &expected, -1, false, __ATOMIC_SEQ_CST,
                                  __ATOMIC_SEQ_CST)) {
    // Given up: the grant, should it come, frees the state.
    hold->id = 0;
    hold->state = nullptr;
    return Fail("another tab has held the page's history for " +
                std::to_string(kHoldWaitMs / 1000) + " s");
  }
  return std::shared_ptr<void>(hold);
}

}  // namespace wqj5
