// What the main window shows as it opens, by the ports the system has: one table that the tests
// of each window (Qt, Win32) run against their own window.
#pragma once

#include <string>
#include <vector>

namespace wqj5::testing_support {

struct OpeningCase {
  std::string name;
  std::vector<std::string> outs;  // the system's other ports
  std::vector<std::string> ins;
  bool device;             // the device's two ports are there too
  bool enabled;            // Execute and Version Check
  std::string deviceText;  // its lines separated by "\n"
};

inline const std::vector<OpeningCase>& OpeningCases() {
  static const std::string out = "MIDIOUT2 (TAVO WQJ-5)";
  static const std::string in = "MIDIIN2 (TAVO WQJ-5)";
  static const std::vector<OpeningCase> cases = {
      {"no ports", {}, {}, false, false, "No device found."},
      {"one output of any name, no input", {"Synth"}, {}, false, false, "No device found."},
      {"no output, some input", {}, {"Keyboard"}, false, true, "No device found."},
      {"the device among other ports",
       {"Midi Through Port-0"},
       {"Midi Through Port-0"},
       true,
       true,
       "Device found. \nReady for update."},
      {"the device as the only output",
       {},
       {"Midi Through Port-0"},
       true,
       true,
       "Device found. \nReady for update."},
      {"two devices",
       {out, "Synth"},
       {in},
       true,
       false,
       "Multiple devices found. \nConnect only one device."},
  };
  return cases;
}

}  // namespace wqj5::testing_support
