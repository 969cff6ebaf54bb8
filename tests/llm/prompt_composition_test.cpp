/*
 * Checks the exact prompts LLMService builds for posts, comments, replies, nicknames, backstories
 * and activity summaries, and how it cleans and decodes the model's replies. Most tests run a
 * service against a FakeLLMServer with a scripted random source and a clock fixed at 00:05 on 2
 * January. They enqueue canned replies, then read the last recorded request to compare its user
 * message and model name. Free functions such as getTimeContext, buildTopicBlock, cleanNickname,
 * decodePostReply, stripRecommendMarker and isDuplicateComment are checked directly with case
 * tables. Each enqueued reply answers one request in order, so a test's Enqueue calls must match
 * the requests it expects.
 */
#include "llm/prompt_composer.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "llm/default_prompts.h"
#include "llm/llm_service.h"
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
using testing::MakeComment;
using testing::MakePost;
using testing::ScriptedRandom;
using testing::TestCharacter;
using testing::UserPrompt;

// Same text as the built-in INFP entry of DefaultMBTIDescriptions; the expected prompts embed it
// wherever the test character's MBTI description goes.
const std::string kINFP = "가치중심가. 진정성과 공감 능력이 뛰어나다. 현실적 판단에서는 흔들릴 수 있다.";

// Concatenates unit n times; n of zero or less gives an empty string. With a Hangul syllable as
// unit each copy adds three UTF-8 bytes, so Repeat("가", 70) is 210 bytes, which matters for the
// byte-based cuts checked below.
std::string Repeat(std::string_view unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// A service on the stand-in server with a scripted random source and a clock that
// shows 00:05 on 2 January.
class CompositionTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the log capture exists before the service and sees
  // everything it logs.
  LogCapture logs;
  FakeLLMServer server;
  ScriptedRandom random;
  FixedClock clock{LocalTimePoint(2026, 1, 2, 0, 5)};
  // Declared after server, random and clock because it reads the server's host and port and keeps
  // pointers to the random source and clock; moving it above them would use unconstructed members.
  LLMService service{ConfigFor(server), &random, &clock};
  AICharacter character = TestCharacter();

  // Takes the content of the final message of the newest recorded request; a test must have sent
  // at least one request first.
  std::string LastPrompt() const { return UserPrompt(server.requests().back()); }
  std::string LastModel() const { return server.requests().back().Json()["model"].get<std::string>(); }
};

// Midnight shows as 오전 12 and noon as 오후 12, while 13:07 becomes 오후 1시 7분; neither hours nor
// minutes get a leading zero.
TEST(TimeContext, TwelveHourClockWithoutLeadingZeros) {
  struct Case {
    int month, day, hour, minute;
    std::string time, date;
  } cases[] = {
      {1, 2, 0, 5, "오전 12시 5분", "1월 2일"},   {3, 9, 11, 59, "오전 11시 59분", "3월 9일"},
      {12, 31, 12, 30, "오후 12시 30분", "12월 31일"}, {7, 15, 13, 7, "오후 1시 7분", "7월 15일"},
      {10, 1, 23, 0, "오후 11시 0분", "10월 1일"},
  };
  for (const auto& c : cases) {
    // The month and day come from the case; the two trailing zeros are passed unchanged to every
    // case.
    const TimeContext t = getTimeContext(LocalTime{2026, c.month, c.day, c.hour, c.minute, 0, 0});
    EXPECT_EQ(t.timeText, c.time);
    EXPECT_EQ(t.dateText, c.date);
  }
}

