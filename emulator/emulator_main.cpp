// wqj5-device-emulator: the emulated WQJ-5 as a device of its own on the system's MIDI service
// (JACK, or the ALSA sequencer where it exists). It prints what it receives and, when it ends
// (SIGINT or SIGTERM), whether its MAIN region holds a complete image and which.
//
//   --api jack|alsa        the MIDI service (default jack)
//   --copy N               name the ports for copy N of the updater (1 to 20; default 1)
//   --model HEX            the model byte of its identity reply (default 6c)
//   --update-mode on|off   (default on)
//   --link BYTES_PER_S     link speed (default 0: instantaneous)
//   --latency MS           latency per message (default 0)
//   --stamps A,B,C,D,E,F   version stamps of the six regions
//   --fault REQ:TYPE[:TIMES[:SKIP[:STATUS]]]
//          REQ  identity|begin|erase|write|finish|read
//          TYPE noanswer|late|badstatus|wrongmodel|badcrc|success|duplicate
#include <rtmidi/RtMidi.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/device_emulator.h"
#include "engine/firmware_catalog.h"

namespace {

using namespace wqj5;

[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr, "wqj5-device-emulator: %s\n", why.c_str());
  std::exit(2);
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, sep);) parts.push_back(part);
  return parts;
}

emulator::Fault ParseFault(const std::string& text) {
  static const std::map<std::string, emulator::Request> requests{
      {"identity", emulator::Request::kIdentity}, {"begin", emulator::Request::kBeginUpdate},
      {"erase", emulator::Request::kErase},       {"write", emulator::Request::kWrite},
      {"finish", emulator::Request::kFinish},     {"read", emulator::Request::kReadMemory}};
  static const std::map<std::string, emulator::FaultType> types{
      {"noanswer", emulator::FaultType::kNoAnswer},
      {"late", emulator::FaultType::kLate},
      {"badstatus", emulator::FaultType::kBadStatus},
      {"wrongmodel", emulator::FaultType::kWrongModel},
      {"badcrc", emulator::FaultType::kCorruptChecksum},
      {"success", emulator::FaultType::kSuccessReply},
      {"duplicate", emulator::FaultType::kDuplicate}};
  const auto parts = Split(text, ':');
  if (parts.size() < 2 || !requests.count(parts[0]) || !types.count(parts[1]))
    Usage("bad --fault " + text);
  emulator::Fault f{requests.at(parts[0]), types.at(parts[1])};
  if (parts.size() > 2) f.times = std::stoi(parts[2]);
  if (parts.size() > 3) f.skip = std::stoi(parts[3]);
  if (parts.size() > 4) f.status = static_cast<uint8_t>(std::stoi(parts[4]));
  f.delay = std::chrono::milliseconds(40000);  // after every time-out of the host
  return f;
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
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) Usage("missing value after " + arg);
    const std::string value = argv[++i];
    if (arg == "--api") {
      api = value;
    } else if (arg == "--copy") {
      copy = std::stoi(value);
      if (copy < 1 || copy > 20) Usage("--copy takes 1 to 20");
    } else if (arg == "--model") {
      options.model = static_cast<uint8_t>(std::stoi(value, nullptr, 16));
    } else if (arg == "--update-mode") {
      options.updateMode = value == "on";
    } else if (arg == "--link") {
      options.link.bytesPerSecond = static_cast<uint32_t>(std::stoul(value));
    } else if (arg == "--latency") {
      options.link.latency = std::chrono::milliseconds(std::stoi(value));
    } else if (arg == "--stamps") {
      const auto stamps = Split(value, ',');
      if (stamps.size() != 6) Usage("--stamps takes six stamps");
      std::copy(stamps.begin(), stamps.end(), options.stamps.begin());
    } else if (arg == "--fault") {
      faults.push_back(ParseFault(value));
    } else {
      Usage("unknown option " + arg);
    }
  }
  const std::string suffix = copy == 1 ? "" : " (" + std::to_string(copy) + ")";
  const std::string device = "TAVO WQJ-5" + suffix;
  const std::string toHostPort = "MIDIIN2" + suffix;     // the updater's MIDI IN
  const std::string fromHostPort = "MIDIOUT2" + suffix;  // the updater's MIDI OUT
  RtMidi::Api which = api == "alsa" ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
  if (api != "alsa" && api != "jack") Usage("--api takes jack or alsa");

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

    const ImageView image = LocateImage(143);
    const auto main = emulator.ReadFlash(0x140000, 0x100000);
    const bool complete =
        image && main.size() == image.size && std::equal(main.begin(), main.end(), image.bytes);
    if (complete) {
      std::printf("MAIN holds image 143 (%.4s)\n",
                  reinterpret_cast<const char*>(image.bytes + image.size - 32));
    } else {
      std::printf("MAIN holds no complete image\n");
    }
  } catch (const RtMidiError& e) {
    std::fprintf(stderr, "wqj5-device-emulator: %s\n", e.what());
    return 1;
  }
  return 0;
}
