#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/activity_fakes.h"
#include "ai/activity_manager.h"
#include "llm/llm_service.h"
#include "support/board.h"
#include "support/canned_replies.h"
#include "support/fake_llm_server.h"

namespace chorwell {
namespace {

using namespace std::chrono_literals;
using testing::ActivityBoard;
using testing::CannedResponder;
using testing::ClassifyPrompt;
using testing::EventLog;
using testing::FakeLLMServer;
using testing::FakeReply;
using testing::LogCapture;
using testing::PromptKind;
using testing::RecordedRequest;
using testing::VirtualTimeWaiter;

std::string UserPrompt(const RecordedRequest& request) {
  const auto body = request.Json();
  if (!body.is_object() || !body.contains("messages") || body["messages"].size() < 2) return {};
  return body["messages"][1].value("content", "");
}

// The nickname a post or comment prompt introduces the writer by.
std::string WriterOf(const std::string& prompt) {
  for (const auto& [open, close] : {std::pair<std::string, std::string>{"당신의 닉네임은 ", "입니다."},
                                    std::pair<std::string, std::string>{"당신은 ", "라는 닉네임의"}}) {
    const auto at = prompt.find(open);
    if (at == std::string::npos) continue;
    const auto from = at + open.size();
    const auto end = prompt.find(close, from);
    if (end != std::string::npos && prompt.find('\n', from) > end) return prompt.substr(from, end - from);
  }
  return {};
}

// A fresh board with generated characters and one member's post comes alive for five
// virtual hours against the stand-in model server. Every comment reply carries the
// recommendation marker, so recommendations are attempted often and repeats are tried.
TEST(WholeBoard, GeneratedCharactersLiveOnTheBoardForHours) {
  LogCapture log;
  ActivityBoard board;
  FakeLLMServer server;
  ASSERT_TRUE(server.ok());
  auto canned = std::make_shared<CannedResponder>(20240601u);
  server.SetResponder([canned](const RecordedRequest& request) {
    const std::string prompt = UserPrompt(request);
    std::string answer = canned->Answer(prompt);
    if (ClassifyPrompt(prompt) == PromptKind::kComment) answer += " [RECOMMEND]";
    return FakeReply::Content(answer);
  });

  LLMConfig config = DefaultLLMServiceConfig();
  config.Host = "127.0.0.1";
  config.Port = server.portText();
  config.Model1 = "stand-in";
  LLMService llm(config);
  llm.SetLogPrompts(false);

  ASSERT_TRUE(board.characters.GenerateCharacters(8));
  ASSERT_EQ(board.board.QueryInt("SELECT COUNT(*) FROM ai_characters WHERE nickname LIKE '활동전AI%'"), 8);
  const auto member = board.AddMember("member", "회원");
  board.AddPost("user", member, "반갑습니다", "처음 글을 남겨요");

  EventLog window;
  VirtualTimeWaiter waiter(5h);
  ActivityManager manager(board.characters, board.posts, board.comments, llm,
                          ActivityOptions{.waiter = &waiter, .randomSource = testing::SeededSources(11)});
  manager.SetActivityRate(10, 24);
  manager.SetCallbacks([&] { window.Emit("newPost", std::nullopt); }, [&] { window.Emit("newComment", std::nullopt); });
  ASSERT_TRUE(manager.Start());
  ASSERT_TRUE(waiter.WaitUntilAllParked(5min));
  manager.Stop();

  auto count = [&](const std::string& sql) { return board.board.QueryInt(sql); };

  // Upkeep: every placeholder replaced, every character with a backstory.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_characters WHERE nickname LIKE '활동전AI%'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_characters WHERE COALESCE(backstory, '') = ''"), 0);

  // Posts and comments by characters, each written under a real nickname.
  const auto aiPosts = count("SELECT COUNT(*) FROM posts WHERE author_type = 'ai'");
  const auto aiComments = count("SELECT COUNT(*) FROM comments WHERE author_type = 'ai' AND parent_id IS NULL");
  const auto aiReplies = count("SELECT COUNT(*) FROM comments WHERE author_type = 'ai' AND parent_id IS NOT NULL");
  EXPECT_GT(aiPosts, 20);
  EXPECT_GT(aiComments, 50);
  int writers = 0;
  for (const RecordedRequest& request : server.requests()) {
    const std::string prompt = UserPrompt(request);
    const PromptKind kind = ClassifyPrompt(prompt);
    if (kind != PromptKind::kPost && kind != PromptKind::kComment) continue;
    const std::string writer = WriterOf(prompt);
    EXPECT_FALSE(writer.empty());
    EXPECT_EQ(writer.rfind("활동전AI", 0), std::string::npos) << writer;
    ++writers;
  }
  EXPECT_GT(writers, 0);
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find("AI 게시물 작성: [활동전AI"), std::string::npos) << line;
    EXPECT_EQ(line.find("AI 댓글 작성: [활동전AI"), std::string::npos) << line;
  }

  // Comments on the characters' posts were answered, each reply by the post's author to
  // someone else's comment.
  EXPECT_GT(aiReplies, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM comments r JOIN comments c ON r.parent_id = c.id "
                  "JOIN posts p ON p.id = r.post_id WHERE r.author_type = 'ai' AND "
                  "(p.author_type <> 'ai' OR p.author_id <> r.author_id OR "
                  "(c.author_type = 'ai' AND c.author_id = r.author_id))"),
            0);

  // Counters count posts and top-level comments (replies do not count), and every
  // character with three or more of them has a persona summary.
  EXPECT_EQ(count("SELECT SUM(post_count) FROM ai_characters"), aiPosts);
  EXPECT_EQ(count("SELECT SUM(comment_count) FROM ai_characters"), aiComments);
  EXPECT_GT(count("SELECT COUNT(*) FROM ai_characters WHERE post_count + comment_count >= 3"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_characters WHERE post_count + comment_count >= 3 "
                  "AND COALESCE(persona_summary, '') = ''"),
            0);

  // Recommendations happened, never twice by the same character for the same post.
  EXPECT_GT(count("SELECT COUNT(*) FROM recommendations WHERE user_type = 'ai'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT post_id, user_type, user_id FROM recommendations "
                  "GROUP BY post_id, user_type, user_id HAVING COUNT(*) > 1)"),
            0);

  // The window heard of every stored post and comment.
  EXPECT_EQ(window.Count("newPost"), aiPosts);
  EXPECT_EQ(window.Count("newComment"), aiComments + aiReplies);
}

}  // namespace
}  // namespace chorwell
