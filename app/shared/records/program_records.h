// What a program keeps of its operations for support: the history, and the ring of the last
// operations' traces, in the user's folder of the programs (the page: in the browser), and a
// recorder for each unit that writes into both. Paths in what it keeps name the home folder "~".
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/shared/records/history.h"
#include "app/shared/records/history_recorder.h"
#include "platform/files/trace_ring.h"

namespace wqj5 {

class ProgramRecords {
 public:
  // The history in `store` (none when null), the traces in `traceFolder` (in memory when empty);
  // `program` names the program and its version in each record.
  ProgramRecords(std::unique_ptr<HistoryStore> store, std::string traceFolder, std::string program,
                 std::string home);
  // The history and traces in the user's folder of the programs, made (for this user only) when
  // missing; with no such folder, none kept and the traces in memory.
  static std::unique_ptr<ProgramRecords> InUserFolder(std::string program);

  History* history() { return history_.get(); }
  platform::TraceRing& ring() { return ring_; }
  const std::string& traceFolder() const { return traceFolder_; }
  const std::string& program() const { return program_; }
  // Where the history is, home as "~"; empty when it is kept elsewhere or not at all.
  std::string historyPlace() const;

  // A recorder for the unit numbered `unit` on these ports.
  std::unique_ptr<HistoryRecorder> Recorder(int unit, std::string inPort, std::string outPort);
  const std::string& home() const { return home_; }
  // `text` with the home folder as "~".
  std::string WithoutHome(std::string text) const;

 private:
  std::unique_ptr<HistoryStore> store_;
  std::unique_ptr<History> history_;
  const std::string traceFolder_;
  platform::TraceRing ring_;
  const std::string program_;
  const std::string home_;
};

// `text` with every `home` folder in it as "~" (where it is not the start of a longer name).
std::string HomeAsTilde(std::string text, const std::string& home);

}  // namespace wqj5
