// What a window does with the port lists when it opens and on Rescan Device, the same in every
// window system: fill both lists, find this copy's unit among them, select its ports and show
// what was found on the buttons and the device text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/shared/units/discovery.h"
#include "app/window/updater_window.h"
#include "platform/midi/midi_transport.h"

namespace wqj5 {

// A window's two port lists (IDC_IN_PORT_LIST, IDC_OUT_PORT_LIST).
class PortListControls {
 public:
  virtual ~PortListControls() = default;
  // Replaces the list's entries, none selected; entry i shows names[i] and stands for the port
  // with keys[i], by which it is opened.
  virtual void FillPortList(int id, const std::vector<std::string>& names,
                            const std::vector<std::string>& keys) = 0;
  // Selects entry `index`; -1 selects none.
  virtual void SelectPort(int id, int index) = 0;
};

// Fills both lists from the ports given and runs discovery for copy `instanceNumber`. Returns
// its outcome: the unit found, several found, or none.
DiscoveryResult::Outcome DiscoverDevice(WindowControls& window, PortListControls& lists,
                                        const std::vector<platform::MidiPort>& inPorts,
                                        const std::vector<platform::MidiPort>& outPorts,
                                        int instanceNumber);

// Discovery as the window opens: then the number of ports alone may rule out an exchange.
// Returns discovery's outcome.
DiscoveryResult::Outcome OpenWithDiscovery(WindowControls& window, PortListControls& lists,
                                           const std::vector<platform::MidiPort>& inPorts,
                                           const std::vector<platform::MidiPort>& outPorts,
                                           int instanceNumber);

// Rescan Device: discovery again, and the progress display cleared. Returns discovery's
// outcome.
DiscoveryResult::Outcome RescanDevice(WindowControls& window, PortListControls& lists,
                                      const std::vector<platform::MidiPort>& inPorts,
                                      const std::vector<platform::MidiPort>& outPorts,
                                      int instanceNumber);

}  // namespace wqj5