// Builds a post prompt in which every optional block appears, to pin their order and separators.
TEST_F(CompositionTest, PostPromptWithEveryBlock) {
  character.PersonaSummary = "요리 글을 자주 씀.";
  // Int 3 picks the fourth entry of the default topic_hints list, 추억/경험; Double 0.5 is below the
  // 0.7 threshold shown in the TopicBlock test, so the topic is required; the second draw of 0.99
  // is the header's no-boost value.
  ScriptedRandom draws({3}, {0.5, 0.99});  // topic 4 of the list, required; no boost
  // A second service on the same server and clock, so these draws are not consumed by the
  // fixture's own random source.
  LLMService scripted(ConfigFor(server), &draws, &clock);
  const std::vector<Post> popular = {MakePost("가을 산책", "구름빵"), MakePost("야식 추천", "국밥러버")};
  const std::vector<Post> pinned = {MakePost("공지", "운영자", Repeat("가", 70))};
  server.Enqueue(FakeReply::Content(R"({"title": "제목", "content": "본문"})"));
  // The canned reply must still be valid post JSON for the call to succeed; only the sent request
  // is compared here.
  ASSERT_TRUE(scripted.GeneratePostContent(character, popular, pinned));

  // The pinned body is cut to 200 bytes inside a character: that character arrives as U+FFFD.
  const std::string expected =
      "당신의 닉네임은 달빛산책입니다.\n"
      "당신은 1996-03-14 29세 여성입니다.\n"
      "당신이 살아온 인생: 바닷가 마을에서 자랐다.\n"
      "\n"
      "당신의 글작성 스타일은 " + kINFP + "이며, 공격성은 3/10, 진지함은 7/10 입니다.\n"
      "글 작성하는 현재는 1월 2일, 오전 12시 5분 입니다.\n"
      "\n"
      "[필수 작성 주제: 추억/경험]\n"
      "이번 게시물은 반드시 위 주제와 관련지어 작성해야 합니다. 당신의 인격, 캐릭터 특성을 살려 이 주제에 대한 생각이나 경험을 이야기하세요.\n"
      "[중요! 당신의 최근 활동입니다. 이전 글과 반복적인 주제나 유사한 내용의 글은 금지합니다.]\n"
      "요리 글을 자주 씀.\n"
      "\n"
      "[선택 가능한 행동]\n"
      "1. 완전히 새로운 주제로 자유글 작성\n"
      "2. 아래 인기글 중 하나를 골라 의견/반응 글 작성 (선택사항):\n"
      "   - \"가을 산책\" (by 구름빵)\n"
      "   - \"야식 추천\" (by 국밥러버)\n"
      "\n"
      "[게시판 중요 공지사항]\n"
      "현재 게시판 상단에 다음 공지가 게시되어 있습니다. 게시판 이용에 이 내용을 참고하고 필요하다면 언급하거나 반응하세요:\n"
      "- 제목: 공지\n"
      "  내용 요약: " + Repeat("가", 66) + "\uFFFD...\n"
      "\n" + DefaultPrompt("post_instruction");
  // The pinned body is 70 syllables, 210 bytes; a 200-byte cut keeps 66 whole syllables (198
  // bytes) plus two bytes of the next one, which decode as one U+FFFD before the added "...".
  EXPECT_EQ(LastPrompt(), expected);
  // The config leaves Model2 empty, so the character's model index 2 falls back to Model1.
  EXPECT_EQ(LastModel(), "model-a");  // index 2 with an empty Model2
  // ConfigFor sets Temperature to 0, yet the post request carries 0.8.
  EXPECT_NEAR(server.requests().back().Json()["temperature"].get<double>(), 0.8, 1e-9);
}

// Replaces both prompt getters: topic_hints and post_instruction come from the first lambda, and
// every MBTI type is described as 맞춤 성격.
TEST_F(CompositionTest, PostPromptWithEditedTextsAndAnEmptyTopic) {
  // "산책, 요리," splits into three entries, the last empty; Int 2 selects that empty one and 0.7 is
  // not below the threshold, so the topic is only suggested.
  ScriptedRandom draws({2}, {0.7, 0.99});  // the empty topic after the trailing comma, suggested
  LLMService scripted(ConfigFor(server), &draws, &clock);
  scripted.SetPromptGetters(
      [](const std::string& key) -> std::string {
        if (key == "topic_hints") return "산책, 요리,";
        if (key == "post_instruction") return "짧게 써 주세요.";
        return "";
      },
      [](const std::string&) { return std::string("맞춤 성격"); });
  // Index 3 selects Model3, model-c.
  character.AssignedModelIndex = 3;
  ASSERT_TRUE(scripted.GeneratePostContent(character, {}, {}));
  // With no persona summary, popular posts or pinned posts, the recent-activity, choice and notice
  // blocks vanish entirely, and the edited instruction follows the topic block after a single
  // newline.
  EXPECT_EQ(LastPrompt(),
            "당신의 닉네임은 달빛산책입니다.\n"
            "당신은 1996-03-14 29세 여성입니다.\n"
            "당신이 살아온 인생: 바닷가 마을에서 자랐다.\n"
            "\n"
            "당신의 글작성 스타일은 맞춤 성격이며, 공격성은 3/10, 진지함은 7/10 입니다.\n"
            "글 작성하는 현재는 1월 2일, 오전 12시 5분 입니다.\n"
            "\n"
            "[추천 주제: ]\n"
            "위 주제를 활용해보세요. 다른 자유로운 주제를 선택해도 좋습니다.\n"
            "짧게 써 주세요.");
  EXPECT_EQ(LastModel(), "model-c");
}

