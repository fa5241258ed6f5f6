#include "app/cli/service_notes.h"

#include <gtest/gtest.h>

namespace wqj5 {
namespace {

// Each unit hears what the service said about its own two ports, each note once, however often
// the service repeated it, and never another unit's.
TEST(ServiceNotes, EachUnitHearsItsOwnPortsNotesOnce) {
  ServiceNotes notes;
  const platform::MidiNotes sink = notes.Sink();
  const PortChoice unit1{"in:1", "MIDIIN2", "out:1", "MIDIOUT2"};
  const PortChoice unit2{"in:2", "MIDIIN2 (2)", "out:2", "MIDIOUT2 (2)"};
  for (int retry = 0; retry < 32; ++retry) sink("out:1", "midiOutLongMsg: gone");
  sink("in:1", "midiInClose: busy");
  sink("out:1", "midiOutClose: gone");
  sink("", "a remark about no port");
  EXPECT_EQ(notes.About(unit1),
            (std::vector<std::string>{"midiOutLongMsg: gone", "midiOutClose: gone",
                                      "midiInClose: busy"}));
  EXPECT_TRUE(notes.About(unit2).empty());
  // A port that says ever new things is heard a few times, not without end.
  for (int i = 0; i < 100; ++i) sink("out:2", "note " + std::to_string(i));
  EXPECT_EQ(notes.About(unit2).size(), ServiceNotes::kPerPort);
}

}  // namespace
}  // namespace wqj5
