/*
 * Drives the input side of the virtual MIDI bus through its handle-based calls. A fixture opens
 * one input port with a recording callback; the tests then start it, lend it a 16-byte buffer,
 * send bytes to the port and check what the callback was given. Long data needs a lent buffer, and
 * a buffer that has come back must be lent again before more can arrive. The record is shared with
 * the bus's delivering thread, so it is guarded by a mutex and the tests wait on a condition
 * variable before they read it.
 */
#include "platform/virtual_midi_bus.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace wqj5::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// An input port's owner that records what the bus hands back and lends nothing by itself.
struct InputOwner {
  // A snapshot taken inside the callback. The tests lend the same header and buffer again and
  // again, so reading them later would show the newest delivery instead of this one.
  struct Returned {
    MidiHeader* header;
    uint32_t flags;
    uint32_t recorded;
    Bytes bytes;
    std::thread::id thread;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Returned> returned;
  std::vector<uint32_t> shorts;

  // The bus passes back the instance value given to InOpen, which here is the InputOwner's
  // address, so the owner must outlive the open handle.
  static void Callback(MidiInHandle, uint32_t message, uintptr_t instance, uintptr_t p1,
                       uintptr_t) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the pointer the bus was given
    auto* self = reinterpret_cast<InputOwner*>(instance);
    std::lock_guard lock(self->mutex);
    if (message == kMidiInLongData) {
      // NOLINTNEXTLINE(performance-no-int-to-ptr): the header the owner lent
      auto* h = reinterpret_cast<MidiHeader*>(p1);
      // The count is read once, so that the number recorded and the bytes copied agree. A count of
      // 0 gives an empty copy.
      const uint32_t n = h->bytesRecorded.load();
      self->returned.push_back(
          {h, h->flags.load(), n, Bytes(h->data, h->data + n), std::this_thread::get_id()});
    } else if (message == kMidiInData) {
      self->shorts.push_back(static_cast<uint32_t>(p1));
    }
    self->changed.notify_all();
  }
  // The list is never cleared, so n counts the buffers returned since the test began, not since
  // the last wait. The lock is released on return, and callers take it again before they read the
  // list.
  bool WaitForReturned(size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return returned.size() >= n; });
  }
  size_t ReturnedCount() {
    std::lock_guard lock(mutex);
    return returned.size();
  }
};

class BusInputTest : public testing::Test {
 protected:
  BusInputTest() {
    port = bus.AddInputPort("MIDIIN2 (TAVO WQJ-5)");
    // A constructor cannot use ASSERT, which returns from the function, so a failed open is only
    // recorded here.
    EXPECT_EQ(bus.InOpen(port, &InputOwner::Callback, reinterpret_cast<uintptr_t>(&owner), handle),
              kMidiOk);
    header.data = buffer.data();
    header.bufferLength = static_cast<uint32_t>(buffer.size());
  }
  // Reset comes first because InClose refuses while a buffer is still lent, as it may be when a
  // test stops early. The callback can still run during the reset; the members it uses are
  // destroyed only after this body.
  ~BusInputTest() override {
    bus.InReset(handle);
    bus.InClose(handle);
  }
  // There is one header, so it must have come back before it is lent again. A failed ASSERT here
  // leaves only this helper, not the test that called it.
  void Lend() {
    ASSERT_EQ(bus.InPrepareHeader(handle, header), kMidiOk);
    ASSERT_EQ(bus.InAddBuffer(handle, header), kMidiOk);
  }

  // Declared before the bus and so destroyed after it, since the bus holds this object's address
  // for its callback.
  InputOwner owner;
  VirtualMidiBus bus;
  uint32_t port = 0;
  MidiInHandle handle = 0;
  Bytes buffer = Bytes(16);
  MidiHeader header;
};

TEST_F(BusInputTest, SysExWaitsInsideTheServiceUntilABufferIsLent) {
  ASSERT_EQ(bus.InStart(handle), kMidiOk);
  const Bytes first{0xF0, 0x01, 0xF7};
  const Bytes second{0xF0, 0x02, 0x03, 0xF7};
  // Both sends succeed with no buffer lent: the bus keeps the messages, in order, until Lend gives
  // it somewhere to put them.
  EXPECT_TRUE(bus.SendToInput(port, first));
  EXPECT_TRUE(bus.SendToInput(port, second));
  Lend();
  ASSERT_TRUE(owner.WaitForReturned(1));
  Lend();
  ASSERT_TRUE(owner.WaitForReturned(2));
  std::lock_guard lock(owner.mutex);
  EXPECT_EQ(owner.returned[0].bytes, first);
  EXPECT_EQ(owner.returned[1].bytes, second);
  for (const auto& r : owner.returned) {
    // The flags were read during the callback, so the header must already be marked done and out
    // of the queue when the owner is told about it.
    EXPECT_NE(r.flags & kHeaderDone, 0U);
    EXPECT_EQ(r.flags & kHeaderInQueue, 0U);
    EXPECT_NE(r.thread, std::this_thread::get_id());
  }
}

