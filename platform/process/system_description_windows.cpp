#include <windows.h>

#include <cstdio>

#include "platform/process/system_description.h"

namespace wqj5::platform {
namespace {

// A function of ntdll by its name, as the type it has; null where ntdll lacks it. (GetProcAddress
// gives every function one type; the cast goes through void(*)() to say that on purpose.)
template <typename Function>
Function NtdllFunction(HMODULE ntdll, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, name)));
}

}  // namespace

std::string DescribeSystem() {
  // The version as the kernel has it (GetVersionEx gives what the program's manifest claims).
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  using WineGetVersion = const char*(CDECL*)();
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  std::string text = "Windows";
  if (ntdll != nullptr) {
    if (const auto get = NtdllFunction<RtlGetVersion>(ntdll, "RtlGetVersion");
        get != nullptr && get(&info) == 0) {
      char version[64];
      std::snprintf(version, sizeof version, " %lu.%lu (build %lu)", info.dwMajorVersion,
                    info.dwMinorVersion, info.dwBuildNumber);
      text += version;
    }
    if (const auto wine = NtdllFunction<WineGetVersion>(ntdll, "wine_get_version"); wine != nullptr)
      text += std::string(" under Wine ") + wine();
  }
  SYSTEM_INFO system{};
  GetNativeSystemInfo(&system);
  switch (system.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      text += " x86_64";
      break;
    case PROCESSOR_ARCHITECTURE_ARM64:
      text += " arm64";
      break;
    case PROCESSOR_ARCHITECTURE_INTEL:
      text += " x86";
      break;
    default:
      break;
  }
  return text;
}

}  // namespace wqj5::platform
