/*
 * Checks how ALSA sequencer ports are named, what is said about MIDI services that cannot be used,
 * and how the RtMidi service behaves where there are none. The naming is tested first for a single
 * port, then for a whole RtMidi list, where the port and unit numbers have to be counted from the
 * entries. The last test redirects the process's stderr to a file to prove that nothing is
 * printed.
 */
#include "platform/midi/rtmidi/rtmidi_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace wqj5::platform {
namespace {

// A client's first port bears the client's name alone; port k above 1 puts MIDIINk or MIDIOUTk in
// front and the client in brackets. A unit above 1 is added after both parts. Names are cut at 31
// characters: "MIDIOUT2 (" takes 10, which leaves 21 for the long client name and none for the
// closing bracket, while the row with unit 20 fits exactly.
TEST(SequencerPortName, NamesPortsAsWindowsNamesAUsbDevicesPorts) {
  struct Case {
    std::string client;
    int k;
    bool input;
    std::string name;
    int unit = 1;
  };
  const Case cases[] = {
      {"TAVO WQJ-5", 1, true, "TAVO WQJ-5"},
      {"TAVO WQJ-5", 1, false, "TAVO WQJ-5"},
      {"TAVO WQJ-5", 2, true, "MIDIIN2 (TAVO WQJ-5)"},
      {"TAVO WQJ-5", 2, false, "MIDIOUT2 (TAVO WQJ-5)"},
      {"TAVO WQJ-5", 3, false, "MIDIOUT3 (TAVO WQJ-5)"},
      {"A Very Long Client Name Indeed", 2, false, "MIDIOUT2 (A Very Long Client Na"},
      {"A Client Name Of Thirty-Four Chars", 1, true, "A Client Name Of Thirty-Four Ch"},
      {"TAVO WQJ-5", 1, true, "TAVO WQJ-5 (2)", 2},
      {"TAVO WQJ-5", 2, true, "MIDIIN2 (2) (TAVO WQJ-5 (2))", 2},
      {"TAVO WQJ-5", 2, false, "MIDIOUT2 (20) (TAVO WQJ-5 (20))", 20},
  };
  for (const Case& c : cases) {
    const std::string name = SequencerPortName(c.client, c.k, c.input, c.unit);
    EXPECT_EQ(name, c.name) << c.client << " " << c.k;
    EXPECT_LE(name.size(), kMaxPortNameLength);
  }
}

// Each result pairs a port's place in RtMidi's list with its shown name. Leaving out our own
// client at place 3 must not renumber the rest, so Synth keeps 4. Synth's port is called "Port 3",
// yet it is the client's first one listed and so gets the plain name.
TEST(SequencerListNames, CountsEachClientsPortsAndLeavesOutOurOwn) {
  const std::vector<std::string> rtmidi{
      "Midi Through:Midi Through Port-0 14:0", "TAVO WQJ-5:TAVO WQJ-5 MIDI 1 24:0",
      "TAVO WQJ-5:TAVO WQJ-5 MIDI 2 24:1", "wqj5-updater:MIDI in 128:0", "Synth:Synth Port 3 30:3"};
  using Shown = std::vector<std::pair<unsigned, std::string>>;
  EXPECT_EQ(
      SequencerListNames(rtmidi, false, "wqj5-updater"),
      (Shown{{0, "Midi Through"}, {1, "TAVO WQJ-5"}, {2, "MIDIOUT2 (TAVO WQJ-5)"}, {4, "Synth"}}));
  EXPECT_EQ(SequencerListNames(rtmidi, true, "wqj5-updater")[2].second, "MIDIIN2 (TAVO WQJ-5)");
  // Three units of one name, listed out of order: numbered by client number in both lists, so
  // that the second copy of the updater finds "MIDIIN2 (2)" with "TAVO WQJ-5 (2)".
  const std::vector<std::string> units{
      "TAVO WQJ-5:TAVO WQJ-5 MIDI 1 36:0", "TAVO WQJ-5:TAVO WQJ-5 MIDI 2 36:1",
      "TAVO WQJ-5:TAVO WQJ-5 MIDI 1 24:0", "TAVO WQJ-5:TAVO WQJ-5 MIDI 2 24:1",
      "TAVO WQJ-5:TAVO WQJ-5 MIDI 1 30:0", "TAVO WQJ-5:TAVO WQJ-5 MIDI 2 30:1"};
  for (const bool input : {false, true}) {
    const std::string kind = input ? "MIDIIN2" : "MIDIOUT2";
    EXPECT_EQ(SequencerListNames(units, input, "x"), (Shown{{0, "TAVO WQJ-5 (3)"},
                                                            {1, kind + " (3) (TAVO WQJ-5 (3))"},
                                                            {2, "TAVO WQJ-5"},
                                                            {3, kind + " (TAVO WQJ-5)"},
                                                            {4, "TAVO WQJ-5 (2)"},
                                                            {5, kind + " (2) (TAVO WQJ-5 (2))"}}));
  }
  // A name RtMidi did not form as usual keeps its text as the client's name.
  EXPECT_EQ(SequencerListNames({"odd"}, true, "x"), (Shown{{0, "odd"}}));
}

// Without an ALSA sequencer and without a JACK server there are no ports, and neither the
// libraries nor the service print anything.
TEST(MidiServices, SayWhatToDoAboutAServiceThatCannotBeUsed) {
  // The service values are, in order: whether the sequencer is present, whether this user may use
  // it, the group that may, and whether a JACK server is running.
  struct Case {
    MidiServices services;
    std::string lines;
  };
  const Case cases[] = {
      {{true, true, "audio", true}, "  ALSA sequencer: available\n  JACK: a server is running\n"},
      {{true, false, "audio", false},
       "  ALSA sequencer: /dev/snd/seq is not accessible to this user; members of the group "
       "'audio' may use it (add yourself with 'sudo usermod -aG audio $USER', then log in "
       "again)\n  JACK: no server is running\n"},
      {{false, false, "", false},
       "  ALSA sequencer: not present (/dev/snd/seq is missing; the kernel module snd-seq "
       "provides it)\n  JACK: no server is running\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(MidiServicesText(c.services), c.lines);
}

TEST(RtMidiService, WithoutAnyMidiServiceThereAreNoPortsAndNoNoise) {
  // The JACK library reads these when a client is opened, so they are set before the service is
  // made. They keep it from finding a server that happens to run on this machine and from starting
  // one.
  setenv("JACK_DEFAULT_SERVER", "wqj5-no-such-server", 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
  // A writable array, because mkstemp replaces the X's in place with the name it chose.
  char path[] = "/tmp/wqj5-stderr-XXXXXX";
  const int capture = mkstemp(path);
  ASSERT_GE(capture, 0);
  // Text buffered earlier must go to the real stderr, not into the capture. The redirection is
  // done on descriptor 2 itself, so it also catches what libraries write without going through
  // this program's streams.
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(capture, 2);
  // Starting at 99 keeps the checks for 0 from passing unless the lists were really read.
  size_t outs = 99;
  size_t ins = 99;
  {
    // The service lives in a block of its own, so that whatever its destructor might print is
    // still captured.
    RtMidiService service("wqj5-test");
    outs = service.Outputs().size();
    ins = service.Inputs().size();
    const auto out = service.OpenOutput("alsa:128:0");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), MidiError::kNoSuchPort);
    const auto in = service.OpenInput("jack:x:y", {});
    ASSERT_FALSE(in);
    EXPECT_EQ(in.error(), MidiError::kNoSuchPort);
  }
  // Pushes out what is still buffered while descriptor 2 leads to the file; after the next line it
  // would go to the real stderr.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(capture);
  std::ifstream in(path);
  std::stringstream printed;
  // Inserting an empty file sets the stream's fail bit, but str() still gives the empty text that
  // is expected.
  printed << in.rdbuf();
  unlink(path);
  EXPECT_EQ(outs, 0U);
  EXPECT_EQ(ins, 0U);
  EXPECT_EQ(printed.str(), "");
}

}  // namespace
}  // namespace wqj5::platform
