// An in-process MIDI service. Tests and the demo add named ports and attach a peer to them:
// - what the updater sends on an output port reaches that port's sinks, in the order sent, on
//   the bus's own delivery thread, and the header is marked done only after the sink returned;
// - what the peer sends into an input port reaches the updater's callback on the same thread:
//   SysEx through the lent buffers, short messages through the short-data callback.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/midi_service.h"

namespace wqj5::platform {

class VirtualMidiBus final : public MidiService {
 public:
  using LongSink = std::function<void(std::span<const uint8_t>)>;
  using ShortSink = std::function<void(uint32_t)>;

  VirtualMidiBus();
  ~VirtualMidiBus() override;
  VirtualMidiBus(const VirtualMidiBus&) = delete;
  VirtualMidiBus& operator=(const VirtualMidiBus&) = delete;

  // Adds an output port; its name is cut to kMaxPortNameLength characters. Messages sent on it
  // go to the sinks (dropped where a sink is empty). Returns the new port's id.
  uint32_t AddOutputPort(std::string_view name, LongSink onLong = {}, ShortSink onShort = {});
  // Adds an input port (name cut likewise) and returns its id.
  uint32_t AddInputPort(std::string_view name);

  // The peer sends bytes into an input port. One to three bytes beginning with a status byte
  // other than F0 are a short message; anything else is a run of SysEx bytes, split over the
  // lent buffers as they come. Returns false (and drops the bytes) when the port is not open
  // and started, as a port that nobody listens to drops what arrives.
  bool SendToInput(uint32_t portId, std::span<const uint8_t> bytes);

  uint32_t OutPortCount() override;
  MidiResult OutPortName(uint32_t portId, PortName& name) override;
  MidiResult OutOpen(uint32_t portId, MidiOutHandle& handle) override;
  MidiResult OutClose(MidiOutHandle handle) override;
  MidiResult OutReset(MidiOutHandle handle) override;
  MidiResult OutPrepareHeader(MidiOutHandle handle, MidiHeader& header) override;
  MidiResult OutUnprepareHeader(MidiOutHandle handle, MidiHeader& header) override;
  MidiResult OutLongMsg(MidiOutHandle handle, MidiHeader& header) override;
  MidiResult OutShortMsg(MidiOutHandle handle, uint32_t message) override;

  uint32_t InPortCount() override;
  MidiResult InPortName(uint32_t portId, PortName& name) override;
  MidiResult InOpen(uint32_t portId, MidiInCallback callback, uintptr_t instance,
                    MidiInHandle& handle) override;
  MidiResult InClose(MidiInHandle handle) override;
  MidiResult InPrepareHeader(MidiInHandle handle, MidiHeader& header) override;
  MidiResult InUnprepareHeader(MidiInHandle handle, MidiHeader& header) override;
  MidiResult InAddBuffer(MidiInHandle handle, MidiHeader& header) override;
  MidiResult InStart(MidiInHandle handle) override;
  MidiResult InStop(MidiInHandle handle) override;
  MidiResult InReset(MidiInHandle handle) override;

 private:
  struct OutPort {
    PortName name{};
    LongSink onLong;
    ShortSink onShort;
    MidiOutHandle openHandle = 0;
  };
  // One message waiting for delivery: a lent header, or a short message when header is null.
  struct Pending {
    MidiOutHandle handle;
    const OutPort* port;
    MidiHeader* header;
    uint32_t shortMessage;
  };
  struct InPort {
    PortName name{};
    MidiInHandle openHandle = 0;
    MidiInCallback callback = nullptr;
    uintptr_t instance = 0;
    bool started = false;
    bool returnLent = false;       // a reset asked for the lent buffers back
    std::deque<MidiHeader*> lent;  // buffers lent by the port's owner, oldest first
    std::deque<uint8_t> sysex;     // received SysEx bytes waiting for a buffer
    std::deque<uint32_t> shorts;   // received short messages
  };
  // One callback to make: which port, what message, and its first parameter.
  struct InCall {
    InPort* port = nullptr;
    uint32_t message = 0;
    uintptr_t param1 = 0;
  };

  void DeliveryLoop();
  bool OnDeliveryThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  const OutPort* OpenOutPort(MidiOutHandle handle) const;  // caller holds mutex_
  InPort* OpenInPort(MidiInHandle handle);                 // caller holds mutex_
  // Marks the handle's queued headers done and waits until none of them is being delivered.
  void ReturnQueued(std::unique_lock<std::mutex>& lock, MidiOutHandle handle);
  // Takes the next input callbacks to make, if any; caller holds mutex_.
  std::vector<InCall> NextInputCalls();
  void WaitUntilIdle(std::unique_lock<std::mutex>& lock, const InPort& port);
  uintptr_t TimeStamp() const;

  std::mutex mutex_;
  std::condition_variable wake_;  // work queued, a delivery finished, or stopping
  std::deque<OutPort> outPorts_;  // never shrink: elements keep their addresses
  std::deque<InPort> inPorts_;
  std::unordered_map<MidiOutHandle, uint32_t> openOut_;
  std::unordered_map<MidiInHandle, uint32_t> openIn_;
  uint32_t nextHandle_ = 1;
  std::deque<Pending> queue_;
  MidiOutHandle delivering_ = 0;       // output handle whose message is being delivered
  const InPort* callingIn_ = nullptr;  // input port whose callback is running
  bool stopping_ = false;
  const std::chrono::steady_clock::time_point created_ = std::chrono::steady_clock::now();
  std::thread thread_;
};

}  // namespace wqj5::platform