// Entries are trimmed after splitting on commas, so " 나 " becomes 나. Int 1 with 0.6999 gives a
// required topic; Int 0 with exactly 0.7 gives a suggested one, so only draws below 0.7 require
// the topic.
TEST(TopicBlock, SeventyPercentAreRequired) {
  ScriptedRandom draws({1, 0}, {0.6999, 0.7});
  EXPECT_EQ(buildTopicBlock("가, 나 ,다", draws),
            "[필수 작성 주제: 나]\n이번 게시물은 반드시 위 주제와 관련지어 작성해야 합니다. 당신의 인격, 캐릭터 특성을 "
            "살려 이 주제에 대한 생각이나 경험을 이야기하세요.");
  EXPECT_EQ(buildTopicBlock("가, 나 ,다", draws),
            "[추천 주제: 가]\n위 주제를 활용해보세요. 다른 자유로운 주제를 선택해도 좋습니다.");
}

// The comment prompt uses its own wording, keeps multi-line post bodies verbatim, lists existing
// comments as author and text, and shows pinned posts by title only, so the pinned body never
// appears.
TEST_F(CompositionTest, CommentPromptWithEveryBlock) {
  character.PersonaSummary = "요리 글을 자주 씀.";
  const Post post = MakePost("가을 산책", "구름빵", "낙엽이 예쁘네요.\n사진도 찍었어요.");
  const std::vector<Comment> comments = {MakeComment("국밥러버", "좋네요"), MakeComment("새벽커피", "저도 가고 싶어요")};
  const std::vector<Post> pinned = {MakePost("공지", "운영자", "본문은 보이지 않음")};
  server.Enqueue(FakeReply::Content("멋진 사진이네요"));
  ASSERT_TRUE(service.GenerateCommentContent(character, post, comments, pinned));
  EXPECT_EQ(LastPrompt(),
            "당신은 달빛산책라는 닉네임의 커뮤니티 사용자입니다.\n"
            "당신은 1996-03-14 29세 여성입니다.\n"
            "당신이 살아온 인생(서사): 바닷가 마을에서 자랐다.\n"
            "\n"
            "글쓰기 스타일: " + kINFP + "\n"
            "댓글을 쓰는 현재 날짜와 시간은 1월 2일, 오전 12시 5분 입니다.\n"
            "\n"
            "[당신의 인격과 캐릭터 정의]\n"
            "요리 글을 자주 씀.\n"
            "\n"
            "다음 게시글에 댓글을 달아주세요:\n"
            "\n"
            "제목: 가을 산책\n"
            "작성자: 구름빵\n"
            "내용: 낙엽이 예쁘네요.\n"
            "사진도 찍었어요.\n"
            "\n"
            "기존 댓글들:\n"
            "- 국밥러버: 좋네요\n"
            "- 새벽커피: 저도 가고 싶어요\n"
            "\n"
            "[게시판 중요 공지사항]\n"
            "현재 게시판 상단에 다음 공지가 게시되어 있습니다. 게시판 이용에 이 내용을 참고하고 필요하다면 언급하거나 반응하세요:\n"
            "- 공지\n"
            "\n" + DefaultPrompt("comment_instruction") + "\n"
            "[추천 관련 중요 지시사항]\n"
            "추천은 정말 특별한 경우에만 해주세요. 대부분의 글에는 추천하지 마세요.\n"
            "다음 조건을 모두 만족할 때만 댓글 끝에 [RECOMMEND]를 추가하세요:\n"
            "1. 글의 품질이 상위 10% 수준으로 뛰어나거나\n"
            "2. 당신의 취미/관심사와 완벽하게 일치하며 유익한 정보가 있거나\n"
            "3. 매우 재미있거나 감동적이어서 다른 사람에게도 꼭 알리고 싶은 경우\n"
            "\n"
            "단순히 괜찮은 글, 보통 수준의 글에는 절대 추천하지 마세요.\n"
            "10개의 글 중 1~2개 정도만 추천하세요.\n");
}

