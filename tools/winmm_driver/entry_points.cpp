// winewqj5.drv: emulated WQJ-5 units behind Wine's own WinMM, for testing the Windows programs
// without the device. Wine's winmm takes its MIDI driver from the audio driver that its mmdevapi
// loads (HKCU\Software\Wine\Drivers, value Audio = "wqj5"), so besides midMessage and modMessage
// the driver exports the four audio entry points, offering no audio endpoint.
//
// Each unit n (from 1) is a pair of ports named as Windows names a USB MIDI device's second
// ports, "MIDIIN2 (TAVO WQJ-5)" and "MIDIOUT2 (TAVO WQJ-5)", and for n > 1 "MIDIIN2 (n) (TAVO
// WQJ-5 (n))" and "MIDIOUT2 (n) (TAVO WQJ-5 (n))". What the program sends on a unit's output
// port reaches its emulator; what the emulator answers is written into the buffers the program
// lent to the unit's input port, on the driver's own delivery thread, as a real driver does.
//
// Set by environment variables when the driver loads:
//   WQJ5_DRIVER_UNITS    the number of units (default 1, at most 20)
//   WQJ5_DRIVER_CABLES   instead of units, this many pairs of loopback cables between processes
//                        (at most 20), for wqj5-device-emulator.exe to play unit n as it would
//                        on Windows with a loopback MIDI driver: what one process sends on the
//                        output port "MIDIOUT2 (TAVO WQJ-5)" comes out of the input port
//                        "Emulated WQJ-5 IN" in another, and what is sent on "Emulated WQJ-5
//                        OUT" comes out of "MIDIIN2 (TAVO WQJ-5)" (for n > 1 the names of unit
//                        n and "Emulated WQJ-5 (n) IN" / "... OUT").
//   WQJ5_DRIVER_PIECE    hand a receive buffer back after at most this many bytes, even within
//                        a System Exclusive message (default: at its end, or when full)
//   WQJ5_DRIVER_FAULTS   faults, "UNIT:REQ:TYPE[:TIMES[:SKIP[:STATUS]]]" separated by ';'
//   WQJ5_DRIVER_LINK     link speed in bytes a second (default 0: instantaneous)
//   WQJ5_DRIVER_DONE_LATE  a send is reported done (MOM_DONE) this many ms after the unit has
//                        handled it, so that its answer reaches the program first
//   WQJ5_DRIVER_PULL     "UNIT:SENDS" separated by ';': unit UNIT's ports leave the lists once its
//                        output port has taken SENDS System Exclusive messages, as a pulled
//                        cable's do (its open ports then fail with MMSYSERR_NODRIVER); with
//                        WQJ5_DRIVER_CABLES, unit UNIT's output cable leaves the lists
//   WQJ5_DRIVER_NAMES    "UNIT:IN,OUT" separated by ';': unit UNIT's ports are named IN and OUT,
//                        as a system that names a device's ports its own way does
//   WQJ5_DRIVER_FLASH    "UNIT:FILE" separated by ';': unit UNIT keeps its flash in FILE,
//                        loaded when the unit starts and written through as it changes, as
//                        wqj5-device-emulator --flash does (a program killed then leaves the
//                        unit as a power cut would)
//   WQJ5_DRIVER_LONG_LIMIT  long buffers of more than this many bytes are refused at once
//                        (MMSYSERR_INVALPARAM), as releases of Windows' new MIDI service refuse
//                        those of 2049 bytes or more
//   WQJ5_DRIVER_PACK     "1": the delivery thread puts what has come into one buffer, several
//                        messages in it, rather than handing each back at its end
//   WQJ5_DRIVER_HELD     "UNIT:in" or "UNIT:out" separated by ';': another program holds the
//                        unit's input or output port (its open fails with MMSYSERR_ALLOCATED)
//   WQJ5_DRIVER_BOUNCE   "UNIT:SENDS:MS" separated by ';': unit UNIT's ports leave the lists
//                        once its output port has taken SENDS messages and come back MS ms
//                        later under the same names, as a unit that resets does; the ports
//                        opened before stay dead (MMSYSERR_NODRIVER)
//   WQJ5_DRIVER_REPORT   a file that gets three lines each time a unit's output port closes:
//                        "unit N: MAIN holds image 143 (STMP)" or "unit N: MAIN holds no
//                        complete image", compared with WQJ5_DRIVER_MAIN_IMAGE (a file) or else
//                        the built-in image 143; "unit N: resets R, short messages S", how
//                        often the port was reset and how many short messages it was given; and
//                        "unit N: messages M, long buffers L, largest B, refused F", the whole
//                        messages the unit received, the long buffers they came in, the largest
//                        of those in bytes, and the long buffers refused
// A test in the same process steers it through the exported wqj5DriverControl.
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>
// After mmsystem.h, which it needs.
#include <mmddk.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/winmm_driver/driver.h"
#include "tools/winmm_driver/driver_support.h"

using namespace winewqj5;

