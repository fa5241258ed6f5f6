// wqj5-device-emulator: the emulated WQJ-5 as a device of its own on the system's MIDI service
// (JACK or the ALSA sequencer on Linux, WinMM on Windows). It prints what it receives and, when
// it ends (Ctrl-C, or SIGTERM on Linux), whether its MAIN region holds a complete image and
// which. Its options are in the help below; a bad option or value is one line on stderr and exit
// code 2.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/device_emulator.h"
#include "emulator/fault_spec.h"
#include "emulator/flash_file.h"
#include "engine/firmware_catalog.h"
#include "platform/files/bounded_file.h"
#include "platform/midi/device_midi.h"
#include "platform/process/console.h"
#include "platform/process/process_environment.h"

namespace {

using namespace wqj5;

// Printed last in the help, whichever MIDI service is built in. The options that name ports are
// held in separate texts, since which of them apply depends on the service.
constexpr char kOptions[] =
    "  --copy N               name the ports for copy N of the updater (1 to 20; default 1)\n"
    "  --model HEX            the model byte of its identity reply, 00 to 7f (default 6c)\n"
    "  --update-mode on|off   whether it accepts an update (default on)\n"
    "  --link BYTES_PER_S     link speed (default 0: instantaneous)\n"
    "  --latency MS           latency per message (default 0)\n"
    "  --stamps A,B,C,D,E,F   version stamps of the six regions, four characters each\n"
    "  --main-image FILE      the image MAIN is compared with at the end (default: the\n"
    "                         built-in image 143)\n"
    "  --flash FILE           keep the flash in FILE: loaded at start (made from --stamps\n"
    "                         when there is none), written through as it changes, so that\n"
    "                         killing the emulator is a power cut that keeps what was written\n"
    "  --fault REQ:TYPE[:TIMES[:SKIP[:STATUS]]]\n"
    "         REQ  identity|begin|erase|write|finish|read\n"
    "         TYPE noanswer|late|badstatus|wrongmodel|badcrc|success|duplicate|lostwrite|\n"
    "              replylost\n"
    "  --help                 this text\n";
// Shown where the emulator creates ports of its own, while kCableOptions is shown where it opens
// cables that exist. The option loop in main makes the same DeviceMidiOpensCables test, so the
// help and the accepted options must change together.
constexpr char kNamesOption[] =
    "  --names DEVICE,IN,OUT  name the device and its ports DEVICE, IN (the port the updater\n"
    "                         reads) and OUT (the one it writes), as a driver that names them\n"
    "                         its own way does (default: the names of --copy)\n";
constexpr char kCableOptions[] =
    "  --cable-in NAME        the input port it reads (default \"Emulated WQJ-5 IN\", for copy\n"
    "                         N \"Emulated WQJ-5 (N) IN\")\n"
    "  --cable-out NAME       the output port it writes (default \"Emulated WQJ-5 OUT\", ...)\n";

// Gates both the help text and the parsing of --rawmidi; where it is false, the option falls
// through to the unknown-option error.
bool HasRawMidi() {
  const std::vector<std::string> services = platform::DeviceMidiServices();
  return std::find(services.begin(), services.end(), "rawmidi") != services.end();
}
constexpr char kRawMidiOption[] =
    "  --rawmidi DEVICE       play the device on ALSA rawmidi DEVICE (with --api rawmidi), the\n"
    "                         device's side of a USB MIDI gadget's cable, such as hw:0,0,1\n";

std::string Services() {
  std::string joined;
  // The separator goes before every name but the first, so two services a and b give "a|b".
  for (const auto& service : platform::DeviceMidiServices())
    joined += (joined.empty() ? "" : "|") + service;
  return joined;
}

void PrintHelp() {
  // The strings returned by Services and front are temporaries that live until the whole printf
  // call ends, so their c_str pointers hold for its duration. front needs the list of services not
  // to be empty.
  std::printf(
      "Usage: wqj5-device-emulator [OPTION VALUE]...\n"
      "The emulated WQJ-5 on the system's MIDI service. Ctrl-C ends it and prints MAIN's state.\n"
      "%s\n"
      "  --api %-16s the MIDI service (default %s)\n",
      platform::DeviceMidiHelp(), Services().c_str(),
      platform::DeviceMidiServices().front().c_str());
  std::fputs(platform::DeviceMidiOpensCables() ? kCableOptions : kNamesOption, stdout);
  if (HasRawMidi()) std::fputs(kRawMidiOption, stdout);
  std::fputs(kOptions, stdout);
}

// Does not return, so callers carry on without an else: after a failed check the value can be
// taken as valid.
[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr, "wqj5-device-emulator: %s (see --help)\n", why.c_str());
  std::exit(2);
}