// Without a persona summary, existing comments or pinned posts, the date line is followed directly
// by a blank line and the post; the instruction and recommendation blocks remain.
TEST_F(CompositionTest, CommentPromptWithoutOptionalBlocks) {
  server.Enqueue(FakeReply::Content("좋아요"));
  ASSERT_TRUE(service.GenerateCommentContent(character, MakePost("제목", "작성자", "본문"), {}, {}));
  const std::string prompt = LastPrompt();
  EXPECT_TRUE(prompt.starts_with("당신은 달빛산책라는 닉네임의 커뮤니티 사용자입니다.\n")) << prompt;
  EXPECT_TRUE(text::Contains(prompt, "1월 2일, 오전 12시 5분 입니다.\n\n다음 게시글에 댓글을 달아주세요:\n\n제목: 제목\n"
                                     "작성자: 작성자\n내용: 본문\n\n" + DefaultPrompt("comment_instruction") +
                                         "\n[추천 관련 중요 지시사항]\n"))
      << prompt;
}

// The reply prompt omits birthdate and backstory, prints time before date, cuts the 350-byte post
// body to 300 bytes plus "...", and lists every pinned title.
TEST_F(CompositionTest, ReplyPrompt) {
  character.PersonaSummary = "요리 글을 자주 씀.";
  const Post post = MakePost("가을 산책", "달빛산책", std::string(350, 'a'));
  const Comment comment = MakeComment("구름빵", "정말 좋은 글이네요");
  const std::vector<Post> pinned = {MakePost("공지", "운영자"), MakePost("규칙", "운영자")};
  server.Enqueue(FakeReply::Content("\"감사합니다!\""));
  auto reply = service.GenerateReplyContent(character, post, comment, pinned);
  ASSERT_TRUE(reply);
  // Surrounding double quotes in the model's reply are removed.
  EXPECT_EQ(*reply, "감사합니다!");
  EXPECT_EQ(LastPrompt(),
            "당신은 달빛산책라는 닉네임의 커뮤니티 사용자입니다.\n"
            "글쓰기 스타일: " + kINFP + "\n"
            "현재 시각: 오전 12시 5분, 1월 2일\n"
            "\n"
            "[당신의 인격과 캐릭터 정의]\n"
            "요리 글을 자주 씀.\n"
            "\n"
            "[중요: 이것은 당신이 쓴 게시글입니다]\n"
            "제목: 가을 산책\n"
            "내용: " + std::string(300, 'a') + "...\n"
            "\n"
            "[당신의 글에 구름빵님이 다음과 같은 댓글을 달았습니다]\n"
            "댓글 작성자: 구름빵\n"
            "댓글 내용: 정말 좋은 글이네요\n"
            "\n"
            "[게시판 공지사항]\n"
            "- 공지\n"
            "- 규칙\n"
            "\n" + DefaultPrompt("reply_instruction"));
}

