/*
 * Tests the conversions between TimePoint and SQLite or RFC 3339 text, all in UTC. A zero
 * TimePoint means "unset", and the unreadable and out-of-range inputs here yield it instead of an
 * error.
 */
#include "core/time.h"

#include <gtest/gtest.h>

namespace chorwell {
namespace {

TEST(Time, SqliteTextRoundTripsInUtc) {
  const TimePoint t = ParseSqliteTime("2024-02-29 23:59:58");
  ASSERT_FALSE(IsZeroTime(t));
  EXPECT_EQ(FormatSqliteTime(t), "2024-02-29 23:59:58");
  EXPECT_EQ(FormatRfc3339(t), "2024-02-29T23:59:58Z");
  // The offset is folded into UTC: 08:59:58 at +09:00 on 1 March is 23:59:58Z on 29 February, the
  // same instant.
  EXPECT_EQ(ParseRfc3339("2024-03-01T08:59:58+09:00"), t);
  EXPECT_EQ(ParseSqliteTime("2024-02-29T23:59:58Z"), t);
}

TEST(Time, UnreadableTextIsTheUnsetTime) {
  for (const char* bad : {"", "yesterday", "2024-13-01 00:00:00", "2024-02-29 23:59"})
    EXPECT_TRUE(IsZeroTime(ParseSqliteTime(bad))) << bad;
  // The unset time formats as year 1, and parsing that text gives the unset time back, so the pair
  // round-trips.
  EXPECT_EQ(FormatRfc3339(TimePoint{}), "0001-01-01T00:00:00Z");
  EXPECT_TRUE(IsZeroTime(ParseRfc3339("0001-01-01T00:00:00Z")));
}

// A TimePoint holds nanoseconds from about 1677 to 2262; times beyond cannot be held and
// read as unset instead of overflowing.
TEST(Time, TimesATimePointCannotHoldAreUnset) {
  for (const char* far : {"2262-04-12T00:00:00Z", "2824-05-01T09:30:00+09:00", "9999-12-31T23:59:59Z",
                          "0000-01-01T00:00:00Z", "1677-09-21T00:00:00Z"}) {
    EXPECT_TRUE(IsZeroTime(ParseRfc3339(far))) << far;
    EXPECT_TRUE(IsZeroTime(ParseSqliteTime(far))) << far;
  }
  for (const char* near : {"2262-04-10T00:00:00Z", "1677-09-22T00:00:00Z", "1900-01-01T00:00:00Z"}) {
    const TimePoint t = ParseRfc3339(near);
    ASSERT_FALSE(IsZeroTime(t)) << near;
    EXPECT_EQ(FormatRfc3339(t), near);
  }
}

}  // namespace
}  // namespace chorwell
