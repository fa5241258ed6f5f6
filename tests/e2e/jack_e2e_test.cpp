// End to end across processes: a JACK server on the dummy driver, the device emulator as its own
// process, and the updater's engine on the real MIDI backend.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../engine/fake_window.h"
#include "app/shared/units/discovery.h"
#include "engine/update_session.h"
#include "platform/midi/rtmidi/rtmidi_service.h"

extern char** environ;

namespace wqj5 {
namespace {

using testing_support::FakeWindow;

// A child process whose standard output goes to a file.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& output) : output_(output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    argv.reserve(copy.size() + 1);
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { Stop(); }
  bool running() const { return pid_ > 0 && kill(pid_, 0) == 0; }
  // Ends the process with SIGTERM and returns what it printed.
  std::string Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    return Output();
  }
  std::string Output() const {
    std::ifstream in(output_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  pid_t pid_ = -1;
  std::string output_;
};

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

std::vector<std::string> Names(const std::vector<platform::RtMidiService::Entry>& entries) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

// One updater: the engine on the real backend, with a window fake. Names and keys come from one
// listing per direction: a second listing may differ (a busy JACK server can miss a probe).
struct Updater {
  explicit Updater(int instance) : service("wqj5-updater-" + std::to_string(instance)) {
    const auto outs = service.List(false);
    const auto ins = service.List(true);
    const auto found = MatchDevicePorts(Names(ins), Names(outs), instance);
    discovery = found;
    auto entry = [](const std::vector<platform::RtMidiService::Entry>& list, int index) {
      return index < 0 ? platform::RtMidiService::Entry{} : list[static_cast<size_t>(index)];
    };
    const auto in = entry(ins, found.inSelection);
    const auto out = entry(outs, found.outSelection);
    window.SetSelections(in.name, out.name, in.key, out.key);
    session.Start();
  }
  platform::RtMidiService service;
  DiscoveryResult discovery;
  FakeWindow window;
  UpdateSession session{window, service, platform::Clock::Real(),
                        FirmwareSource().AllowStandIns(true)};
  UpdateController& controller = session.controller;
};

class JackTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = "wqj5-e2e-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", server_.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    StartServer();
    platform::RtMidiService probe("wqj5-probe");
    // The server is up when a client can see its ports; with no JACK at all there is nothing.
    if (!WaitFor([&] { return jack_->running() && JackUp(); }, std::chrono::seconds(10)))
      GTEST_SKIP() << "no JACK server could be started here";
  }
  void TearDown() override {
    emulators_.clear();
    jack_.reset();
    // What the server and the units said is kept for a test that failed.
    if (!HasFailure())
      for (const std::string& log : logs_) std::remove(log.c_str());
  }

  // Synchronous (-S): a client late on a busy machine delays the graph and loses no messages.
  void StartServer() {
    jack_ = std::make_unique<Child>(std::vector<std::string>{"jackd", "-S", "-n", server_, "-d",
                                                             "dummy", "-r", "192000", "-p", "1024"},
                                    Log("jackd.log"));
  }
  static bool JackUp() { return std::system("jack_lsp >/dev/null 2>&1") == 0; }
  std::string Log(const std::string& name) {
    logs_.push_back(testing::TempDir() + server_ + "-" + name);
    return logs_.back();
  }
  Child& StartEmulator(int copy) {
    emulators_.push_back(std::make_unique<Child>(
        std::vector<std::string>{EMULATOR, "--api", "jack", "--copy", std::to_string(copy)},
        Log("emulator-" + std::to_string(copy) + ".log")));
    Child& child = *emulators_.back();
    EXPECT_TRUE(WaitFor([&] { return child.Output().find("ready") != std::string::npos; },
                        std::chrono::seconds(10)));
    return child;
  }

  std::string server_;
  std::vector<std::string> logs_;
  std::unique_ptr<Child> jack_;
  std::vector<std::unique_ptr<Child>> emulators_;
};