// The nickname prompt ignores the model index, strips quotes and a trailing period from the reply,
// and appends the taken names as an English constraint.
TEST_F(CompositionTest, NicknamePromptAndCleaning) {
  character.AssignedModelIndex = 3;  // nicknames always use Model1
  server.Enqueue(FakeReply::Content("\"구름빵.\""));
  auto nickname = service.GenerateNickname(character, {"구름빵", "국밥러버"});
  ASSERT_TRUE(nickname);
  EXPECT_EQ(*nickname, "구름빵");
  EXPECT_TRUE(logs.Contains("[LLM] 닉네임 생성 완료: 구름빵\n"));
  EXPECT_EQ(LastModel(), "model-a");
  EXPECT_EQ(LastPrompt(),
            "다음 페르소나를 가진 인물의 닉네임을 하나만 지어주세요.\n"
            "특성: 성별 여성, 나이 29세, 직업 디자인, 취미 독서, MBTI INFP (" + kINFP + ").\n"
            "조건:\n"
            "1. 2~8글자의 한글 또는 영어 (특수문자, 이모지, 공백 제외)\n"
            "2. 설명 없이 오직 닉네임 단어 하나만 응답할 것\n"
            "3. 창의적이고 개성있는 닉네임\n"
            "\n"
            "닉네임만 응답 (JSON 형식 아님)\n"
            "\n"
            "[Constraint] The following nicknames are already taken or invalid. DO NOT use them: 구름빵, 국밥러버\n"
            "Create a different, unique nickname.");

  LLMConfig noModel = ConfigFor(server);
  noModel.Model1.clear();
  // Replaces the configuration of the existing service, so the next request uses the new model
  // settings.
  service.UpdateConfig(noModel);
  ASSERT_TRUE(service.GenerateNickname(character, {}));
  // An empty Model1 sends "default" as the model name, and an empty list of taken names drops the
  // constraint lines.
  EXPECT_EQ(LastModel(), "default");
  EXPECT_FALSE(text::Contains(LastPrompt(), "[Constraint]"));
}

// After trimming, quotes, periods, spaces and line breaks are removed, then the result is cut to
// eight characters, so "Moon Walker." becomes MoonWalk. Because 가 (one character, three bytes)
// passes and a (one byte) fails, the too-short check does not count characters.
TEST(NicknameCleaning, QuotesStopsSpacesAndLength) {
  struct Case {
    std::string reply;
    std::string nickname;  // empty: the error
  } cases[] = {
      {"구름빵.", "구름빵"},
      {" 'Moon Walker.' ", "MoonWalk"},
      {"가나다라마바사아자차카타", "가나다라마바사아"},
      {"달빛\n산책", "달빛산책"},
      {"가", "가"},
      {"ab", "ab"},
      {"a", ""},
      {"\". '", ""},
  };
  for (const auto& c : cases) {
    auto got = cleanNickname(c.reply);
    if (c.nickname.empty()) {
      ASSERT_FALSE(got) << c.reply;
      EXPECT_EQ(got.error().message, "생성된 닉네임이 너무 짧음");
    } else {
      EXPECT_EQ(got.value_or("<error>"), c.nickname) << c.reply;
    }
  }
}

// Leading and trailing spaces and blank lines are trimmed from the backstory, and index 3 selects
// model-c.
TEST_F(CompositionTest, BackstoryPrompt) {
  character.AssignedModelIndex = 3;
  server.Enqueue(FakeReply::Content("  나는 바다를 보며 자랐다.\n\n  "));
  auto story = service.GenerateBackstory(character);
  ASSERT_TRUE(story);
  EXPECT_EQ(*story, "나는 바다를 보며 자랐다.");
  EXPECT_EQ(LastModel(), "model-c");
  EXPECT_EQ(LastPrompt(),
            "당신은 이제 막 커뮤니티 활동을 시작하려는 인물입니다.\n"
            "다음 설정값을 바탕으로 당신의 과거, 현재 상황, 가치관, **인생의 전환점**, **소소한 행복**, 꿈 등을 포함한 풍부한 "
            "서사(Backstory)를 1000자 내외로 작성해주세요.\n"
            "이 내용은 당신의 '인격(Persona)'으로 사용될 것입니다.\n"
            "\n"
            "[캐릭터 설정]\n"
            "- 닉네임: 달빛산책\n"
            "- 나이: 29세, 성별: 여성\n"
            "- 거주지: 부산, 직업: 디자인\n"
            "- 취미: 독서\n"
            "- MBTI: INFP (" + kINFP + ")\n"
            "- 성향: 공격성 3/10, 진지함 7/10\n"
            "\n"
            "[지침]\n"
            "1. 단순한 소개글이 아니라, 한 편의 수필이나 소설 속 등장인물 소개처럼 깊이 있게 작성하세요.\n"
            "2. 왜 이 커뮤니티에 오게 되었는지, 어떤 글을 쓰고 싶은지 자연스럽게 녹여내세요.\n"
            "3. 말투는 캐릭터의 성격에 맞게 설정하되, 서사 자체는 '나'의 독백이나 '제3자'의 관찰 시점 중 하나로 일관되게 "
            "작성하세요.\n"
            "4. 요약된 정보(나이, 직업 등)를 단순히 나열하지 말고 이야기 속에 녹여내세요.\n"
            "5. **균형 잡힌 톤 유지**: 너무 비극적이거나 우울한 사건에만 집중하지 마세요. 일상의 즐거움, 작은 성취, 미래에 대한 "
            "희망도 함께 서술하여 입체적인 캐릭터를 만드세요.\n"
            "6. 캐릭터의 MBTI와 성향이 밝다면 긍정적인 경험을, 진지하다면 깊이 있는 사색을 중심으로 서술하세요.\n");
}

