// Keeps the system from sleeping, shutting down or idling while the device's flash is being
// changed: a systemd-logind inhibitor lock ("sleep:shutdown:idle", mode "block") held over
// D-Bus. Without logind or a bus, nothing happens and nothing is said.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <optional>

class QDBusPendingCallWatcher;

namespace wqj5 {

class SleepInhibitor : public QObject {
 public:
  // Asks logind on the system bus, connected at the first Hold.
  SleepInhibitor() = default;
  // Asks on `bus` instead.
  explicit SleepInhibitor(QDBusConnection bus) : bus_(std::move(bus)) {}
  ~SleepInhibitor() override;

  // Asks for the lock without waiting for the answer; `why` is shown by tools that list locks.
  void Hold(const QString& why);
  // Lets the lock go, or drops the answer to a request still under way.
  void Release();
  // True while the lock is held.
  bool held() const { return lock_.isValid(); }

 private:
  std::optional<QDBusConnection> bus_;
  bool wanted_ = false;
  QDBusPendingCallWatcher* pending_ = nullptr;
  QDBusUnixFileDescriptor lock_;  // closing it ends the lock
};

}  // namespace wqj5
