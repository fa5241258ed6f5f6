#include "engine/stamp_order.h"

#include <optional>
#include <utility>

namespace wqj5 {
namespace {

// "1.30" as {1, 30}; none for anything else.
std::optional<std::pair<long, long>> StampNumbers(std::string_view stamp) {
  while (!stamp.empty() && stamp.front() == ' ') stamp.remove_prefix(1);
  while (!stamp.empty() && stamp.back() == ' ') stamp.remove_suffix(1);
  const size_t dot = stamp.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto number = [](std::string_view digits) -> std::optional<long> {
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    long value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const auto major = number(stamp.substr(0, dot));
  const auto minor = number(stamp.substr(dot + 1));
  if (!major || !minor) return std::nullopt;
  return std::pair{*major, *minor};
}

}  // namespace

bool StampOlder(std::string_view image, std::string_view unit) {
  const auto a = StampNumbers(image);
  const auto b = StampNumbers(unit);
  return a && b && *a < *b;
}

}  // namespace wqj5
