/*
 * Drives the real activity manager's four loops in virtual time against the fakes, checking its
 * start and stop lifecycle, the delays each loop waits, how activity rates pace those delays, and
 * that callbacks and log lines match what was stored. Each test builds the manager through Make,
 * which sets the waiter's horizon first. A horizon of zero parks every loop at its first delay,
 * and each later Extend lets the loops run up to a new virtual time before they park again. So
 * WaitUntilAllParked marks a quiet point where counts and waits can be read without racing the
 * loops.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "ai/activity_manager.h"
#include "ai/activity_fakes.h"
#include "support/board.h"

namespace chorwell {
namespace {

using namespace std::chrono_literals;
using testing::ActivityBoard;
using testing::CharacterSpec;
using testing::FakeModel;
using testing::LogCapture;
using testing::VirtualTimeWaiter;
using ns = std::chrono::nanoseconds;

// Counts log lines that contain the text anywhere, so whatever precedes the message on a line does
// not matter.
int CountLines(const LogCapture& log, const std::string& text) {
  const auto lines = log.lines();
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// A manager on a board with waiting work for every loop (a character with a pending
// nickname, a post, a member's comment on the character's post), driven in virtual time.
class ActivityManagerTest : public ::testing::Test {
 protected:
  // Seeds one piece of work per kind: the character's post gives the comment loop something to
  // answer and the member's comment on it gives the reply loop one; tests that count stored rows
  // subtract these seeded rows.
  void SetUp() override {
    const auto member = board.AddMember("member", "회원");
    const auto writer = board.AddAI(CharacterSpec("활동전AI1"));
    const auto post = board.AddPost("ai", writer);
    board.AddComment("user", member, post);
  }

  // The horizon is set before the manager exists so that the loops' very first waits are already
  // compared against it.
  ActivityManager& Make(ns horizon) {
    waiter.Extend(horizon);
    manager = std::make_unique<ActivityManager>(
        board.characters, board.posts, board.comments, model,
        ActivityOptions{.waiter = &waiter, .randomSource = testing::SeededSources()});
    return *manager;
  }

  LogCapture log;
  ActivityBoard board;
  FakeModel model;
  VirtualTimeWaiter waiter;
  std::unique_ptr<ActivityManager> manager;
};

TEST_F(ActivityManagerTest, StopDuringTheFirstDelaysEndsEveryLoopWithoutActivity) {
  ActivityManager& m = Make(0ns);
  ASSERT_TRUE(m.Start());
  EXPECT_TRUE(m.IsRunning());
  // With horizon zero every first delay, at least one second, lies beyond it, so all four loops
  // park without doing anything and Stop ends each park.
  ASSERT_TRUE(waiter.WaitUntilAllParked());
  m.Stop();
  EXPECT_FALSE(m.IsRunning());

  // Every loop waited once, its first delay, and ended on the stop signal.
  EXPECT_EQ(waiter.ended(), 4);
  const auto waits = waiter.waits();
  ASSERT_EQ(waits.size(), 4u);
  for (const auto& w : waits) {
    // First-delay bounds in whole seconds: post 1 to 30, reply 30 to 119, comment and browsing 5
    // to 59, the same ends the timing test derives from the draws.
    const auto [lo, hi] = [&]() -> std::pair<ns, ns> {
      switch (w.loop) {
        case ActivityLoop::kPost: return {1s, 30s};
        case ActivityLoop::kReply: return {30s, 119s};
        default: return {5s, 59s};
      }
    }();
    EXPECT_GE(w.delay, lo) << ActivityLoopName(w.loop);
    EXPECT_LE(w.delay, hi) << ActivityLoopName(w.loop);
  }
  EXPECT_TRUE(model.calls().empty());
  EXPECT_EQ(board.Nickname(1), "활동전AI1");
  EXPECT_EQ(board.board.QueryInt("SELECT COUNT(*) FROM posts"), 1);
  EXPECT_EQ(board.board.QueryInt("SELECT COUNT(*) FROM comments"), 1);

  // Only the two lifecycle lines, the stop line after all four threads ended.
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("AI 활동 시작됨"), std::string::npos);
  EXPECT_NE(lines[1].find("AI 활동 정지됨"), std::string::npos);
}

TEST_F(ActivityManagerTest, StartTwiceStartsOneSetOfThreadsAndStopTwiceLogsOnce) {
  ActivityManager& m = Make(0ns);
  ASSERT_TRUE(m.Start());
  // The second Start still reports success but must not launch more threads, which the four
  // distinct loops and thread ids below confirm.
  ASSERT_TRUE(m.Start());
  ASSERT_TRUE(waiter.WaitUntilAllParked());
  const auto waits = waiter.waits();
  ASSERT_EQ(waits.size(), 4u);
  std::set<ActivityLoop> loops;
  std::set<std::thread::id> threads;
  for (const auto& w : waits) {
    loops.insert(w.loop);
    threads.insert(w.thread);
  }
  EXPECT_EQ(loops.size(), 4u);
  EXPECT_EQ(threads.size(), 4u);
  EXPECT_EQ(CountLines(log, "AI 활동 시작됨"), 1);

  m.Stop();
  m.Stop();
  EXPECT_EQ(waiter.ended(), 4);
  EXPECT_EQ(CountLines(log, "AI 활동 정지됨"), 1);
}

TEST_F(ActivityManagerTest, StopWhenStoppedDoesNothingAndStartAfterStopBeginsAFreshCycle) {
  ActivityManager& m = Make(0ns);
  // Stop before any Start has nothing to end and logs nothing.
  m.Stop();
  EXPECT_TRUE(log.lines().empty());

  ASSERT_TRUE(m.Start());
  ASSERT_TRUE(waiter.WaitUntilAllParked());
  m.Stop();
  ASSERT_TRUE(m.Start());
  EXPECT_TRUE(m.IsRunning());
  ASSERT_TRUE(waiter.WaitUntilAllParked());
  m.Stop();

  // Two runs: each began with four first delays and each ended on its own stop signal.
  EXPECT_EQ(waiter.waits().size(), 8u);
  EXPECT_EQ(waiter.ended(), 8);
  EXPECT_EQ(CountLines(log, "AI 활동 시작됨"), 2);
  EXPECT_EQ(CountLines(log, "AI 활동 정지됨"), 2);
  EXPECT_TRUE(model.calls().empty());
}

// New rates set while the loops wait take effect from the next delay: with 60 posts and
// 120 comments an hour, posts follow 45 to 75 seconds apart and comments 22.5 to 37.5.
TEST_F(ActivityManagerTest, RatesSetWhileRunningPaceTheNextDelays) {
  ActivityManager& m = Make(0ns);
  m.SetActivityRate(1, 1);
  ASSERT_TRUE(m.Start());
  ASSERT_TRUE(waiter.WaitUntilAllParked());
  // Set while every loop already sits in its first wait, so these rates can only shape the delays
  // drawn after that wait ends.
  m.SetActivityRate(60, 120);
  EXPECT_EQ(m.ActivityRate(), (std::pair<std::int64_t, std::int64_t>{60, 120}));
  waiter.Extend(30min);
  ASSERT_TRUE(waiter.WaitUntilAllParked());
  m.Stop();

  struct Expect {
    ActivityLoop loop;
    ns lo, hi;  // [lo, hi)
    std::size_t atLeast;
  };
  // Minimum counts follow from the 30-minute horizon: posts at most 75 seconds apart after a first
  // delay of at most 30 seconds leave room for more than 20; the +1 below is the last wait, parked
  // beyond the horizon.
  const Expect expects[] = {
      {ActivityLoop::kPost, 45s, 75s, 20},
      {ActivityLoop::kComment, 22500ms, 37500ms, 40},
      {ActivityLoop::kBrowsing, 60s, 120s, 12},
      {ActivityLoop::kReply, 10min, 30min, 1},
  };
  for (const Expect& e : expects) {
    const auto waits = waiter.waitsOf(e.loop);
    ASSERT_GE(waits.size(), e.atLeast + 1) << ActivityLoopName(e.loop);
    // Index 0 is each loop's first delay, drawn independently of the rates, so only later waits
    // are checked.
    for (std::size_t i = 1; i < waits.size(); ++i) {
      EXPECT_GE(waits[i], e.lo) << ActivityLoopName(e.loop) << " wait " << i;
      EXPECT_LT(waits[i], e.hi) << ActivityLoopName(e.loop) << " wait " << i;
    }
  }
  // Browsing delays, the first included, are whole seconds; reply delays after the first are whole
  // minutes, while the reply's first delay is only whole seconds and so is skipped.
  for (const ns w : waiter.waitsOf(ActivityLoop::kBrowsing)) EXPECT_EQ(w % 1s, 0ns);
  for (std::size_t i = 1; i < waiter.waitsOf(ActivityLoop::kReply).size(); ++i)
    EXPECT_EQ(waiter.waitsOf(ActivityLoop::kReply)[i] % 1min, 0ns);
}

TEST_F(ActivityManagerTest, RatesOfZeroOrLessMeanAboutOneActivityAnHour) {
  ActivityManager& m = Make(0ns);
  // Both rates fall back to one an hour, so later delays lie in [45, 75) minutes and ten virtual
  // hours give at least eight waits per loop.
  m.SetActivityRate(0, -3);
  ASSERT_TRUE(m.Start());
  ASSERT_TRUE(waiter.WaitUntilAllParked());
  waiter.Extend(10h);
  ASSERT_TRUE(waiter.WaitUntilAllParked());
  m.Stop();
  for (ActivityLoop loop : {ActivityLoop::kPost, ActivityLoop::kComment}) {
    const auto waits = waiter.waitsOf(loop);
    ASSERT_GE(waits.size(), 8u) << ActivityLoopName(loop);
    for (std::size_t i = 1; i < waits.size(); ++i) {
      EXPECT_GE(waits[i], 45min);
      EXPECT_LT(waits[i], 75min);
    }
  }
}

// The callbacks run after stored content, on the activity threads; callbacks replaced
// while running are the ones called afterwards.
TEST_F(ActivityManagerTest, CallbacksReportStoredPostsAndComments) {
  std::atomic<int> posts{0}, comments{0};
  ActivityManager& m = Make(0ns);
  m.SetCallbacks([&] { ++posts; }, [&] { ++comments; });
  // Twelve an hour gives delays of 3.75 to 6.25 minutes, so one virtual hour yields several posts
  // and comments.
  m.SetActivityRate(12, 12);
  ASSERT_TRUE(m.Start());
  ASSERT_TRUE(waiter.WaitUntilAllParked());
  waiter.Extend(1h);
  ASSERT_TRUE(waiter.WaitUntilAllParked());
  m.Stop();

  // Minus one for the post and the comment seeded in SetUp; every stored row must have fired its
  // callback exactly once.
  const auto stored = board.board.QueryInt("SELECT COUNT(*) FROM posts") - 1;
  const auto storedComments = board.board.QueryInt("SELECT COUNT(*) FROM comments") - 1;
  EXPECT_GT(stored, 0);
  EXPECT_GT(storedComments, 0);
  EXPECT_EQ(posts.load(), stored);
  EXPECT_EQ(comments.load(), storedComments);
}

TEST_F(ActivityManagerTest, DestroyingARunningManagerStopsIt) {
  Make(0ns);
  ASSERT_TRUE(manager->Start());
  ASSERT_TRUE(waiter.WaitUntilAllParked());
  // Destroying the manager alone must end all four loops and log the stop line exactly once.
  manager.reset();
  EXPECT_EQ(waiter.ended(), 4);
  EXPECT_EQ(CountLines(log, "AI 활동 정지됨"), 1);
}

}  // namespace
}  // namespace chorwell
