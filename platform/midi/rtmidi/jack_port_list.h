// The MIDI ports of the JACK server, read through one client that is kept for listing. Opening a
// client for every listing costs tens of milliseconds (two clients per list, four for a check of
// a pair) and joins the server's graph each time; this client is opened once, never activated (so
// it takes no part in the server's cycles), let go when the server shuts down, and opened again
// by the next listing after that.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace wqj5::platform {

class JackPortList {
 public:
  explicit JackPortList(std::string clientName);
  ~JackPortList();
  JackPortList(const JackPortList&) = delete;
  JackPortList& operator=(const JackPortList&) = delete;

  enum class Result {
    kRead,        // `names` holds the server's ports now
    kNoServer,    // no JACK server answers: there are no JACK ports
    kUnreadable,  // a server may run, but no client could be opened to ask it
  };
  // The full names ("client:port") of the MIDI ports that send (`sources`: what an input opens)
  // or that take messages (what an output opens), in the server's order, which is the order
  // RtMidi numbers them in.
  Result Read(bool sources, std::vector<std::string>& names);

 private:
  static void ShutDown(jack_status_t, const char*, void* list);
  // Opens the client if none is open or the server it had has gone. Called with mutex_ held.
  Result Connect();

  const std::string clientName_;
  std::mutex mutex_;
  jack_client_t* client_ = nullptr;
  std::atomic<bool> serverGone_{false};
};

}  // namespace wqj5::platform
