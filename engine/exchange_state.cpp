/*
 * Gathers the data of memory-read replies in one fixed buffer, with a running total as the edge of
 * what counts as accepted. A reply is unpacked behind that edge, and the edge moves once length
 * and checksum agree. Copies stay in front of it, and one mutex covers bytes and total.
 */
#include "engine/exchange_state.h"

#include <algorithm>
#include <new>

#include "protocol/codec.h"

namespace wqj5 {

ReadBuffer::ReadBuffer() : data_(static_cast<uint8_t*>(std::calloc(kSize, 1))) {
  if (!data_) throw std::bad_alloc();
}

bool ReadBuffer::AcceptReply(const DeviceMessage& reply) {
  std::lock_guard lock(mutex_);
  if (reply.dataLength < 0 || reply.dataLength > kSize - total_) return false;
  uint8_t* at = data_.get() + total_;
  const int32_t n = UnpackSevenBit(at, reply.packed, reply.packedLength);
  // A rejected reply leaves total_ as it was, so the next reply unpacks to the same place.
  if (n != reply.dataLength || Crc32(at, static_cast<uint32_t>(n)) != reply.checksum) return false;
  total_ += n;
  return true;
}

void ReadBuffer::ResetTotal() {
  std::lock_guard lock(mutex_);
  total_ = 0;
}

void ReadBuffer::SetTotal(int32_t total) {
  std::lock_guard lock(mutex_);
  total_ = std::clamp(total, 0, kSize);
}

int32_t ReadBuffer::readTotal() const {
  std::lock_guard lock(mutex_);
  return total_;
}

bool ReadBuffer::Copy(int32_t offset, uint8_t* out, int32_t count) const {
  std::lock_guard lock(mutex_);
  // Subtracting from total_ cannot overflow here, as offset + count could.
  if (offset < 0 || count < 0 || offset > total_ || count > total_ - offset) return false;
  std::copy_n(data_.get() + offset, count, out);
  return true;
}

}  // namespace wqj5
