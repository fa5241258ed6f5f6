#include "platform/midi/device_port_names.h"

namespace wqj5::platform {

DevicePortNames DevicePortNamesOfCopy(int copy) {
  // Copies after the first carry their number after each name.
  const std::string suffix = copy == 1 ? "" : " (" + std::to_string(copy) + ")";
  DevicePortNames names;
  names.device = "TAVO WQJ-5" + suffix;
  names.toHost = "MIDIIN2" + suffix;
  names.fromHost = "MIDIOUT2" + suffix;
  names.cableIn = "Emulated WQJ-5" + suffix + " IN";
  names.cableOut = "Emulated WQJ-5" + suffix + " OUT";
  return names;
}

}  // namespace wqj5::platform
