/*
 * Reads the process's arguments, environment, executable path and id through POSIX calls and
 * Linux's /proc.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/process/process_environment.h"

namespace wqj5::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // argv[0] is the program's name and is left out, so argc must be at least 1.
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::string EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool WindowsFolders() { return false; }

std::string ExecutableFolder() {
  std::error_code error;
  // With the error code passed in, a failed read is reported there instead of thrown.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

long ProcessId() { return static_cast<long>(::getpid()); }

}  // namespace wqj5::platform