namespace {

// What an open stored in winmm's instance slot, which winmm passes with every later message.
Unit* Opened(DWORD_PTR user) { return reinterpret_cast<Unit*>(user); }

DWORD Prepare(MIDIHDR* header, bool prepare) {
  if (prepare) {
    header->dwFlags |= MHDR_PREPARED;
  } else {
    if ((header->dwFlags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
    header->dwFlags &= ~static_cast<DWORD>(MHDR_PREPARED);
  }
  return MMSYSERR_NOERROR;
}

template <typename Caps>
void FillCaps(Caps* caps, const std::string& name) {
  caps->wMid = 0xFF;
  caps->wPid = 0x5;
  caps->vDriverVersion = 0x100;
  const std::wstring wide = Wide(name);
  lstrcpynW(caps->szPname, wide.c_str(), MAXPNAMELEN);
}

}  // namespace

extern "C" {

__declspec(dllexport) int WINAPI GetPriority() { return 3; }

__declspec(dllexport) HRESULT WINAPI
    GetEndpointIDs(int /*flow*/, WCHAR*** ids, GUID** guids, UINT* count, UINT* preferred) {
  *ids = nullptr;
  *guids = nullptr;
  *count = 0;
  *preferred = 0;
  return S_OK;
}

__declspec(dllexport) HRESULT WINAPI GetAudioEndpoint(void*, void*, void**) { return E_NOTIMPL; }
__declspec(dllexport) HRESULT WINAPI GetAudioSessionManager(void*, void**) { return E_NOTIMPL; }

__declspec(dllexport) LRESULT CALLBACK DriverProc(DWORD_PTR, HDRVR, UINT message, LPARAM, LPARAM) {
  switch (message) {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_OPEN:
    case DRV_CLOSE:
    case DRV_ENABLE:
    case DRV_DISABLE:
      return 1;
    default:
      return 0;
  }
}

__declspec(dllexport) DWORD WINAPI
    modMessage(UINT id, UINT message, DWORD_PTR user, DWORD_PTR first, DWORD_PTR second) {
  Driver& driver = TheDriver();
  switch (message) {
    case DRVM_INIT:
    case DRVM_EXIT:
    case DRVM_ENABLE:
    case DRVM_DISABLE:
      return MMSYSERR_NOERROR;
    case MODM_GETNUMDEVS:
      return static_cast<DWORD>(driver.Present().size());
    case MODM_GETDEVCAPS: {
      Unit* unit = driver.At(id);
      if (unit == nullptr) return MMSYSERR_BADDEVICEID;
      MIDIOUTCAPSW caps{};
      FillCaps(&caps, unit->outName());
      caps.wTechnology = MOD_MIDIPORT;
      caps.wChannelMask = 0xFFFF;
      caps.dwSupport = 0;
      std::memcpy(reinterpret_cast<void*>(first), &caps, std::min<size_t>(second, sizeof caps));
      return MMSYSERR_NOERROR;
    }
    case MODM_OPEN: {
      Unit* unit = driver.At(id);
      if (unit == nullptr) return MMSYSERR_BADDEVICEID;
      const DWORD r =
          unit->OpenOut(reinterpret_cast<MIDIOPENDESC*>(first), static_cast<DWORD>(second));
      if (r == MMSYSERR_NOERROR) *reinterpret_cast<Unit**>(user) = unit;
      return r;
    }
    case MODM_CLOSE:
      return Opened(user)->CloseOut();
    case MODM_PREPARE:
    case MODM_UNPREPARE:
      return Prepare(reinterpret_cast<MIDIHDR*>(first), message == MODM_PREPARE);
    case MODM_DATA:
      return Opened(user)->ShortData(static_cast<DWORD>(first));
    case MODM_LONGDATA:
      return Opened(user)->LongData(reinterpret_cast<MIDIHDR*>(first));
    case MODM_RESET:
      return Opened(user)->ResetOut();
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
}

__declspec(dllexport) DWORD WINAPI
    midMessage(UINT id, UINT message, DWORD_PTR user, DWORD_PTR first, DWORD_PTR second) {
  Driver& driver = TheDriver();
  switch (message) {
    case DRVM_INIT:
    case DRVM_EXIT:
    case DRVM_ENABLE:
    case DRVM_DISABLE:
      return MMSYSERR_NOERROR;
    case MIDM_GETNUMDEVS:
      return static_cast<DWORD>(driver.Present().size());
    case MIDM_GETDEVCAPS: {
      Unit* unit = driver.At(id);
      if (unit == nullptr) return MMSYSERR_BADDEVICEID;
      MIDIINCAPSW caps{};
      FillCaps(&caps, unit->inName());
      std::memcpy(reinterpret_cast<void*>(first), &caps, std::min<size_t>(second, sizeof caps));
      return MMSYSERR_NOERROR;
    }
    case MIDM_OPEN: {
      Unit* unit = driver.At(id);
      if (unit == nullptr) return MMSYSERR_BADDEVICEID;
      const DWORD r =
          unit->OpenIn(reinterpret_cast<MIDIOPENDESC*>(first), static_cast<DWORD>(second));
      if (r == MMSYSERR_NOERROR) *reinterpret_cast<Unit**>(user) = unit;
      return r;
    }
    case MIDM_CLOSE:
      return Opened(user)->CloseIn();
    case MIDM_PREPARE:
    case MIDM_UNPREPARE:
      if (message == MIDM_UNPREPARE && Opened(user)->refusesUnprepare()) return MMSYSERR_ERROR;
      return Prepare(reinterpret_cast<MIDIHDR*>(first), message == MIDM_PREPARE);
    case MIDM_ADDBUFFER:
      return Opened(user)->AddBuffer(reinterpret_cast<MIDIHDR*>(first));
    case MIDM_START:
      return Opened(user)->Start(true);
    case MIDM_STOP:
      return Opened(user)->Start(false);
    case MIDM_RESET:
      return Opened(user)->Reset();
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
}

// For a test in the same process: "long-limit N BYTES" refuses unit N's long buffers over
// BYTES (0: none); "pack N 1" (or 0) packs what unit N hands back; "longs N" and "largest N"
// return how many long buffers unit N's output port took and the largest; wqj5DriverLastMessage
// copies the last whole System Exclusive message unit N received. "remove N" and "restore N" take
// unit N's ports out of the lists and put them back; "stuck N" and "unstuck N" make unit N's output
// port keep what it is given until the port is reset, or no longer, and "give-back N" gives back
// what it holds, done, without a reset (a driver that finishes late); "piece N BYTES" sets unit N's
// piece size; "raw N HEX..." makes unit N send bytes; "incomplete N HEX..." hands the bytes back in
// a lent buffer as an incomplete message (MIM_LONGERROR); "refuse-unprepare N" and "allow-unprepare
// N" make unit N's input port refuse to unprepare a buffer, or no longer. Returns 0 when done, -1
// for a command it does not know; "held N", "resets N" and "shorts N" return how many messages unit
// N's output port holds, how often it was reset, and how many short messages it was given.
__declspec(dllexport) int wqj5DriverControl(const char* command) {
  char verb[32] = {};
  int unit = 0;
  int consumed = 0;
  if (std::sscanf(command, "%31s %d%n", verb, &unit, &consumed) < 2) return -1;
  Unit* target = TheDriver().Number(unit);
  if (target == nullptr) return -1;
  const std::string what = verb;
  if (what == "remove" || what == "restore") {
    target->SetPresent(what == "restore");
    return 0;
  }
  if (what == "stuck" || what == "unstuck") {
    target->SetStuck(what == "stuck");
    return 0;
  }
  if (what == "held") return static_cast<int>(target->held());
  if (what == "give-back") {
    target->ResetOut(false);
    return 0;
  }
  if (what == "resets") return target->tally().resets;
  if (what == "shorts") return target->tally().shorts;
  if (what == "refuse-unprepare" || what == "allow-unprepare") {
    target->SetRefuseUnprepare(what == "refuse-unprepare");
    return 0;
  }
  if (what == "long-limit" || what == "pack") {
    int value = 0;
    if (std::sscanf(command + consumed, "%d", &value) != 1) return -1;
    if (what == "pack")
      target->SetPacked(value != 0);
    else
      target->SetLongLimit(static_cast<size_t>(value));
    return 0;
  }
  if (what == "longs") return static_cast<int>(target->tally().longBuffers);
  if (what == "largest") return static_cast<int>(target->tally().largestLong);
  if (what == "piece") {
    int bytes = 0;
    if (std::sscanf(command + consumed, "%d", &bytes) != 1) return -1;
    target->SetPiece(static_cast<size_t>(bytes));
    return 0;
  }
  if (what == "raw" || what == "incomplete") {
    std::vector<uint8_t> bytes;
    const char* at = command + consumed;
    unsigned value = 0;
    int n = 0;
    while (std::sscanf(at, "%x%n", &value, &n) == 1) {
      bytes.push_back(static_cast<uint8_t>(value));
      at += n;
    }
    if (what == "incomplete") return target->HandBackIncomplete(bytes) ? 0 : -1;
    DeviceEmulator* emulator = target->emulator();
    if (emulator == nullptr) return -1;
    emulator->SendRaw(bytes);
    return 0;
  }
  return -1;
}

// The last whole System Exclusive message unit `unit` received, copied into `out` (at most
// `capacity` bytes); returns its length, or -1 for a unit the driver does not have.
__declspec(dllexport) int wqj5DriverLastMessage(int unit, unsigned char* out, int capacity) {
  Unit* target = TheDriver().Number(unit);
  if (target == nullptr) return -1;
  const std::vector<uint8_t> message = target->lastMessage();
  std::memcpy(out, message.data(), std::min<size_t>(message.size(), static_cast<size_t>(capacity)));
  return static_cast<int>(message.size());
}

}  // extern "C"
