#include <gtest/gtest.h>

#include "app/app.h"
#include "support/board.h"

namespace chorwell {
namespace {

using testing::TempDir;

// Start-up builds the board services on the one handle and starts the view-count
// flusher; shut-down stops it with a final flush before the file is closed.
TEST(StartupServices, BuildsTheBoardServicesAndFlushesViewsAtShutdown) {
  TempDir dir;
  Database db;
  App app("main", dir.path(), db);
  EXPECT_EQ(app.postService(), nullptr);
  ::testing::internal::CaptureStdout();
  app.startup(nullptr);
  ::testing::internal::GetCapturedStdout();
  ASSERT_NE(app.userService(), nullptr);
  ASSERT_NE(app.postService(), nullptr);
  ASSERT_NE(app.commentService(), nullptr);

  ASSERT_TRUE(app.userService()->CreateUser("kim", "pw", "철수"));
  ASSERT_TRUE(app.userService()->Login("kim", "pw"));
  auto post = app.postService()->CreatePost("제목", "내용", false);
  ASSERT_TRUE(post) << post.error().message;
  ASSERT_TRUE(app.commentService()->CreateComment(post->ID, "댓글", std::nullopt));
  app.postService()->IncrementViewCount(post->ID);
  app.postService()->IncrementViewCount(post->ID);
  app.shutdown();
  EXPECT_FALSE(db.IsConnected());

  Database reopened;
  reopened.SetDBPath((dir / "default.db").string());
  ASSERT_TRUE(reopened.Connect());
  auto views = WithConnection(reopened, [](Connection& c) -> Result<std::int64_t> {
    return c.db().execAndGet("SELECT view_count FROM posts").getInt64();
  });
  EXPECT_EQ(views.value_or(-1), 2);
}

}  // namespace
}  // namespace chorwell
