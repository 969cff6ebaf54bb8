/*
 * Pins the LLM client's behaviour against a FakeLLMServer: the exact request body, the seed
 * repeated in the system note, the temperature boost and max_tokens fallbacks, model choice by
 * index, every failure message, time-outs, logging and the one-at-a-time request lock. The fixture
 * gives the service a ScriptedRandom and a FixedClock, so the draws that decide a boost and the
 * time that gives the seed are known in advance. UpdateConfig and SetPromptGetters change the one
 * running service between steps, and the getter tests check the fall-back to built-in texts.
 */
#include "llm/llm_service.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/text.h"
#include "llm/default_prompts.h"
#include "llm_test_helpers.h"
#include "support/board.h"

namespace chorwell {
namespace {

using testing::ConfigFor;
using testing::FakeLLMServer;
using testing::FakeReply;
using testing::FixedClock;
using testing::LocalTimePoint;
using testing::LogCapture;
using testing::ScriptedRandom;

// Whether some captured log line carries exactly this message.
bool Logged(const LogCapture& logs, const std::string& message) {
  // Log lines carry text before the message and end in a newline, so the match is on the suffix "
  // message\n", not on the whole line.
  for (const std::string& line : logs.lines())
    if (line.ends_with(" " + message + "\n")) return true;
  return false;
}

class LLMServiceTest : public ::testing::Test {
 protected:
  LogCapture quiet;  // keeps the exchange logs out of the test output
  FakeLLMServer server;
  ScriptedRandom random;
  const TimePoint now = LocalTimePoint(2026, 1, 2, 0, 5);
  FixedClock clock{now};
  // Declared last because members are initialised in declaration order: server, random and clock
  // must exist before the service reads the server's config and keeps pointers to the other two.
  LLMService service{ConfigFor(server), &random, &clock};

