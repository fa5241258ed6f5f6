// The help texts' words for what differs between systems: the MIDI service, the firmware
// folders looked in, how an environment variable is written.
#pragma once

#include <string>

namespace wqj5 {

// `text` with its placeholders put in the words of the system the program runs on:
// @SERVICE@ (the MIDI service), @SERVICES@ (the services the list report shows), @FOLDERS@ (the
// firmware folders in short), @FOLDER_ORDER@ (the same at length), @TRACE_VARIABLE@,
// @OTHER_NAMES@ (why a unit's ports may carry names of their own, and how to undo it).
std::string InSystemWords(std::string text);

}  // namespace wqj5
