/*
 * Adds up the MIDI overrun counts that the kernel gives for one sound card: the contents of the
 * card's midi files are joined into one string, and a separate text scan sums the counts in it, so
 * the scan itself needs no card.
 */
#include "platform/midi/rtmidi/card_overruns.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace wqj5::platform {

long SumOverruns(std::string_view text) {
  long sum = 0;
  constexpr std::string_view kLabel = "Overruns";
  for (size_t at = text.find(kLabel); at != std::string_view::npos;
       at = text.find(kLabel, at + kLabel.size())) {
    const size_t colon = text.find(':', at);
    const size_t end = text.find('\n', at);
    // A label whose colon lies on a later line is skipped. On a last line without a newline, end
    // is npos, the largest size_t, so a colon found there still counts.
    if (colon == std::string_view::npos || colon > end) continue;
    size_t digits = colon + 1;
    while (digits < text.size() && text[digits] == ' ') ++digits;
    long count = 0;
    const auto [next, error] =
        std::from_chars(text.data() + digits, text.data() + text.size(), count);
    if (error == std::errc() && count > 0) sum += count;
    (void)next;
  }
  return sum;
}

std::optional<long> CardInputOverruns(int card) {
  if (card < 0) return std::nullopt;
  const std::filesystem::path folder = "/proc/asound/card" + std::to_string(card);
  std::error_code error;
  std::filesystem::directory_iterator files(folder, error);
  if (error) return std::nullopt;
  std::string text;
  for (const auto& file : files) {
    if (file.path().filename().string().rfind("midi", 0) != 0) continue;
    std::ifstream in(file.path());
    std::ostringstream read;
    read << in.rdbuf();
    text += read.str();
  }
  return SumOverruns(text);
}

}  // namespace wqj5::platform
