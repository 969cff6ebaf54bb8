#include "core/time.h"

#include <gtest/gtest.h>

namespace chorwell {
namespace {

TEST(Time, SqliteTextRoundTripsInUtc) {
  const TimePoint t = ParseSqliteTime("2024-02-29 23:59:58");
  ASSERT_FALSE(IsZeroTime(t));
  EXPECT_EQ(FormatSqliteTime(t), "2024-02-29 23:59:58");
  EXPECT_EQ(FormatRfc3339(t), "2024-02-29T23:59:58Z");
  EXPECT_EQ(ParseRfc3339("2024-03-01T08:59:58+09:00"), t);
  EXPECT_EQ(ParseSqliteTime("2024-02-29T23:59:58Z"), t);
}

TEST(Time, UnreadableTextIsTheUnsetTime) {
  for (const char* bad : {"", "yesterday", "2024-13-01 00:00:00", "2024-02-29 23:59"})
    EXPECT_TRUE(IsZeroTime(ParseSqliteTime(bad))) << bad;
  EXPECT_EQ(FormatRfc3339(TimePoint{}), "0001-01-01T00:00:00Z");
  EXPECT_TRUE(IsZeroTime(ParseRfc3339("0001-01-01T00:00:00Z")));
}

}  // namespace
}  // namespace chorwell