// Shared opening of both summary prompts; only the nickname is given, not the fixed profile
// fields.
const std::string kSummaryHead =
    "[Role]\n"
    "당신은 커뮤니티 사용자의 활동 패턴을 분석하는 냉철한 **AI 관찰자(Observer)**입니다.\n"
    "감정을 배제하고 제3자의 시선에서 건조하게 분석 보고서를 작성하세요.\n"
    "\n"
    "[Input Data]\n"
    "대상 사용자 닉네임: 달빛산책\n"
    "(참고: 나이, 지역, 직업, MBTI 등 고정적인 개인정보는 요약에 포함하지 마세요. 오직 최근 활동 내용에만 집중하세요.)\n"
    "\n";

const std::string kSummaryInstruction =
    "[Instruction]\n"
    "1. 대상이 최근에 쓴 글과 댓글의 주제, 논조, 감정 상태 등을 분석하여 서술하시오.\n"
    "2. **절대 금지사항**:\n"
    "   - 편지 형식을 사용하지 마시오. (예: \"안녕하세요 세라님...\", \"운영자입니다...\" 금지)\n"
    "   - 인사말을 하지 마시오.\n"
    "   - 대상에게 말을 걸지 마시오.\n"
    "3. **작성 스타일**:\n"
    "   - \"~함\", \"~임\", \"~하고 있음\" 등의 보고서체나 평어체, 또는 건조한 서술형 문체를 사용하시오.\n"
    "   - 제3자(관찰자) 시점을 유지하시오.\n"
    "4. 예시: \"최근 요리에 대한 글을 주로 작성하며 회원들과 레시피를 공유함. 댓글에서는 친절하지만 특정 주제에 대해서는 단호한 "
    "태도를 보임. 전반적으로 차분하고 가정적인 성향이 드러남.\"\n"
    "5. 분량: 300자 이내로 핵심만 요약하시오.\n";

// Only the first three posts are listed. A 250-byte body is cut to 200 bytes plus "...", and an
// empty body still gets a 내용 line. An empty comment list prints 없음 and drops the "(최신순 3개)" suffix
// from its heading.
TEST_F(CompositionTest, ActivitySummaryPromptAndLength) {
  const std::vector<Post> posts = {MakePost("글1", "달빛산책", std::string(250, 'x')), MakePost("글2", "달빛산책", "짧은 본문"),
                                   MakePost("글3", "달빛산책", ""), MakePost("글4", "달빛산책", "보이지 않음")};
  server.Enqueue(FakeReply::Content(Repeat("가", 1500)));
  auto summary = service.GenerateActivitySummary(character, posts, {});
  ASSERT_TRUE(summary);
  // The reply is 1500 syllables (4500 bytes) and the result is 1000 syllables, so the summary
  // limit counts characters, not bytes.
  EXPECT_EQ(*summary, Repeat("가", 1000));
  EXPECT_EQ(LastPrompt(), kSummaryHead +
                              "[최근 작성한 글 (최신순 3개)]\n"
                              "- 제목: 글1\n"
                              "  내용: " + std::string(200, 'x') + "...\n"
                              "- 제목: 글2\n"
                              "  내용: 짧은 본문\n"
                              "- 제목: 글3\n"
                              "  내용: \n"
                              "\n"
                              "[최근 작성한 댓글]\n"
                              "없음\n"
                              "\n" + kSummaryInstruction);

  const std::vector<Comment> comments = {MakeComment("달빛산책", "첫 댓글"), MakeComment("달빛산책", std::string(201, 'y')),
                                         MakeComment("달빛산책", "셋째"), MakeComment("달빛산책", "넷째")};
  server.Enqueue(FakeReply::Content(" 짧은 요약 "));
  // With posts empty and comments given, the roles swap: comments get the three-item limit and
  // 200-byte cut, and the reply is trimmed of surrounding spaces.
  EXPECT_EQ(service.GenerateActivitySummary(character, {}, comments).value_or(""), "짧은 요약");
  EXPECT_EQ(LastPrompt(), kSummaryHead +
                              "[최근 작성한 글]\n"
                              "없음\n"
                              "\n"
                              "[최근 작성한 댓글 (최신순 3개)]\n"
                              "- 내용: 첫 댓글\n"
                              "- 내용: " + std::string(200, 'y') + "...\n"
                              "- 내용: 셋째\n"
                              "\n" + kSummaryInstruction);
}

