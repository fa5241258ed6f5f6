// A system-wide named marker: claiming a name is atomic and tells whether the name was already
// held. The name is scoped to the user, and the system drops the claim when the process ends,
// however it ends. Nobody waits on a marker; it only marks that its holder exists.
#pragma once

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
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace wqj5::platform
