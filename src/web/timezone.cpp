/*
 * Wraps an ICU TimeZone in a shared_ptr to const, so copies of a BoardTimeZone share one immutable
 * zone. Resolve turns a name into a zone with host-zone and UTC fallbacks. ToCivil asks ICU for
 * the offset at one instant and does the calendar arithmetic with std::chrono. formatDate and
 * formatDateList are built on ToCivil alone.
 */
#include "web/timezone.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>

#include <fmt/format.h>

namespace chorwell {
namespace {

std::shared_ptr<const icu::TimeZone> Utc() {
  return std::shared_ptr<const icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
}

bool IsUnknown(const icu::TimeZone& zone) {
  icu::UnicodeString id;
  zone.getID(id);
  // ICU answers an unrecognised name with the "Etc/Unknown" zone rather than null, so the id has
  // to be checked.
  return id == icu::UnicodeString(u"Etc/Unknown");
}

}  // namespace

BoardTimeZone::BoardTimeZone() : zone_(Utc()) {}

BoardTimeZone BoardTimeZone::Resolve(std::string_view name) {
  if (name.empty()) return BoardTimeZone();
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), name.size()))));
  // An unrecognised name falls back to the host's zone; if that is unknown too, the next line
  // gives UTC.
  if (!zone || IsUnknown(*zone)) zone.reset(icu::TimeZone::detectHostTimeZone());
  if (!zone || IsUnknown(*zone)) return BoardTimeZone();
  return BoardTimeZone(std::shared_ptr<const icu::TimeZone>(std::move(zone)));
}

std::string BoardTimeZone::Id() const {
  icu::UnicodeString id;
  zone_->getID(id);
  std::string out;
  id.toUTF8String(out);
  return out;
}

CivilTime BoardTimeZone::ToCivil(TimePoint t) const {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // false means t is taken as UTC; raw and dst come back in milliseconds.
  zone_->getOffset(static_cast<UDate>(ms), false, raw, dst, status);
  // On failure the offset is zero, so the wall time shown is UTC.
  if (U_FAILURE(status)) raw = dst = 0;
  // Seconds are truncated before the offset is added. Example: 23:30 UTC with an offset of
  // 32,400,000 ms gives 08:30 on the next calendar day.
  const auto local = floor<seconds>(t) + milliseconds(raw + dst);
  // floor rounds toward earlier days, so instants before the epoch still get the right date.
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss hms{floor<seconds>(local - day)};
  return CivilTime{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                   static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
                   static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count())};
}

std::string formatDate(TimePoint t, const BoardTimeZone& zone) {
  // The unset time shows as nothing rather than as an epoch date.
  if (IsZeroTime(t)) return "";
  const CivilTime c = zone.ToCivil(t);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute);
}

std::string formatDateList(TimePoint t, TimePoint now, const BoardTimeZone& zone) {
  if (IsZeroTime(t)) return "";
  const CivilTime c = zone.ToCivil(t);
  const CivilTime today = zone.ToCivil(now);
  // All three fields are compared, so the same day and month in another year still shows the full
  // date.
  if (c.year == today.year && c.month == today.month && c.day == today.day) {
    return fmt::format("{:02}:{:02}", c.hour, c.minute);
  }
  // The span holding a space sits between date and time, so the two parts can be styled apart.
  return fmt::format("{:04}-{:02}-{:02}<span class=\"date-br\"> </span>{:02}:{:02}", c.year, c.month, c.day, c.hour,
                     c.minute);
}

}  // namespace chorwell
