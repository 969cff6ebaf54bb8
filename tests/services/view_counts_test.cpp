#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "services/board_services.h"

namespace chorwell {
namespace {

using testing::BoardServices;
using testing::ManualTicker;
using testing::TestBoard;

TEST(ViewCounts, PendingViewsShowInReadsAndReachTheColumnAtTheFlush) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto post = s.AddPost("user", kim);
  const auto other = s.AddPost("user", kim);
  s.board.Exec("UPDATE posts SET view_count = 10 WHERE id = " + std::to_string(post));

  for (int i = 0; i < 3; ++i) s.posts.IncrementViewCount(post);
  EXPECT_EQ(s.StoredViews(post), 10);  // counting wrote nothing
  EXPECT_EQ(s.posts.GetPost(post)->ViewCount, 13);
  const auto list = s.posts.GetPosts(1, 20, "", "");
  for (const auto& p : list->Posts) EXPECT_EQ(p.ViewCount, p.ID == post ? 13 : 0);
  // The AI's lists show the stored column only.
  EXPECT_EQ(s.posts.GetPopularPosts(1)->front().ViewCount, 10);

  s.posts.FlushViewCounts();
  EXPECT_EQ(s.StoredViews(post), 13);
  EXPECT_EQ(s.StoredViews(other), 0);
  EXPECT_EQ(s.posts.GetPost(post)->ViewCount, 13);  // the buffer no longer holds the post

  s.posts.FlushViewCounts();  // nothing pending: nothing changes
  EXPECT_EQ(s.StoredViews(post), 13);
}

TEST(ViewCounts, ViewsOfAMissingPostUpdateNothing) {
  BoardServices s;
  s.posts.IncrementViewCount(404);
  ::testing::internal::CaptureStdout();
  s.posts.FlushViewCounts();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(s.board.QueryInt("SELECT COUNT(*) FROM posts"), 0);
}

TEST(ViewCounts, AFailingEntryIsReportedAndTheOthersAreWritten) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto good = s.AddPost("user", kim);
  const auto blocked = s.AddPost("user", kim);
  s.board.Exec("CREATE TRIGGER block BEFORE UPDATE OF view_count ON posts WHEN NEW.id = " + std::to_string(blocked) +
               " BEGIN SELECT RAISE(ABORT, 'blocked'); END");
  s.posts.IncrementViewCount(good);
  s.posts.IncrementViewCount(blocked);
  ::testing::internal::CaptureStdout();
  s.posts.FlushViewCounts();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[ERROR] 조회수 업데이트 에러 (ID: " + std::to_string(blocked) + "): blocked\n");
  EXPECT_EQ(s.StoredViews(good), 1);
  EXPECT_EQ(s.StoredViews(blocked), 0);
  EXPECT_EQ(s.posts.GetPost(blocked)->ViewCount, 0);  // dropped, not put back
}

TEST(ViewCounts, AFlushThatCannotPrepareDropsTheCountsSilently) {
  BoardServices s;
  s.posts.IncrementViewCount(1);
  s.board.Exec("DROP TABLE comments");
  s.board.Exec("DROP TABLE recommendations");
  s.board.Exec("DROP TABLE posts");
  ::testing::internal::CaptureStdout();
  s.posts.FlushViewCounts();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(ViewCounts, WithoutAnOpenBoardAViewIsNotCounted) {
  BoardServices s;
  ASSERT_TRUE(s.board.db().Close());
  s.posts.IncrementViewCount(1);  // always succeeds
  ASSERT_TRUE(s.board.db().Connect());
  const auto kim = s.AddMember("kim", "철수");
  const auto post = s.AddPost("user", kim);
  ASSERT_EQ(post, 1);
  s.posts.FlushViewCounts();
  EXPECT_EQ(s.StoredViews(post), 0);
}

TEST(ViewCountFlusher, FlushesOnEveryTickAndOnceMoreWhenStopped) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto post = s.AddPost("user", kim);
  auto ticker = std::make_shared<ManualTicker>();
  s.posts.StartViewCountFlusher(ticker);
  s.posts.StartViewCountFlusher(ticker);  // already running: no second thread

  s.posts.IncrementViewCount(post);
  s.posts.IncrementViewCount(post);
  ticker->TickAndWait();
  EXPECT_EQ(s.StoredViews(post), 2);

  s.posts.IncrementViewCount(post);
  ticker->TickAndWait();
  EXPECT_EQ(s.StoredViews(post), 3);

  s.posts.IncrementViewCount(post);
  s.posts.StopViewCountFlusher();
  EXPECT_EQ(s.StoredViews(post), 4);
  s.posts.StopViewCountFlusher();  // stopping twice is harmless

  // It can be started again, and destroying the service stops it with a final flush.
  {
    TestBoard other;
    UserService users(other.db());
    auto posts = std::make_unique<PostService>(other.db(), users);
    posts->StartViewCountFlusher(std::make_shared<ManualTicker>());
    auto created = posts->CreatePostByAuthor("ai", 1, "t", "c", false);
    ASSERT_TRUE(created);
    posts->IncrementViewCount(created->ID);
    posts.reset();
    EXPECT_EQ(other.QueryInt("SELECT view_count FROM posts"), 1);
  }
}

