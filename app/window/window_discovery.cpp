/*
 * Fills the two port lists, matches the names they show to a unit, and sets the buttons, the
 * selections and the device text from the result. Opening and rescanning share DiscoverDevice and
 * then apply the port-presence rule, which has the last word on Execute and Version Check.
 */
#include "app/window/window_discovery.h"

#include "app/shared/units/discovery.h"
#include "platform/midi/midi_transport.h"

namespace wqj5 {
namespace {

// Fills one list; the names as the list shows them: each up to its first NUL byte (where the
// service's C string ends) and cut to the longest name a port has.
std::vector<std::string> Fill(PortListControls& lists, int id,
                              const std::vector<platform::MidiPort>& ports) {
  std::vector<std::string> names;
  std::vector<std::string> keys;
  names.reserve(ports.size());
  keys.reserve(ports.size());
  for (const platform::MidiPort& port : ports) {
    names.push_back(platform::CutPortName(std::string_view(port.name.c_str())));
    // The key goes in uncut, at the same index as its name, because the port is opened by its key
    // and not by the shown text.
    keys.push_back(port.key);
  }
  lists.FillPortList(id, names, keys);
  return names;
}

// The port-presence rule after discovery's `outcome`, which it passes on.
DiscoveryResult::Outcome ApplyPortPresenceRule(WindowControls& window, size_t inCount,
                                               size_t outCount, DiscoveryResult::Outcome outcome) {
  // The rule can only turn buttons off. It is told whether one unit was found, so several units
  // and none look the same to it.
  if (PortPresenceDisablesButtons(inCount, outCount, outcome == DiscoveryResult::Outcome::kFound)) {
    window.EnableControl(IDC_EXECUTE, false);
    window.EnableControl(IDC_VERSION_CHECK, false);
  }
  return outcome;
}

}  // namespace

DiscoveryResult::Outcome DiscoverDevice(WindowControls& window, PortListControls& lists,
                                        const std::vector<platform::MidiPort>& inPorts,
                                        const std::vector<platform::MidiPort>& outPorts,
                                        int instanceNumber) {
  // Each list is read once.
  const std::vector<std::string> outNames = Fill(lists, IDC_OUT_PORT_LIST, outPorts);
  const std::vector<std::string> inNames = Fill(lists, IDC_IN_PORT_LIST, inPorts);

  // Matching uses the names as Fill cut them, in list order, so the selections it returns are
  // entry numbers of the lists just filled.
  const DiscoveryResult r = MatchDevicePorts(inNames, outNames, instanceNumber);
  // When nothing is found neither branch runs: the buttons keep the state they had and the lists
  // stay unselected, as filling left them.
  if (r.outcome == DiscoveryResult::Outcome::kFound) {
    // An update leaves Version Check off when it ends, and Execute too if it succeeded; a rescan
    // that finds the unit turns both on again here.
    window.EnableControl(IDC_EXECUTE, true);
    window.EnableControl(IDC_VERSION_CHECK, true);
    lists.SelectPort(IDC_OUT_PORT_LIST, r.outSelection);
    lists.SelectPort(IDC_IN_PORT_LIST, r.inSelection);
  } else if (r.outcome == DiscoveryResult::Outcome::kMultiple) {
    window.EnableControl(IDC_EXECUTE, false);
    window.EnableControl(IDC_VERSION_CHECK, false);
  }
  window.SetControlText(IDC_DEVICE, r.deviceText);
  return r.outcome;
}

DiscoveryResult::Outcome OpenWithDiscovery(WindowControls& window, PortListControls& lists,
                                           const std::vector<platform::MidiPort>& inPorts,
                                           const std::vector<platform::MidiPort>& outPorts,
                                           int instanceNumber) {
  // DiscoverDevice runs as an argument, so it is complete before the rule is applied; the other
  // way round, discovery could turn the buttons back on.
  return ApplyPortPresenceRule(window, inPorts.size(), outPorts.size(),
                               DiscoverDevice(window, lists, inPorts, outPorts, instanceNumber));
}

DiscoveryResult::Outcome RescanDevice(WindowControls& window, PortListControls& lists,
                                      const std::vector<platform::MidiPort>& inPorts,
                                      const std::vector<platform::MidiPort>& outPorts,
                                      int instanceNumber) {
  const DiscoveryResult::Outcome outcome =
      DiscoverDevice(window, lists, inPorts, outPorts, instanceNumber);
  window.SetControlText(IDC_STAGE, "");
  window.SetControlText(IDC_STATUS, "");
  // Only the position goes back; the range stays as the last operation set it.
  window.SetProgressPosition(0);
  return ApplyPortPresenceRule(window, inPorts.size(), outPorts.size(), outcome);
}

}  // namespace wqj5
