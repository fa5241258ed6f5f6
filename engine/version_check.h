// The version check: every component's stamp read from the device, beside the stamp of the
// image an update would write to it.
#pragma once

#include <string>
#include <vector>

#include "engine/exchange.h"
#include "engine/firmware_set.h"
#include "engine/message_sender.h"
#include "engine/read_back.h"

namespace wqj5 {

class VersionCheck {
 public:
  VersionCheck(Exchange& exchange, MessageSender& sender, ReadBuffer& readBuffer, UpdatePlan plan);

  // Reads every component's stamp from an identified device: a row for each component with a
  // label, in index order. `offer` is the set whose versions the report offers; none offers
  // nothing.
  Outcome<std::vector<VersionRow>, StepOutcome> ReadStamps(const FirmwareSet* offer,
                                                           const StrayReads& strays);

 private:
  // The device's stamp of component `index`: four characters, or "Erased".
  Outcome<std::string, StepOutcome> ReadDeviceStamp(int index, const StrayReads& strays);

  Exchange& exchange_;
  MessageSender& sender_;
  ReadBuffer& readBuffer_;
  UpdatePlan plan_;
};

}  // namespace wqj5