// The whole of `text` as a number from `min` to `max` in `base`, or the usage error.
long Number(const std::string& option, const std::string& text, long min, long max, int base = 10) {
  long value = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no spaces and takes no plus sign or 0x prefix, and it stops at the first
  // character that is not a digit. "12x" in base 10 leaves `at` on the x, short of `end`, and is
  // refused along with values that overflow a long.
  const auto [at, error] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || error != std::errc() || at != end || value < min || value > max) {
    // The limits are shown in the option's own base: --model, read in base 16 up to 0x7F, reports
    // "from 0 to 7f". to_chars writes no terminator, so the last byte of the zeroed buffer is kept
    // out of its reach.
    auto shown = [base](long n) {
      char digits[24] = {};
      std::to_chars(digits, digits + sizeof digits - 1, n, base);
      return std::string(digits);
    };
    Usage(option + " takes a number from " + shown(min) + " to " + shown(max) + ", not '" + text +
          "'");
  }
  return value;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  // An empty part between two separators is kept, but a trailing separator adds none: "A,,C" gives
  // three parts, "A,B," gives two, and empty text gives none. Callers check the count and, where
  // it matters, the length of the parts.
  for (std::string part; std::getline(in, part, sep);) parts.push_back(part);
  return parts;
}

emulator::Fault ParseFault(const std::string& text) {
  const auto fault = emulator::ParseFaultSpec(text);
  if (!fault) Usage("bad --fault '" + text + "'");
  return *fault;
}

void Print(const char* what, std::span<const uint8_t> bytes) {
  std::printf("%s %5zu bytes:", what, bytes.size());
  for (size_t i = 0; i < bytes.size() && i < 16; ++i) std::printf(" %02X", bytes[i]);
  if (bytes.size() > 16) std::printf(" ...");
  std::printf("\n");
  // Flushed for each message, so that a log read through a pipe or a file keeps up with the
  // traffic.
  std::fflush(stdout);
}

}  // namespace

// Sends to the ports once they are open, and no more once they are about to close.
class PortsLink {
 public:
  // The lock is held for the whole send, so Set(nullptr) returns only after a send in progress has
  // finished with the ports. Messages sent while no ports are set are printed and then dropped.
  void Send(std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    Print("sent    ", bytes);
    if (ports_ != nullptr) ports_->Send(bytes);
  }
  // The pointer is borrowed: the caller keeps the ports alive until it has set another value here.
  void Set(platform::DeviceMidi* ports) {
    std::lock_guard lock(mutex_);
    ports_ = ports;
  }

 private:
  std::mutex mutex_;
  platform::DeviceMidi* ports_ = nullptr;
};

