/*
 * Runs a helper program with its standard input and output on pipes, and points WQJ5_MARKER_DIR at
 * a temporary folder for a test. A Holder spawns its child when constructed and reaps it on
 * release. The child gets the environment of that moment, so PrivateMarkers must be built before
 * the holders that are to share its folder.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "marker_helpers.h"

extern char** environ;

namespace wqj5 {

struct Holder::Process {
  pid_t pid = -1;
  int in = -1;
  FILE* out = nullptr;
};

Holder::Holder(const std::string& program, const std::vector<std::string>& args)
    : process_(std::make_unique<Process>()) {
  int in[2];
  int out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child must not keep the parent's writing end: its input would then never reach end of
  // file, and Release would wait forever.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(all.size() + 1);
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  EXPECT_EQ(posix_spawn(&process_->pid, program.c_str(), &actions, nullptr, argv.data(), environ),
            0);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  process_->in = in[1];
  process_->out = fdopen(out[0], "r");
}

Holder::~Holder() { Release(); }

std::string Holder::Line() {
  // A line longer than 63 characters comes back in pieces over several calls.
  char line[64] = {};
  if (process_->out == nullptr || std::fgets(line, sizeof line, process_->out) == nullptr)
    return {};
  std::string s(line);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

void Holder::Kill() {
  if (process_->pid > 0) kill(process_->pid, SIGKILL);
  Release();
}

void Holder::Release() {
  // Closing the input tells the helper to end, so it comes before the wait. The reset fields make
  // a second call harmless, as when the destructor follows Kill.
  if (process_->in >= 0) close(process_->in);
  process_->in = -1;
  if (process_->pid > 0) waitpid(process_->pid, nullptr, 0);
  process_->pid = -1;
  if (process_->out != nullptr) fclose(process_->out);
  process_->out = nullptr;
}

PrivateMarkers::PrivateMarkers() {
  std::string pattern = ::testing::TempDir() + "wqj5-markers-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  const char* before = std::getenv("WQJ5_MARKER_DIR");
  if (before != nullptr) before_ = before;
  setenv("WQJ5_MARKER_DIR", folder_.c_str(), 1);
}

PrivateMarkers::~PrivateMarkers() {
  if (before_) {
    setenv("WQJ5_MARKER_DIR", before_->c_str(), 1);
  } else {
    unsetenv("WQJ5_MARKER_DIR");
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace wqj5
