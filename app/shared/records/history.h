// The history of the operations that reached a unit: one record each, kept in a small text file
// (the page: the browser's storage) for support's first question, "what happened?". A record is
// one line with its own CRC, appended whole; a line torn by a power cut, or damaged, is passed over
// and every other is read. Past its bound the oldest records are dropped, the file replaced whole.
// An update writes ahead: a line of the operation begun (result "begun") for each step once the
// flash is about to change, then its end; the lines of one operation share its id, and the last
// of them is its record, so that an update with no end shows as interrupted at its last step.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.h"

namespace wqj5 {

struct HistoryRecord {
  std::string when;       // UTC, "2026-12-20T08:40:12Z": when the operation began
  std::string program;    // "wqj5 1.0.0", "wqj5-updater 1.0.0"
  std::string operation;  // "update", "verify", "version_check"
  int unit = 0;           // the unit's copy number
  std::string inPort;     // the ports, as the MIDI service names them
  std::string outPort;
  std::string versions;  // the unit's stamps as read before (a version check: as it read them)
  std::string image;     // the MAIN stamp of the image written or compared; empty for none
  std::string result;    // "updated", "verified", "reported", "failed", "refused", "aborted"
  std::string step;      // a failure's or an abort's step ("write"); empty otherwise
  std::string text;      // what the owner was told
  double seconds = 0;    // from its start to its end
  std::string trace;     // where its trace is kept (home as "~"); empty for none
  std::string id;        // the operation's, shared by its lines; empty in older histories

  bool operator==(const HistoryRecord&) const = default;
};

// One record as its line, with the line break.
std::string HistoryLine(const HistoryRecord& record);
// The record a line holds; none for a line that is torn, damaged or not a record.
std::optional<HistoryRecord> ParseHistoryLine(std::string_view line);

// The result of a line written ahead of an update's step.
constexpr char kBegunResult[] = "begun";

struct HistoryRead {
  std::vector<HistoryRecord> records;  // oldest first
  size_t unreadable = 0;               // lines passed over
};
// The records of `text`, one an operation: of the lines that share an id, the last, in the place
// of the first.
HistoryRead ParseHistory(std::string_view text);

// Where the history's text is kept.
class HistoryStore {
 public:
  virtual ~HistoryStore() = default;
  // The whole text; empty when there is none yet.
  virtual std::string Read() = 0;
  // Appends a line (the earlier text stays as it was).
  virtual Outcome<Done, std::string> Append(const std::string& line) = 0;
  // Replaces the whole text at once.
  virtual Outcome<Done, std::string> Replace(const std::string& text) = 0;
  // Keeps every other program's Add out until the hold goes (a read, then an append or a
  // replacement, is one step); fails, saying why, when that cannot be had in a bounded time.
  // Nothing to hold for a store that only this program uses.
  virtual Outcome<std::shared_ptr<void>, std::string> Hold() { return std::shared_ptr<void>(); }
};

// The history in a file: appended with one write, on the disk before the call returns. Programs
// that share it take turns by a lock file beside it (the file's name and ".lock").
class HistoryFile final : public HistoryStore {
 public:
  // How long an Add waits for another program's.
  static constexpr std::chrono::milliseconds kHoldWait{10000};

  explicit HistoryFile(std::string path) : path_(std::move(path)) {}
  std::string Read() override;
  Outcome<Done, std::string> Append(const std::string& line) override;
  Outcome<Done, std::string> Replace(const std::string& text) override;
  Outcome<std::shared_ptr<void>, std::string> Hold() override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class History {
 public:
  static constexpr size_t kMaxBytes = size_t{256} * 1024;

  // `store` must outlive the history. Past `maxBytes` the newest records that fill half of it are
  // kept, and the new one.
  explicit History(HistoryStore& store, size_t maxBytes = kMaxBytes)
      : store_(store), maxBytes_(maxBytes) {}

  // Adds one record; from any thread. Fails, saying why, when it cannot be kept.
  Outcome<Done, std::string> Add(const HistoryRecord& record);
  HistoryRead Read();

 private:
  HistoryStore& store_;
  const size_t maxBytes_;
  std::mutex mutex_;
};

// The history as the command line prints it: a few lines a record, oldest first; and as JSON,
// one object a line.
std::string HistoryText(const HistoryRead& history);
std::string HistoryJson(const HistoryRead& history);

}  // namespace wqj5
