#include <emscripten.h>

#include <cstdlib>
#include <string>

#include "platform/process/system_description.h"

namespace wqj5::platform {
namespace {

// The browser's own words for itself and the system under it.
EM_JS(char*, BrowserDescription, (), {
  const text = (globalThis.navigator && navigator.userAgent) || 'an unknown browser';
  return stringToNewUTF8(String(text).slice(0, 300));
});

}  // namespace

std::string DescribeSystem() {
  char* text = BrowserDescription();
  std::string description = text != nullptr ? text : "";
  std::free(text);
  return "a browser: " + description;
}

}  // namespace wqj5::platform
