// Points in time and their text forms, and the injectable clock.
//
// The database stores SQLite CURRENT_TIMESTAMP text (UTC, "YYYY-MM-DD HH:MM:SS"); JSON
// carries RFC 3339. TimePoint{} (the epoch) means "unset" and is written as the
// conventional zero time "0001-01-01T00:00:00Z". Clock implementations must be safe to
// call from any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace chorwell {

using TimePoint = std::chrono::system_clock::time_point;

inline bool IsZeroTime(TimePoint t) { return t == TimePoint{}; }

// "YYYY-MM-DD HH:MM:SS" (optionally with fractional seconds, a 'T' separator, a 'Z' or an
// offset) read as UTC; unset on anything else, and for times a TimePoint cannot hold
// (before 1677 or after 2262).
TimePoint ParseSqliteTime(std::string_view s);
std::string FormatSqliteTime(TimePoint t);

// RFC 3339 in UTC with a 'Z'; the unset time is "0001-01-01T00:00:00Z".
std::string FormatRfc3339(TimePoint t);
// Reads RFC 3339 (any offset); unset for the zero time, unreadable text, or a time a
// TimePoint cannot hold.
TimePoint ParseRfc3339(std::string_view s);

// Broken-down local time of the computer.
struct LocalTime {
  int year, month, day, hour, minute, second, weekday;  // weekday: 0 = Sunday
};
LocalTime ToLocalTime(TimePoint t);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace chorwell
