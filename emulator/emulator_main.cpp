// wqj5-device-emulator: the emulated WQJ-5 as a device of its own on the system's MIDI service
// (JACK, or the ALSA sequencer where it exists). It prints what it receives and, when it ends
// (SIGINT or SIGTERM), whether its MAIN region holds a complete image and which. Its options are
// in kHelp below; a bad option or value is one line on stderr and exit code 2.
#include <rtmidi/RtMidi.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/device_emulator.h"
#include "emulator/fault_spec.h"
#include "engine/firmware_catalog.h"
#include "platform/bounded_file.h"

namespace {

using namespace wqj5;

constexpr char kHelp[] =
    "Usage: wqj5-device-emulator [OPTION VALUE]...\n"
    "The emulated WQJ-5 on JACK or the ALSA sequencer. Ctrl-C ends it and prints MAIN's state.\n"
    "\n"
    "  --api jack|alsa        the MIDI service (default jack)\n"
    "  --copy N               name the ports for copy N of the updater (1 to 20; default 1)\n"
    "  --model HEX            the model byte of its identity reply, 00 to 7f (default 6c)\n"
    "  --update-mode on|off   whether it accepts an update (default on)\n"
    "  --link BYTES_PER_S     link speed (default 0: instantaneous)\n"
    "  --latency MS           latency per message (default 0)\n"
    "  --stamps A,B,C,D,E,F   version stamps of the six regions, four characters each\n"
    "  --main-image FILE      the image MAIN is compared with at the end (default: the\n"
    "                         built-in image 143)\n"
    "  --fault REQ:TYPE[:TIMES[:SKIP[:STATUS]]]\n"
    "         REQ  identity|begin|erase|write|finish|read\n"
    "         TYPE noanswer|late|badstatus|wrongmodel|badcrc|success|duplicate|lostwrite|\n"
    "              replylost\n"
    "  --help                 this text\n";

[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr, "wqj5-device-emulator: %s (see --help)\n", why.c_str());
  std::exit(2);
}

// The whole of `text` as a number from `min` to `max` in `base`, or the usage error.
long Number(const std::string& option, const std::string& text, long min, long max, int base = 10) {
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || error != std::errc() || at != end || value < min || value > max) {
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
  std::fflush(stdout);
}

void Silent(RtMidiError::Type, const std::string&, void*) {}

}  // namespace

int main(int argc, char** argv) {
  std::string api = "jack";
  int copy = 1;
  emulator::Options options;
  std::vector<emulator::Fault> faults;
  std::vector<uint8_t> expectedMain;
  const ImageView builtIn = LocateImage(143);
  if (builtIn) expectedMain.assign(builtIn.bytes, builtIn.bytes + builtIn.size);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg.rfind("--", 0) != 0) Usage("unexpected argument '" + arg + "'");
    if (i + 1 >= argc) Usage("missing value after " + arg);
    const std::string value = argv[++i];
    if (arg == "--api") {
      if (value != "alsa" && value != "jack") Usage("--api takes jack or alsa");
      api = value;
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
    } else if (arg == "--main-image") {
      auto read = platform::ReadBoundedFile(value, 0x100000);
      if (read.outcome != platform::BoundedRead::Outcome::kRead || read.bytes.size() != 0x100000)
        Usage("--main-image takes a readable file of 1048576 bytes");
      expectedMain = std::move(read.bytes);
    } else {
      Usage("unknown option " + arg);
    }
  }
  const std::string suffix = copy == 1 ? "" : " (" + std::to_string(copy) + ")";
  const std::string device = "TAVO WQJ-5" + suffix;
  const std::string toHostPort = "MIDIIN2" + suffix;     // the updater's MIDI IN
  const std::string fromHostPort = "MIDIOUT2" + suffix;  // the updater's MIDI OUT
  RtMidi::Api which = api == "alsa" ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;

  // On the ALSA sequencer each of RtMidi's clients holds one port, which the updater lists under
  // the client's name: the clients carry the whole port names. On JACK the names are
  // "<client>:<port>".
  const bool alsa = which == RtMidi::LINUX_ALSA;
  const std::string outClient = alsa ? toHostPort + " (" + device + ")" : device;
  const std::string inClient = alsa ? fromHostPort + " (" + device + ")" : device + " in";

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread leaves them to sigwait

  try {
    RtMidiOut out(which, outClient);
    out.setErrorCallback(&Silent);
    out.openVirtualPort(toHostPort);
    emulator::DeviceEmulator emulator(
        [&out](std::span<const uint8_t> bytes) {
          Print("sent    ", bytes);
          out.sendMessage(bytes.data(), bytes.size());
        },
        options);
    for (const auto& f : faults) emulator.AddFault(f);

    RtMidiIn in(which, inClient);
    in.setErrorCallback(&Silent);
    in.ignoreTypes(false, true, true);
    in.setCallback(
        [](double, std::vector<unsigned char>* message, void* user) {
          Print("received", *message);
          static_cast<emulator::DeviceEmulator*>(user)->Receive(*message);
        },
        &emulator);
    in.openVirtualPort(fromHostPort);
    std::printf("ready: %s and %s on %s\n", toHostPort.c_str(), fromHostPort.c_str(), api.c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&signals, &signal);
    in.closePort();

    const auto main = emulator.ReadFlash(0x140000, 0x100000);
    if (!expectedMain.empty() && main == expectedMain) {
      std::printf("MAIN holds image 143 (%.4s)\n",
                  reinterpret_cast<const char*>(expectedMain.data() + expectedMain.size() - 32));
    } else {
      std::printf("MAIN holds no complete image\n");
    }
  } catch (const RtMidiError& e) {
    std::fprintf(stderr, "wqj5-device-emulator: %s\n", e.what());
    return 1;
  }
  return 0;
}