  // Mirrors the seed the service derives from the fixed clock: nanoseconds since the epoch,
  // reduced modulo 2147483647 so it stays below that bound.
  std::int64_t ExpectedSeed() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() % 2147483647;
  }
  // Parses the newest recorded request, so callers use it right after the request they want to
  // inspect.
  nlohmann::ordered_json LastBody() const { return server.requests().back().Json(); }
};

TEST_F(LLMServiceTest, RequestIsWrittenExactly) {
  server.Enqueue(FakeReply::Content("  답변입니다 😀 "));
  // A draw of 0.5 is above the boost threshold that the temperature cases show, so the configured
  // 0.8 is sent unchanged.
  random.PushDoubles({0.5});  // no temperature boost
  auto reply = service.sendRequest("프롬프트", "model-x");
  ASSERT_TRUE(reply) << reply.error().message;
  // Surrounding spaces and the emoji are stripped from the reply content.
  EXPECT_EQ(*reply, "답변입니다");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/v1/chat/completions");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  // The Expect header must be absent or empty in the recorded request.
  EXPECT_EQ(request.Header("Expect"), "");
  const std::string seed = std::to_string(ExpectedSeed());
  // Field order and formatting are compared byte for byte. The same seed appears both in the
  // system note and in the seed field, and the system text is the built-in role because no getter
  // is installed.
  EXPECT_EQ(request.body,
            "{\"model\":\"model-x\",\"messages\":[{\"role\":\"system\",\"content\":\"당신은 커뮤니티 게시판에서 한국어로 "
            "대화하는 회원들의 글작성과 댓글, 대댓글 작성을 지원하고 돕습니다.\\n\\n[System Note: Randomizer ID " +
                seed +
                "]\"},{\"role\":\"user\",\"content\":\"프롬프트\"}],\"temperature\":0.8,\"max_tokens\":4096,\"seed\":" +
                seed + "}");
}

TEST_F(LLMServiceTest, SeedAndRandomizerNoteAgreeInEveryRequest) {
  SystemClock realClock;
  LLMService live(ConfigFor(server), &random, &realClock);
  // The real clock gives each request its own seed. Each seed must still fall in [0, 2147483647)
  // and match the note in its own system message.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(live.sendRequest("p", "m"));
  for (const auto& request : server.requests()) {
    const auto body = request.Json();
    const std::int64_t seed = body["seed"].get<std::int64_t>();
    EXPECT_GE(seed, 0);
    EXPECT_LT(seed, 2147483647);
    const std::string system = body["messages"][0]["content"].get<std::string>();
    EXPECT_TRUE(system.ends_with("\n\n[System Note: Randomizer ID " + std::to_string(seed) + "]")) << system;
  }
}

TEST_F(LLMServiceTest, TemperatureBoostAndMaxTokensFallback) {
  struct Case {
    double configured;
    std::vector<double> draws;
    double sent;
    std::string boostLog;  // empty: no boost
  } cases[] = {
      {0.8, {0.5}, 0.8, ""},
      {0.8, {0.3}, 0.8, ""},
      {0.8, {0.29, 0.5}, 1.0, "[LLM] Temperature 부스트 적용: 1.00"},
      {0, {0.1, 0.0}, 0.9, "[LLM] Temperature 부스트 적용: 0.90"},
      {-2, {0.1, 0.99}, 1.098, "[LLM] Temperature 부스트 적용: 1.10"},
      {1.45, {0.0, 0.99}, 1.5, "[LLM] Temperature 부스트 적용: 1.50"},
      {2.0, {0.5}, 2.0, ""},
      {2.0, {0.2, 0.0}, 1.5, "[LLM] Temperature 부스트 적용: 1.50"},
  };
  // Read together, the cases fix the rule. A first draw below 0.3 triggers a boost, and a
  // non-positive setting counts as 0.8. The boosted value is the setting plus 0.1 plus 0.2 times
  // the second draw, capped at 1.5. So 0.8 with 0.5 gives 1.0, -2 with 0.99 gives 1.098 (logged
  // rounded as 1.10), and 2.0 with 0.0 is lowered to 1.5. Without a boost, 2.0 is sent as is.
  for (const auto& c : cases) {
    LLMConfig config = ConfigFor(server);
    config.Temperature = c.configured;
    // Each case gets its own service and random source, so its draws are consumed from the first
    // one.
    ScriptedRandom draws({}, c.draws);
    LLMService scripted(config, &draws, &clock);
    LogCapture logs;
    ASSERT_TRUE(scripted.sendRequest("p", "m"));
    // Compared with a tolerance because the boosted value is computed in floating point.
    EXPECT_NEAR(LastBody()["temperature"].get<double>(), c.sent, 1e-9) << c.configured;
    if (c.boostLog.empty()) {
      EXPECT_FALSE(logs.Contains("Temperature 부스트")) << c.configured;
    } else {
      EXPECT_TRUE(Logged(logs, c.boostLog)) << c.boostLog;
    }
  }

  // A non-positive max_tokens falls back to 4096; any positive value, even 1, is sent as
  // configured.
  const std::pair<std::int64_t, std::int64_t> tokens[] = {{0, 4096}, {-5, 4096}, {1, 1}, {2000, 2000}};
  for (const auto& [configured, sent] : tokens) {
    LLMConfig config = ConfigFor(server);
    config.MaxTokens = configured;
    service.UpdateConfig(config);
    ASSERT_TRUE(service.sendRequest("p", "m"));
    EXPECT_EQ(LastBody()["max_tokens"].get<std::int64_t>(), sent) << configured;
  }
}

TEST_F(LLMServiceTest, ModelSelection) {
  struct Case {
    std::string model1, model2, model3;
    std::int64_t index;
    std::string expected;
  } cases[] = {
      {"m1", "m2", "m3", 1, "m1"}, {"m1", "m2", "m3", 2, "m2"}, {"m1", "m2", "m3", 3, "m3"},
      {"m1", "m2", "m3", 0, "m1"}, {"m1", "m2", "m3", 4, "m1"}, {"m1", "", "m3", 2, "m1"},
      {"", "", "", 2, "default"},  {"", "m2", "", 1, "default"},
  };
  // An index from 1 to 3 picks the matching model. Any other index, or an empty chosen slot, falls
  // back to Model1. When Model1 is empty the result is "default", even if another slot is set.
  for (const auto& c : cases) {
    LLMConfig config = ConfigFor(server);
    config.Model1 = c.model1;
    config.Model2 = c.model2;
    config.Model3 = c.model3;
    service.UpdateConfig(config);
    EXPECT_EQ(service.selectModel(c.index), c.expected) << c.model1 << "/" << c.model2 << "/" << c.index;
  }
}

TEST_F(LLMServiceTest, EveryFailureHasItsMessage) {
  struct Case {
    std::string name;
    FakeReply reply;
    std::string message;  // exact, or the prefix when prefixOnly
    bool prefixOnly = false;
  } cases[] = {
      {"html page", FakeReply::Html(), "응답 파싱 실패: ", true},
      {"invalid json", FakeReply::InvalidJson(), "응답 파싱 실패: ", true},
      {"empty body", FakeReply::Raw(200, ""), "응답 파싱 실패: ", true},
      {"array", FakeReply::Raw(200, "[1,2]"), "응답 파싱 실패: ", true},
      {"choices not a list", FakeReply::Raw(200, R"({"choices":"x"})"), "응답 파싱 실패: ", true},
      {"content not text", FakeReply::Raw(200, R"({"choices":[{"message":{"content":5}}]})"), "응답 파싱 실패: ",
       true},
      {"deep nesting", FakeReply::Raw(200, std::string(100000, '[')), "응답 파싱 실패: ", true},
      {"truncated body", FakeReply::Truncated(), "응답 읽기 실패: ", true},
      {"error object", FakeReply::ErrorObject("모델이 로드되지 않았습니다", 500), "LLM 오류: 모델이 로드되지 않았습니다"},
      {"empty error object", FakeReply::Raw(200, R"({"error":{}})"), "LLM 오류: "},
      {"empty choices", FakeReply::EmptyChoices(), "LLM 응답이 비어있습니다"},
      {"null", FakeReply::Raw(200, "null"), "LLM 응답이 비어있습니다"},
      {"no members", FakeReply::Raw(200, "{}"), "LLM 응답이 비어있습니다"},
  };
  // The parse and read failures keep a cause and add detail after the prefix. Error objects are
  // reported with their message, which is empty when absent. A null, memberless or choice-less
  // body counts as an empty reply. After every failure the queue count must be back at 0.
  for (const auto& c : cases) {
    server.Enqueue(c.reply);
    auto reply = service.sendRequest("p", "m");
    ASSERT_FALSE(reply) << c.name << " gave " << *reply;
    if (c.prefixOnly) {
      EXPECT_TRUE(reply.error().message.starts_with(c.message)) << c.name << ": " << reply.error().message;
      EXPECT_GT(reply.error().message.size(), c.message.size()) << c.name;
      EXPECT_TRUE(reply.error().cause) << c.name;
    } else {
      EXPECT_EQ(reply.error().message, c.message) << c.name;
    }
    EXPECT_EQ(service.QueueSize(), 0) << c.name;
  }
  // The lock was released on every path: the next request goes through.
  server.Enqueue(FakeReply::Content("다시 정상"));
  EXPECT_EQ(service.sendRequest("p", "m").value_or(""), "다시 정상");
}

TEST_F(LLMServiceTest, TenMegabyteReplyGoesThrough) {
  std::string content;
  while (content.size() < (10u << 20)) content += "**가나다** 😀 ";
  server.Enqueue(FakeReply::Content(content));
  auto reply = service.sendRequest("p", "m");
  ASSERT_TRUE(reply) << reply.error().message;
  // Asterisks and emoji are removed but the spaces around them stay, so the first two chunks read
  // as the word, two spaces, then the word again.
  EXPECT_TRUE(reply->starts_with("가나다  가나다"));
  EXPECT_FALSE(text::Contains(*reply, "*"));
  EXPECT_FALSE(text::Contains(*reply, "😀"));
}

TEST_F(LLMServiceTest, StatusIsNotExamined) {
  // A 404 whose body is a valid completion is still accepted, so only the body decides success.
  // The second reply shows that a null error is ignored and only the first choice is read, so its
  // null second message does no harm.
  server.Enqueue(FakeReply::Raw(404, R"({"choices":[{"message":{"role":"assistant","content":"상태 무시"}}]})"));
  server.Enqueue(FakeReply::Raw(200, R"({"error":null,"choices":[{"message":{"content":"첫째"}},{"message":null}]})"));
  EXPECT_EQ(service.sendRequest("p", "m").value_or("?"), "상태 무시");
  EXPECT_EQ(service.sendRequest("p", "m").value_or("?"), "첫째");
}

TEST_F(LLMServiceTest, UnreachableServer) {
  FakeLLMServer gone;
  LLMConfig config = ConfigFor(gone);
  // Refuse comes after the config has taken the fake server's port, so the service dials a known
  // port that no longer answers.
  gone.Refuse();
  service.UpdateConfig(config);
  auto reply = service.sendRequest("p", "m");
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().message.starts_with("LLM 서버 연결 실패: ")) << reply.error().message;
  // The queue count is released on a connection failure as well.
  EXPECT_EQ(service.QueueSize(), 0);
}

