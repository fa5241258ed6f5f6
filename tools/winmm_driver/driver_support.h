// What every part of the driver uses: its settings from the environment, wide text, and the
// program's callback as an open gave it.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>
// After mmsystem.h, which it needs.
#include <mmddk.h>

#include <cstdlib>
#include <string>

// winmm's own, exported by libwinmm.a but not declared in mingw-w64's headers.
extern "C" BOOL WINAPI DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD message,
                                      DWORD_PTR instance, DWORD_PTR first, DWORD_PTR second);

namespace winewqj5 {

inline std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

inline std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Where the program's callback goes, as the open gave it.
struct Client {
  DWORD_PTR callback = 0;
  DWORD flags = 0;
  HDRVR handle = nullptr;
  DWORD_PTR instance = 0;

  void Notify(DWORD message, DWORD_PTR first = 0, DWORD_PTR second = 0) const {
    DriverCallback(callback, flags, handle, message, instance, first, second);
  }
};

}  // namespace winewqj5
