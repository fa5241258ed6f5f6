// An in-process MIDI service. Tests and the demo add named ports and attach a peer to them: what
// the updater sends on an output port reaches that port's sinks, in the order sent, on the bus's
// own delivery thread, and the header is marked done only after the sink has returned.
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

  uint32_t OutPortCount() override;
  MidiResult OutPortName(uint32_t portId, PortName& name) override;
  MidiResult OutOpen(uint32_t portId, MidiOutHandle& handle) override;
  MidiResult OutClose(MidiOutHandle handle) override;
  MidiResult OutReset(MidiOutHandle handle) override;
  MidiResult OutPrepareHeader(MidiOutHandle handle, MidiHeader& header) override;
  MidiResult OutUnprepareHeader(MidiOutHandle handle, MidiHeader& header) override;
  MidiResult OutLongMsg(MidiOutHandle handle, MidiHeader& header) override;
  MidiResult OutShortMsg(MidiOutHandle handle, uint32_t message) override;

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

  void DeliveryLoop();
  const OutPort* OpenPort(MidiOutHandle handle) const;  // caller holds mutex_
  // Marks the handle's queued headers done and waits until none of them is being delivered.
  void ReturnQueued(std::unique_lock<std::mutex>& lock, MidiOutHandle handle);

  std::mutex mutex_;
  std::condition_variable wake_;  // work queued, a delivery finished, or stopping
  std::deque<OutPort> outPorts_;  // never shrinks: elements keep their addresses
  std::unordered_map<MidiOutHandle, uint32_t> openOut_;
  MidiOutHandle nextHandle_ = 1;
  std::deque<Pending> queue_;
  MidiOutHandle delivering_ = 0;  // handle whose message the delivery thread holds, 0 if none
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace wqj5::platform