// The time-out covers the whole exchange: an answer that never starts and one whose body
// trickles in past it are both no answer.
TEST_F(LLMServiceTest, WholeRequestTimeOut) {
  LLMConfig config = ConfigFor(server);
  // One second, against a held reply and one that drips in 100 ms pieces for longer than that.
  // Both must fail with the connection-failure prefix and a timed-out reason.
  config.Timeout = 1;
  service.UpdateConfig(config);
  FakeReply held = FakeReply::Content("늦은 답");
  held.hold = true;
  const std::pair<std::string, FakeReply> cases[] = {
      {"held", held},
      {"dripping", FakeReply::Drip("한 글자씩 오는 답입니다", std::chrono::milliseconds(100))},
  };
  for (const auto& [name, reply] : cases) {
    server.Enqueue(reply);
    auto answer = service.sendRequest("p", "m");
    ASSERT_FALSE(answer) << name;
    EXPECT_TRUE(answer.error().message.starts_with("LLM 서버 연결 실패: ")) << name << ": " << answer.error().message;
    EXPECT_TRUE(text::Contains(answer.error().message, "timed out")) << name << ": " << answer.error().message;
  }
  // Releases the held reply before the fixture's server is destroyed.
  server.ReleaseHeld();
}

TEST_F(LLMServiceTest, ClientTimeOutFollowsTheConfiguration) {
  // A non-positive time-out gives the client 120 seconds while GetConfig still reports the stored
  // value. A default-built service also uses 120 seconds and 4096 tokens.
  const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 120}, {-3, 120}, {45, 45}};
  for (const auto& [configured, seconds] : cases) {
    LLMConfig config = ConfigFor(server);
    config.Timeout = configured;
    service.UpdateConfig(config);
    EXPECT_EQ(service.ClientTimeout().count(), seconds);
    EXPECT_EQ(service.GetConfig().Timeout, configured);
  }
  EXPECT_EQ(LLMService().ClientTimeout().count(), 120);
  EXPECT_EQ(LLMService().GetConfig().MaxTokens, 4096);
}

