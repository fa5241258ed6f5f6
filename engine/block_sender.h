// Writes one block of an image to the device and waits for its acknowledgement: the one place
// the WriteBlock request is built, for the update's transfer and the read-back's rewrites alike.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/exchange.h"
#include "engine/firmware_catalog.h"
#include "engine/message_sender.h"

namespace wqj5 {

class BlockSender {
 public:
  BlockSender(Exchange& exchange, MessageSender& sender);

  // Sends bytes [offset, offset + size) of `image` to `address + offset`, addressed to the
  // active model, and waits for the acknowledgement. A block's first send is a new subject; a
  // re-send repeats it: any of its sends' replies says that the same bytes were written. Its
  // reply is told by its round trip from a late one to an earlier block's send, so an
  // acknowledged block is never sent again. `afterSend` runs once the request has gone out.
  Answer Send(const ImageView& image, uint32_t address, int32_t offset, int32_t size,
              ReplyLedger::Subject subject, const std::function<void()>& afterSend = {});

 private:
  Exchange& exchange_;
  MessageSender& sender_;
};

}  // namespace wqj5
