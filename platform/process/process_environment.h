// What a program is started with: its arguments, its environment and where it lies, in UTF-8.
#pragma once

#include <string>
#include <vector>

namespace wqj5::platform {

// The program's arguments in UTF-8 (on Windows read from the wide command line, whatever the
// code page).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// An environment variable's value in UTF-8; empty when it is not set.
std::string EnvironmentVariable(const char* name);

// Whether folders follow Windows' rules (drive letters, %LOCALAPPDATA%) rather than Linux's.
bool WindowsFolders();

// The folder the running program's executable lies in; empty when it cannot be told.
std::string ExecutableFolder();

// The running program's process id.
long ProcessId();

}  // namespace wqj5::platform
