// The in-process MIDI loopback. Tests and the demo add named ports and attach a peer to them:
// - what the updater sends on an output port reaches that port's sink, in the order sent, on the
//   bus's own delivery thread, and Send returns once the sink has returned;
// - what the peer sends into an input port reaches the updater's handler on the same thread, as
//   one message, exactly as the peer sent it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/midi/midi_transport.h"
#include "platform/threads/clock.h"

namespace wqj5::platform {

class VirtualMidiBus final : public MidiTransport {
 public:
  using Sink = std::function<void(std::span<const uint8_t>)>;

  // Its thread waits on `clock`.
  explicit VirtualMidiBus(const Clock& clock = Clock::Real());
  ~VirtualMidiBus() override;
  VirtualMidiBus(const VirtualMidiBus&) = delete;
  VirtualMidiBus& operator=(const VirtualMidiBus&) = delete;

  // Adds an output port; its name is cut to kMaxPortNameLength characters. Messages sent on it go
  // to the sink (dropped where it is empty). Returns the new port's id, its place in the list.
  uint32_t AddOutputPort(std::string_view name, Sink sink = {});
  // Adds an input port (name cut likewise) and returns its id.
  uint32_t AddInputPort(std::string_view name);
  // Removes a port from the list, as a device unplugged; an open handle stays but goes nowhere.
  void RemoveOutputPort(uint32_t portId);
  void RemoveInputPort(uint32_t portId);
  // Lists a removed port again under its old key, as a device plugged in again that the system
  // gives the same ports.
  void RestoreOutputPort(uint32_t portId);
  void RestoreInputPort(uint32_t portId);
  // From now on, sends on output `portId` are refused (or no longer), as by a failing service.
  void RefuseSends(uint32_t portId, bool refuse);
  // From now on, output `portId` passes only the first `longest` bytes of a longer message and
  // drops the rest, and its listing says so with `because`, as a bridge of the service does.
  void CutMessagesAt(uint32_t portId, size_t longest, std::string because);
  // The next `count` listings (of either kind) cannot be read: the lists come back empty and
  // FindOutput and FindInput say kUnknown, as a service that could not be asked.
  void FailListings(int count);

  // The peer sends a message into an input port. False (and the bytes dropped) when the port is
  // not open, as a port that nobody listens to drops what arrives.
  bool SendToInput(uint32_t portId, std::span<const uint8_t> bytes);

  std::vector<MidiPort> Outputs() override;
  std::vector<MidiPort> Inputs() override;
  Listing FindOutput(const std::string& key) override;
  Listing FindInput(const std::string& key) override;
  Outcome<std::unique_ptr<MidiOutput>, MidiError> OpenOutput(const std::string& key) override;
  Outcome<std::unique_ptr<MidiInput>, MidiError> OpenInput(const std::string& key,
                                                           MidiHandler handler) override;

 private:
  class Output;
  class Input;
  // Counts one failing listing off, if any are left; under mutex_.
  bool ListingFails();
  struct OutPort {
    std::string name;
    Sink sink;
    bool listed = true;
    bool open = false;
    bool refuse = false;
    size_t longest = 0;
    std::string cutBecause;
  };
  struct InPort {
    std::string name;
    bool listed = true;
    std::shared_ptr<MidiHandler> handler;  // set while open
  };
  // One delivery: to an output port's sink or to an input port's handler.
  struct Job {
    uint64_t ticket;
    bool toInput;
    uint32_t port;
    std::vector<uint8_t> bytes;
  };

  void DeliveryLoop();
  bool OnDeliveryThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  MidiError SendFromOutput(uint32_t port, std::span<const uint8_t> message,
                           std::chrono::steady_clock::time_point deadline);
  void CloseOutput(uint32_t port);
  void CloseInput(uint32_t port);
  static int32_t PortFromKey(const std::string& key, char kind);

  const Clock clock_;
  std::mutex mutex_;
  int failingListings_ = 0;       // under mutex_
  std::condition_variable wake_;  // work queued, a delivery finished, or stopping
  std::deque<OutPort> outPorts_;
  std::deque<InPort> inPorts_;
  std::deque<Job> queue_;
  uint64_t nextTicket_ = 1;
  uint64_t delivering_ = 0;  // the ticket being delivered; 0 when none
  uint64_t delivered_ = 0;   // every ticket up to this one has been delivered or withdrawn
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace wqj5::platform
