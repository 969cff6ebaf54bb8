// Time zones, date formats, themes, device detection and the view helpers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "web/themes.h"
#include "web/timezone.h"
#include "web/view_helpers.h"

namespace chorwell {
namespace {

// The text is taken as a UTC instant: 00:05:59 here becomes 09:05 in Seoul below, which is UTC+9.
TimePoint Utc(const char* text) { return ParseSqliteTime(text); }

TEST(BoardTimeZone, ResolvesNamesWithTheWrittenFallbacks) {
  // An empty name resolves to UTC.
  EXPECT_EQ(BoardTimeZone::Resolve("").Id(), "UTC");
  EXPECT_EQ(BoardTimeZone::Resolve("Asia/Seoul").Id(), "Asia/Seoul");
  // An unknown name is the machine's zone, never ICU's "Etc/Unknown".
  const std::string fallback = BoardTimeZone::Resolve("Mars/Olympus_Mons").Id();
  EXPECT_NE(fallback, "Etc/Unknown");
  EXPECT_FALSE(fallback.empty());
}

// TEST sets TZ so that the host zone is known. It restores the previous value afterwards, or
// unsets TZ if none was set; a failing EXPECT does not return early, so the restore still runs.
TEST(BoardTimeZone, UnknownNameFallsBackToTheHostZone) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "America/New_York", 1);
  const TimePoint t = Utc("2025-07-01 12:00:00");
  // 12:00 UTC in July is 08:00 in New York (UTC-4 in summer). Seconds are not shown.
  EXPECT_EQ(formatDate(t, BoardTimeZone::Resolve("No/Such_Zone")), "2025-07-01 08:00");
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
}

TEST(FormatDate, ShowsTheTimeInTheBoardZone) {
  const TimePoint t = Utc("2025-03-07 00:05:59");
  // 00:05:59 plus nine hours is 09:05:59, shown as 09:05: the seconds are cut off, not rounded.
  EXPECT_EQ(formatDate(t, BoardTimeZone::Resolve("Asia/Seoul")), "2025-03-07 09:05");
  EXPECT_EQ(formatDate(t, BoardTimeZone::Resolve("")), "2025-03-07 00:05");
  // New York is UTC-5 on this date, so 00:05 on the 7th becomes 19:05 on the 6th.
  EXPECT_EQ(formatDate(t, BoardTimeZone::Resolve("America/New_York")), "2025-03-06 19:05");
  // A default-constructed TimePoint formats as an empty string.
  EXPECT_EQ(formatDate(TimePoint{}, BoardTimeZone()), "");
}

TEST(FormatDateList, TodayShowsOnlyTheTimeOtherDaysTheDateToo) {
  const BoardTimeZone seoul = BoardTimeZone::Resolve("Asia/Seoul");
  const TimePoint now = Utc("2025-03-07 14:00:00");  // 23:00 in Seoul
  EXPECT_EQ(formatDateList(Utc("2025-03-07 00:05:00"), now, seoul), "09:05");
  // 23:30 UTC on the 6th is already the 7th in Seoul.
  EXPECT_EQ(formatDateList(Utc("2025-03-06 23:30:00"), now, seoul), "08:30");
  // 12:00 UTC on the 6th is 21:00 on the 6th in Seoul, which is not Seoul's today, so the date is
  // shown before the time.
  EXPECT_EQ(formatDateList(Utc("2025-03-06 12:00:00"), now, seoul),
            "2025-03-06<span class=\"date-br\"> </span>21:00");
  // The same instants on a UTC board: the calendar date is UTC's.
  EXPECT_EQ(formatDateList(Utc("2025-03-06 23:30:00"), now, BoardTimeZone()),
            "2025-03-06<span class=\"date-br\"> </span>23:30");
}

TEST(Themes, NamesMapToTheirColoursAndEverythingElseToBlue) {
  // Matching is exact and case-sensitive: "BLUE", " blue", empty and unknown names all get the
  // blue colours.
  for (const char* name : {"blue", "BLUE", "", "orange", " blue"}) {
    const ThemeColors c = GetThemeColors(name);
    EXPECT_EQ(c.BgColor, "#001B33") << name;
    EXPECT_EQ(c.PointColor, "#00BFFF") << name;
  }
  const ThemeColors gray = GetThemeColors("gray");
  EXPECT_EQ(gray.BgColor, "#222222");
  EXPECT_EQ(gray.TextColor, "#CCCCCC");
  EXPECT_EQ(gray.PointColor, "#DDDDDD");
  const ThemeColors red = GetThemeColors("red");
  EXPECT_EQ(red.HeaderBgColor, "#660000");
  EXPECT_EQ(GetThemeColors("green").ALinkColor, "#FFFF00");
  EXPECT_EQ(GetThemeColors("purple").TableBgColor, "#331133");

  // The manager takes the theme from its config unless a name is passed to GetColors. "serif" maps
  // to Batang, and every other font name seen here maps to Gulim.
  BBSConfig config;
  config.Theme = "red";
  config.Font = "serif";
  ThemeManager manager(config);
  EXPECT_EQ(manager.GetColors().BgColor, "#330000");
  EXPECT_EQ(manager.GetColors("gray").BgColor, "#222222");
  EXPECT_EQ(manager.GetFontFace(), "Batang");
  config.Font = "sans";
  // SetConfig replaces the stored config, so later calls see the new font.
  manager.SetConfig(config);
  EXPECT_EQ(manager.GetFontFace(), "Gulim");
  EXPECT_EQ(FontFaceFor("monospace"), "Gulim");
}