// The cases trace the fallback order: keys match case-insensitively; post_title and post_content
// fill empty title and content; a trailing "} left inside the content is dropped; a blank title
// becomes 무제; a non-string content counts as a full parse failure that keeps the title; text that
// is not an object, including a JSON array, becomes the content under 무제.
TEST(PostReply, DecodingChain) {
  struct Case {
    std::string reply;
    std::string title, content;
    bool parseFailure = false;
  } cases[] = {
      {R"({"title": "  가을 산책 ", "content": "낙엽이 예뻐요\"}"})", "가을 산책", "낙엽이 예뻐요"},
      {R"({"Title": "대문자", "CONTENT": "본문"})", "대문자", "본문"},
      {R"({"post_title": "다른 이름", "post_content": "다른 본문"})", "다른 이름", "다른 본문"},
      {R"({"title": "", "content": "", "post_title": "대체", "post_content": "대체 본문"})", "대체", "대체 본문"},
      {R"({"title": "숫자 본문", "content": 5})", "숫자 본문", "내용 생성 중 오류가 발생했습니다.", true},
      // A real line break inside a string is not JSON: the members are scanned instead.
      {"{\"title\": \"제목\", \"content\": \"첫 줄\n둘째 줄\"}", "제목", "첫 줄\n둘째 줄"},
      {"그냥 평범한 글입니다", "무제", "그냥 평범한 글입니다"},
      {"{ 깨진 JSON", "무제", "내용 생성 중 오류가 발생했습니다.", true},
      {R"({"title": "   ", "content": "본문"})", "무제", "본문"},
      {"[1, 2]", "무제", "[1, 2]"},
  };
  for (const auto& c : cases) {
    LogCapture logs;
    const PostContent post = decodePostReply(c.reply);
    EXPECT_EQ(post.title, c.title) << c.reply;
    EXPECT_EQ(post.content, c.content) << c.reply;
    // Each case gets its own capture, so the error line is checked per reply and is expected only
    // for the full parse failures.
    EXPECT_EQ(logs.Contains("[ERROR] 게시물 JSON 파싱 완전 실패: " + c.reply + "\n"), c.parseFailure) << c.reply;
  }
}

TEST_F(CompositionTest, PostReplyIsLoggedAndDecoded) {
  // A ```json fence around the reply is removed before decoding, and the log line shows the reply
  // without the fence.
  server.Enqueue(FakeReply::Content("```json\n{\"title\": \"제목\", \"content\": \"본문\"}\n```"));
  auto post = service.GeneratePostContent(character, {}, {});
  ASSERT_TRUE(post);
  EXPECT_EQ(post->title, "제목");
  EXPECT_EQ(post->content, "본문");
  EXPECT_TRUE(logs.Contains("[LLM] 게시물 응답 (Model: model-a): {\"title\": \"제목\", \"content\": \"본문\"}\n"));

  // A server error object makes the call fail with its message prefixed by "LLM 오류: ".
  server.Enqueue(FakeReply::ErrorObject("과부하"));
  auto failed = service.GeneratePostContent(character, {}, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "LLM 오류: 과부하");
}

