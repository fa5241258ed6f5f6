/*
 * Turns the stream of operation events into history records and keeps one trace open per
 * operation. Busy going on starts an operation with a new id, start time and trace; each phase
 * begun moves the step; an end event writes the closing record through Record, and Busy going off
 * closes the trace. Current builds each record from the members as they stand, so they must be set
 * before it runs. The public methods take mutex_ and the private ones expect it held, so a private
 * method that called a public one would deadlock.
 */
#include "app/shared/records/history_recorder.h"

#include <cstdio>
#include <random>

#include "app/shared/text/operation_words.h"
#include "engine/firmware_catalog.h"
#include "platform/threads/utc_time.h"

namespace wqj5 {
namespace {

// An operation's records share an id that no other operation of any program has.
std::string NewOperationId() {
  // Each recorder has its own mutex_, which does not cover this generator shared by them all, so
  // it needs a lock of its own.
  static std::mutex mutex;
  static std::mt19937_64 generator{
      std::random_device{}() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  std::lock_guard lock(mutex);
  // Sixteen hexadecimal digits and the closing zero; the padding keeps ids of one length, so 5
  // becomes "0000000000000005".
  char id[17];
  std::snprintf(id, sizeof id, "%016llX", static_cast<unsigned long long>(generator()));
  return id;
}

}  // namespace

const char* OperationName(OperationKind kind) {
  switch (kind) {
    case OperationKind::kUpdate:
      return "update";
    case OperationKind::kVerify:
      return "verify";
    case OperationKind::kVersionCheck:
      return "version_check";
  }
  return "update";
}

std::string ImageMainStamp(const FirmwareSet& images, UpdatePlan plan) {
  // Zeroed, so that a stamp of four characters still ends as a string; four blanks count as no
  // stamp.
  char stamp[5] = {};
  if (!StampRead(ReadImageStamp(ComponentIndex("MAIN"), stamp, plan, images.locator())) ||
      std::string(stamp) == "    ")
    return {};
  return stamp;
}

std::string VersionsLine(const std::vector<VersionRow>& rows) {
  std::string line;
  for (const VersionRow& row : rows) {
    if (!line.empty()) line += ", ";
    line += row.component + " " + row.device;
  }
  return line;
}

// The history and the ring are not owned and must outlive the recorder, since its destructor may
// still write to both.
HistoryRecorder::HistoryRecorder(History* history, platform::TraceRing* ring, std::string program,
                                 int unit, std::string inPort, std::string outPort,
                                 std::function<std::string(const std::string&)> where)
    : history_(history), ring_(ring), where_(std::move(where)) {
  unit_.program = std::move(program);
  unit_.unit = unit;
  unit_.inPort = std::move(inPort);
  unit_.outPort = std::move(outPort);
}

HistoryRecorder::~HistoryRecorder() {
  std::lock_guard lock(mutex_);
  if (running_) Record("aborted", "The operation was stopped before it ended.");
  // Outside the condition above, since the trace can outlast the record: an operation that has
  // ended is no longer running, but its trace stays open until Busy goes off.
  EndTrace();
}

void HistoryRecorder::SetUnit(int unit, std::string inPort, std::string outPort) {
  std::lock_guard lock(mutex_);
  unit_.unit = unit;
  unit_.inPort = std::move(inPort);
  unit_.outPort = std::move(outPort);
}

void HistoryRecorder::SetVersionsBefore(std::string versions) {
  std::lock_guard lock(mutex_);
  versionsBefore_ = std::move(versions);
}

void HistoryRecorder::SetImage(std::string main) {
  std::lock_guard lock(mutex_);
  image_ = std::move(main);
}

std::string HistoryRecorder::problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

void HistoryRecorder::EndTrace() {
  // Pairs each End with one Begin: the destructor may come here after Busy off has closed the
  // trace already.
  if (!tracing_) return;
  tracing_ = false;
  if (ring_ != nullptr) ring_->End();
}

void HistoryRecorder::OnEvent(const OperationEvent& event) {
  std::lock_guard lock(mutex_);
  if (const auto* busy = std::get_if<Busy>(&event)) {
    if (busy->on) {
      // An operation that began before and never ended was aborted.
      if (running_) Record("aborted", "The operation was stopped before it ended.");
      EndTrace();
      running_ = true;
      changing_ = false;
      // The earlier operation's fields are replaced only from here on, because the aborted record
      // above is built from them.
      id_ = NewOperationId();
      kind_ = busy->operation;
      start_ = std::chrono::steady_clock::now();
      when_ = platform::UtcText(std::chrono::system_clock::now());
      step_.clear();
      trace_.clear();
      if (ring_ != nullptr) {
        tracing_ = true;
        const std::string path = ring_->Begin();
        // An empty std::function throws when called, so without `where` the ring's path is kept as
        // it is.
        trace_ = where_ ? where_(path) : path;
      }
    } else {
      EndTrace();
    }
    return;
  }
  if (const auto* span = std::get_if<FlashSpan>(&event)) {
    // The span writes no record itself; it makes the phases that begin after it write theirs.
    if (running_ && kind_ == OperationKind::kUpdate && span->changing) changing_ = true;
    return;
  }
  if (const auto* phase = std::get_if<PhaseBegun>(&event)) {
    // Set before RecordBegun, which copies it into the record.
    step_ = PhaseName(phase->phase);
    if (running_ && changing_) RecordBegun();
    return;
  }
  const auto* ended = std::get_if<OperationEnded>(&event);
  if (ended == nullptr) return;
  using Kind = OperationEnded::Kind;
  // Record clears running_, so a second end event for the same operation adds nothing.
  if (!running_) return;
  switch (ended->kind) {
    case Kind::kUpdated:
      Record("updated", EndText(*ended));
      break;
    case Kind::kVerified:
      Record("verified", EndText(*ended));
      break;
    case Kind::kReported:
      // A version check's record holds what it read.
      versionsBefore_ = VersionsLine(ended->versions);
      // The versions set just above are copied into the record and then cleared by Record, so they
      // do not reach the next operation.
      Record("reported", {});
      break;
    case Kind::kFailed:
      Record("failed", EndText(*ended));
      break;
    case Kind::kRefused:
      break;
  }
}

void HistoryRecorder::RecordRefused(const std::string& text) {
  std::lock_guard lock(mutex_);
  // Sets what Busy would have set, since no event starts this operation. It replaces the id, kind
  // and start time in use, so call it between operations.
  kind_ = OperationKind::kUpdate;
  id_ = NewOperationId();
  start_ = std::chrono::steady_clock::now();
  when_ = platform::UtcText(std::chrono::system_clock::now());
  step_.clear();
  trace_.clear();
  Record("refused", text);
}

HistoryRecord HistoryRecorder::Current(const std::string& result, const std::string& text) const {
  HistoryRecord record = unit_;
  record.when = when_;
  record.id = id_;
  record.operation = OperationName(kind_);
  record.versions = versionsBefore_;
  record.image = kind_ == OperationKind::kVersionCheck ? std::string() : image_;
  record.result = result;
  // The other results leave the step as unit_ has it, so an update that succeeded does not name
  // its last phase.
  if (result == "failed" || result == "aborted" || result == kBegunResult) record.step = step_;
  record.text = text;
  // Measured on the steady clock, so that setting the system clock during an operation does not
  // change its length; `when` comes from the system clock.
  record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  record.trace = trace_;
  return record;
}

// Unlike Record, this leaves the running state and the versions alone, so the later steps and the
// closing record carry the same id and versions.
void HistoryRecorder::RecordBegun() {
  if (history_ == nullptr) return;
  const auto added = history_->Add(Current(kBegunResult, {}));
  problem_ = added ? std::string() : added.error();
}

void HistoryRecorder::Record(const std::string& result, const std::string& text) {
  running_ = false;
  changing_ = false;
  // Built before versionsBefore_ is cleared. The clearing comes ahead of the history check, so
  // that versions do not carry over without a history either; image_ stays until it is set again.
  const HistoryRecord record = Current(result, text);
  versionsBefore_.clear();
  if (history_ == nullptr) return;
  const auto added = history_->Add(record);
  // A record that is kept clears the problem of an earlier one that was not.
  problem_ = added ? std::string() : added.error();
}

}  // namespace wqj5
