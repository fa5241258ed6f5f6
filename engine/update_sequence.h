// The update's own requests, after the device has been identified: BeginUpdate, the plan's
// erases and transfers stage by stage, and FinishUpdate.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/block_sender.h"
#include "engine/exchange.h"
#include "engine/firmware_set.h"
#include "engine/message_sender.h"

namespace wqj5 {

class UpdateSequence {
 public:
  UpdateSequence(Exchange& exchange, MessageSender& sender, BlockSender& blocks, UpdatePlan plan);

  StepOutcome Begin();
  // Every row of the plan; `flashChanging` runs before the first, from which on the device
  // holds no complete image until the update ends.
  StepOutcome RunPlan(const FirmwareSet& images, const std::function<void()>& flashChanging);
  StepOutcome Finish();

 private:
  StepOutcome EraseFlash(uint32_t address, uint32_t size);
  StepOutcome TransferImage(const ImageView& image, uint32_t address, uint32_t size);

  Exchange& exchange_;
  MessageSender& sender_;
  BlockSender& blocks_;
  UpdatePlan plan_;
};

}  // namespace wqj5
