// A loopback cable of the driver's between processes.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>
// After mmsystem.h, which it needs.
#include <mmddk.h>

#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "tools/winmm_driver/driver_support.h"

namespace winewqj5 {

// One loopback cable between processes, through the named pipe "\\.\pipe\wqj5-cable <name>"
// (the name of its output end): the process that opened the cable's input end holds the pipe;
// each process that sends on the output end writes to it. Bytes sent while nobody listens are lost,
// as on a cable.
class CablePipe {
 public:
  explicit CablePipe(const std::string& name) : path_(L"\\\\.\\pipe\\wqj5-cable " + Wide(name)) {}
  ~CablePipe() {
    Stop();
    if (writer_ != INVALID_HANDLE_VALUE) CloseHandle(writer_);
  }

  // The output side.
  void Write(std::span<const uint8_t> bytes) {
    std::lock_guard lock(writeMutex_);
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (writer_ == INVALID_HANDLE_VALUE)
        writer_ = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (writer_ == INVALID_HANDLE_VALUE) return;
      DWORD written = 0;
      if (WriteFile(writer_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
          written == bytes.size())
        return;
      // The listener went away, perhaps to be replaced by another: try that one once.
      CloseHandle(writer_);
      writer_ = INVALID_HANDLE_VALUE;
    }
  }

  // The input side: `received` gets what the writers send, on a thread of the pipe's own.
  bool Listen(std::function<void(std::span<const uint8_t>)> received) {
    pipe_ =
        CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
    if (pipe_ == INVALID_HANDLE_VALUE) return false;
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    io_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    reader_ = std::thread([this, received = std::move(received)] { Read(received); });
    return true;
  }
  void Stop() {
    if (!reader_.joinable()) return;
    SetEvent(stop_);
    reader_.join();
    for (HANDLE* handle : {&pipe_, &stop_, &io_}) {
      CloseHandle(*handle);
      *handle = INVALID_HANDLE_VALUE;
    }
  }

 private:
  // Waits for the pending operation; false when told to stop, the operation then cancelled.
  bool Finish(OVERLAPPED* overlapped, DWORD* got) {
    const HANDLE both[2] = {io_, stop_};
    if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) {
      CancelIoEx(pipe_, overlapped);
      GetOverlappedResult(pipe_, overlapped, got, TRUE);
      return false;
    }
    return GetOverlappedResult(pipe_, overlapped, got, FALSE) != 0;
  }

  void Read(const std::function<void(std::span<const uint8_t>)>& received) {
    uint8_t buffer[4096];
    for (;;) {
      OVERLAPPED overlapped{};
      overlapped.hEvent = io_;
      ResetEvent(io_);
      DWORD got = 0;
      if (!ConnectNamedPipe(pipe_, &overlapped)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
          if (!Finish(&overlapped, &got) && WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return;
        } else if (error != ERROR_PIPE_CONNECTED) {
          if (WaitForSingleObject(stop_, 50) == WAIT_OBJECT_0) return;
          continue;
        }
      }
      for (;;) {
        overlapped = OVERLAPPED{};
        overlapped.hEvent = io_;
        ResetEvent(io_);
        got = 0;
        BOOL ok = ReadFile(pipe_, buffer, sizeof buffer, &got, &overlapped);
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
          ok = Finish(&overlapped, &got);
          if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return;
        }
        if (!ok) break;  // the writer has gone
        if (got > 0) received(std::span<const uint8_t>(buffer, got));
      }
      DisconnectNamedPipe(pipe_);
    }
  }

  const std::wstring path_;
  std::mutex writeMutex_;
  HANDLE writer_ = INVALID_HANDLE_VALUE;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE stop_ = INVALID_HANDLE_VALUE;
  HANDLE io_ = INVALID_HANDLE_VALUE;
  std::thread reader_;
};

}  // namespace winewqj5
