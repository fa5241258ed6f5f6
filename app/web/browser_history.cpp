#include "app/web/browser_history.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>

namespace wqj5 {
namespace {

// What the origin's storage holds under the key; empty where it holds nothing or refuses (a
// browser's private mode may).
EM_JS(char*, StoredText, (const char* key), {
  try {
    const text = globalThis.localStorage && localStorage.getItem(UTF8ToString(key));
    return text ? stringToNewUTF8(text) : 0;
  } catch (e) {
    return 0;
  }
});

}  // namespace

BrowserHistoryStore::BrowserHistoryStore(std::string key) : key_(std::move(key)) {
  if (char* text = StoredText(key_.c_str())) {
    text_ = text;
    std::free(text);
  }
}

std::string BrowserHistoryStore::Read() {
  std::lock_guard lock(mutex_);
  return text_;
}

Outcome<Done, std::string> BrowserHistoryStore::Append(const std::string& line) {
  std::lock_guard lock(mutex_);
  text_ += line;
  Store();
  return Done{};
}

Outcome<Done, std::string> BrowserHistoryStore::Replace(const std::string& text) {
  std::lock_guard lock(mutex_);
  text_ = text;
  Store();
  return Done{};
}

void BrowserHistoryStore::Store() {
  // Copies for the page's thread, which frees them: this thread does not wait for it.
  char* key = strdup(key_.c_str());
  char* text = strdup(text_.c_str());
  if (key == nullptr || text == nullptr) {
    std::free(key);
    std::free(text);
    return;
  }
  MAIN_THREAD_ASYNC_EM_ASM(
      {
        try {
          if (globalThis.localStorage) localStorage.setItem(UTF8ToString($0), UTF8ToString($1));
        } catch (e) {
          // A full or refused storage keeps the history of this tab's life only.
        }
        _free($0);
        _free($1);
      },
      key, text);
}

}  // namespace wqj5
