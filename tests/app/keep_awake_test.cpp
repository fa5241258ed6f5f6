// The lock against sleep, asked of a stand-in logind on a private D-Bus daemon.
#include "platform/awake/keep_awake.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/qt/main_dialog.h"
#include "emulator/device_emulator.h"
#include "platform/midi/loopback/virtual_midi_bus.h"

extern char** environ;

namespace wqj5 {
namespace {

// A D-Bus daemon of the test's own, ended with it. Started with posix_spawn rather than a fork,
// which ThreadSanitizer does not allow once threads run.
class PrivateBus {
 public:
  PrivateBus() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = "dbus-daemon";
    std::vector<std::string> args{program, "--session", "--nofork", "--print-address"};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const bool started =
        posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (!started) {
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    // The first line it prints is its address; a daemon that cannot start prints none.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    address_ = QString::fromStdString(line).trimmed();
  }
  ~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return !address_.isEmpty(); }
  std::string address() const { return address_.toStdString(); }
  QDBusConnection Connect(const QString& name) {
    names_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  pid_t pid_ = -1;
  QString address_;
  QStringList names_;
};

// logind's Inhibit: hands out one end of a pipe, so that the test sees when every copy of the
// lock's descriptor has been closed.
class StandInLogind : public QDBusVirtualObject {
 public:
  ~StandInLogind() override {
    if (readEnd_ >= 0) ::close(readEnd_);
  }
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.login1.Manager" || message.member() != "Inhibit")
      return false;
    if (refuse.load()) {
      calls_.fetch_add(1);
      connection.send(message.createErrorReply("org.freedesktop.DBus.Error.AccessDenied", "no"));
      return true;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    {
      std::lock_guard lock(mutex_);
      arguments_ = message.arguments();
      if (readEnd_ >= 0) ::close(readEnd_);
      readEnd_ = ends[0];
    }
    const QDBusUnixFileDescriptor lock(ends[1]);  // keeps a copy of its own
    ::close(ends[1]);
    connection.send(message.createReply(QVariant::fromValue(lock)));
    calls_.fetch_add(1);
    return true;
  }
  int calls() const { return calls_.load(); }
  std::atomic<bool> refuse{false};  // answers every request with an error
  QVariantList arguments() const {
    std::lock_guard lock(mutex_);
    return arguments_;
  }
  // True while a copy of the lock's write end is open somewhere.
  bool LockOpen() const {
    std::lock_guard lock(mutex_);
    char byte;
    return readEnd_ >= 0 && ::read(readEnd_, &byte, 1) < 0 && errno == EAGAIN;
  }

 private:
  mutable std::mutex mutex_;
  QVariantList arguments_;
  int readEnd_ = -1;
  std::atomic<int> calls_{0};
};

// A private bus with the stand-in logind on it, and the connection the updater asks on.
struct LogindRig {
  LogindRig() {
    if (!bus.ok()) return;
    service = bus.Connect("wqj5-test-logind");
    service.registerService("org.freedesktop.login1");
    service.registerVirtualObject("/org/freedesktop/login1", &logind);
    client = bus.Connect("wqj5-test-client");
  }
  PrivateBus bus;
  StandInLogind logind;
  QDBusConnection service{"none"};
  QDBusConnection client{"none"};
};

TEST(KeepAwake, HoldsLogindsLockUntilReleased) {
  LogindRig rig;
  if (!rig.bus.ok()) GTEST_SKIP() << "no dbus-daemon here";
  platform::KeepAwake awake("wqj5", rig.bus.address());
  awake.Hold(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return awake.held(); }, 5000));
  EXPECT_EQ(rig.logind.arguments(),
            (QVariantList{"sleep:shutdown:idle", "wqj5", platform::KeepAwake::kReason, "block"}));
  EXPECT_TRUE(rig.logind.LockOpen());
  awake.Hold(true);  // already held: not asked twice
  QTest::qWait(100);
  EXPECT_EQ(rig.logind.calls(), 1);
  awake.Hold(false);
  EXPECT_FALSE(awake.held());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.logind.LockOpen(); }, 5000));

  // Released before logind answered: the lock that comes is let go at once.
  awake.Hold(true);
  awake.Hold(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.logind.calls() == 2; }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.logind.LockOpen(); }, 5000));
  awake.WaitIdle(std::chrono::seconds(5));
  EXPECT_FALSE(awake.held());
}

TEST(KeepAwake, WithoutLogindOrABusNothingHappens) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon here";
  platform::KeepAwake noLogind("wqj5", bus.address());
  platform::KeepAwake noBus("wqj5", "unix:path=/nonexistent/wqj5-test-bus");
  noLogind.Hold(true);
  noBus.Hold(true);
  // Nothing answers on the bus: the request ends with the bus's own error, at once.
  QTest::qWait(300);
  noLogind.WaitIdle(std::chrono::seconds(5));
  noBus.WaitIdle(std::chrono::seconds(5));
  EXPECT_FALSE(noLogind.held());
  EXPECT_FALSE(noBus.held());
}

// wqj5 asks to stay awake every 100 ms while a unit is being written: a refused request is not
// made again in the same span, and is made again in the next.
TEST(KeepAwake, ARefusedRequestIsMadeOncePerSpan) {
  LogindRig rig;
  if (!rig.bus.ok()) GTEST_SKIP() << "no dbus-daemon here";
  rig.logind.refuse = true;
  platform::KeepAwake awake("wqj5", rig.bus.address());
  awake.Hold(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.logind.calls() == 1; }, 5000));
  for (int i = 0; i < 20; ++i) {
    QTest::qWait(20);  // the stand-in answers in this thread's event loop
    awake.Hold(true);
  }
  QTest::qWait(200);
  EXPECT_EQ(rig.logind.calls(), 1);
  EXPECT_FALSE(awake.held());
  awake.Hold(false);
  rig.logind.refuse = false;
  awake.Hold(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return awake.held(); }, 5000));
  EXPECT_EQ(rig.logind.calls(), 2);
}

TEST(KeepAwake, TheWindowHoldsItWhileTheFlashIsBeingChanged) {
  LogindRig rig;
  if (!rig.bus.ok()) GTEST_SKIP() << "no dbus-daemon here";
  const platform::Clock clock = platform::Clock::ScaledDown(10);
  platform::VirtualMidiBus midi;
  emulator::DeviceEmulator device(midi, {}, clock);
  device.AddFault({emulator::Request::kWrite, emulator::FaultType::kNoAnswer, 20});
  QtMainDialog dialog(midi, 1, clock, FirmwareSource().AllowStandIns(true));
  dialog.SetKeepAwakeBus(rig.bus.address());
  dialog.Create();
  dialog.show();
  EXPECT_EQ(rig.logind.calls(), 0);
  QTest::mouseClick(static_cast<QPushButton*>(dialog.control(IDC_EXECUTE)), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.keepAwake().held(); }, 60000));
  EXPECT_TRUE(dialog.FlashBeingChanged());
  EXPECT_TRUE(rig.logind.LockOpen());
  EXPECT_EQ(rig.logind.arguments().value(1), "wqj5-updater");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.OperationRunning(); }, 60000));
  EXPECT_FALSE(dialog.keepAwake().held());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.logind.LockOpen(); }, 5000));
  EXPECT_EQ(rig.logind.calls(), 1);
  dialog.reject();
}

}  // namespace
}  // namespace wqj5