TEST_F(JackTest, UpdatesAndChecksTheEmulatedDevice) {
  Child& emulator = StartEmulator(1);
  Updater updater(1);
  ASSERT_EQ(updater.discovery.outcome, DiscoveryResult::Outcome::kFound)
      << updater.discovery.outMatches << " " << updater.discovery.inMatches;

  updater.controller.StartUpdate(updater.window.ports());
  updater.controller.WaitForWorker();
  EXPECT_TRUE(updater.window.boxes().empty());
  EXPECT_EQ(updater.window.outcome(), "updated");

  updater.controller.StartVersionCheck(updater.window.ports());
  updater.controller.WaitForWorker();
  const auto boxes = updater.window.boxes();
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_NE(boxes[0].text.find("MAIN:\t\t1.20 -> 1.20\n"), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("BOOT:\t\t1.00"), std::string::npos) << boxes[0].text;

  EXPECT_NE(emulator.Stop().find("MAIN holds image 143 (1.20)"), std::string::npos);
}

// The service lists JACK's ports through one client kept open: the listing follows ports that
// come and go, says nothing is there while no server runs, and reads a new server's ports, not
// the old server's last state.
TEST_F(JackTest, TheKeptListingFollowsPortsAndANewServer) {
  platform::RtMidiService service("wqj5-updater");
  auto output = [&] {
    for (const auto& port : service.Outputs())
      if (port.name.rfind("TAVO WQJ-5", 0) == 0) return port.key;
    return std::string();
  };
  StartEmulator(1);
  ASSERT_TRUE(WaitFor([&] { return !output().empty(); }, std::chrono::seconds(10)));
  const std::string key = output();
  EXPECT_EQ(service.FindOutput(key), platform::Listing::kListed);

  emulators_.clear();
  EXPECT_TRUE(WaitFor([&] { return service.FindOutput(key) == platform::Listing::kAbsent; },
                      std::chrono::seconds(10)));
  StartEmulator(1);
  EXPECT_TRUE(WaitFor([&] { return service.FindOutput(key) == platform::Listing::kListed; },
                      std::chrono::seconds(10)));

  emulators_.clear();
  jack_.reset();
  EXPECT_EQ(service.FindOutput(key), platform::Listing::kAbsent);
  EXPECT_TRUE(service.Outputs().empty());
  StartServer();
  ASSERT_TRUE(WaitFor([&] { return jack_->running() && JackUp(); }, std::chrono::seconds(10)));
  EXPECT_EQ(service.FindOutput(key), platform::Listing::kAbsent);
  StartEmulator(1);
  EXPECT_TRUE(WaitFor([&] { return service.FindOutput(key) == platform::Listing::kListed; },
                      std::chrono::seconds(10)));
}

// Copy 1 looks for the plain names, which the names of every other copy contain too, so it sees
// more than one device beside another copy's; copies 2 and 3 tell theirs apart. Not in a sanitizer
// build: four sanitized JACK clients on two cores overrun the dummy driver's cycles, whose
// messages are then lost (sessions updating at once run on the in-process bus there: UnitUpdates).
TEST_F(JackTest, TwoUpdatersUpdateTheirOwnDevices) {
  if (!std::string_view(SANITIZER).empty()) GTEST_SKIP() << "JACK overruns under " << SANITIZER;
  Child& first = StartEmulator(2);
  Child& second = StartEmulator(3);
  Updater one(2);
  Updater two(3);
  ASSERT_EQ(one.discovery.outcome, DiscoveryResult::Outcome::kFound);
  ASSERT_EQ(two.discovery.outcome, DiscoveryResult::Outcome::kFound);
  one.controller.StartUpdate(one.window.ports());
  two.controller.StartUpdate(two.window.ports());
  one.controller.WaitForWorker();
  two.controller.WaitForWorker();
  EXPECT_EQ(one.window.outcome(), "updated");
  EXPECT_EQ(two.window.outcome(), "updated");
  EXPECT_NE(first.Stop().find("MAIN holds image 143"), std::string::npos);
  EXPECT_NE(second.Stop().find("MAIN holds image 143"), std::string::npos);
}

}  // namespace
}  // namespace wqj5
