// How many bytes the kernel has dropped from a sound card's MIDI inputs because their buffers
// were full (what /proc/asound/card<N>/midi<D> counts as "Overruns"): a USB MIDI device's long
// message that arrives faster than the sequencer takes it from the buffer loses its middle.
#pragma once

#include <optional>
#include <string_view>

namespace wqj5::platform {

// The sum of the overruns over every MIDI input of card `card`; none where the system does not
// say (no such card, no /proc).
std::optional<long> CardInputOverruns(int card);

// The same, from the text of the card's midi<D> files, one after another.
long SumOverruns(std::string_view text);

}  // namespace wqj5::platform
