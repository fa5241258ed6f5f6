#include "platform/files/trace_ring.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/files/bounded_file.h"
#include "platform/files/file_paths.h"
#include "platform/process/process_environment.h"
#include "platform/threads/utc_time.h"

namespace wqj5::platform {
namespace {

// Lines kept from between traces, and bytes kept of a trace's end past its bound.
constexpr size_t kLinesBefore = 200;
constexpr size_t kTailBytes = size_t{64} * 1024;
constexpr const char* kSuffix = ".txt";

bool IsTraceName(const std::string& name) {
  // The length test comes first because size() - 4 would wrap for a shorter name and make compare
  // throw.
  return name.size() > 4 && name.compare(name.size() - 4, 4, kSuffix) == 0 && name.front() != '.';
}

std::vector<std::string> TraceNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened gives no names; an error on the way ends the walk with those
  // found so far.
  for (std::filesystem::directory_iterator it(PathFromUtf8(folder), error), end;
       !error && it != end; it.increment(error)) {
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    std::string name = Utf8FromPath(it->path().filename());
    if (IsTraceName(name)) names.push_back(std::move(name));
  }
  // The names begin with when the trace began: by name is by age.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// At least one trace is kept: OpenNext reads memory_.back() after trimming, which a count of 0
// would leave empty.
TraceRing::TraceRing(std::string folder, size_t keep, size_t maxBytes)
    : folder_(std::move(folder)), keep_(std::max<size_t>(keep, 1)), maxBytes_(maxBytes) {}

TraceRing::~TraceRing() {
  std::lock_guard lock(mutex_);
  Close();
}

void TraceRing::SetHeader(std::string header) {
  std::lock_guard lock(mutex_);
  header_ = std::move(header);
}

std::string TraceRing::Begin() {
  std::lock_guard lock(mutex_);
  // While held, a trace can still be open with no operation running; the next operation then joins
  // it.
  if (operations_++ == 0 && !open_) OpenNext();
  return where_;
}

void TraceRing::End() {
  std::lock_guard lock(mutex_);
  // An End without a Begin must not drive the count below zero, or the next Begin would not open a
  // trace.
  if (operations_ > 0) --operations_;
  if (operations_ == 0 && !held_) Close();
}

void TraceRing::Hold(bool on) {
  std::lock_guard lock(mutex_);
  held_ = on;
  if (!on && operations_ == 0) Close();
}

void TraceRing::Write(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (!open_) {
    before_.push_back(line);
    if (before_.size() > kLinesBefore) before_.pop_front();
    return;
  }
  if (written_ + line.size() > maxBytes_) {
    ++leftOut_;
    tail_.push_back(line);
    tailBytes_ += line.size();
    // The oldest lines go until at most 65536 bytes remain; a single line longer than that empties
    // the tail and is only counted in leftOut_.
    while (tailBytes_ > kTailBytes && !tail_.empty()) {
      tailBytes_ -= tail_.front().size();
      tail_.pop_front();
    }
    return;
  }
  Put(line);
}

void TraceRing::Put(const std::string& line) {
  written_ += line.size();
  // With a folder but no file, because opening it failed, the line is dropped here.
  if (file_)
    file_->Write(line);
  else if (folder_.empty() && !memory_.empty())
    memory_.back().text += line;
}

void TraceRing::OpenNext() {
  open_ = true;
  written_ = 0;
  leftOut_ = 0;
  tail_.clear();
  tailBytes_ = 0;
  if (folder_.empty()) {
    memory_.push_back({"trace " + std::to_string(++sequence_), {}});
    while (memory_.size() > keep_) memory_.pop_front();
    where_ = memory_.back().name;
  } else {
    // The time it began, then this process and its count of traces: unique among programs
    // that run at once. A name taken already (a ring of another program under the same number,
    // a file left by a run that had this number before) is passed for the next count.
    where_.clear();
    const std::string stamp = UtcFileStamp(std::chrono::system_clock::now());
    for (int attempt = 0; attempt < 100 && where_.empty(); ++attempt) {
      char count[16];
      std::snprintf(count, sizeof count, "%06u", ++sequence_);
      const std::string name = stamp + "-" + std::to_string(ProcessId()) + "-" + count + kSuffix;
      const std::string path = JoinPath(folder_, name);
      auto opened = TraceFile::Open(path, true);
      if (!opened) continue;
      file_ = std::move(opened.value());
      where_ = path;
      RemoveOldFiles(name);
    }
  }
  if (!header_.empty()) Put(header_ + "\n");
  if (!before_.empty()) Put("(the last lines before the operation)\n");
  for (const std::string& line : before_) Put(line);
  before_.clear();
}

void TraceRing::Close() {
  if (!open_) return;
  if (leftOut_ > 0) {
    // Lines that fell out of the tail are the gap: with 50 left out and 20 still in the tail, the
    // note says 30.
    const size_t shown = tail_.size();
    // Past the bound only the tail is written: the trace's end is what tells how it ended.
    written_ = 0;
    Put("(" + std::to_string(leftOut_ - shown) + " lines left out here: the trace reached " +
        std::to_string(maxBytes_) + " bytes; its last lines follow)\n");
    for (const std::string& line : tail_) Put(line);
  }
  file_.reset();
  open_ = false;
  where_.clear();
}

void TraceRing::RemoveOldFiles(const std::string& own) {
  // Neither this trace (which sorts oldest when the clock was set back) nor one that another
  // program that runs is still writing is removed, nor counted against the ring.
  std::vector<std::string> names;
  for (std::string& name : TraceNames(folder_))
    if (name != own && !TraceFile::InUse(JoinPath(folder_, name))) names.push_back(std::move(name));
  const size_t keepOthers = keep_ - 1;
  for (size_t i = 0; i + keepOthers < names.size(); ++i) {
    std::error_code error;
    std::filesystem::remove(PathFromUtf8(JoinPath(folder_, names[i])), error);
  }
}

std::vector<KeptTrace> TraceRing::Kept() const {
  std::lock_guard lock(mutex_);
  return {memory_.begin(), memory_.end()};
}

std::vector<KeptTrace> TraceRing::ReadFolder(const std::string& folder, size_t maxBytes) {
  std::vector<KeptTrace> traces;
  for (const std::string& name : TraceNames(folder)) {
    const BoundedRead read = ReadBoundedFile(JoinPath(folder, name), maxBytes);
    // A file that cannot be read for a reason other than its size is left out of the result.
    if (read.outcome == BoundedRead::Outcome::kRead)
      traces.push_back({name, std::string(read.bytes.begin(), read.bytes.end())});
    else if (read.outcome == BoundedRead::Outcome::kTooLarge)
      traces.push_back({name, "(larger than " + std::to_string(maxBytes) + " bytes; not read)\n"});
  }
  return traces;
}

}  // namespace wqj5::platform
