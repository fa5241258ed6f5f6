// Reads regions of the device's flash back and compares them with the images the plan wrote:
// for the command line's verify, and for an update that checks its blocks before its finish.
// Writes nothing, except blocks that read back still erased when the caller asks for that.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/block_sender.h"
#include "engine/exchange.h"
#include "engine/firmware_set.h"
#include "engine/message_sender.h"

namespace wqj5 {

// Counts the read replies that no read asked for from the moment it is made: one means the
// stamps or bytes read since may belong to other addresses.
class StrayReads {
 public:
  explicit StrayReads(ReplyLedger& replies)
      : replies_(replies), before_(replies.strays(ReplyKind::kRead)) {}
  // Fails with "Illegal device connected." when a read reply came that no read asked for.
  StepOutcome Check() const;

 private:
  ReplyLedger& replies_;
  uint64_t before_;
};

class ReadBack {
 public:
  ReadBack(Exchange& exchange, MessageSender& sender, ReadBuffer& readBuffer, BlockSender& blocks,
           UpdatePlan plan);

  // Compares every write row's region with its image; with `rewriteErased`, blocks that read
  // back erased are written once more and read again. A failure names the first block that
  // differs.
  StepOutcome CompareWritten(const FirmwareSet& images, bool rewriteErased,
                             const StrayReads& strays);

 private:
  // The bytes of [address, address + size), read in reads of kReadBackSize.
  Outcome<std::vector<uint8_t>, StepOutcome> Read(uint32_t address, uint32_t size,
                                                  const StrayReads& strays);

  Exchange& exchange_;
  MessageSender& sender_;
  ReadBuffer& readBuffer_;
  BlockSender& blocks_;
  UpdatePlan plan_;
};

}  // namespace wqj5
