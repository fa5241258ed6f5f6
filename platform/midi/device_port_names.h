// The names of the device's MIDI ports, as the system names a USB MIDI device's second pair of
// ports, for each copy of the device that may be plugged in at once: "MIDIIN2 (TAVO WQJ-5)" and
// "MIDIOUT2 (TAVO WQJ-5)" for the first, "MIDIIN2 (2) (TAVO WQJ-5 (2))" and so on for the
// others. The emulated device, the demo and the Wine driver's units all take their names here.
#pragma once

#include <string>

namespace wqj5::platform {

struct DevicePortNames {
  std::string device;    // the device's own name, "TAVO WQJ-5" or "TAVO WQJ-5 (n)"
  std::string toHost;    // the port the host reads from, "MIDIIN2 ..."
  std::string fromHost;  // the port the host writes to, "MIDIOUT2 ..."
  // Where ports are opened rather than created: the existing input port that gets what the host
  // writes to `fromHost`, and the existing output port whose messages come out at `toHost`
  // ("Emulated WQJ-5 IN" and "Emulated WQJ-5 OUT", with the copy's number after "WQJ-5").
  std::string cableIn;
  std::string cableOut;

  // The two ports as the system lists them: the port's name, then the device's in brackets.
  std::string listedToHost() const { return toHost + " (" + device + ")"; }
  std::string listedFromHost() const { return fromHost + " (" + device + ")"; }
};

// The names of copy `copy` (from 1) of the device.
DevicePortNames DevicePortNamesOfCopy(int copy);

}  // namespace wqj5::platform
