#include "platform/midi/rtmidi/midi_stack_linux.h"

#include <dlfcn.h>
#include <jack/jack.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/midi/rtmidi/rtmidi_service.h"
#include "platform/midi/system_midi.h"

namespace wqj5::platform {
namespace {

// A file's first line, at most 200 characters; empty where it cannot be read.
std::string FirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line.substr(0, 200);
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A card as /proc/asound/cards lists it: " N [id      ]: driver - short name", then its long
// name on the next line (for a USB device: "<maker> <product> at <USB path>, <speed>").
struct Card {
  int number = -1;
  std::string id;
  std::string shortName;
  std::string longName;
};

std::vector<Card> Cards(const std::string& root) {
  std::vector<Card> cards;
  std::ifstream file(root + "/proc/asound/cards");
  for (std::string line; std::getline(file, line);) {
    const size_t open = line.find('[');
    const size_t close = line.find(']');
    const size_t dash = line.find(" - ");
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    Card card;
    try {
      card.number = std::stoi(line.substr(0, open));
    } catch (const std::exception&) {
      continue;
    }
    card.id = Trimmed(line.substr(open + 1, close - open - 1));
    if (dash != std::string::npos && dash > close) card.shortName = Trimmed(line.substr(dash + 3));
    std::string longName;
    if (std::getline(file, longName)) card.longName = Trimmed(longName).substr(0, 200);
    cards.push_back(card);
  }
  return cards;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string DescribeKernelMidi(const std::string& root) {
  std::string out;
  const std::string alsa = FirstLine(root + "/proc/asound/version");
  out += "  kernel sound driver: " + (alsa.empty() ? std::string("not loaded") : alsa) + "\n";
  const std::string parameters = root + "/sys/module/snd_seq_midi/parameters/";
  const std::string input = FirstLine(parameters + "input_buffer_size");
  if (!input.empty())
    out += "  snd-seq-midi: input buffer " + input + " bytes, output buffer " +
           FirstLine(parameters + "output_buffer_size") + " bytes\n";
  int usbCards = 0;
  for (const Card& card : Cards(root)) {
    const std::string folder = root + "/proc/asound/card" + std::to_string(card.number);
    // snd-usb-audio gives each of its cards a usbid; a card with MIDI has midi files.
    const std::string usbId = FirstLine(folder + "/usbid");
    if (usbId.empty() || !Exists(folder + "/midi0")) continue;
    ++usbCards;
    out += "  USB MIDI card " + std::to_string(card.number) + " [" + card.id + "] \"" +
           card.shortName + "\" (snd-usb-audio): " + card.longName + "; USB id " + usbId;
    // The card's device is the USB interface; its serial number is the USB device's.
    const std::string serial = FirstLine(root + "/sys/class/sound/card" +
                                         std::to_string(card.number) + "/device/../serial");
    out += serial.empty() ? "; no serial number given\n" : "; serial number " + serial + "\n";
  }
  if (usbCards == 0) out += "  USB MIDI cards: none\n";
  return out;
}

std::string DescribeMidiStack() {
  std::string out = DescribeKernelMidi("");
  if (ProbeMidiServices().jackRunning)
    out += std::string("  JACK: a server answers; libjack ") + jack_get_version_string() + "\n";
  else
    out += "  JACK: no server answers\n";
  // PipeWire serves its clients on a socket in the user's runtime folder; its library says its
  // version, where it is installed.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const bool running = runtime != nullptr && Exists(std::string(runtime) + "/pipewire-0");
  std::string version;
  if (void* library = ::dlopen("libpipewire-0.3.so.0", RTLD_LAZY | RTLD_LOCAL)) {
    using Version = const char* (*)();
    if (auto get = reinterpret_cast<Version>(::dlsym(library, "pw_get_library_version")))
      version = get();
    ::dlclose(library);
  }
  out += std::string("  PipeWire: ") + (running ? "running" : "not running") +
         (version.empty() ? std::string("; libpipewire not installed")
                          : "; libpipewire " + version.substr(0, 40)) +
         "\n";
  return out;
}

}  // namespace wqj5::platform
