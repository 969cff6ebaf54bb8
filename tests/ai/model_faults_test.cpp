// Faults of the language-model server, met by the real AI activity on a real board: the
// activity manager runs its post and comment loops against the stand-in server, one cycle
// at a time, and each fault must end only the cycle it hit.
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/activity_fakes.h"
#include "ai/activity_manager.h"
#include "llm/llm_service.h"
#include "support/board.h"
#include "support/fake_llm_server.h"

namespace chorwell {
namespace {

using namespace std::chrono_literals;
using testing::ActivityBoard;
using testing::CharacterSpec;
using testing::FakeLLMServer;
using testing::FakeReply;
using testing::LogCapture;

// Lets the test run one activity of one loop at a time; every other wait lasts until Stop.
class StepWaiter final : public ActivityWaiter {
 public:
  bool Wait(ActivityLoop loop, std::chrono::nanoseconds, std::stop_token stop) override {
    std::unique_lock lock(mu_);
    waiting_.insert(loop);
    changed_.notify_all();
    const bool released = changed_.wait(lock, stop, [&] { return released_.contains(loop); });
    waiting_.erase(loop);
    released_.erase(loop);
    if (released) ++begun_[loop];
    changed_.notify_all();
    return released;
  }
  void Pause(std::chrono::nanoseconds) override {}

  // Lets the loop's next activity begin; returns once it has begun.
  bool Release(ActivityLoop loop) {
    std::unique_lock lock(mu_);
    if (!changed_.wait_for(lock, kGuard, [&] { return waiting_.contains(loop); })) return false;
    const int before = begun_[loop];
    released_.insert(loop);
    changed_.notify_all();
    return changed_.wait_for(lock, kGuard, [&] { return begun_[loop] > before; });
  }
  // Returns once the loop has finished the activity it began and waits again (false if it
  // hangs).
  bool AwaitIdle(ActivityLoop loop) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, kGuard, [&] { return waiting_.contains(loop); });
  }
  bool Step(ActivityLoop loop) { return Release(loop) && AwaitIdle(loop); }

 private:
  // Only a hung activity reaches it: the test fails instead of hanging.
  static constexpr std::chrono::seconds kGuard{60};
  std::mutex mu_;
  std::condition_variable_any changed_;
  std::set<ActivityLoop> waiting_;
  std::set<ActivityLoop> released_;
  std::map<ActivityLoop, int> begun_;  // activities begun per loop
};

std::string PostReply(const std::string& title, const std::string& body) {
  return nlohmann::json{{"title", title}, {"content", body}}.dump();
}

// How a fault keeps its request open while the test checks that the program answers.
enum class Pending {
  kNone,     // over at once (or never reaches the server)
  kHeld,     // the stand-in server holds the answer until the test lets it go
  kTimedOut  // open until the client's time-out ends it
};

struct FaultCase {
  std::string name;
  FakeReply reply{};            // the faulty answer (unused when refused)
  bool refused = false;         // the server does not accept connections
  std::string error{};          // the error text, exact or (when prefixOnly) its fixed beginning
  bool prefixOnly = false;
  std::string cause{};          // a text the library's cause carries (when prefixOnly)
  Pending pending = Pending::kNone;
  // Not empty: the reply is good after all, and the post stores this body whole (the
  // comment stores the whole reply text).
  std::string storedBody{};
};

FakeReply Held(FakeReply reply) {
  reply.hold = true;
  return reply;
}

// A board with one writing character and one member's post, the language-model client on
// the stand-in server (one-second time-out), and the activity manager running on both.
class FaultWorld {
 public:
  FaultWorld() {
    refusing.Refuse();
    member = board.AddMember("member", "회원");
    writer = board.AddAI(CharacterSpec("한별").Backstory("바닷가 마을에서 자랐다"));
    board.AddPost("user", member, "안녕하세요", "처음 인사드려요");
    LLMConfig config = DefaultLLMServiceConfig();
    config.Host = server.host();
    config.Port = server.portText();
    config.Model1 = "stand-in";
    config.Timeout = 1;
    llm.UpdateConfig(config);
    llm.SetLogPrompts(false);
    manager.SetCallbacks([this] { ++newPosts; }, [this] { ++newComments; });
    EXPECT_TRUE(manager.Start());
  }

