// Markers of another process, and a marker folder of a test's own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wqj5 {

// Another process holding markers until it is released or killed (tests/app/marker_holder.cpp),
// or another helper, whose lines are read and whose standard input closes when it is released.
class Holder {
 public:
  explicit Holder(const std::vector<std::string>& args) : Holder(MARKER_HOLDER, args) {}
  // Another helper program.
  Holder(const std::string& program, const std::vector<std::string>& args);
  ~Holder();
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // The next line the holder printed.
  std::string Line();
  void Kill();
  void Release();

 private:
  struct Process;
  std::unique_ptr<Process> process_;
};

// Linux: a marker folder of the test's own, which the holders it starts inherit, so that the
// tests neither see nor block an updater that runs on the same machine. Windows: the markers are
// the session's mutexes, and there is no folder.
class PrivateMarkers {
 public:
  PrivateMarkers();
  ~PrivateMarkers();
  PrivateMarkers(const PrivateMarkers&) = delete;
  PrivateMarkers& operator=(const PrivateMarkers&) = delete;
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::optional<std::string> before_;
};

}  // namespace wqj5