// Options are read first, then the flash is loaded, the emulator built, its flash file attached,
// the faults added and the ports opened last, so that the first message from a host meets a device
// that is fully set up. The end undoes this in reverse before MAIN is examined.
int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  const std::vector<std::string> services = platform::DeviceMidiServices();
  std::string api = services.front();
  int copy = 1;
  std::string cableIn;
  std::string cableOut;
  std::vector<std::string> ownNames;
  emulator::Options options;
  std::vector<emulator::Fault> faults;
  std::vector<uint8_t> expectedMain;
  std::string flashPath;
  // The default for the comparison at the end. If the image cannot be located, expectedMain stays
  // empty unless --main-image fills it, and no match is reported.
  const ImageView builtIn = LocateImage(143);
  if (builtIn) expectedMain.assign(builtIn.bytes, builtIn.bytes + builtIn.size);
  // Options come in pairs of name and value, apart from --help, which is tested before a value is
  // demanded. A repeated option replaces its earlier value, except --fault, which adds one more
  // fault.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help") {
      PrintHelp();
      return 0;
    }
    if (arg.rfind("--", 0) != 0) Usage("unexpected argument '" + arg + "'");
    if (i + 1 >= args.size()) Usage("missing value after " + arg);
    const std::string& value = args[++i];
    if (arg == "--api") {
      if (std::find(services.begin(), services.end(), value) == services.end())
        Usage("--api takes " + Services());
      api = value;
    } else if ((arg == "--cable-in" || arg == "--cable-out") && platform::DeviceMidiOpensCables()) {
      if (value.empty() || value.size() > platform::kMaxPortNameLength)
        Usage(arg + " takes a port name of 1 to 31 characters");
      (arg == "--cable-in" ? cableIn : cableOut) = value;
    } else if (arg == "--rawmidi" && HasRawMidi()) {
      if (value.empty()) Usage("--rawmidi takes an ALSA rawmidi device, such as hw:0,0,1");
      // Selects the service as well, so --api need not be given; a later --api still overrides it.
      // The one device serves both directions, hence the same name for both cables.
      api = "rawmidi";
      cableIn = cableOut = value;
    } else if (arg == "--names" && !platform::DeviceMidiOpensCables()) {
      ownNames = Split(value, ',');
      if (ownNames.size() != 3 ||
          std::any_of(ownNames.begin(), ownNames.end(), [](const std::string& name) {
            return name.empty() || name.size() > platform::kMaxPortNameLength;
          }))
        Usage("--names takes three names of 1 to 31 characters, separated by commas");
    } else if (arg == "--copy") {
      copy = static_cast<int>(Number(arg, value, 1, 20));
    } else if (arg == "--model") {
      options.model = static_cast<uint8_t>(Number(arg, value, 0, 0x7F, 16));
    } else if (arg == "--update-mode") {
      if (value != "on" && value != "off") Usage("--update-mode takes on or off");
      options.updateMode = value == "on";
    } else if (arg == "--link") {
      options.link.bytesPerSecond = static_cast<uint32_t>(Number(arg, value, 0, 100000000));
    } else if (arg == "--latency") {
      options.link.latency = std::chrono::milliseconds(Number(arg, value, 0, 60000));
    } else if (arg == "--stamps") {
      const auto stamps = Split(value, ',');
      if (stamps.size() != 6) Usage("--stamps takes six stamps");
      for (const auto& stamp : stamps)
        if (stamp.size() != 4) Usage("--stamps takes four characters a stamp, not '" + stamp + "'");
      std::copy(stamps.begin(), stamps.end(), options.stamps.begin());
    } else if (arg == "--fault") {
      faults.push_back(ParseFault(value));
    } else if (arg == "--flash") {
      if (value.empty()) Usage("--flash takes a file");
      flashPath = value;
    } else if (arg == "--main-image") {
      // The limit is the size of MAIN's region, 0x100000 = 1048576 bytes; the size test also
      // refuses a shorter file, which could not match the region.
      auto read = platform::ReadBoundedFile(value, 0x100000);
      if (read.outcome != platform::BoundedRead::Outcome::kRead || read.bytes.size() != 0x100000)
        Usage("--main-image takes a readable file of 1048576 bytes");
      expectedMain = std::move(read.bytes);
    } else {
      Usage("unknown option " + arg);
    }
  }
  // Resolved after the loop, so the order of --copy, --names and the cable options does not
  // matter: the copy's names are the base and explicit names replace them.
  platform::DevicePortNames names = platform::DevicePortNamesOfCopy(copy);
  if (!ownNames.empty()) {
    names.device = ownNames[0];
    names.toHost = ownNames[1];
    names.fromHost = ownNames[2];
  }
  if (api == "rawmidi" && cableIn.empty()) Usage("--api rawmidi takes --rawmidi DEVICE");
  if (!cableIn.empty()) names.cableIn = cableIn;
  if (!cableOut.empty()) names.cableOut = cableOut;

  // Stays empty when --flash is not given or its file does not exist yet. The second case is what
  // makes FlashFile::Open create the file below.
  std::optional<std::vector<uint8_t>> kept;
  if (!flashPath.empty()) {
    auto loaded = emulator::LoadFlashFile(flashPath);
    if (!loaded) Usage("--flash " + flashPath + ": " + loaded.error());
    kept = std::move(loaded.value());
    // A loaded flash takes precedence over --stamps, which shape only a flash made from scratch.
    if (kept) options.flash = *kept;
  }

  platform::CatchConsoleInterrupts();
  // The emulator needs somewhere to send before the ports exist, and the ports need the emulator
  // to receive; this object breaks the circle. It is declared before the emulator, whose callback
  // refers to it, and so outlives it.
  PortsLink link;
  emulator::DeviceEmulator emulator([&link](std::span<const uint8_t> bytes) { link.Send(bytes); },
                                    options);
  std::optional<emulator::FlashFile> flashFile;
  if (!flashPath.empty()) {
    auto opened =
        emulator::FlashFile::Open(flashPath, emulator.ReadFlash(0, kFlashSize), !kept.has_value());
    if (!opened) Usage("--flash " + flashPath + ": " + opened.error());
    flashFile.emplace(std::move(opened.value()));
    // Runs under the emulator's lock, so it must not call back into the emulator. A failed write
    // does not stop the device; `warned` lives in the closure and keeps the message to a single
    // line.
    emulator.SetFlashObserver(
        [&flashFile, warned = false](uint32_t address, std::span<const uint8_t> bytes) mutable {
          if (!flashFile->Write(address, bytes) && !warned) {
            warned = true;
            std::fprintf(stderr, "wqj5-device-emulator: the flash file can no longer be written\n");
          }
        });
    // The two differ when the loaded MAIN has no well-formed trailer: the device then comes up in
    // update mode although --update-mode off was asked for.
    if (emulator.updateMode() && !options.updateMode)
      std::printf("MAIN holds no complete image: up in update mode\n");
  }
  for (const auto& f : faults) emulator.AddFault(f);
  auto ports = platform::OpenDeviceMidi(api, names, [&emulator](std::span<const uint8_t> message) {
    Print("received", message);
    emulator.Receive(message);
  });
  // Exit code 1 sets a port that cannot be opened apart from a bad option, which gives 2.
  if (!ports) {
    std::fprintf(stderr, "wqj5-device-emulator: %s\n", ports.error().c_str());
    return 1;
  }
  link.Set(ports->get());
  const bool cables = platform::DeviceMidiOpensCables() || api == "rawmidi";
  // Lists the port the device sends on first, then the one it receives on, under the cables' names
  // when it opens cables and its own names otherwise.
  std::printf("ready: %s and %s on %s\n", (cables ? names.cableOut : names.toHost).c_str(),
              (cables ? names.cableIn : names.fromHost).c_str(), api.c_str());
  std::fflush(stdout);

  while (platform::ConsoleInterrupts() == 0 && !platform::ConsoleStopRequested())
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Order matters: sending is detached before the ports are destroyed, and the observer is removed
  // while flashFile, declared after the emulator and so destroyed before it, still exists.
  link.Set(nullptr);
  ports->reset();  // nothing is received after this
  emulator.SetFlashObserver({});

  // MAIN's region runs from 0x140000 up to, but not including, 0x240000, and is compared byte for
  // byte with the expected image.
  const auto main = emulator.ReadFlash(0x140000, 0x100000);
  if (!expectedMain.empty() && main == expectedMain) {
    // The four characters start 32 bytes before the image's end, at offset 0xFFFE0 of 0x100000.
    // They are not followed by a terminator that can be relied on, so the precision in %.4s bounds
    // the read.
    std::printf("MAIN holds image 143 (%.4s)\n",
                reinterpret_cast<const char*>(expectedMain.data() + expectedMain.size() - 32));
  } else {
    std::printf("MAIN holds no complete image\n");
  }
  std::fflush(stdout);
  return 0;
}
