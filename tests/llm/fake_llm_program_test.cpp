/*
 * Checks the LLM client against canned replies in two ways. In-process, a FakeLLMServer answers
 * through a CannedResponder while each generation call is made and the prompt it sent is
 * classified by kind. Out of process, the chorwell-fake-llm program runs as a child: its port is
 * read from its output and a client talks to it. The child must also stop cleanly on SIGTERM and
 * refuse an unknown option with a usage message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "core/text.h"
#include "llm/llm_service.h"
#include "llm_test_helpers.h"
#include "support/board.h"
#include "support/canned_replies.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace chorwell {
namespace {

using testing::CannedResponder;
using testing::ClassifyPrompt;
using testing::PromptKind;

TEST(CannedReplies, RecognisesEveryRequestOfTheProgram) {
  testing::LogCapture quiet;
  testing::FakeLLMServer server;
  CannedResponder responder(42);
  server.SetResponder([&](const testing::RecordedRequest& r) { return responder(r); });
  LLMConfig config = testing::ConfigFor(server);
  LLMService service(config);
  const AICharacter character = testing::TestCharacter();
  const Post post = testing::MakePost("오늘 점심", "구름빵", "김치찌개 먹었어요");

  auto generated = service.GeneratePostContent(character, {}, {});
  ASSERT_TRUE(generated);
  EXPECT_NE(generated->title, "무제");
  EXPECT_FALSE(generated->content.empty());
  // The kind is judged from the prompt text alone, so each generator below must write a prompt the
  // classifier recognises; requests().back() is the request just sent.
  EXPECT_EQ(ClassifyPrompt(testing::UserPrompt(server.requests().back())), PromptKind::kPost);

  ASSERT_TRUE(service.GenerateCommentContent(character, post, {}, {}));
  EXPECT_EQ(ClassifyPrompt(testing::UserPrompt(server.requests().back())), PromptKind::kComment);
  ASSERT_TRUE(service.GenerateReplyContent(character, post, testing::MakeComment("새벽커피", "맛있겠네요"), {}));
  EXPECT_EQ(ClassifyPrompt(testing::UserPrompt(server.requests().back())), PromptKind::kReply);
  ASSERT_TRUE(service.GenerateBackstory(character));
  EXPECT_EQ(ClassifyPrompt(testing::UserPrompt(server.requests().back())), PromptKind::kBackstory);
  ASSERT_TRUE(service.GenerateActivitySummary(character, {post}, {}));
  EXPECT_EQ(ClassifyPrompt(testing::UserPrompt(server.requests().back())), PromptKind::kSummary);

  // Nicknames avoid the names they are told are taken.
  std::vector<std::string> taken;
  // Each accepted nickname joins taken, so by the last pass 24 names are ruled out, and every
  // reply must still be new and at most eight characters long.
  for (int i = 0; i < 25; ++i) {
    auto nickname = service.GenerateNickname(character, taken);
    ASSERT_TRUE(nickname) << nickname.error().message;
    EXPECT_EQ(ClassifyPrompt(testing::UserPrompt(server.requests().back())), PromptKind::kNickname);
    EXPECT_LE(text::CountChars(*nickname), 8u);
    EXPECT_EQ(std::find(taken.begin(), taken.end(), *nickname), taken.end()) << *nickname;
    taken.push_back(*nickname);
  }
  // The probe dials the host and port it is given, not the service configuration, and succeeds
  // against the same responder.
  EXPECT_TRUE(service.TestConnection(server.host(), server.portText(), "m"));
}

TEST(FakeLLMProgram, ServesCannedRepliesUntilStopped) {
  testing::TempDir dir;
  testing::ChildProcess program(std::string(CHORWELL_BINARY_DIR) + "/chorwell-fake-llm", {"--port", "0"},
                                dir / "stderr.txt");
  // Blocks until the child has printed the line ending in the endpoint path; that output also
  // carries the URL parsed below, so the search cannot run on empty output.
  ASSERT_TRUE(program.ReadUntil("/v1/chat/completions\n")) << program.output();
  const std::string marker = "http://127.0.0.1:";
  const auto at = program.output().find(marker);
  ASSERT_NE(at, std::string::npos) << program.output();
  const std::string port = program.output().substr(at + marker.size(), program.output().find('/', at + marker.size()) -
                                                                           at - marker.size());

  testing::LogCapture quiet;
  LLMConfig config;
  config.Host = "127.0.0.1";
  config.Port = port;
  config.Model1 = "any";
  LLMService service(config);
  EXPECT_TRUE(service.TestConnection("127.0.0.1", port, "any"));
  auto post = service.GeneratePostContent(testing::TestCharacter(), {}, {});
  ASSERT_TRUE(post) << post.error().message;
  EXPECT_NE(post->title, "무제");
  auto nickname = service.GenerateNickname(testing::TestCharacter(), {});
  ASSERT_TRUE(nickname) << nickname.error().message;

  // SIGTERM must end the child with exit code 0, not leave it killed by the signal.
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
}

TEST(FakeLLMProgram, RejectsUnknownOptions) {
  testing::TempDir dir;
  testing::ChildProcess program(std::string(CHORWELL_BINARY_DIR) + "/chorwell-fake-llm", {"--verbose"},
                                dir / "stderr.txt");
  // An unknown flag makes the program exit with code 2 before serving, and its usage text goes to
  // the redirected stderr file.
  EXPECT_EQ(program.Wait(), 2);
  EXPECT_TRUE(testing::ReadFile(dir / "stderr.txt").starts_with("usage: ")) << testing::ReadFile(dir / "stderr.txt");
}

}  // namespace
}  // namespace chorwell
