// The MIDI stack beneath the programs on Linux, for a report to support: the kernel's sound
// driver, the sequencer's buffers for a card's MIDI input, each USB MIDI card (its USB path and
// speed, USB id and serial number, as the system gives them), and the JACK and PipeWire
// servers.
#pragma once

#include <string>

namespace wqj5::platform {

// What the files of the system under `root` ("" for the running system) say of the kernel's
// part: indented lines, the outside text as the files give it (the report escapes it).
std::string DescribeKernelMidi(const std::string& root);

}  // namespace wqj5::platform
