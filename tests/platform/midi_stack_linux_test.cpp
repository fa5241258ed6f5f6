#include "platform/midi/rtmidi/midi_stack_linux.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace wqj5::platform {
namespace {

namespace fs = std::filesystem;

// A system's files in a folder of the test's own: path (below the folder) to its text; a text
// that starts with "->" makes a symbolic link to the rest.
fs::path SystemTree(const std::map<std::string, std::string>& files) {
  char name[] = "/tmp/wqj5-stack-XXXXXX";
  fs::path root = ::mkdtemp(name);
  for (const auto& [path, text] : files) {
    const fs::path at = root / path;
    fs::create_directories(at.parent_path());
    if (text.rfind("->", 0) == 0) {
      fs::create_directory_symlink(text.substr(2), at);
    } else {
      std::ofstream(at) << text;
    }
  }
  return root;
}

// Cards as the kernel lists them beside a unit: the gadget's own card (no USB id), the unit
// (a USB MIDI card with its serial number), an audio-only USB card (no MIDI) and a USB MIDI card
// whose device gives no serial number.
const std::map<std::string, std::string> kMachine = {
    {"proc/asound/version", "Advanced Linux Sound Architecture Driver Version k6.1.0-61-amd64.\n"},
    {"sys/module/snd_seq_midi/parameters/input_buffer_size", "4096\n"},
    {"sys/module/snd_seq_midi/parameters/output_buffer_size", "4096\n"},
    {"proc/asound/cards",
     " 0 [wqj5dev1       ]: MIDI Gadget - f_midi\n"
     "                      MIDI Gadget\n"
     " 1 [WQJ5           ]: USB-Audio - TAVO WQJ-5\n"
     "                      TAVO TAVO WQJ-5 at usb-dummy_hcd.0-1, high speed\n"
     " 2 [Device         ]: USB-Audio - USB Audio Device\n"
     "                      Generic USB Audio Device at usb-0000:00:14.0-2, full speed\n"
     " 3 [Keys           ]: USB-Audio - Keys\n"
     "                      Maker Keys at usb-0000:00:14.0-3, full speed\n"},
    {"proc/asound/card0/midi0", ""},
    {"proc/asound/card1/midi0", ""},
    {"proc/asound/card1/usbid", "1d6b:0104\n"},
    {"sys/devices/usb1/1-1/1-1:1.0/uevent", ""},
    {"sys/devices/usb1/1-1/serial", "WQJ5-0001\n"},
    {"sys/class/sound/card1/device", "->../../../devices/usb1/1-1/1-1:1.0"},
    {"proc/asound/card2/usbid", "0d8c:0014\n"},
    {"proc/asound/card3/midi0", ""},
    {"proc/asound/card3/usbid", "1234:5678\n"},
};

TEST(KernelMidi, NamesTheDriverItsBuffersAndEachUsbMidiCard) {
  const struct {
    const char* name;
    std::map<std::string, std::string> files;
    const char* said;
  } cases[] = {
      {"a machine with the unit", kMachine,
       "  kernel sound driver: Advanced Linux Sound Architecture Driver Version k6.1.0-61-amd64.\n"
       "  snd-seq-midi: input buffer 4096 bytes, output buffer 4096 bytes\n"
       "  USB MIDI card 1 [WQJ5] \"TAVO WQJ-5\" (snd-usb-audio): TAVO TAVO WQJ-5 at "
       "usb-dummy_hcd.0-1, high speed; USB id 1d6b:0104; serial number WQJ5-0001\n"
       "  USB MIDI card 3 [Keys] \"Keys\" (snd-usb-audio): Maker Keys at usb-0000:00:14.0-3, full "
       "speed; USB id 1234:5678; no serial number given\n"},
      {"no sound modules",
       {{"proc/version", "Linux\n"}},
       "  kernel sound driver: not loaded\n"
       "  USB MIDI cards: none\n"},
      {"a card list cut short",
       {{"proc/asound/version", "v\n"}, {"proc/asound/cards", " 1 [WQJ5 "}},
       "  kernel sound driver: v\n"
       "  USB MIDI cards: none\n"},
  };
  for (const auto& c : cases) {
    const fs::path root = SystemTree(c.files);
    EXPECT_EQ(DescribeKernelMidi(root.string()), c.said) << c.name;
    fs::remove_all(root);
  }
}

}  // namespace
}  // namespace wqj5::platform
