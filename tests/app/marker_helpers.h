// Markers of another process, and a marker folder of a test's own.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace wqj5 {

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

}  // namespace wqj5
