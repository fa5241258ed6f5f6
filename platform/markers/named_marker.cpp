/*
 * Passes a claim between marker objects: a move leaves the source at kNone, so that only the new
 * holder releases it.
 */
#include "platform/markers/named_marker.h"

#include <utility>

namespace wqj5::platform {

NamedMarker::~NamedMarker() { Release(); }

NamedMarker::NamedMarker(NamedMarker&& other) noexcept
    : handle_(std::exchange(other.handle_, kNone)) {}

NamedMarker& NamedMarker::operator=(NamedMarker&& other) noexcept {
  if (this != &other) {
    // The claim already held here is given up first, or its handle would be lost.
    Release();
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

}  // namespace wqj5::platform