TEST(ViewCountFlusher, TheDefaultTickerStopsWithoutWaitingForItsInterval) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto post = s.AddPost("user", kim);
  s.posts.StartViewCountFlusher();  // 10-second ticker
  s.posts.IncrementViewCount(post);
  s.posts.StopViewCountFlusher();   // wakes at once and flushes
  EXPECT_EQ(s.StoredViews(post), 1);
}

TEST(ViewCountFlusher, IntervalTickerReturnsFalseOnceStopIsRequested) {
  IntervalTicker ticker(std::chrono::hours(1));
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(ticker.WaitForTick(stop.get_token()));
  IntervalTicker quick(std::chrono::nanoseconds(1));
  EXPECT_TRUE(quick.WaitForTick(std::stop_source().get_token()));
}

// Several threads count views on many posts while the flusher writes batches; at the end
// every counted view is stored exactly once.
TEST(ViewCountFlusher, ConcurrentCountingLosesAndDoublesNothing) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  constexpr int kPosts = 40;
  constexpr int kThreads = 6;
  constexpr int kViewsPerThread = 3000;
  std::vector<std::int64_t> posts;
  for (int i = 0; i < kPosts; ++i) posts.push_back(s.AddPost("user", kim));

  auto ticker = std::make_shared<ManualTicker>();
  s.posts.StartViewCountFlusher(ticker);
  std::atomic<int> counting{kThreads};
  std::vector<std::map<std::int64_t, std::int64_t>> counted(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kViewsPerThread; ++i) {
          const auto post = posts[(i * 7 + t * 13) % kPosts];
          s.posts.IncrementViewCount(post);
          ++counted[t][post];
          if (i % 500 == 0) (void)s.posts.GetPost(post);  // readers take the shared lock meanwhile
        }
        --counting;
      });
    }
    // Flush while the threads count.
    int flushes = 0;
    while (counting > 0 || flushes < 3) {
      ticker->TickAndWait();
      ++flushes;
    }
  }
  s.posts.StopViewCountFlusher();

  std::map<std::int64_t, std::int64_t> expected;
  for (const auto& perThread : counted)
    for (const auto& [post, views] : perThread) expected[post] += views;
  std::int64_t total = 0;
  for (const auto post : posts) {
    EXPECT_EQ(s.StoredViews(post), expected[post]) << "post " << post;
    EXPECT_EQ(s.posts.GetPost(post)->ViewCount, expected[post]);
    total += s.StoredViews(post);
  }
  EXPECT_EQ(total, kThreads * kViewsPerThread);
}

// Views belong to the board they were counted on: a board switch flushes them into that
// file before the connection is replaced, and a later board never receives them.
TEST(ViewCountsAndBoardSwitching, FlushBeforeTheSwitchWritesTheOldBoard) {
  BoardServices s;  // board A
  TestBoard b("other.db");
  const auto kim = s.AddMember("kim", "철수");
  const auto postA = s.AddPost("user", kim);
  b.Exec("INSERT INTO posts (author_type, author_id, title, content) VALUES ('user', 1, 'B', 'B')");
  ASSERT_EQ(postA, 1);

  for (int i = 0; i < 5; ++i) s.posts.IncrementViewCount(postA);
  // What the board switch does: flush, then replace path and connection.
  const auto pathA = s.board.db().GetDBPath();
  s.posts.FlushViewCounts();
  s.board.db().Replace(b.path(), b.db().GetDB());

  EXPECT_EQ(s.posts.GetPost(1)->ViewCount, 0);  // post 1 of board B
  s.posts.IncrementViewCount(1);                 // a view on board B
  s.posts.FlushViewCounts();
  EXPECT_EQ(b.QueryInt("SELECT view_count FROM posts WHERE id = 1"), 1);

  Database a;
  a.SetDBPath(pathA);
  ASSERT_TRUE(a.Connect());
  auto stored = WithConnection(a, [](Connection& c) -> Result<std::int64_t> {
    return c.db().execAndGet("SELECT view_count FROM posts WHERE id = 1").getInt64();
  });
  EXPECT_EQ(stored.value_or(-1), 5);
}

TEST(ViewCountsAndBoardSwitching, ViewsPendingAcrossASwitchStillGoToTheirOwnBoard) {
  BoardServices s;  // board A
  TestBoard b("other.db");
  const auto kim = s.AddMember("kim", "철수");
  const auto postA = s.AddPost("user", kim);
  b.Exec("INSERT INTO posts (author_type, author_id, title, content) VALUES ('user', 1, 'B', 'B')");
  auto ticker = std::make_shared<ManualTicker>();
  s.posts.StartViewCountFlusher(ticker);

  for (int i = 0; i < 4; ++i) s.posts.IncrementViewCount(postA);
  auto boardA = s.board.db().GetDB();
  // The switch happens without a flush in between.
  s.board.db().Replace(b.path(), b.db().GetDB());
  EXPECT_EQ(s.posts.GetPost(postA)->ViewCount, 0);  // A's pending views are not B's
  EXPECT_EQ(s.posts.GetPosts(1, 20, "", "")->Posts.front().ViewCount, 0);
  s.posts.IncrementViewCount(postA);  // same id, now on board B
  ticker->TickAndWait();

  EXPECT_EQ(b.QueryInt("SELECT view_count FROM posts WHERE id = 1"), 1);
  auto lease = boardA->Acquire();
  ASSERT_TRUE(lease);
  EXPECT_EQ((*lease)->db().execAndGet("SELECT view_count FROM posts WHERE id = 1").getInt64(), 4);
}

}  // namespace
}  // namespace chorwell
