// The system's MIDI service as the updater sees it: numbered input and output ports with names,
// opened by port id, and long (SysEx) messages handed over in caller-owned buffers described by a
// header whose done flag the service sets when it has finished with the buffer.
//
// Backends implement this interface: an in-process virtual bus for tests and the demo, and the
// system's MIDI servers.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace wqj5::platform {

// 0 is success; every other value names a failure (see MidiErrorText).
using MidiResult = uint32_t;
enum : MidiResult {
  kMidiOk = 0,
  kMidiErrBadPortId = 1,      // no port with that id
  kMidiErrInvalidHandle = 2,  // the handle is not open
  kMidiErrAllocated = 3,      // the port is already open
  kMidiErrNoMemory = 4,
  kMidiErrInvalidParam = 5,
  kMidiErrUnprepared = 6,    // the header was not prepared
  kMidiErrStillPlaying = 7,  // the header is still queued
  kMidiErrDeviceGone = 8,    // the port disappeared
};

// A readable text for a result, never null.
const char* MidiErrorText(MidiResult result);

// Port names hold at most 31 characters and a terminator.
constexpr size_t kMaxPortNameLength = 31;
using PortName = std::array<char, kMaxPortNameLength + 1>;

// Header flags.
constexpr uint32_t kHeaderDone = 0x1;      // the service has finished with the buffer
constexpr uint32_t kHeaderPrepared = 0x2;  // prepared for this service
constexpr uint32_t kHeaderInQueue = 0x4;   // queued inside the service

// Describes one buffer lent to the service. The caller owns the header and the buffer and keeps
// both unchanged until the service marks the header done or the port is reset or closed.
// Output ports only read `data`.
struct MidiHeader {
  uint8_t* data = nullptr;
  uint32_t bufferLength = 0;
  std::atomic<uint32_t> bytesRecorded{0};
  std::atomic<uint32_t> flags{0};
};

// Open ports; 0 is no port.
using MidiOutHandle = uint32_t;
using MidiInHandle = uint32_t;

// What an input port's callback is told.
enum MidiInMessage : uint32_t {
  kMidiInData = 3,      // a short message: param1 = status | data1 << 8 | data2 << 16
  kMidiInLongData = 4,  // a lent buffer comes back: param1 = its MidiHeader*
};

// Called on the service's own delivery thread, never on a thread that calls the service, and
// never after InClose has returned. param2 is a time stamp in milliseconds.
using MidiInCallback = void (*)(MidiInHandle handle, uint32_t message, uintptr_t instance,
                                uintptr_t param1, uintptr_t param2);

class MidiOutService {
 public:
  virtual ~MidiOutService() = default;

  virtual uint32_t OutPortCount() = 0;
  // Fills `name` with the port's name (empty on failure).
  virtual MidiResult OutPortName(uint32_t portId, PortName& name) = 0;
  virtual MidiResult OutOpen(uint32_t portId, MidiOutHandle& handle) = 0;
  // Returns every queued header marked done, then closes.
  virtual MidiResult OutClose(MidiOutHandle handle) = 0;
  // Returns every queued header marked done; returns only when the service no longer touches any
  // of them.
  virtual MidiResult OutReset(MidiOutHandle handle) = 0;
  virtual MidiResult OutPrepareHeader(MidiOutHandle handle, MidiHeader& header) = 0;
  virtual MidiResult OutUnprepareHeader(MidiOutHandle handle, MidiHeader& header) = 0;
  // Queues the header's first `bufferLength` bytes as one SysEx message; the done flag is set
  // when they have been sent.
  virtual MidiResult OutLongMsg(MidiOutHandle handle, MidiHeader& header) = 0;
  // Sends status | data1 << 8 | data2 << 16.
  virtual MidiResult OutShortMsg(MidiOutHandle handle, uint32_t message) = 0;
};

class MidiInService {
 public:
  virtual ~MidiInService() = default;

  virtual uint32_t InPortCount() = 0;
  virtual MidiResult InPortName(uint32_t portId, PortName& name) = 0;
  virtual MidiResult InOpen(uint32_t portId, MidiInCallback callback, uintptr_t instance,
                            MidiInHandle& handle) = 0;
  // Fails with kMidiErrStillPlaying while buffers are lent.
  virtual MidiResult InClose(MidiInHandle handle) = 0;
  virtual MidiResult InPrepareHeader(MidiInHandle handle, MidiHeader& header) = 0;
  virtual MidiResult InUnprepareHeader(MidiInHandle handle, MidiHeader& header) = 0;
  // Lends a buffer. Received SysEx bytes are written into the oldest lent buffer, which comes
  // back through the callback (done, bytes recorded) when a message's F7 is stored or the buffer
  // is full. While no buffer is lent, received SysEx waits inside the service.
  virtual MidiResult InAddBuffer(MidiInHandle handle, MidiHeader& header) = 0;
  virtual MidiResult InStart(MidiInHandle handle) = 0;
  virtual MidiResult InStop(MidiInHandle handle) = 0;
  // Stops input and returns every lent buffer through the callback, done, before it returns.
  virtual MidiResult InReset(MidiInHandle handle) = 0;
};

// A whole MIDI service: both directions.
class MidiService : public MidiOutService, public MidiInService {};

}  // namespace wqj5::platform
