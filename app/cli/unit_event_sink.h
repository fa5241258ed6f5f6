// Where the command line's units' events go: each unit's events, with the unit's slot, on the
// thread that reports them.
#pragma once

#include <cstddef>

#include "engine/operation_event.h"

namespace wqj5 {

class UnitEventSink {
 public:
  virtual ~UnitEventSink() = default;
  virtual void OnUnitEvent(size_t slot, const OperationEvent& event) = 0;
};

}  // namespace wqj5