// Matching ignores case ("MOZILLA", lower-case "msie"), and an empty user agent counts as old.
TEST(DetectDevice, OldBrowsersGetTheClassicFamily) {
  struct Case {
    const char* userAgent;
    DeviceType expected;
  } cases[] = {
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows 98)", DeviceType::Old},
      {"Mozilla/3.0 (Win95; I)", DeviceType::Old},
      {"MOZILLA/2.0 (compatible)", DeviceType::Old},
      {"Opera/9.80 (compatible; msie 5.5)", DeviceType::Old},
      {"", DeviceType::Old},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36",
       DeviceType::Unified},
      {"curl/8.0", DeviceType::Unified},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectDevice(c.userAgent), c.expected) << c.userAgent;
  EXPECT_EQ(DeviceName(DeviceType::Old), "old");
  EXPECT_EQ(DeviceName(DeviceType::Unified), "unified");
}

TEST(ViewHelpers, Nl2brEscapesThenBreaksLines) {
  // Escaping happens first, so the `<br>` inserted afterwards is not escaped. Quotes become
  // numeric entities.
  EXPECT_EQ(nl2br("a < b\nc & \"d\" 'e' >"), "a &lt; b<br>c &amp; &#34;d&#34; &#39;e&#39; &gt;");
  // CRLF gives one break, and two line feeds give two breaks.
  EXPECT_EQ(nl2br("one\r\ntwo\n\nthree"), "one<br>two<br><br>three");
  EXPECT_EQ(nl2br("<script>alert(1)</script>"), "&lt;script&gt;alert(1)&lt;/script&gt;");
}

TEST(ViewHelpers, PercentEncodingRoundTrips) {
  // Only A–Z, a–z, 0–9 and `-_.~` stay as they are. Every other byte of the UTF-8 text, space
  // included, becomes `%` plus upper-case hex.
  EXPECT_EQ(PercentEncode("가 a/b?c&d=e+f"), "%EA%B0%80%20a%2Fb%3Fc%26d%3De%2Bf");
  EXPECT_EQ(PercentEncode("A-z_0.9~"), "A-z_0.9~");
  std::string out;
  // With the flag true, '+' decodes to a space. Lower-case hex digits are accepted.
  ASSERT_TRUE(PercentDecode("%EA%B0%80+a%2fb", true, out));
  EXPECT_EQ(out, "가 a/b");
  ASSERT_TRUE(PercentDecode("a+b", false, out));
  EXPECT_EQ(out, "a+b");
  // A truncated escape, non-hex digits and a trailing '%' all make decoding fail.
  EXPECT_FALSE(PercentDecode("%E", false, out));
  EXPECT_FALSE(PercentDecode("%zz", false, out));
  EXPECT_FALSE(PercentDecode("abc%", false, out));
}

TEST(ViewHelpers, IterateAndThePagingWindow) {
  // Iterate is inclusive at both ends; a reversed range is empty.
  EXPECT_EQ(Iterate(3, 5), (std::vector<std::int64_t>{3, 4, 5}));
  EXPECT_TRUE(Iterate(5, 3).empty());
  // The window is the current page ±2, clipped to [1, total] and not shifted to fill five slots.
  // Page 6 of 12 gives 4–8, and page 1 gives 1–3.
  EXPECT_EQ(PageWindow(6, 12), (std::vector<std::int64_t>{4, 5, 6, 7, 8}));
  EXPECT_EQ(PageWindow(1, 12), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(PageWindow(12, 12), (std::vector<std::int64_t>{10, 11, 12}));
  EXPECT_EQ(PageWindow(1, 1), (std::vector<std::int64_t>{1}));
  EXPECT_TRUE(PageWindow(1, 0).empty());
  EXPECT_TRUE(PageWindow(999, 3).empty());
  // INT64_MAX is expected to give an empty window like any page past the end, so adding 2 to it
  // must not wrap.
  EXPECT_TRUE(PageWindow(INT64_MAX, 3).empty());
}

}  // namespace
}  // namespace chorwell
