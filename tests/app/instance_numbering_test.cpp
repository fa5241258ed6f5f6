#include "app/instance_numbering.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/discovery.h"

extern char** environ;

namespace wqj5 {
namespace {

// Another process holding markers until it is released or killed.
class Holder {
 public:
  explicit Holder(const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> all{MARKER_HOLDER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(all.size() + 1);
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, MARKER_HOLDER, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = fdopen(out[0], "r");
  }
  ~Holder() { Release(); }

  // The next line the holder printed.
  std::string Line() {
    char line[64] = {};
    if (stdout_ == nullptr || std::fgets(line, sizeof line, stdout_) == nullptr) return {};
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    Release();
  }
  void Release() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (stdout_ != nullptr) fclose(stdout_);
    stdout_ = nullptr;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  FILE* stdout_ = nullptr;
};

std::vector<std::string> Names(std::initializer_list<int> numbers) {
  std::vector<std::string> names;
  for (int n : numbers) names.push_back(InstanceName(n));
  return names;
}

// A marker folder of the test's own, which the holders it starts inherit: the tests neither see
// nor block an updater that runs on the same machine.
class PrivateMarkers {
 public:
  PrivateMarkers() {
    std::string pattern = ::testing::TempDir() + "wqj5-markers-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
    const char* before = std::getenv("WQJ5_MARKER_DIR");
    if (before != nullptr) before_ = before;
    setenv("WQJ5_MARKER_DIR", folder_.c_str(), 1);
  }
  ~PrivateMarkers() {
    if (before_) {
      setenv("WQJ5_MARKER_DIR", before_->c_str(), 1);
    } else {
      unsetenv("WQJ5_MARKER_DIR");
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::optional<std::string> before_;
};

int ClaimHere() {
  platform::NamedMarker marker;
  return ClaimInstanceNumber(marker);
}

// One test, so that no two of these scenarios run at once and see each other's markers.
TEST(InstanceNumbering, CopiesTakeTheSmallestFreeNumber) {
  const PrivateMarkers markers;
  ASSERT_EQ(platform::NamedMarker::Folder(), markers.folder());
  {
    SCOPED_TRACE("the first copy is 1, the second 2");
    Holder first({"--claim"});
    EXPECT_EQ(first.Line(), "1");
    Holder second({"--claim"});
    EXPECT_EQ(second.Line(), "2");
  }
  {
    SCOPED_TRACE("with 1 and 3 held the next is 2");
    Holder holder(Names({1, 3}));
    EXPECT_EQ(holder.Line(), "held");
    EXPECT_EQ(holder.Line(), "held");
    EXPECT_EQ(ClaimHere(), 2);
  }
  {
    SCOPED_TRACE("a killed holder frees its number, even while copy 2 runs");
    Holder first({"--claim"});
    EXPECT_EQ(first.Line(), "1");
    Holder second({"--claim"});
    EXPECT_EQ(second.Line(), "2");
    first.Kill();
    EXPECT_EQ(ClaimHere(), 1);
  }
  {
    SCOPED_TRACE("all twenty held: refused");
    Holder holder(Names({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(holder.Line(), "held");
    EXPECT_EQ(ClaimHere(), 0);
    EXPECT_EQ(RefusalText(),
              "It is forbidden to launch more than 20 instance of this application.");
  }
  {
    SCOPED_TRACE("a name held by another process is taken");
    platform::NamedMarker mine;
    ASSERT_EQ(mine.Create(InstanceName(1)), platform::NamedMarker::Claim::kCreated);
    Holder other(Names({1}));
    EXPECT_EQ(other.Line(), "busy");
  }
}

TEST(NamedMarker, KeepsItsMarkersInAFolderOnlyThisUserCanWrite) {
  namespace fs = std::filesystem;
  const PrivateMarkers markers;
  struct Case {
    std::string name;
    std::function<std::string(const std::string& base)> folder;  // WQJ5_MARKER_DIR
    platform::NamedMarker::Claim claim;
  };
  const Case cases[] = {
      {"created when missing, for this user only",
       [](const std::string& base) { return base + "/new"; },
       platform::NamedMarker::Claim::kCreated},
      {"others may write it",
       [](const std::string& base) {
         fs::create_directory(base + "/open");
         fs::permissions(base + "/open", fs::perms::all);
         return base + "/open";
       },
       platform::NamedMarker::Claim::kFailed},
      {"a symbolic link",
       [](const std::string& base) {
         fs::create_directory_symlink(base + "/new", base + "/link");
         return base + "/link";
       },
       platform::NamedMarker::Claim::kFailed},
      {"another user's",
       [](const std::string& base) {
         fs::create_directory(base + "/theirs");
         fs::permissions(base + "/theirs", fs::perms::owner_all, fs::perm_options::replace);
         // Only root can give a folder away; elsewhere this row is the first one again.
         if (geteuid() == 0 && chown((base + "/theirs").c_str(), 65534, 65534) != 0) return base;
         return base + "/theirs";
       },
       geteuid() == 0 ? platform::NamedMarker::Claim::kFailed
                      : platform::NamedMarker::Claim::kCreated},
      {"relative", [](const std::string&) { return std::string("markers"); },
       platform::NamedMarker::Claim::kFailed},
  };
  for (const Case& c : cases) {
    setenv("WQJ5_MARKER_DIR", c.folder(markers.folder()).c_str(), 1);
    platform::NamedMarker marker;
    EXPECT_EQ(marker.Create(InstanceName(1)), c.claim) << c.name;
    if (c.claim == platform::NamedMarker::Claim::kCreated) {
      const auto mode = fs::status(platform::NamedMarker::Folder()).permissions();
      EXPECT_EQ(mode & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << c.name;
      platform::NamedMarker again;
      EXPECT_EQ(again.Create(InstanceName(1)), platform::NamedMarker::Claim::kAlreadyHeld)
          << c.name;
    }
  }
}

}  // namespace
}  // namespace wqj5
