#include <windows.h>

#include "platform/midi/system_midi.h"

namespace wqj5::platform {
namespace {

// Windows MIDI Services runs as the service "MidiSrv"; where it runs, WinMM's ports come
// through it (with names of its own), and where it does not, from the classic drivers.
const char* MidiServicesState() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return "unknown (the service list cannot be read)";
  const char* state = "not installed: WinMM's ports come from the classic MIDI service";
  if (SC_HANDLE service = OpenServiceW(manager, L"MidiSrv", SERVICE_QUERY_STATUS)) {
    SERVICE_STATUS status{};
    if (QueryServiceStatus(service, &status) != 0 && status.dwCurrentState == SERVICE_RUNNING)
      state = "running: WinMM's ports come through Windows MIDI Services";
    else
      state = "installed, not running: WinMM's ports come from the classic MIDI service";
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return state;
}

}  // namespace

std::string DescribeMidiStack() {
  std::string out = std::string("  Windows MIDI Services (MidiSrv): ") + MidiServicesState() + "\n";
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  const bool system64 = sizeof(void*) == 8 || wow64 != FALSE;
  out += std::string("  program: ") + (sizeof(void*) == 8 ? "64-bit" : "32-bit") + " on a " +
         (system64 ? "64-bit" : "32-bit") + " Windows\n";
  return out;
}

}  // namespace wqj5::platform