TEST_F(LLMServiceTest, LogsTheExchange) {
  LogCapture logs;
  server.Enqueue(FakeReply::Content("답"));
  ASSERT_TRUE(service.sendRequest("첫 줄\n둘째 줄", "model-x"));
  // The start line counts the request itself in the queue, so a lone request reports 1.
  EXPECT_TRUE(Logged(logs, "[LLM] 요청 시작 (모델: model-x, 현재 대기열: 1)"));
  // The prompt is logged between two rules of fifty '=' with its own line breaks kept.
  EXPECT_TRUE(Logged(logs,
                     "[LLM PROMPT] ==================================================\n첫 줄\n둘째 "
                     "줄\n=================================================="));
  EXPECT_TRUE(logs.Contains("[LLM RESPONSE RAW] {\"id\":\"chatcmpl-fake\""));

  // Turning prompt logging off is itself logged. Later exchanges log only a hidden marker, so
  // neither the prompt text nor the raw response reaches the fresh capture.
  service.SetLogPrompts(false);
  EXPECT_FALSE(service.GetLogPrompts());
  EXPECT_TRUE(Logged(logs, "[LLM] 프롬프트 전체 로그 출력: OFF"));
  LogCapture hidden;
  ASSERT_TRUE(service.sendRequest("비밀", "model-x"));
  EXPECT_TRUE(Logged(hidden, "[LLM PROMPT] (Hidden - Toggle in Console to view full prompt)"));
  EXPECT_FALSE(hidden.Contains("비밀"));
  EXPECT_FALSE(hidden.Contains("[LLM RESPONSE RAW]"));
  service.SetLogPrompts(true);
  EXPECT_TRUE(Logged(hidden, "[LLM] 프롬프트 전체 로그 출력: ON"));
}