  std::int64_t Count(const std::string& sql) { return board.board.QueryInt(sql); }
  std::int64_t AIPosts() { return Count("SELECT COUNT(*) FROM posts WHERE author_type = 'ai'"); }
  std::int64_t AIComments() { return Count("SELECT COUNT(*) FROM comments WHERE author_type = 'ai'"); }
  std::int64_t Counter(const std::string& column) {
    return Count("SELECT " + column + " FROM ai_characters WHERE id = " + std::to_string(writer));
  }

  // The program answers while a request of the activity is open: the manager window's
  // connection test, the board list, a member's new post, the activity's own state.
  void ExpectResponsive(Pending pending) {
    EXPECT_TRUE(llm.TestConnection(server.host(), server.portText(), "stand-in"));
    auto list = board.posts.GetPosts(1, 20, "", "");
    ASSERT_TRUE(list) << list.error().message;
    EXPECT_GE(list->TotalCount, 1);
    EXPECT_TRUE(board.posts.CreatePostByAuthor("user", member, "기다리는 동안", "글을 씁니다", false));
    EXPECT_TRUE(manager.IsRunning());
    if (pending == Pending::kHeld) {
      EXPECT_EQ(llm.QueueSize(), 1);
    }
  }

  // One cycle of the loop meeting the fault; with checkResponsive, the program is asked
  // while the faulty request is open. Returns whether the loop came back to its wait.
  bool RunFaultyCycle(const FaultCase& c, ActivityLoop loop, bool checkResponsive) {
    const LLMConfig good = llm.GetConfig();
    if (c.refused) {
      LLMConfig gone = good;
      gone.Port = refusing.portText();
      llm.UpdateConfig(gone);
    } else {
      server.Enqueue(c.reply);
    }
    const std::size_t before = server.requests().size();
    if (!waiter.Release(loop)) return false;
    if (checkResponsive && c.pending != Pending::kNone) {
      EXPECT_TRUE(server.WaitForRequests(before + 1));
      ExpectResponsive(c.pending);
      if (c.pending == Pending::kHeld) server.ReleaseHeld();
    }
    const bool idle = waiter.AwaitIdle(loop);
    llm.UpdateConfig(good);
    return idle;
  }

  // Whether the log holds the line prefix + the case's error (with a cause carrying the
  // case's text when only the beginning is fixed).
  bool LoggedError(const std::string& prefix, const FaultCase& c) const {
    const std::string wanted = " " + prefix + c.error;
    for (const std::string& line : log.lines()) {
      const auto at = line.find(wanted);
      if (at == std::string::npos) continue;
      const std::string rest = line.substr(at + wanted.size());
      if (c.prefixOnly ? rest.find(c.cause) != std::string::npos : rest == "\n") return true;
    }
    return false;
  }

  LogCapture log;
  ActivityBoard board;
  FakeLLMServer server;
  FakeLLMServer refusing;  // stops listening at once: a model server that is down
  LLMService llm;
  StepWaiter waiter;
  ActivityManager manager{board.characters, board.posts, board.comments, llm,
                          ActivityOptions{.waiter = &waiter, .randomSource = testing::SeededSources(3)}};
  std::atomic<int> newPosts{0};
  std::atomic<int> newComments{0};
  std::int64_t member = 0;
  std::int64_t writer = 0;
};

std::string TenMegabyteText() {
  std::string text;
  while (text.size() < (10u << 20)) text += "바닷가 마을의 긴 하루를 적어 봅니다. ";
  return text + "끝";
}

