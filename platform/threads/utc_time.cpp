/*
 * Prints wall-clock times as UTC text: CivilOf turns a time point into calendar fields by integer
 * arithmetic alone, and the two formatters differ only in how they print those fields.
 */
#include "platform/threads/utc_time.h"

#include <cstdio>

namespace wqj5::platform {
namespace {

struct Civil {
  long long year;
  unsigned month, day, hour, minute, second;
};

// The calendar date of a count of days since 1970-01-01 (the proleptic Gregorian calendar), by
// eras of 400 years; no system call, so no shared buffer between threads.
Civil CivilOf(std::chrono::system_clock::time_point when) {
  const long long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  // Division rounds towards zero, so times before 1970 borrow a day: -1 second gives day 0, rest
  // -1, which becomes day -1, rest 86399, or 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days now count from 1 March of year 0, which puts a leap day at the end of its year. For
  // 1970-01-01, day 719468 gives era 4, year 369 of it, day 306 and shifted month 10, hence
  // January of 369 + 1600 + 1.
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  Civil civil{};
  civil.day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  civil.month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  civil.year = static_cast<long long>(yearOfEra) + era * 400 + (civil.month <= 2 ? 1 : 0);
  civil.hour = static_cast<unsigned>(rest / 3600);
  civil.minute = static_cast<unsigned>(rest / 60 % 60);
  civil.second = static_cast<unsigned>(rest % 60);
  return civil;
}

}  // namespace

std::string UtcText(std::chrono::system_clock::time_point when) {
  const Civil c = CivilOf(when);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02uZ", c.year, c.month, c.day,
                c.hour, c.minute, c.second);
  return text;
}

std::string UtcFileStamp(std::chrono::system_clock::time_point when) {
  const Civil c = CivilOf(when);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld%02u%02u-%02u%02u%02u", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return text;
}

}  // namespace wqj5::platform