TEST_F(LLMServiceTest, InvalidUtf8IsSentAsReplacementCharacters) {
  // Each invalid byte becomes U+FFFD, and the cut-off start of a three-byte sequence becomes a
  // single one, so the JSON body stays valid UTF-8.
  ASSERT_TRUE(service.sendRequest("앞\xFF뒤 \xEA\xB0...", "m"));
  const std::string body = server.requests().back().body;
  EXPECT_TRUE(text::IsValidUtf8(body));
  EXPECT_EQ(testing::UserPrompt(server.requests().back()), "앞\uFFFD뒤 \uFFFD...");
}

TEST_F(LLMServiceTest, OneExchangeAtATime) {
  FakeReply held = FakeReply::Content("첫째");
  held.hold = true;
  server.Enqueue(held);
  server.Enqueue(FakeReply::Content("둘째"));
  LogCapture logs;
  Result<std::string> first, second;
  std::jthread a([&] { first = service.sendRequest("a", "m"); });
  // Waiting until the held first request has reached the server means the second caller starts
  // only after the first holds the request lock.
  ASSERT_TRUE(server.WaitForRequests(1));
  std::jthread b([&] { second = service.sendRequest("b", "m"); });
  while (service.QueueSize() < 2) std::this_thread::yield();
  // The second caller is queued on the request lock: the server has seen one request.
  EXPECT_EQ(server.requests().size(), 1u);
  // Releasing the held reply lets the first exchange finish, and then the second runs. Its start
  // line reports a queue of 2 because it counted itself while waiting.
  server.ReleaseHeld();
  a.join();
  b.join();
  EXPECT_EQ(first.value_or(""), "첫째");
  EXPECT_EQ(second.value_or(""), "둘째");
  EXPECT_TRUE(Logged(logs, "[LLM] 요청 시작 (모델: m, 현재 대기열: 2)"));
  EXPECT_EQ(service.QueueSize(), 0);
}

TEST_F(LLMServiceTest, ConnectionTest) {
  LogCapture logs;
  LLMConfig elsewhere = ConfigFor(server);
  elsewhere.Port = "1";
  service.UpdateConfig(elsewhere);  // the test uses its arguments, not the configuration

  EXPECT_TRUE(service.TestConnection(server.host(), server.portText(), "probe-model"));
  // The probe body is fixed: a lone Hello user message, temperature 0.7 and 10 tokens, with no
  // system prompt and no seed.
  EXPECT_EQ(server.requests().back().body,
            R"({"model":"probe-model","messages":[{"role":"user","content":"Hello"}],"temperature":0.7,"max_tokens":10})");

  // A 200 answer passes even when its body is HTML or cut short, while 503 fails with the code in
  // its message, so the probe judges the status, not the body.
  server.Enqueue(FakeReply::Html(200));
  EXPECT_TRUE(service.TestConnection(server.host(), server.portText(), "m"));
  server.Enqueue(FakeReply::Truncated());
  EXPECT_TRUE(service.TestConnection(server.host(), server.portText(), "m"));
  server.Enqueue(FakeReply::ErrorObject("없음", 503));
  const Status unavailable = service.TestConnection(server.host(), server.portText(), "m");
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().message, "LLM 서버 응답 오류: 503");

  FakeLLMServer gone;
  const std::string port = gone.portText();
  gone.Refuse();
  const Status refused = service.TestConnection("127.0.0.1", port, "m");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("LLM 서버 연결 실패: ")) << refused.error().message;
  // The probe does not go through the request queue, so no start line is ever logged.
  EXPECT_FALSE(logs.Contains("요청 시작"));
}

