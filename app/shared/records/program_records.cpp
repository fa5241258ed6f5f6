/*
 * Sets up where a program's history and traces are kept and hands out recorders that write into
 * both. InUserFolder falls back in steps: without a data folder there is no history and the trace
 * folder is empty, and if just the trace folder fails, the history file is still used. Each
 * recorder holds plain pointers to the history and the ring and a callback into this object, so
 * ProgramRecords must outlive its recorders.
 */
#include "app/shared/records/program_records.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/shared/firmware_folder.h"
#include "platform/files/file_paths.h"

namespace wqj5 {
namespace {

// A folder made when missing, on Linux for this user only.
bool MadeFolder(const std::string& path) {
  // Permissions are set just on a folder made here; one that exists keeps its own. The last check
  // decides the result, so a plain file at this path gives false.
  std::error_code error;
  const auto folder = platform::PathFromUtf8(path);
  if (!std::filesystem::exists(folder, error)) {
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
  }
  return std::filesystem::is_directory(folder, error);
}

}  // namespace

std::string HomeAsTilde(std::string text, const std::string& home) {
  // An empty home would match everywhere without moving the search on, and "/" would turn each
  // separator into "~".
  if (home.size() < 2) return text;
  std::string out;
  // Start of the text not copied yet. With home "/home/ann", the text "/home/anna /home/ann/x" is
  // passed over at 0 because an "a" follows, matched at 11, and comes out as "/home/anna ~/x".
  size_t from = 0;
  for (size_t at = text.find(home); at != std::string::npos; at = text.find(home, at)) {
    const size_t end = at + home.size();
    // "/home/ann" is not the start of "/home/anna".
    const auto partOfName = [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-';
    };
    if (end < text.size() && partOfName(text[end])) {
      ++at;
      continue;
    }
    out.append(text, from, at - from);
    out += '~';
    from = at = end;
  }
  out.append(text, from, std::string::npos);
  return out;
}

// The order of the members matters: history_ refers to the store, and ring_ reads the traceFolder_
// member because the parameter has been moved from.
ProgramRecords::ProgramRecords(std::unique_ptr<HistoryStore> store, std::string traceFolder,
                               std::string program, std::string home)
    : store_(std::move(store)),
      history_(store_ ? std::make_unique<History>(*store_) : nullptr),
      traceFolder_(std::move(traceFolder)),
      ring_(traceFolder_),
      program_(std::move(program)),
      home_(std::move(home)) {}

std::unique_ptr<ProgramRecords> ProgramRecords::InUserFolder(std::string program) {
  const FolderLookup lookup = SystemLookup();
  const std::string folder = UserDataFolder(lookup);
  const std::string home = HomeFolder(lookup);
  if (folder.empty() || !MadeFolder(folder))
    return std::make_unique<ProgramRecords>(nullptr, "", std::move(program), home);
  const std::string traces = platform::JoinPath(folder, "traces");
  return std::make_unique<ProgramRecords>(
      std::make_unique<HistoryFile>(platform::JoinPath(folder, "history.txt")),
      MadeFolder(traces) ? traces : std::string(), std::move(program), home);
}

std::string ProgramRecords::historyPlace() const {
  // Only a HistoryFile has a path to name; another kind of store, or none, gives a null pointer
  // here.
  const auto* file = dynamic_cast<const HistoryFile*>(store_.get());
  return file != nullptr ? WithoutHome(file->path()) : std::string();
}

std::unique_ptr<HistoryRecorder> ProgramRecords::Recorder(int unit, std::string inPort,
                                                          std::string outPort) {
  return std::make_unique<HistoryRecorder>(
      history_.get(), &ring_, program_, unit, std::move(inPort), std::move(outPort),
      [this](const std::string& path) { return WithoutHome(path); });
}

std::string ProgramRecords::WithoutHome(std::string text) const {
  return HomeAsTilde(std::move(text), home_);
}

}  // namespace wqj5
