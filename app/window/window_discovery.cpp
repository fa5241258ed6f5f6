/*
 * Fills both port lists, matches the names shown there to this copy's unit, and carries the
 * outcome to the buttons, the selections and the device text. Opening and rescanning share
 * DiscoverDevice and then apply the port presence rule, which can still turn off buttons that
 * discovery turned on. The rescan also clears the progress display between the two.
 */
#include "app/window/window_discovery.h"

#include "app/shared/discovery.h"
#include "platform/midi/midi_transport.h"

namespace wqj5 {
namespace {

// Fills one list; the names as the list shows them: each up to its first NUL byte (where the
// service's C string ends) and cut to the longest name a port has.
std::vector<std::string> Fill(PortListControls& lists, int id,
                              const std::vector<platform::MidiPort>& ports) {
  // Both vectors grow together in port order, so index i means the same port in names, keys and
  // the list. The shortened names are returned so that matching works on what the list shows.
  std::vector<std::string> names;
  std::vector<std::string> keys;
  names.reserve(ports.size());
  keys.reserve(ports.size());
  for (const platform::MidiPort& port : ports) {
    names.push_back(platform::CutPortName(std::string_view(port.name.c_str())));
    keys.push_back(port.key);
  }
  lists.FillPortList(id, names, keys);
  return names;
}

// Only ever disables, so it has to run after DiscoverDevice; run before, a found unit would enable
// the buttons again. It is given the number of ports, not of matches.
void ApplyPortPresenceRule(WindowControls& window, size_t inCount, size_t outCount,
                           bool deviceFound) {
  if (PortPresenceDisablesButtons(inCount, outCount, deviceFound)) {
    window.EnableControl(IDC_EXECUTE, false);
    window.EnableControl(IDC_VERSION_CHECK, false);
  }
}

}  // namespace

bool DiscoverDevice(WindowControls& window, PortListControls& lists,
                    const std::vector<platform::MidiPort>& inPorts,
                    const std::vector<platform::MidiPort>& outPorts, int instanceNumber) {
  // Each list is read once.
  const std::vector<std::string> outNames = Fill(lists, IDC_OUT_PORT_LIST, outPorts);
  const std::vector<std::string> inNames = Fill(lists, IDC_IN_PORT_LIST, inPorts);

  // The selections in the result are used as list indices, which holds because Fill keeps the
  // order of the ports.
  const DiscoveryResult r = MatchDevicePorts(inNames, outNames, instanceNumber);
  if (r.outcome == DiscoveryResult::Outcome::kFound) {
    window.EnableControl(IDC_EXECUTE, true);
    window.EnableControl(IDC_VERSION_CHECK, true);
    lists.SelectPort(IDC_OUT_PORT_LIST, r.outSelection);
    lists.SelectPort(IDC_IN_PORT_LIST, r.inSelection);
  } else if (r.outcome == DiscoveryResult::Outcome::kMultiple) {
    // With several candidates, neither list gets a selection and both operations are locked. Any
    // other outcome without a find leaves the buttons as they were, for the presence rule to
    // decide.
    window.EnableControl(IDC_EXECUTE, false);
    window.EnableControl(IDC_VERSION_CHECK, false);
  }
  // Set for every outcome, so the text of an earlier scan does not linger.
  window.SetControlText(IDC_DEVICE, r.deviceText);
  // False covers several candidates as well as no match.
  return r.outcome == DiscoveryResult::Outcome::kFound;
}

bool OpenWithDiscovery(WindowControls& window, PortListControls& lists,
                       const std::vector<platform::MidiPort>& inPorts,
                       const std::vector<platform::MidiPort>& outPorts, int instanceNumber) {
  const bool found = DiscoverDevice(window, lists, inPorts, outPorts, instanceNumber);
  ApplyPortPresenceRule(window, inPorts.size(), outPorts.size(), found);
  return found;
}

bool RescanDevice(WindowControls& window, PortListControls& lists,
                  const std::vector<platform::MidiPort>& inPorts,
                  const std::vector<platform::MidiPort>& outPorts, int instanceNumber) {
  const bool found = DiscoverDevice(window, lists, inPorts, outPorts, instanceNumber);
  // Clears what an earlier operation left in the stage, the status and the bar, whether or not the
  // unit was found.
  window.SetControlText(IDC_STAGE, "");
  window.SetControlText(IDC_STATUS, "");
  window.SetProgressPosition(0);
  ApplyPortPresenceRule(window, inPorts.size(), outPorts.size(), found);
  return found;
}

}  // namespace wqj5
