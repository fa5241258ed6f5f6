// A per-user named marker: claiming a name is atomic and tells whether the name was already
// held, and the system drops the claim when the process ends, however it ends. Nobody waits on a
// marker; it only marks that its holder exists.
//
// On Linux a marker is a lock file held with flock() in a folder that only this user can write:
// $WQJ5_MARKER_DIR when set (tests keep their markers apart with it), else
// $XDG_RUNTIME_DIR/wqj5-updater, else /tmp/wqj5-updater-<uid>. A folder that another user owns,
// that others may write, or that is a symbolic link is not used: the claim then fails.
//
// On Windows a marker is a named mutex in the namespace of the user's logon session, created
// owned; a name already there is held by another.
//
// In the page a marker is a Web Lock of the page's origin, asked for by the page's script when
// an operation is pressed (named_marker_web.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace wqj5::platform {

class NamedMarker {
 public:
  enum class Claim { kCreated, kAlreadyHeld, kFailed };

  NamedMarker() = default;
  ~NamedMarker();
  NamedMarker(NamedMarker&& other) noexcept;
  NamedMarker& operator=(NamedMarker&& other) noexcept;
  NamedMarker(const NamedMarker&) = delete;
  NamedMarker& operator=(const NamedMarker&) = delete;

  // Claims `name` for this process. On kCreated the marker holds it until it is destroyed or
  // the process ends.
  Claim Create(const std::string& name);
  bool held() const { return handle_ != kNone; }

  // Linux: the folder the markers are kept in, created when missing; empty when no safe one
  // exists. Windows: always empty.
  static std::string Folder();

 private:
  void Release();
  // The page: a claim made on a thread other than the page's.
  Claim CreateFromWorker(const std::string& name);

  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;  // the lock file's descriptor, or the mutex's handle
};

}  // namespace wqj5::platform