TEST_F(LLMServiceTest, ConfigurationIsReplacedWhole) {
  LLMConfig a = ConfigFor(server);
  a.Host = "host-a";
  a.Port = "1111";
  LLMConfig b = ConfigFor(server);
  b.Host = "host-b";
  b.Port = "2222";
  std::atomic<bool> done{false};
  // The writer alternates two configs whose Host and Port always pair up. A reader that saw host-a
  // with a port other than 1111, or the reverse, would have read a half-replaced config.
  std::jthread writer([&] {
    for (int i = 0; i < 2000; ++i) service.UpdateConfig(i % 2 ? a : b);
    done = true;
  });
  int mixed = 0;
  while (!done) {
    const LLMConfig seen = service.GetConfig();
    if ((seen.Host == "host-a") != (seen.Port == "1111")) ++mixed;
  }
  EXPECT_EQ(mixed, 0);
}

TEST_F(LLMServiceTest, GettersAndTheirDefaults) {
  // With no getters installed, the caller's default and the built-in MBTI table answer, and an
  // unknown type gets the generic text.
  EXPECT_EQ(service.getPromptWithDefault("system_role", "기본"), "기본");
  EXPECT_EQ(service.getMBTIDescWithDefault("ENFP"), "촉진자. 열정과 가능성 탐색에 강하다. 에너지는 넘치나 지속성이 약하다.");
  EXPECT_EQ(service.getMBTIDescWithDefault("XXXX"), "다양한 성격의 일반 사용자입니다.");

  // A getter that returns an empty string counts as not set, so the default still applies. MBTI
  // lookups are case-sensitive, as "intj" shows.
  service.SetPromptGetters(
      [](const std::string& key) { return key == "system_role" ? "맞춤 역할" : ""; },
      [](const std::string& mbti) { return mbti == "INTJ" ? "맞춤 설명" : ""; });
  EXPECT_EQ(service.getPromptWithDefault("system_role", "기본"), "맞춤 역할");
  EXPECT_EQ(service.getPromptWithDefault("topic_hints", "기본"), "기본");
  EXPECT_EQ(service.getMBTIDescWithDefault("INTJ"), "맞춤 설명");
  EXPECT_EQ(service.getMBTIDescWithDefault("ENFP"), "촉진자. 열정과 가능성 탐색에 강하다. 에너지는 넘치나 지속성이 약하다.");
  EXPECT_EQ(service.getMBTIDescWithDefault("intj"), "다양한 성격의 일반 사용자입니다.");

  ASSERT_TRUE(service.sendRequest("p", "m"));
  const std::string system = LastBody()["messages"][0]["content"].get<std::string>();
  // The custom system_role replaces the built-in role text at the head of the system message.
  EXPECT_TRUE(system.starts_with("맞춤 역할\n\n[System Note: Randomizer ID ")) << system;
}

TEST_F(LLMServiceTest, JobKeywordsAreParsedOnEveryCall) {
  const auto defaults = service.GetJobKeywordsMap();
  ASSERT_EQ(defaults.size(), 8u);
  EXPECT_EQ(defaults.at("게임"), (std::vector<std::string>{"게임", "플레이", "캐릭터", "랭크", "e스포츠"}));
  EXPECT_EQ(defaults.at("요리/식음료").size(), 6u);

  // Each line is a category, a colon and comma-separated keywords. Items are trimmed but an empty
  // item is kept, and a line without a colon is dropped, which leaves one category.
  std::string table = "게임:게임, ,e스포츠\n콜론 없는 줄";
  // A null MBTI getter is accepted here.
  service.SetPromptGetters([&](const std::string& key) { return key == "job_keywords" ? table : ""; }, nullptr);
  auto edited = service.GetJobKeywordsMap();
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited.at("게임"), (std::vector<std::string>{"게임", "", "e스포츠"}));
  // The getter is read on every call, so editing the captured table changes the next result
  // without installing the getter again.
  table = "의료:병원";
  EXPECT_EQ(service.GetJobKeywordsMap().at("의료"), (std::vector<std::string>{"병원"}));
}

}  // namespace
}  // namespace chorwell
