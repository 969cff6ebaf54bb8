/*
 * Checks the delay functions with scripted draws, confirming both ends of each range and that each
 * function asks for exactly one draw with the expected bound. It also checks that the real-time
 * waiter ends at its delay or as soon as stop is requested.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "ai/activity_timing.h"
#include "services/character_fakes.h"

namespace chorwell {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedRandom;
using ns = std::chrono::nanoseconds;

TEST(ActivityDelays, FirstDelaysSpanTheirWholeSecondRanges) {
  struct Case {
    ActivityLoop loop;
    std::int64_t draw;
    std::int64_t range;
    ns expected;
  };
  const Case cases[] = {
      {ActivityLoop::kPost, 0, 30, 1s},       {ActivityLoop::kPost, 29, 30, 30s},
      {ActivityLoop::kComment, 0, 55, 5s},    {ActivityLoop::kComment, 54, 55, 59s},
      {ActivityLoop::kBrowsing, 0, 55, 5s},   {ActivityLoop::kBrowsing, 54, 55, 59s},
      {ActivityLoop::kReply, 0, 90, 30s},     {ActivityLoop::kReply, 89, 90, 119s},
  };
  // A fresh scripted source per case keeps its recorded bound its own; the delay is the range's
  // low end plus the draw in seconds, e.g. a reply draw of 89 gives 30 + 89 = 119 seconds.
  for (const Case& c : cases) {
    ScriptedRandom random({c.draw});
    EXPECT_EQ(FirstDelay(c.loop, random), c.expected) << ActivityLoopName(c.loop) << " draw " << c.draw;
    EXPECT_EQ(random.ranges, std::vector<std::int64_t>{c.range});
  }
}

TEST(ActivityDelays, FixedDelaysOfBrowsingAndReplies) {
  struct Case {
    ActivityLoop loop;
    std::int64_t draw;
    std::int64_t range;
    ns expected;
  };
  const Case cases[] = {
      {ActivityLoop::kBrowsing, 0, 60, 60s},
      {ActivityLoop::kBrowsing, 59, 60, 119s},
      {ActivityLoop::kReply, 0, 20, 10min},
      {ActivityLoop::kReply, 19, 20, 29min},
  };
  // Browsing adds a draw below 60 to 60 seconds and replies a draw below 20 to 10 minutes, so the
  // largest draws give 119 seconds and 29 minutes.
  for (const Case& c : cases) {
    ScriptedRandom random({c.draw});
    EXPECT_EQ(FixedDelay(c.loop, random), c.expected) << ActivityLoopName(c.loop) << " draw " << c.draw;
    EXPECT_EQ(random.ranges, std::vector<std::int64_t>{c.range});
  }
}

// Delay = I - I/4 + J with I = one hour / rate and J in [0, I/2): the smallest and the
// largest jitter give the ends of [0.75 I, 1.25 I).
TEST(ActivityDelays, RateDelayInNanoseconds) {
  struct Case {
    std::int64_t rate;
    ns interval;
  };
  // Rates of zero or below count as one an hour; rate 7 shows the interval is whole nanoseconds,
  // one hour over 7 truncating to 514,285,714,285.
  const Case cases[] = {
      {5, 12min}, {10, 6min}, {60, 60s}, {120, 30s}, {0, 60min}, {-3, 60min}, {7, ns(514'285'714'285)},
  };
  for (const Case& c : cases) {
    const std::int64_t i = c.interval.count();
    ScriptedRandom low({0});
    EXPECT_EQ(RateDelay(c.rate, low), ns(i - i / 4)) << "rate " << c.rate;
    EXPECT_EQ(low.ranges, std::vector<std::int64_t>{i / 2});
    // The largest allowed draw is one below I/2; for rate 5 that is 12 min - 3 min + 6 min - 1 ns.
    ScriptedRandom high({i / 2 - 1});
    EXPECT_EQ(RateDelay(c.rate, high), ns(i - i / 4 + i / 2 - 1)) << "rate " << c.rate;
  }
  // The text's examples: 9 to 15 minutes for 5 posts, 22.5 to 37.5 seconds for 120 comments.
  ScriptedRandom five({0});
  EXPECT_EQ(RateDelay(5, five), 9min);
  ScriptedRandom hundredTwenty({15'000'000'000 - 1});
  EXPECT_EQ(RateDelay(120, hundredTwenty), 37500ms - 1ns);
}

TEST(ActivityDelays, AnAbsurdRateNeedsNoJitter) {
  ScriptedRandom random;
  // At this rate the interval is 1 ns, so I/4 and I/2 are both 0, no draw is asked for, and the
  // delay is the bare 1 ns.
  EXPECT_EQ(RateDelay(3'600'000'000'000, random), 1ns);
  EXPECT_TRUE(random.ranges.empty());
}

TEST(RealTimeWaiter, EndsAtTheDelayOrAtTheStopSignal) {
  RealTimeWaiter waiter;
  std::stop_source source;
  EXPECT_TRUE(waiter.Wait(ActivityLoop::kPost, 0ns, source.get_token()));

  // A wait of a day ends as soon as stop is requested (before or during the wait).
  std::jthread stopper([&] { source.request_stop(); });
  EXPECT_FALSE(waiter.Wait(ActivityLoop::kReply, 24h, source.get_token()));
  EXPECT_FALSE(waiter.Wait(ActivityLoop::kReply, 0ns, source.get_token()));
}

}  // namespace
}  // namespace chorwell
