/*
 * Converts between TimePoint and the SQLite and RFC 3339 text forms. Both parsers share
 * ParseDateTime, which reads fixed-position digits, an optional fraction and an optional zone. It
 * turns the civil date into UTC seconds with DaysFromCivil instead of the C library, so the
 * process time zone never affects parsing. Formatting goes the other way through gmtime_r, and
 * only ToLocalTime uses the computer's zone. Every parse failure yields the unset TimePoint{}.
 */
#include "core/time.h"

#include <ctime>

#include <fmt/format.h>

namespace chorwell {
namespace {

// Reads exactly count ASCII digits; it fails on a short text or any non-digit and leaves out
// unchanged.
bool ReadDigits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day ends the year and January and February belong to
  // the previous year. For 1970-01-01: y is 1969, era 4, yoe 369, doy 306 and doe 135080, and
  // 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Parses "YYYY-MM-DD[ T]HH:MM:SS[.fff][Z|±HH:MM]"; offsetSeconds is subtracted to reach UTC.
bool ParseDateTime(std::string_view s, bool requireZone, TimePoint& out) {
  int y, mo, d, h, mi, sec;
  if (s.size() < 19 || !ReadDigits(s, 0, 4, y) || s[4] != '-' || !ReadDigits(s, 5, 2, mo) || s[7] != '-' ||
      !ReadDigits(s, 8, 2, d) || (s[10] != ' ' && s[10] != 'T') || !ReadDigits(s, 11, 2, h) || s[13] != ':' ||
      !ReadDigits(s, 14, 2, mi) || s[16] != ':' || !ReadDigits(s, 17, 2, sec))
    return false;
  // Only bounds are checked: day up to 31 in any month, and second up to 60 to admit a leap
  // second.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return false;
  std::size_t pos = 19;
  std::int64_t micros = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    // Fraction digits are weighted from 0.1 s downward, so ".5" adds 500000 µs. A seventh or later
    // digit gets scale 0 and adds nothing.
    std::int64_t scale = 100000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      micros += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
  }
  std::int64_t offset = 0;
  if (pos < s.size()) {
    if (s[pos] == 'Z' || s[pos] == 'z') {
      ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
      int oh, om;
      // The offset must be exactly ±HH:MM. It is subtracted below, so 09:00+09:00 becomes 00:00
      // UTC.
      if (!ReadDigits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !ReadDigits(s, pos + 4, 2, om))
        return false;
      offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
      pos += 6;
    } else {
      return false;
    }
  } else if (requireZone) {
    return false;
  }
  // Any text left over, such as a second zone, makes the whole value unreadable.
  if (pos != s.size()) return false;
  const std::int64_t secs = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                            h * 3600 + mi * 60 + sec - offset;
  // A TimePoint counts nanoseconds in 64 bits, from about 1677 to 2262: a time outside
  // that range cannot be held (converting it would overflow), so it reads as unreadable.
  constexpr std::int64_t kLimit =
      std::chrono::duration_cast<std::chrono::seconds>(TimePoint::duration::max()).count() - 1;
  if (secs > kLimit || secs < -kLimit) return false;
  out = TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(secs) +
                                                                   std::chrono::microseconds(micros)));
  return true;
}

std::tm UtcTm(TimePoint t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // gmtime_r fills a caller-owned tm in UTC instead of shared static storage.
  gmtime_r(&tt, &tm);
  return tm;
}

}  // namespace

TimePoint ParseSqliteTime(std::string_view s) {
  TimePoint t{};
  // With no zone required, zoneless SQLite text is read as UTC.
  if (!ParseDateTime(s, false, t)) return TimePoint{};
  return t;
}

std::string FormatSqliteTime(TimePoint t) {
  const std::tm tm = UtcTm(t);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

std::string FormatRfc3339(TimePoint t) {
  // The unset time is written as the zero-time text instead of the epoch, and ParseRfc3339 maps
  // that text back to TimePoint{}.
  if (IsZeroTime(t)) return "0001-01-01T00:00:00Z";
  const std::tm tm = UtcTm(t);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

TimePoint ParseRfc3339(std::string_view s) {
  // Year 1 is outside what a TimePoint can hold, so the zero-time prefix is matched before parsing
  // and mapped straight to TimePoint{}.
  if (s.starts_with("0001-01-01T00:00:00")) return TimePoint{};
  TimePoint t{};
  if (!ParseDateTime(s, true, t)) return TimePoint{};
  return t;
}

LocalTime ToLocalTime(TimePoint t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  // The tm fields are turned into calendar numbers: tm_year counts from 1900 and tm_mon from 0.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

}  // namespace chorwell
