// A set of output ports built at start-up from the service's port count. Nothing sends through
// it; it exists for the life of the process and does no work, on purpose.
#pragma once

#include <cstdint>
#include <deque>

#include "midi/midi_out_port.h"

namespace wqj5 {

class CMidiOutPortSet {
 public:
  static constexpr size_t kPortCount = 16;

  explicit CMidiOutPortSet(platform::MidiTransport& transport)
      : systemPortCount_(static_cast<uint32_t>(transport.Outputs().size())) {
    for (size_t i = 0; i < kPortCount; ++i) ports_.emplace_back(transport);
  }

  uint32_t systemPortCount() const { return systemPortCount_; }
  size_t size() const { return ports_.size(); }

 private:
  uint32_t systemPortCount_;
  std::deque<CMidiOutPort> ports_;  // CMidiOutPort is not movable
};

}  // namespace wqj5
