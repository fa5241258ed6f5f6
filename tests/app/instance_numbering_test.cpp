#include "app/instance_numbering.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

int ClaimHere() {
  platform::NamedMarker marker;
  return ClaimInstanceNumber(marker);
}

// One test, so that no two of these scenarios run at once and see each other's markers.
TEST(InstanceNumbering, CopiesTakeTheSmallestFreeNumber) {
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

}  // namespace
}  // namespace wqj5
