#include <windows.h>

#include <utility>

#include "platform/markers/named_marker.h"
#include "platform/process/text_encoding.h"

namespace wqj5::platform {

std::string NamedMarker::Folder() { return {}; }

NamedMarker::Claim NamedMarker::Create(const std::string& name) {
  Release();
  if (name.empty()) return Claim::kFailed;
  // A backslash would name a namespace; the markers' names live in the session's own.
  std::string own = name;
  for (char& c : own)
    if (c == '\\') c = '_';
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, WideFromUtf8(own).c_str());
  if (mutex == nullptr) return Claim::kFailed;
  // Read at once: the next call may change it.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return Claim::kAlreadyHeld;
  }
  handle_ = reinterpret_cast<intptr_t>(mutex);
  return Claim::kCreated;
}

void NamedMarker::Release() {
  if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
}

}  // namespace wqj5::platform
