// The board's time zone and the two date formats of the web pages.
//
// BoardTimeZone resolves an IANA zone name through ICU once: an empty name means UTC and a
// name that cannot be resolved means the machine's local zone. formatDate and
// formatDateList show a point in time in that zone. A BoardTimeZone is immutable after
// construction and may be shared between threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

#include "core/time.h"

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace chorwell {

// Calendar date and wall-clock time in some zone.
struct CivilTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class BoardTimeZone {
 public:
  // UTC.
  BoardTimeZone();
  static BoardTimeZone Resolve(std::string_view name);

  CivilTime ToCivil(TimePoint t) const;
  // The ICU id of the zone in use ("UTC", "Asia/Seoul", the host zone's id).
  std::string Id() const;

 private:
  explicit BoardTimeZone(std::shared_ptr<const icu::TimeZone> zone) : zone_(std::move(zone)) {}
  std::shared_ptr<const icu::TimeZone> zone_;
};

// "2025-03-07 09:05"; the unset time gives "".
std::string formatDate(TimePoint t, const BoardTimeZone& zone);

// Markup: "09:05" when t falls on the same calendar date as now in the zone, otherwise
// "2025-03-07<span class=\"date-br\"> </span>09:05". The unset time gives "".
std::string formatDateList(TimePoint t, TimePoint now, const BoardTimeZone& zone);

}  // namespace chorwell
