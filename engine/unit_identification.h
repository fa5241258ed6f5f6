// Whether two ports are a WQJ-5's, for ports the device's names do not show: the identity
// request, and nothing else, is sent to them, asked as the first step of every operation asks it;
// the pair is a unit when its reply passes that step's check. What the device itself asks
// meanwhile is not answered.
#pragma once

#include <mutex>
#include <string>

#include "platform/midi/midi_transport.h"
#include "platform/threads/clock.h"

namespace wqj5 {

enum class IdentityAnswer {
  kUnit,        // answered as a WQJ-5
  kOther,       // answered, but not as a device the updater may talk to
  kSilent,      // no answer to any of the identity requests
  kCannotOpen,  // a port could not be opened, or refused the request
  kStopped,     // ended by AskingStop::Stop before an answer came
  kInUse,       // another updater holds the pair's lock: nothing was sent
};

class Exchange;
class ReplyLedger;

// Lets another thread end an asking at once (a window that closes while a silent pair costs
// the identity step's waits).
class AskingStop {
 public:
  // Ends the asking under way, and every later one with this stop, at once.
  void Stop();
  bool stopped() const;

 private:
  friend IdentityAnswer AskIdentity(platform::MidiTransport&, const std::string&,
                                    const std::string&, const platform::Clock&, AskingStop*);
  // The asking under way registers its waits here; false when stopped already.
  bool Begin(Exchange* exchange, ReplyLedger* replies);
  void End();

  mutable std::mutex mutex_;
  bool stopped_ = false;
  Exchange* exchange_ = nullptr;
  ReplyLedger* replies_ = nullptr;
};

IdentityAnswer AskIdentity(platform::MidiTransport& transport, const std::string& inKey,
                           const std::string& outKey,
                           const platform::Clock& clock = platform::Clock::Real(),
                           AskingStop* stop = nullptr);

}  // namespace wqj5