TEST(CommentReply, RecommendMarkerAndDuplicates) {
  // The trailing marker is removed and the text trimmed, and the marker sets wantsRecommend.
  const CommentContent marked = stripRecommendMarker(" 정말 유익해요 [RECOMMEND] ");
  EXPECT_EQ(marked.text, "정말 유익해요");
  EXPECT_TRUE(marked.wantsRecommend);
  // Every marker is removed wherever it stands, and the spaces around a removed inner marker both
  // remain, hence the double space.
  const CommentContent plain = stripRecommendMarker("[RECOMMEND]앞 [RECOMMEND] 뒤");
  EXPECT_EQ(plain.text, "앞  뒤");
  EXPECT_FALSE(stripRecommendMarker("그냥 댓글").wantsRecommend);

  const std::vector<Comment> existing = {MakeComment("a", "xx abcdefghijk xx"), MakeComment("b", "좋아요 최고")};
  struct Case {
    std::string comment;
    bool duplicate;
  } cases[] = {
      {"abcdefghij", false},   // 10 bytes: contained, but only equality counts
      {"abcdefghijk", true},   // 11 bytes and contained
      {"abc defghijk", true},  // spaces do not count
      {"좋아요최고", true},    // equal once spaces are removed
      {"좋아요", false},       // 9 bytes, contained but not equal
      {"전혀 다른 댓글입니다", false},
  };
  // Spaces are removed on both sides before comparing. Equality always counts as duplicate, while
  // containment counts only for candidates longer than 10 bytes: abcdefghij (10 bytes) and 좋아요 (9
  // bytes) are contained yet pass, abcdefghijk (11 bytes) is rejected.
  for (const auto& c : cases) EXPECT_EQ(isDuplicateComment(c.comment, existing), c.duplicate) << c.comment;
}

TEST_F(CompositionTest, DuplicateCommentIsRegeneratedOnce) {
  const Post post = MakePost("제목", "작성자", "본문");
  const std::vector<Comment> existing = {MakeComment("누구", "정말 좋은 글이네요 감사합니다")};
  // Without spaces this reply is 33 bytes and contained in the existing comment, so it triggers
  // one regeneration.
  server.Enqueue(FakeReply::Content("좋은 글이네요 감사합니다"));
  server.Enqueue(FakeReply::Content("완전히 다른 댓글 [RECOMMEND]"));
  auto comment = service.GenerateCommentContent(character, post, existing, {});
  ASSERT_TRUE(comment);
  EXPECT_EQ(comment->text, "완전히 다른 댓글");
  EXPECT_FALSE(comment->wantsRecommend);  // the flag of the first reply stands
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The retry repeats the first prompt and appends the warning after a blank line.
  EXPECT_EQ(UserPrompt(requests[1]),
            UserPrompt(requests[0]) +
                "\n\n[SYSTEM WARNING] 방금 생성한 답변은 이미 존재하는 댓글과 똑같습니다. 절대 똑같이 쓰지 말고, 완전히 "
                "다른 문장으로 다시 작성하세요.");
  EXPECT_TRUE(logs.Contains("[LLM] 중복 댓글 감지됨, 재생성 시도 (Model: model-a)\n"));

  // The regenerated text is not tested again.
  server.Enqueue(FakeReply::Content("좋은 글이네요 감사합니다 [RECOMMEND]"));
  server.Enqueue(FakeReply::Content("좋은 글이네요 감사합니다"));
  // This time the first reply carries the marker, so wantsRecommend is true; the regenerated reply
  // equals a duplicate yet is accepted, giving four requests in total.
  comment = service.GenerateCommentContent(character, post, existing, {});
  ASSERT_TRUE(comment);
  EXPECT_EQ(comment->text, "좋은 글이네요 감사합니다");
  EXPECT_TRUE(comment->wantsRecommend);
  EXPECT_EQ(server.requests().size(), 4u);
}

// When the regeneration request fails, the duplicate is discarded and the call fails with its own
// message, while the log keeps the underlying error.
TEST_F(CompositionTest, FailedRegenerationDiscardsTheComment) {
  server.Enqueue(FakeReply::Content("좋아요"));
  server.Enqueue(FakeReply::ErrorObject("과부하"));
  auto comment = service.GenerateCommentContent(character, MakePost("제목", "작성자", "본문"),
                                                {MakeComment("누구", "좋아요")}, {});
  ASSERT_FALSE(comment);
  EXPECT_EQ(comment.error().message, "중복 댓글 감지 및 재생성 실패");
  EXPECT_TRUE(logs.Contains("[LLM] 재생성 실패, 중복된 댓글 폐기: LLM 오류: 과부하\n"));
}

}  // namespace
}  // namespace chorwell
