#include "app/sleep_inhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace wqj5 {
namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kPath[] = "/org/freedesktop/login1";
constexpr char kInterface[] = "org.freedesktop.login1.Manager";
// Long enough for a busy logind, short enough that a hung one does not keep a request around.
constexpr int kCallTimeoutMs = 5000;

}  // namespace

SleepInhibitor::~SleepInhibitor() { Release(); }

void SleepInhibitor::Hold(const QString& why) {
  wanted_ = true;
  if (held() || pending_ != nullptr) return;
  if (!bus_) bus_ = QDBusConnection::systemBus();
  if (!bus_->isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Inhibit");
  call << QStringLiteral("sleep:shutdown:idle") << QStringLiteral("wqj5-updater") << why
       << QStringLiteral("block");
  pending_ = new QDBusPendingCallWatcher(bus_->asyncCall(call, kCallTimeoutMs), this);
  connect(pending_, &QDBusPendingCallWatcher::finished, this,
          [this](QDBusPendingCallWatcher* watcher) {
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
            pending_ = nullptr;
            watcher->deleteLater();
            // An error (no logind, no right to block) leaves the system as it is.
            if (wanted_ && !reply.isError()) lock_ = reply.value();
          });
}

void SleepInhibitor::Release() {
  wanted_ = false;
  lock_ = QDBusUnixFileDescriptor();
  if (pending_ != nullptr) {
    // Deleting the watcher drops the call, and with its answer the lock that it would carry.
    delete pending_;
    pending_ = nullptr;
  }
}

}  // namespace wqj5
