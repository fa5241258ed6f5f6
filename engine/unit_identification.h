// Whether two ports are a WQJ-5's, for ports the device's names do not show: the identity
// request, and nothing else, is sent to them, asked as the first step of every operation asks it;
// the pair is a unit when its reply passes that step's check. What the device itself asks
// meanwhile is not answered.
#pragma once

#include <string>

#include "platform/clock.h"
#include "platform/midi_transport.h"

namespace wqj5 {

enum class IdentityAnswer {
  kUnit,        // answered as a WQJ-5
  kOther,       // answered, but not as a device the updater may talk to
  kSilent,      // no answer to any of the identity requests
  kCannotOpen,  // a port could not be opened, or refused the request
};

IdentityAnswer AskIdentity(platform::MidiTransport& transport, const std::string& inKey,
                           const std::string& outKey,
                           const platform::Clock& clock = platform::Clock::Real());

}  // namespace wqj5