TEST_F(BusInputTest, AMessageLongerThanTheBufferComesBackInPieces) {
  ASSERT_EQ(bus.InStart(handle), kMidiOk);
  Bytes msg{0xF0};
  for (int i = 0; i < 35; ++i) msg.push_back(static_cast<uint8_t>(i));
  msg.push_back(0xF7);  // 37 bytes: 16 + 16 + 5
  EXPECT_TRUE(bus.SendToInput(port, msg));
  Bytes joined;
  // With a single buffer lent per round, the next piece cannot arrive before the next Lend, so
  // back() is the nth piece. The lock ends with each round, leaving the callback free to take it.
  for (size_t n = 1; n <= 3; ++n) {
    Lend();
    ASSERT_TRUE(owner.WaitForReturned(n));
    std::lock_guard lock(owner.mutex);
    joined.insert(joined.end(), owner.returned.back().bytes.begin(),
                  owner.returned.back().bytes.end());
  }
  std::lock_guard lock(owner.mutex);
  EXPECT_EQ(owner.returned[0].recorded, 16U);
  EXPECT_EQ(owner.returned[1].recorded, 16U);
  EXPECT_EQ(owner.returned[2].recorded, 5U);
  EXPECT_EQ(joined, msg);
}

TEST_F(BusInputTest, ResetReturnsTheLentBufferDoneAndEmpty) {
  ASSERT_EQ(bus.InStart(handle), kMidiOk);
  Lend();
  // Both refusals must leave the buffer with the bus: the reset below still has to return it,
  // exactly once.
  EXPECT_EQ(bus.InUnprepareHeader(handle, header), kMidiErrStillPlaying);
  EXPECT_EQ(bus.InClose(handle), kMidiErrStillPlaying);
  ASSERT_EQ(bus.InReset(handle), kMidiOk);
  // Reset returns only after the callback has had the buffer.
  ASSERT_EQ(owner.ReturnedCount(), 1U);
  std::lock_guard lock(owner.mutex);
  EXPECT_EQ(owner.returned[0].header, &header);
  EXPECT_EQ(owner.returned[0].recorded, 0U);
  EXPECT_NE(owner.returned[0].flags & kHeaderDone, 0U);
  EXPECT_EQ(bus.InUnprepareHeader(handle, header), kMidiOk);
}

TEST_F(BusInputTest, ShortMessagesComeThroughTheShortCallbackPacked) {
  ASSERT_EQ(bus.InStart(handle), kMidiOk);
  EXPECT_TRUE(bus.SendToInput(port, Bytes{0x90, 0x3C, 0x7F}));
  EXPECT_TRUE(bus.SendToInput(port, Bytes{0xC0, 0x05}));
  EXPECT_TRUE(bus.SendToInput(port, Bytes{0xF8}));
  Lend();
  EXPECT_TRUE(bus.SendToInput(port, Bytes{0xF0, 0xF7}));  // a fence behind the shorts
  // Shorts have no wait of their own. They are delivered before the SysEx sent after them, so once
  // its buffer is back they are all recorded.
  ASSERT_TRUE(owner.WaitForReturned(1));
  std::lock_guard lock(owner.mutex);
  // The first byte is the lowest: 0x90 + (0x3C << 8) + (0x7F << 16) = 0x7F3C90, and the two-byte
  // message gives 0x05C0.
  EXPECT_EQ(owner.shorts, (std::vector<uint32_t>{0x7F3C90, 0x05C0, 0xF8}));
}

TEST_F(BusInputTest, NothingArrivesBeforeStartOrAtAClosedPort) {
  // The fixture has opened the port but InStart has not been called, so even a well-formed message
  // is refused.
  EXPECT_FALSE(bus.SendToInput(port, Bytes{0xF0, 0xF7}));
  EXPECT_FALSE(bus.SendToInput(port + 1, Bytes{0xF0, 0xF7}));
  EXPECT_FALSE(bus.SendToInput(port, Bytes{}));
  MidiInHandle other = 0;
  // The fixture already holds the port. The instance of 0 would be no use to the callback, but
  // neither of these opens succeeds, so it is never called with it.
  EXPECT_EQ(bus.InOpen(port, &InputOwner::Callback, 0, other), kMidiErrAllocated);
  EXPECT_EQ(bus.InOpen(port + 5, &InputOwner::Callback, 0, other), kMidiErrBadPortId);
}

}  // namespace
}  // namespace wqj5::platform
