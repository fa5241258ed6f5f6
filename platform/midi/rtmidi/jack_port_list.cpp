/*
 * Reads the names of JACK's MIDI ports through one client that is opened on the first Read and
 * kept for later ones. When the server goes, a callback sets a flag, and the next Read closes the
 * old client and tries a new one.
 */
#include "platform/midi/rtmidi/jack_port_list.h"

#include <utility>

namespace wqj5::platform {

JackPortList::JackPortList(std::string clientName) : clientName_(std::move(clientName)) {}

JackPortList::~JackPortList() {
  std::lock_guard lock(mutex_);
  if (client_ != nullptr) jack_client_close(client_);
}

// Called on one of JACK's threads when the server closes or drops the client.
void JackPortList::ShutDown(jack_status_t, const char*, void* list) {
  // Only the atomic flag is touched here; closing the client is left to Connect, which runs under
  // the mutex.
  static_cast<JackPortList*>(list)->serverGone_.store(true);
}

JackPortList::Result JackPortList::Connect() {
  if (client_ != nullptr && serverGone_.load()) {
    // A client whose server has gone still answers, from the server's last state.
    jack_client_close(client_);
    client_ = nullptr;
  }
  if (client_ != nullptr) return Result::kRead;
  jack_status_t status{};
  // Without this option, listing ports could start a JACK server.
  client_ = jack_client_open(clientName_.c_str(), JackNoStartServer, &status);
  if (client_ == nullptr)
    return (status & JackServerFailed) != 0 ? Result::kNoServer : Result::kUnreadable;
  // Cleared before the callback is registered, so a shutdown reported right afterwards is not
  // wiped out.
  serverGone_.store(false);
  jack_on_info_shutdown(client_, &JackPortList::ShutDown, this);
  return Result::kRead;
}

JackPortList::Result JackPortList::Read(bool sources, std::vector<std::string>& names) {
  names.clear();
  std::lock_guard lock(mutex_);
  const Result connected = Connect();
  if (connected != Result::kRead) return connected;
  const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE,
                                      sources ? JackPortIsOutput : JackPortIsInput);
  // JACK returns null when no port matches, so this is a successful read of an empty list.
  if (ports == nullptr) return Result::kRead;
  for (const char** port = ports; *port != nullptr; ++port) names.emplace_back(*port);
  jack_free(ports);
  return Result::kRead;
}

}  // namespace wqj5::platform
