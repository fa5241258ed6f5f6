#include <windows.h>

#include <gtest/gtest.h>

#include "marker_helpers.h"

namespace wqj5 {

struct Holder::Process {
  PROCESS_INFORMATION info{};
  HANDLE in = nullptr;   // the holder's standard input, written here
  HANDLE out = nullptr;  // its standard output, read here
};

Holder::Holder(const std::string& program, const std::vector<std::string>& args)
    : process_(std::make_unique<Process>()) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE childIn = nullptr;
  HANDLE childOut = nullptr;
  EXPECT_TRUE(CreatePipe(&childIn, &process_->in, &inherit, 0));
  EXPECT_TRUE(CreatePipe(&process_->out, &childOut, &inherit, 0));
  // Only the child's ends are inherited.
  SetHandleInformation(process_->in, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(process_->out, HANDLE_FLAG_INHERIT, 0);
  std::string line = "\"" + program + "\"";
  for (const std::string& arg : args) line += " \"" + arg + "\"";
  std::wstring wide(line.begin(), line.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn;
  startup.hStdOutput = childOut;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  EXPECT_TRUE(CreateProcessW(nullptr, wide.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process_->info));
  CloseHandle(childIn);
  CloseHandle(childOut);
}

Holder::~Holder() { Release(); }

std::string Holder::Line() {
  std::string line;
  char c = 0;
  DWORD got = 0;
  while (process_->out != nullptr && ReadFile(process_->out, &c, 1, &got, nullptr) && got == 1) {
    if (c == '\n') break;
    // The child's text-mode output turns "held\n" into "held\r\n".
    if (c != '\r') line += c;
  }
  return line;
}

void Holder::Kill() {
  if (process_->info.hProcess != nullptr) TerminateProcess(process_->info.hProcess, 1);
  Release();
}

void Holder::Release() {
  if (process_->in != nullptr) CloseHandle(process_->in);
  process_->in = nullptr;
  if (process_->info.hProcess != nullptr) {
    // The wait lasts 30 seconds at most; the handles are closed afterwards either way.
    WaitForSingleObject(process_->info.hProcess, 30000);
    CloseHandle(process_->info.hProcess);
    CloseHandle(process_->info.hThread);
  }
  process_->info = {};
  if (process_->out != nullptr) CloseHandle(process_->out);
  process_->out = nullptr;
}

PrivateMarkers::PrivateMarkers() = default;
PrivateMarkers::~PrivateMarkers() = default;

}  // namespace wqj5
