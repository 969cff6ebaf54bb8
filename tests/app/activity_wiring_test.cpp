/*
 * Checks how the app wires its activity scheduler: the rates it takes from each board's stored
 * configuration and from SaveLLMConfig, starting and stopping, the board operations that stop it,
 * and how stored AI content reaches the window as events. Each test drives a Desktop fixture. The
 * last test points the model configuration at a local fake server and queues one reply for each
 * text the activities generate.
 */
#include <gtest/gtest.h>

#include <utility>

#include "app/app.h"
#include "core/random.h"
#include "desktop_fixture.h"
#include "support/fake_llm_server.h"

namespace chorwell {
namespace {

using testing::Desktop;
using testing::FakeLLMServer;
using testing::FakeReply;
using Rates = std::pair<std::int64_t, std::int64_t>;

// Runs raw SQL on the fixture's board through a borrowed connection; a failed result is reported
// by ASSERT_TRUE, which returns only from this helper, so the calling test carries on.
void Exec(Database& db, const std::string& sql) {
  ASSERT_TRUE(WithConnection(db, [&](Connection& c) -> Status {
    c.Exec(sql);
    return Ok();
  }));
}

TEST(ActivityWiring, TheSchedulerTakesItsRatesFromTheStoredAndSavedConfiguration) {
  Desktop d;
  ASSERT_NE(d.app().activityManager(), nullptr);
  // Before anything is saved, the scheduler holds the rates of a fresh board, 5 and 10.
  EXPECT_EQ(d.app().activityManager()->ActivityRate(), (Rates{5, 10}));
  // The sixth and seventh elements of the argument array are the two rates, so saving hands 7 and
  // 12 straight to the scheduler.
  d.Ok("SaveLLMConfig", R"(["127.0.0.1", "4321", "m1", "", "", 7, 12, 900, 0.7, 0])");
  EXPECT_EQ(d.app().activityManager()->ActivityRate(), (Rates{7, 12}));

  // Switching boards reloads the stored configuration and hands its rates on: a new board
  // has none stored (the defaults), the first board has the saved ones.
  d.Ok("CreateNewDatabase", R"(["second"])");
  d.Ok("SwitchDatabase", R"(["second.db"])");
  EXPECT_EQ(d.app().activityManager()->ActivityRate(), (Rates{5, 10}));
  d.Ok("SwitchDatabase", R"(["default.db"])");
  EXPECT_EQ(d.app().activityManager()->ActivityRate(), (Rates{7, 12}));
}

TEST(ActivityWiring, StartStopAndTheBoardOperationsThatStopIt) {
  Desktop d;
  App& app = d.app();
  EXPECT_FALSE(app.IsAIActivityRunning());
  ASSERT_TRUE(app.StartAIActivity());
  // A second start while already running still succeeds.
  ASSERT_TRUE(app.StartAIActivity());
  EXPECT_TRUE(app.IsAIActivityRunning());
  EXPECT_TRUE(d.window().Logged("AI 활동 시작됨"));
  app.StopAIActivity();
  EXPECT_FALSE(app.IsAIActivityRunning());
  EXPECT_TRUE(d.window().Logged("AI 활동 정지됨"));

  // Clearing the board stops the activity first.
  ASSERT_TRUE(app.StartAIActivity());
  // Resetting with the exact confirmation phrase must stop a running activity before it clears the
  // board.
  d.Ok("ResetDatabase", R"(["nxbxh"])");
  EXPECT_FALSE(app.IsAIActivityRunning());

  // So does shutting down.
  ASSERT_TRUE(app.StartAIActivity());
  app.shutdown();
  EXPECT_FALSE(app.IsAIActivityRunning());
}

// Stored AI posts, comments and replies reach the window as "newPost" and "newComment".
TEST(ActivityWiring, StoredContentIsAnnouncedToTheWindow) {
  FakeLLMServer server;
  ASSERT_TRUE(server.ok());
  Desktop d;
  // Host and port point at the fake server, so every model request from the activities lands
  // there.
  d.Ok("SaveLLMConfig", R"(["127.0.0.1", ")" + server.portText() + R"(", "m1", "", "", 5, 10, 900, 0.7, 0])");
  // A single active character with a backstory gives the activities an author to write as.
  Exec(d.db(),
       "INSERT INTO ai_characters (nickname, gender, age, birthdate, region, hobby, job_category, mbti, "
       "aggression_level, formality_level, roleplay_level, assigned_model_index, is_active, backstory) VALUES "
       "('나래', '여성', 31, '1994-03-07', '부산광역시', '등산', '교사', 'ISTJ', 2, 8, 4, 1, 1, '이야기')");
  Exec(d.db(), "INSERT INTO users (username, password_hash, nickname) VALUES ('member', 'x', '회원')");
  Activities& activities = d.app().activityManager()->activities();
  // Seeded source, so the comment and reply choices repeat from run to run.
  DefaultRandom random(5);

  // Each Enqueue answers the next request; the post reply is JSON whose title becomes the stored
  // post's title.
  server.Enqueue(FakeReply::Content(R"({"title": "첫 글", "content": "안녕하세요"})"));
  activities.createRandomPost();
  EXPECT_EQ(d.window().Count("newPost"), 1u);
  EXPECT_EQ(d.QueryInt("SELECT COUNT(*) FROM posts WHERE author_type = 'ai' AND title = '첫 글'"), 1);

  server.Enqueue(FakeReply::Content("반가워요"));
  activities.createRandomComment(random);
  EXPECT_EQ(d.window().Count("newComment"), 1u);

  // A member's comment on the newest post, the AI post, gives respondToComments something to
  // answer.
  Exec(d.db(), "INSERT INTO comments (post_id, author_type, author_id, content) VALUES "
               "((SELECT MAX(id) FROM posts), 'user', (SELECT MAX(id) FROM users), '질문 있어요')");
  server.Enqueue(FakeReply::Content("답해 드릴게요"));
  activities.respondToComments(random);
  EXPECT_EQ(d.window().Count("newComment"), 2u);
  // The answer is stored with a parent_id and announced with the same newComment event as
  // top-level comments.
  EXPECT_EQ(d.QueryInt("SELECT COUNT(*) FROM comments WHERE parent_id IS NOT NULL AND author_type = 'ai'"), 1);
}

}  // namespace
}  // namespace chorwell