// For each fault: the post loop meets it, logs its error, stores nothing, bumps no counter
// and tells the window nothing, while the program keeps answering; its next cycle stores
// its post. Then the comment loop the same way.
TEST(ModelFaults, EveryFaultEndsOnlyItsCycle) {
  const std::string huge = TenMegabyteText();
  const std::string parseFailed = "응답 파싱 실패: ";
  const std::string unreachable = "LLM 서버 연결 실패: ";
  const FaultCase cases[] = {
      {.name = "refused connection", .refused = true, .error = unreachable, .prefixOnly = true, .cause = "onnect"},
      // Held and never let go: the client's time-out ends it.
      {.name = "time-out",
       .reply = Held(FakeReply::Content(PostReply("늦은 글", "늦었습니다"))),
       .error = unreachable,
       .prefixOnly = true,
       .cause = "timed out",
       .pending = Pending::kTimedOut},
      {.name = "slow drip past the time-out",
       .reply = FakeReply::Drip(PostReply("느린 글", "한 글자씩 옵니다"), 100ms),
       .error = unreachable,
       .prefixOnly = true,
       .cause = "timed out",
       .pending = Pending::kTimedOut},
      {.name = "html error page, status 500",
       .reply = Held(FakeReply::Html(500)),
       .error = parseFailed,
       .prefixOnly = true,
       .cause = "parse",
       .pending = Pending::kHeld},
      {.name = "invalid json",
       .reply = Held(FakeReply::InvalidJson()),
       .error = parseFailed,
       .prefixOnly = true,
       .cause = "parse",
       .pending = Pending::kHeld},
      {.name = "error object",
       .reply = Held(FakeReply::ErrorObject("모델이 로드되지 않았습니다")),
       .error = "LLM 오류: 모델이 로드되지 않았습니다",
       .pending = Pending::kHeld},
      {.name = "empty choices",
       .reply = Held(FakeReply::EmptyChoices()),
       .error = "LLM 응답이 비어있습니다",
       .pending = Pending::kHeld},
      {.name = "ten-megabyte reply",
       .reply = Held(FakeReply::Content(PostReply("아주 긴 글", huge))),
       .pending = Pending::kHeld,
       .storedBody = huge},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = std::make_unique<FaultWorld>();
    const bool stores = !c.storedBody.empty();
    const int made = stores ? 1 : 0;

    ASSERT_TRUE(w->RunFaultyCycle(c, ActivityLoop::kPost, true));
    if (!stores) {
      EXPECT_TRUE(w->LoggedError("게시물 생성 실패: ", c));
    }
    EXPECT_EQ(w->AIPosts(), made);
    EXPECT_EQ(w->Counter("post_count"), made);
    EXPECT_EQ(w->newPosts.load(), made);
    if (stores) {
      EXPECT_EQ(w->board.board.QueryText("SELECT content FROM posts WHERE author_type = 'ai'"), huge);
    }

    w->server.Enqueue(FakeReply::Content(PostReply("다시 쓴 글", "이번에는 잘 됩니다")));
    ASSERT_TRUE(w->waiter.Step(ActivityLoop::kPost));
    EXPECT_EQ(w->Count("SELECT COUNT(*) FROM posts WHERE author_type = 'ai' AND title = '다시 쓴 글' AND "
                       "content = '이번에는 잘 됩니다'"),
              1);
    EXPECT_EQ(w->AIPosts(), made + 1);
    EXPECT_EQ(w->Counter("post_count"), made + 1);
    EXPECT_EQ(w->newPosts.load(), made + 1);

    ASSERT_TRUE(w->RunFaultyCycle(c, ActivityLoop::kComment, false));
    if (!stores) {
      EXPECT_TRUE(w->LoggedError("댓글 생성 실패: ", c));
    }
    EXPECT_EQ(w->AIComments(), made);
    EXPECT_EQ(w->Counter("comment_count"), made);
    EXPECT_EQ(w->newComments.load(), made);
    if (stores) {
      EXPECT_EQ(w->board.board.QueryText("SELECT content FROM comments WHERE author_type = 'ai'"),
                PostReply("아주 긴 글", huge));
    }

    w->server.Enqueue(FakeReply::Content("잘 읽었습니다"));
    ASSERT_TRUE(w->waiter.Step(ActivityLoop::kComment));
    EXPECT_EQ(w->Count("SELECT COUNT(*) FROM comments WHERE author_type = 'ai' AND content = '잘 읽었습니다'"), 1);
    EXPECT_EQ(w->AIComments(), made + 1);
    EXPECT_EQ(w->Counter("comment_count"), made + 1);
    EXPECT_EQ(w->newComments.load(), made + 1);
    EXPECT_EQ(w->llm.QueueSize(), 0);
  }
}

}  // namespace
}  // namespace chorwell
