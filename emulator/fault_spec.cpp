/*
 * Turns a fault's text into a Fault by splitting it at the colons, looking up the first two parts
 * by name and reading the rest as bounded numbers. Anything unknown, missing or left over refuses
 * the whole text.
 */
#include "emulator/fault_spec.h"

#include <charconv>
#include <map>
#include <vector>

namespace wqj5::emulator {
namespace {

// The whole text must be a number from 0 to `max`; an empty part is refused, not read as zero.
std::optional<int> Number(const std::string& text, int max) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end || value < 0 || value > max)
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<Fault> ParseFaultSpec(const std::string& text) {
  static const std::map<std::string, Request> requests{
      {"identity", Request::kIdentity}, {"begin", Request::kBeginUpdate},
      {"erase", Request::kErase},       {"write", Request::kWrite},
      {"finish", Request::kFinish},     {"read", Request::kReadMemory}};
  static const std::map<std::string, FaultType> types{
      {"noanswer", FaultType::kNoAnswer},      {"late", FaultType::kLate},
      {"badstatus", FaultType::kBadStatus},    {"wrongmodel", FaultType::kWrongModel},
      {"badcrc", FaultType::kCorruptChecksum}, {"success", FaultType::kSuccessReply},
      {"duplicate", FaultType::kDuplicate},    {"lostwrite", FaultType::kLostWrite},
      {"replylost", FaultType::kReplyLost}};
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t colon = text.find(':', at);
    // At the last part `colon` is npos and substr stops at the end of the text. A trailing colon
    // yields an empty part, which is refused later.
    parts.push_back(text.substr(at, colon - at));
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  if (parts.size() < 2 || parts.size() > 5 || !requests.count(parts[0]) || !types.count(parts[1]))
    return std::nullopt;
  Fault fault{requests.at(parts[0]), types.at(parts[1])};
  const int limits[] = {1000000, 1000000, 127};
  // In step with `limits`: "write:late:2:1" sets times to 2 and skip to 1. The null entry stands
  // for status, which is a byte and not an int.
  int* fields[] = {&fault.times, &fault.skip, nullptr};
  for (size_t i = 2; i < parts.size(); ++i) {
    const auto value = Number(parts[i], limits[i - 2]);
    if (!value) return std::nullopt;
    if (fields[i - 2] != nullptr)
      *fields[i - 2] = *value;
    else
      fault.status = static_cast<uint8_t>(*value);
  }
  // Set for every type, not just late.
  fault.delay = std::chrono::milliseconds(40000);
  return fault;
}

}  // namespace wqj5::emulator
