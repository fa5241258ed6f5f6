#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "platform/awake/keep_awake.h"

namespace wqj5::platform {
namespace {

// Long enough for a busy logind, short enough that a hung one does not hold the program up when
// it ends (the destructor waits for the request).
constexpr uint64_t kCallTimeoutUs = 3'000'000;

// Asks logind for the lock; its descriptor, or -1 (no bus, no logind, no right to block).
int Inhibit(const std::string& who, const std::string& busAddress) {
  sd_bus* bus = nullptr;
  int r = 0;
  if (busAddress.empty()) {
    r = sd_bus_open_system(&bus);
  } else {
    r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, busAddress.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
  }
  int lock = -1;
  if (r >= 0) r = sd_bus_set_method_call_timeout(bus, kCallTimeoutUs);
  if (r >= 0) {
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss",
                           "sleep:shutdown:idle", who.c_str(), KeepAwake::kReason, "block");
    int fd = -1;
    // The descriptor belongs to the reply: a copy of it is kept.
    if (r >= 0 && sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0)
      lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
  }
  sd_bus_flush_close_unref(bus);
  return lock;
}

}  // namespace

KeepAwake::KeepAwake(std::string who, std::string busAddress)
    : who_(std::move(who)), busAddress_(std::move(busAddress)) {}

KeepAwake::~KeepAwake() {
  Hold(false);
  std::thread asker;
  {
    std::lock_guard lock(mutex_);
    asker = std::move(asker_);
  }
  if (asker.joinable()) asker.join();
}

void KeepAwake::Hold(bool on) {
  std::thread finished;
  {
    std::lock_guard lock(mutex_);
    wanted_ = on;
    if (!on) {
      if (lock_ >= 0) ::close(lock_);
      lock_ = -1;
      failed_ = false;
      return;
    }
    if (lock_ >= 0 || asking_ || failed_) return;
    asking_ = true;
    finished = std::move(asker_);  // a request that has ended
    asker_ = std::thread([this] { Ask(); });
  }
  if (finished.joinable()) finished.join();
}

void KeepAwake::Ask() {
  const int got = Inhibit(who_, busAddress_);
  std::lock_guard lock(mutex_);
  asking_ = false;
  // Released while the request was under way: the lock goes at once.
  if (wanted_ && lock_ < 0) {
    lock_ = got;
    failed_ = got < 0;
  } else if (got >= 0) {
    ::close(got);
  }
  idle_.notify_all();
}

bool KeepAwake::held() const {
  std::lock_guard lock(mutex_);
  return lock_ >= 0;
}

void KeepAwake::WaitIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  idle_.wait_for(lock, timeout, [this] { return !asking_; });
}

}  // namespace wqj5::platform
