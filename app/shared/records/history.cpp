/*
 * Turns operation records into checksummed text lines and back, keeps them in a bounded store, and
 * prints them as text or JSON. HistoryLine escapes and signs a record; ParseHistoryLine accepts a
 * line only if its CRC and its escapes hold, and ParseHistory merges lines that share an id.
 * History::Add holds a mutex and the store's own hold across reading and writing, and either
 * appends or rewrites the store with the newest records. HistoryFile supplies that store on disk,
 * with a lock file for other programs.
 */
#include "app/shared/records/history.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "app/shared/text/json_writer.h"
#include "app/shared/text/text_escaping.h"
#include "platform/files/bounded_file.h"
#include "platform/files/durable_file.h"
#include "platform/files/file_lock.h"
#include "protocol/codec.h"

namespace wqj5 {
namespace {

// "wqj5-history 1 <CRC-32 of the fields, 8 hex digits> <field>=<value><TAB>...".
constexpr std::string_view kMark = "wqj5-history 1 ";
constexpr size_t kCrcDigits = 8;
// A line longer than this is not a record (a record's texts are a few hundred bytes).
constexpr size_t kMaxLine = size_t{16} * 1024;

// The sum covers the fields after escaping, exactly as they stand in the file. Writer and reader
// share this function; a change to it would make lines already stored fail their check.
uint32_t LineCrc(std::string_view fields) {
  return ~Crc32(reinterpret_cast<const uint8_t*>(fields.data()),
                static_cast<uint32_t>(fields.size()));
}

// A value on one line: the separators and controls escaped.
std::string Escaped(const std::string& value) {
  std::string out;
  for (const char c : value) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control. As
    // unsigned it is 195 and is copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      // Room for the backslash, the x, two digits and the terminator: byte 0x1B becomes "\x1B".
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The inverse of Escaped. An unknown or cut-off escape gives none, on which ParseHistoryLine
// refuses the whole line.
std::optional<std::string> Unescaped(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    if (++i >= value.size()) return std::nullopt;
    switch (value[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'x': {
        // Both digits must lie inside the value. For "\x1B", i stands on the x and i + 2 on the B;
        // 1 * 16 + 11 = 27 gives the byte back.
        if (i + 2 >= value.size()) return std::nullopt;
        const int high = HexDigit(value[i + 1]);
        const int low = HexDigit(value[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

// The fields in the order they are written.
struct Field {
  const char* name;
  // A pointer to the member lets one table drive both writing and reading, so a text field added
  // to it is handled in both directions. The numbers, unit and seconds, are handled by name
  // instead.
  std::string HistoryRecord::*text;
};
// These names are part of the stored format. Renaming one makes the field in older lines unknown,
// and unknown fields are skipped without any complaint.
constexpr Field kTextFields[] = {
    {"when", &HistoryRecord::when},           {"program", &HistoryRecord::program},
    {"operation", &HistoryRecord::operation}, {"in", &HistoryRecord::inPort},
    {"out", &HistoryRecord::outPort},         {"versions", &HistoryRecord::versions},
    {"image", &HistoryRecord::image},         {"result", &HistoryRecord::result},
    {"step", &HistoryRecord::step},           {"text", &HistoryRecord::text},
    {"trace", &HistoryRecord::trace},         {"id", &HistoryRecord::id},
};

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

}  // namespace

// The fields are built first because the CRC in front of them is taken over the finished text.
// Tabs inside values are escaped, so a bare tab is a separator.
std::string HistoryLine(const HistoryRecord& record) {
  std::string fields =
      "unit=" + std::to_string(record.unit) + "\tseconds=" + Seconds(record.seconds);
  for (const Field& field : kTextFields)
    fields += std::string("\t") + field.name + "=" + Escaped(record.*field.text);
  // Eight digits, the space and the terminator: ten characters.
  char crc[kCrcDigits + 2];
  std::snprintf(crc, sizeof crc, "%08X ", static_cast<unsigned>(LineCrc(fields)));
  return std::string(kMark) + crc + fields + "\n";
}

std::optional<HistoryRecord> ParseHistoryLine(std::string_view line) {
  // The line feed goes before the carriage return, so a line ending in both is read as well.
  // Neither is covered by the CRC.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kMaxLine || line.substr(0, kMark.size()) != kMark) return std::nullopt;
  line.remove_prefix(kMark.size());
  // Guarantees eight characters and a space, so the digit loop and the substr after it stay within
  // the line.
  if (line.size() < kCrcDigits + 1 || line[kCrcDigits] != ' ') return std::nullopt;
  uint32_t crc = 0;
  for (size_t i = 0; i < kCrcDigits; ++i) {
    const int digit = HexDigit(line[i]);
    if (digit < 0) return std::nullopt;
    // Each digit shifts the sum by four bits: "0000001A" ends as 1 * 16 + 10 = 26.
    crc = crc << 4 | static_cast<uint32_t>(digit);
  }
  const std::string_view fields = line.substr(kCrcDigits + 1);
  // The check comes before any field is read, so a line cut short is refused as a whole and does
  // not yield a half-filled record.
  if (LineCrc(fields) != crc) return std::nullopt;
  HistoryRecord record;
  for (size_t at = 0; at <= fields.size();) {
    // With no further tab, find gives npos and min brings it down to the end of the fields, which
    // makes this the last field.
    const size_t end = std::min(fields.find('\t', at), fields.size());
    const std::string_view field = fields.substr(at, end - at);
    at = end + 1;
    // Only the first '=' separates name from value, so a value may hold more of them unescaped.
    const size_t equals = field.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = field.substr(0, equals);
    const auto value = Unescaped(field.substr(equals + 1));
    if (!value) return std::nullopt;
    if (name == "unit") {
      // Text that is not a number reads as 0 here, as in the seconds below; it does not refuse the
      // line.
      record.unit = std::atoi(value->c_str());
    } else if (name == "seconds") {
      record.seconds = std::strtod(value->c_str(), nullptr);
    } else {
      // A field this version does not know (from a later one) is passed over.
      for (const Field& known : kTextFields)
        if (name == known.name) record.*known.text = *value;
    }
    if (end == fields.size()) break;
  }
  return record;
}

HistoryRead ParseHistory(std::string_view text) {
  HistoryRead read;
  std::map<std::string, size_t> placeOf;  // an operation's id: its record's place
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // Empty lines are not counted as unreadable.
    if (line.empty()) continue;
    auto record = ParseHistoryLine(line);
    if (!record) {
      ++read.unreadable;
      continue;
    }
    if (!record->id.empty()) {
      // emplace leaves an existing entry alone, so an id keeps the index of its first line. With
      // ids a, b, a, the second a overwrites record 0 and the result is a, b. Records without an
      // id are not merged.
      const auto [place, first] = placeOf.emplace(record->id, read.records.size());
      if (!first) {
        read.records[place->second] = std::move(*record);
        continue;
      }
    }
    read.records.push_back(std::move(*record));
  }
  return read;
}

std::string HistoryFile::Read() {
  // A file much past the bound (which the programs keep) is not read whole.
  const platform::BoundedRead read = platform::ReadBoundedFile(path_, 4 * History::kMaxBytes);
  if (read.outcome != platform::BoundedRead::Outcome::kRead) return {};
  return {read.bytes.begin(), read.bytes.end()};
}

Outcome<Done, std::string> HistoryFile::Append(const std::string& line) {
  return platform::AppendDurably(path_, line);
}

Outcome<Done, std::string> HistoryFile::Replace(const std::string& text) {
  return platform::ReplaceDurably(path_, text);
}

Outcome<std::shared_ptr<void>, std::string> HistoryFile::Hold() {
  auto lock = platform::FileLock::Acquire(path_ + ".lock", kHoldWait);
  if (!lock) return Fail("the history's lock " + lock.error());
  // The pointer owns the lock while its type stays hidden from the caller; dropping the last copy
  // destroys the FileLock.
  return std::shared_ptr<void>(std::make_shared<platform::FileLock>(std::move(lock.value())));
}

Outcome<Done, std::string> History::Add(const HistoryRecord& record) {
  std::string line = HistoryLine(record);
  // The mutex orders the threads that share this History, the hold below the other programs. Both
  // last until Add returns, so the size that was read still applies when the line is written.
  std::lock_guard lock(mutex_);
  const auto held = store_.Hold();
  if (!held) return Fail(held.error());
  const std::string text = store_.Read();
  // The common case: the store still has room, and earlier lines are not touched.
  if (text.size() + line.size() <= maxBytes_) {
    // A line torn by a power cut ends where the next record begins.
    if (!text.empty() && text.back() != '\n') line.insert(line.begin(), '\n');
    return store_.Append(line);
  }
  // The newest whole records that fill half the bound, then the new one.
  const HistoryRead read = ParseHistory(text);
  std::vector<std::string> kept;
  // The new line counts towards the half from the start. With a bound of 262144 bytes and a new
  // line of 300, older records may take 131072 - 300 = 130772.
  size_t bytes = line.size();
  for (auto it = read.records.rbegin(); it != read.records.rend(); ++it) {
    std::string older = HistoryLine(*it);
    // Stops at the first record that does not fit instead of trying smaller older ones, so what is
    // kept is an unbroken run of the newest. Filling only half leaves room for many appends before
    // the next rewrite.
    if (bytes + older.size() > maxBytes_ / 2) break;
    bytes += older.size();
    kept.push_back(std::move(older));
  }
  std::string replaced;
  // `kept` was filled newest first, so walking it backwards restores the oldest-first order.
  // Unreadable lines and those replaced by a later line of the same id are not carried over.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) replaced += *it;
  return store_.Replace(replaced + line);
}

HistoryRead History::Read() {
  // Reading takes the mutex but not the store's hold, so it does not wait for another program's
  // Add.
  std::lock_guard lock(mutex_);
  return ParseHistory(store_.Read());
}

namespace {

// How a record's result reads: an update whose last line is one written ahead of a step never
// got to its end.
std::string ResultShown(const HistoryRecord& r) {
  // This changes only what is shown; the stored result stays "begun", which HistoryText still
  // tests for to add its explanation.
  return r.result == kBegunResult ? "interrupted" : r.result;
}

}  // namespace

std::string HistoryText(const HistoryRead& history) {
  // Every field that came from outside (the service's port names, the unit's and the image's
  // stamps, paths, the service's words in a text) is escaped before the layout, so that none of
  // it can break a line or start one.
  const auto outside = [](const std::string& field) { return TerminalText(field); };
  std::string out;
  if (history.records.empty()) out += "No operation has been recorded.\n";
  for (const HistoryRecord& r : history.records) {
    std::string head = outside(r.when) + "  " + outside(r.operation) + "  unit " +
                       std::to_string(r.unit) + "  " + outside(ResultShown(r));
    if (!r.step.empty()) head += " at " + outside(r.step);
    head += "  " + Seconds(r.seconds) + " s";
    out += head + "\n";
    out += "  " + outside(r.program) + "; ports \"" + outside(r.inPort) + "\" / \"" +
           outside(r.outPort) + "\"\n";
    if (!r.versions.empty()) out += "  versions before: " + outside(r.versions) + "\n";
    if (!r.image.empty()) out += "  image's MAIN: " + outside(r.image) + "\n";
    if (r.result == kBegunResult)
      out +=
          "  No end was recorded: the program was closed, killed or lost its power during "
          "this step (or is still running it). Run 'wqj5 versions' to see what the unit "
          "holds.\n";
    // The text may run over several lines, so it goes through a helper that works line by line and
    // not through `outside`.
    out += EachLineEscaped(r.text, "  ");
    if (!r.trace.empty()) out += "  trace: " + outside(r.trace) + "\n";
  }
  if (history.unreadable > 0)
    out += std::to_string(history.unreadable) + " line" + (history.unreadable == 1 ? "" : "s") +
           " of the history could not be read (cut short or damaged) and were passed over.\n";
  return out;
}

// Strings are passed to the JSON writer without the terminal escaping used in HistoryText. Neither
// the id nor the count of unreadable lines appears in the output.
std::string HistoryJson(const HistoryRead& history) {
  std::string out;
  for (const HistoryRecord& r : history.records) {
    JsonObject object;
    object.Text("when", r.when)
        .Text("program", r.program)
        .Text("operation", r.operation)
        .Number("unit", r.unit)
        .Text("in", r.inPort)
        .Text("out", r.outPort)
        .TextOrNull("versions", r.versions)
        .TextOrNull("image", r.image)
        .Text("result", ResultShown(r))
        .TextOrNull("step", r.step)
        .Text("text", r.text)
        .Raw("seconds", Seconds(r.seconds))
        .TextOrNull("trace", r.trace);
    out += object.Line();
  }
  return out;
}

}  // namespace wqj5
