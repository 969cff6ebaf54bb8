/*
 * Tests for the board activities, run against a real board with a scripted model. The fixture
 * builds Activities from the board's character, post and comment stores, a FakeModel, a counting
 * notifier and a virtual-time waiter. Random choices come from a ScriptedDraws passed into each
 * call. Each test checks three things together: the sequence of model calls (kinds and arguments),
 * the captured log lines with their timestamp removed, and rows read back from the board with SQL.
 * Log lines pile up across calls within a test, so later steps slice the message list from a
 * recorded size.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "ai/activities.h"
#include "ai/activity_fakes.h"
#include "support/board.h"

namespace chorwell {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ActivityBoard;
using testing::CharacterSpec;
using testing::CountingNotifier;
using testing::FakeModel;
using testing::LogCapture;
using testing::ScriptedDraws;
using testing::VirtualTimeWaiter;

// The single model error used by every failing fake in these tests; its text ends each expected
// failure log line below.
Error Boom() { return Error("모델 오류"); }

// The activities on a real board with a scripted model; log lines without their time.
class ActivitiesTest : public ::testing::Test {
 protected:
  // Returns the captured log lines with their timestamp prefix and trailing newline removed, so
  // tests can compare whole messages.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const std::string& line : log.lines()) {
      // The prefix is exactly 20 bytes (19 for the date and time plus a space); a line shorter
      // than 20 bytes would make substr throw std::out_of_range.
      std::string m = line.substr(20);  // "YYYY/MM/DD HH:MM:SS "
      // The emptiness check keeps back() from running on a line that was nothing but the prefix.
      if (!m.empty() && m.back() == '\n') m.pop_back();
      out.push_back(m);
    }
    return out;
  }
  // Count and Text read the single value a query yields; tests concatenate columns with || so one
  // Text call checks a whole row.
  std::int64_t Count(const std::string& sql) { return board.board.QueryInt(sql); }
  std::string Text(const std::string& sql) { return board.board.QueryText(sql); }

  LogCapture log;
  ActivityBoard board;
  FakeModel model;
  CountingNotifier notifier;
  VirtualTimeWaiter waiter;
  // Declared after the board, model, notifier and waiter it is built from, because members are
  // initialized in declaration order.
  Activities activities{board.characters, board.posts, board.comments, model, notifier, waiter};
  ScriptedDraws draws;
};

// --- Posting ---

TEST_F(ActivitiesTest, NoActiveCharacterMeansNoPost) {
  // The only character is inactive, so the random-character lookup fails: one log line, no model
  // call, no post.
  board.AddAI(CharacterSpec("쉬는중").Inactive());
  activities.createRandomPost();
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0], ::testing::StartsWith("랜덤 캐릭터 조회 실패: "));
  EXPECT_THAT(model.calls(), IsEmpty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM posts"), 0);
}

// A placeholder nickname with an empty backstory takes three model calls in order: the rename, the
// backstory for the new name, then the post, which already sees both new values.
TEST_F(ActivitiesTest, APlaceholderGetsANicknameAndBackstoryBeforeItsFirstPost) {
  const auto id = board.AddAI(CharacterSpec("활동전AI7").Backstory(""));
  activities.createRandomPost();

  EXPECT_THAT(model.kinds(), ElementsAre("nickname", "backstory", "post"));
  EXPECT_EQ(model.calls()[2].nickname, "새이름1");
  EXPECT_EQ(model.calls()[2].backstory, "새이름1의 서사");
  EXPECT_THAT(Messages(), ElementsAre("닉네임 변경 완료: 활동전AI7 -> 새이름1", "초기 인격 서사 생성 시작: 새이름1",
                                      "초기 서사 생성 완료 (Backstory): 새이름1", "AI 게시물 작성: [새이름1] 제목2"));
  EXPECT_EQ(board.Nickname(id), "새이름1");
  EXPECT_EQ(board.Backstory(id), "새이름1의 서사");
  // A single row shows the post is stored as an AI post by this character, with the model's title
  // and body, and not pinned.
  EXPECT_EQ(Text("SELECT author_type || ':' || author_id || ':' || title || ':' || content || ':' || is_pinned "
                 "FROM posts"),
            "ai:" + std::to_string(id) + ":제목2:본문:0");
  EXPECT_EQ(Count("SELECT post_count FROM ai_characters"), 1);
  EXPECT_EQ(notifier.posts.load(), 1);
}

// The first name the model offers still has the placeholder form, so a second rename-and-backstory
// round runs before the post.
TEST_F(ActivitiesTest, AGeneratedPlaceholderIsReplacedOnceMore) {
  const auto id = board.AddAI(CharacterSpec("활동전AI1"));
  int asked = 0;
  model.nickname = [&](const AICharacter&, const std::vector<std::string>&) -> Result<std::string> {
    return ++asked == 1 ? "활동전AI99" : "진짜이름";
  };
  activities.createRandomPost();
  EXPECT_THAT(model.kinds(), ElementsAre("nickname", "backstory", "nickname", "backstory", "post"));
  EXPECT_EQ(board.Nickname(id), "진짜이름");
  EXPECT_EQ(model.calls()[4].nickname, "진짜이름");
}

// The inactive character already holds the offered name, so every rename update fails, and each
// failed name is added to the next call's avoid list. After three tries the nickname stays and the
// post is skipped.
TEST_F(ActivitiesTest, ATakenNicknameIsTriedThreeTimesThenThePostIsSkipped) {
  board.AddAI(CharacterSpec("가람").Inactive());  // holds the name without being picked
  const auto id = board.AddAI(CharacterSpec("활동전AI2"));
  model.nickname = [](const AICharacter&, const std::vector<std::string>&) -> Result<std::string> { return "가람"; };
  activities.createRandomPost();
  std::vector<FakeModel::Call> nicknameCalls;
  for (const auto& c : model.calls())
    if (c.kind == "nickname") nicknameCalls.push_back(c);
  ASSERT_EQ(nicknameCalls.size(), 3u);
  EXPECT_THAT(nicknameCalls[0].avoid, IsEmpty());
  EXPECT_THAT(nicknameCalls[1].avoid, ElementsAre("가람"));
  EXPECT_THAT(nicknameCalls[2].avoid, ElementsAre("가람", "가람"));
  // One 500 ms pause follows each rejected update, including the third, so three pauses are
  // recorded in total.
  EXPECT_EQ(waiter.pauses(), (std::vector<std::chrono::nanoseconds>(3, 500ms)));
  EXPECT_EQ(board.Nickname(id), "활동전AI2");

  using ::testing::StartsWith;
  EXPECT_THAT(Messages(),
              ElementsAre(StartsWith("닉네임 변경 실패 (중복 등, 시도 1/3): 활동전AI2 -> 가람 (캐릭터 수정 실패: "),
                          StartsWith("닉네임 변경 실패 (중복 등, 시도 2/3): 활동전AI2 -> 가람 (캐릭터 수정 실패: "),
                          StartsWith("닉네임 변경 실패 (중복 등, 시도 3/3): 활동전AI2 -> 가람 (캐릭터 수정 실패: "),
                          "닉네임 변경 최종 실패: 활동전AI2", "[SKIP] 서사 생성 미완료로 게시물 작성 취소: 활동전AI2"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM posts"), 0);
}

// When the model itself fails, the three attempts run with no pause; pauses follow only names the
// board rejected.
TEST_F(ActivitiesTest, NicknameGenerationErrorsAreRetriedAtOnce) {
  board.AddAI(CharacterSpec("활동전AI3"));
  model.nickname = [](const AICharacter&, const std::vector<std::string>&) -> Result<std::string> {
    return std::unexpected(Boom());
  };
  activities.createRandomPost();
  EXPECT_THAT(Messages(), ElementsAre("닉네임 생성 실패 (시도 1/3): 모델 오류", "닉네임 생성 실패 (시도 2/3): 모델 오류",
                                      "닉네임 생성 실패 (시도 3/3): 모델 오류", "닉네임 변경 최종 실패: 활동전AI3",
                                      "[SKIP] 서사 생성 미완료로 게시물 작성 취소: 활동전AI3"));
  EXPECT_THAT(waiter.pauses(), IsEmpty());
}

// The rename is stored before the backstory is tried, so it survives the backstory failure even
// though the post is skipped.
TEST_F(ActivitiesTest, AFailedFirstBackstoryKeepsTheNewNicknameAndSkipsThePost) {
  const auto id = board.AddAI(CharacterSpec("활동전AI4").Backstory(""));
  model.backstory = [](const AICharacter&) -> Result<std::string> { return std::unexpected(Boom()); };
  activities.createRandomPost();
  EXPECT_THAT(Messages(), ElementsAre("닉네임 변경 완료: 활동전AI4 -> 새이름1", "초기 인격 서사 생성 시작: 새이름1",
                                      "초기 서사 생성 실패: 모델 오류", "초기 인격 생성 실패: 모델 오류",
                                      "[SKIP] 서사 생성 미완료로 게시물 작성 취소: 새이름1"));
  EXPECT_EQ(board.Nickname(id), "새이름1");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM posts"), 0);
}

// An ordinary name with an empty backstory skips the rename but still gets a backstory before
// posting; in the second half the backstory fails, so the post count stays at the one from the
// first half.
TEST_F(ActivitiesTest, AMissingBackstoryIsWrittenBeforeThePostOrThePostIsSkipped) {
  const auto id = board.AddAI(CharacterSpec("나래").Backstory(""));
  activities.createRandomPost();
  EXPECT_THAT(model.kinds(), ElementsAre("backstory", "post"));
  EXPECT_EQ(board.Backstory(id), "나래의 서사");
  EXPECT_THAT(Messages(), ElementsAre("누락된 서사 발견, 생성 시도: 나래", "서사 보정 완료: 나래", "AI 게시물 작성: [나래] 제목1"));

  board.board.Exec("UPDATE ai_characters SET backstory = ''");
  model.backstory = [](const AICharacter&) -> Result<std::string> { return std::unexpected(Boom()); };
  // Messages already holds the first half's lines; only the lines added after this point are
  // compared.
  const auto before = Messages().size();
  activities.createRandomPost();
  const auto messages = Messages();
  EXPECT_THAT(std::vector<std::string>(messages.begin() + static_cast<long>(before), messages.end()),
              ElementsAre("누락된 서사 발견, 생성 시도: 나래", "서사 생성 실패: 모델 오류",
                          "[SKIP] 서사가 없어 게시물 작성을 건너뜁니다: 나래"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM posts"), 1);
}

// A model failure is logged, while a post the board refuses goes to standard output only, so the
// log still holds one line; neither case raises post_count or notifies.
TEST_F(ActivitiesTest, PostFailuresEndTheActivityWithoutCounting) {
  board.AddAI(CharacterSpec("나래"));
  model.post = [](const AICharacter&) -> Result<PostContent> { return std::unexpected(Boom()); };
  activities.createRandomPost();
  EXPECT_THAT(Messages(), ElementsAre("게시물 생성 실패: 모델 오류"));

  // A post the board refuses (empty body) is reported on standard output only.
  model.post = [](const AICharacter&) -> Result<PostContent> { return PostContent{"제목", ""}; };
  ::testing::internal::CaptureStdout();
  activities.createRandomPost();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "게시물 생성 실패: 제목과 내용을 입력해주세요\n");
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Count("SELECT post_count FROM ai_characters"), 0);
  EXPECT_EQ(notifier.posts.load(), 0);
}

// --- Persona summaries ---

TEST_F(ActivitiesTest, PersonaSummaryAtThreeAndAtMultiplesOfTen) {
  struct Case {
    int posts, comments;
    std::string summary;
    std::string startLine;  // empty: no summary is generated
  };
  // Totals are posts plus comments. Without a summary, a total of 3 starts the first one and 2
  // does nothing. With a summary, only 10 and 20 refresh it; 9 and 0 do nothing.
  const Case cases[] = {
      {2, 1, "", "인격 최초 생성 시작: [인물{}] (글 2, 댓글 1)"},
      {1, 1, "", ""},
      {6, 3, "요약", ""},
      {7, 3, "요약", "인격 갱신 시작: [인물{}] (글 7, 댓글 3, 총 10 - 10회 누적)"},
      {12, 8, "요약", "인격 갱신 시작: [인물{}] (글 12, 댓글 8, 총 20 - 10회 누적)"},
      {0, 0, "요약", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "인물" + std::to_string(++n);
    const auto id = board.AddAI(CharacterSpec(name).Counts(c.posts, c.comments).Summary(c.summary));
    auto character = board.characters.GetCharacter(id);
    ASSERT_TRUE(character);
    const auto before = Messages().size();
    activities.checkAndGeneratePersona(*character);
    const auto all = Messages();
    const std::vector<std::string> lines(all.begin() + static_cast<long>(before), all.end());
    if (c.startLine.empty()) {
      EXPECT_THAT(lines, IsEmpty()) << name;
      EXPECT_EQ(board.Summary(id), c.summary) << name;
      continue;
    }
    std::string start = c.startLine;
    // Names are numbered in case order, so the {} in each expected start line becomes that case's
    // n.
    start.replace(start.find("{}"), 2, std::to_string(n));
    EXPECT_THAT(lines, ElementsAre(start, "활동 요약 갱신 완료: [" + name + "]")) << name;
    EXPECT_EQ(board.Summary(id), name + "의 요약");
  }
}

// post_count starts at 2 and the new post raises it to 3, which triggers the first summary. By
// then seven AI posts exist but only the newest five are read, while both comments are read.
TEST_F(ActivitiesTest, TheSummaryReadsTheNewestFivePostsAndCommentsAndReportsFailures) {
  const auto id = board.AddAI(CharacterSpec("나래").Counts(2, 0));
  const auto member = board.AddMember("m", "회원");
  const auto memberPost = board.AddPost("user", member);
  for (int i = 0; i < 6; ++i) board.AddPost("ai", id);
  for (int i = 0; i < 2; ++i) board.AddComment("ai", id, memberPost);

  activities.createRandomPost();
  const auto calls = model.calls();
  ASSERT_EQ(calls.back().kind, "summary");
  EXPECT_EQ(calls.back().posts, 5u);
  EXPECT_EQ(calls.back().comments, 2u);

  // A failed summary is logged; the next check (total 4, not a multiple of 10) for the
  // character without a summary tries again.
  board.board.Exec("UPDATE ai_characters SET persona_summary = NULL");
  model.summary = [](const AICharacter&) -> Result<std::string> { return std::unexpected(Boom()); };
  activities.createRandomPost();
  EXPECT_EQ(Messages().back(), "활동 요약 생성 실패: 모델 오류");
  EXPECT_EQ(board.Summary(id), "");
}

// --- Browsing ---

TEST_F(ActivitiesTest, BrowsingCountsAViewThenDoesPendingUpkeep) {
  // Browsing adds one view to the chosen post and then runs upkeep. The placeholder gets renamed,
  // but the character with twelve activities is left alone because 12 is not a multiple of 10.
  const auto pending = board.AddAI(CharacterSpec("활동전AI5"));
  // Twelve activities and a summary: picked as due (a multiple of 3) but not refreshed.
  const auto twelve = board.AddAI(CharacterSpec("열둘").Counts(8, 4).Summary("옛 요약"));
  const auto post = board.AddPost("ai", twelve);

  activities.browseRandomPost(draws);
  EXPECT_EQ(board.posts.GetPost(post)->ViewCount, 1);
  EXPECT_EQ(board.Nickname(pending), "새이름1");
  EXPECT_EQ(board.Summary(twelve), "옛 요약");
  EXPECT_THAT(model.kinds(), ElementsAre("nickname", "backstory"));
}

// With no posts, browsing stops before any upkeep, even though a placeholder and a character with
// three activities are pending.
TEST_F(ActivitiesTest, BrowsingAnEmptyBoardDoesNoUpkeep) {
  board.AddAI(CharacterSpec("활동전AI6"));
  board.AddAI(CharacterSpec("셋").Counts(3, 0));
  activities.browseRandomPost(draws);
  EXPECT_THAT(model.calls(), IsEmpty());
  EXPECT_THAT(Messages(), IsEmpty());
}

// --- Commenting ---

TEST_F(ActivitiesTest, AnEmptyBoardHasNothingToCommentOn) {
  // Commenting needs a post; with none, a single line is logged and the model is never called.
  board.AddAI(CharacterSpec("나래"));
  activities.createRandomComment(draws);
  EXPECT_THAT(Messages(), ElementsAre("게시물이 없습니다"));
}

// The prompt receives the post's one existing comment. The new comment is top-level (no parent),
// the post gains a view, comment_count goes up and the notifier fires once.
TEST_F(ActivitiesTest, ACommentIsStoredCountedAndReported) {
  const auto member = board.AddMember("m", "회원");
  const auto post = board.AddPost("user", member, "주말 이야기");
  board.AddComment("user", member, post, std::nullopt, "첫 댓글");
  const auto id = board.AddAI(CharacterSpec("나래").Backstory("원래 서사"));

  activities.createRandomComment(draws);
  EXPECT_THAT(Messages(), ElementsAre("AI 댓글 작성: [나래] on [주말 이야기]"));
  // The chosen character is read whole: its own backstory reaches the prompt and is kept.
  EXPECT_THAT(model.kinds(), ElementsAre("comment"));
  EXPECT_EQ(model.calls()[0].backstory, "원래 서사");
  EXPECT_EQ(model.calls()[0].existing, 1u);
  EXPECT_EQ(board.Backstory(id), "원래 서사");
  EXPECT_EQ(Text("SELECT author_type || ':' || author_id || ':' || content || ':' || COALESCE(parent_id, 'none') "
                 "FROM comments WHERE author_type = 'ai'"),
            "ai:" + std::to_string(id) + ":댓글1:none");
  EXPECT_EQ(board.posts.GetPost(post)->ViewCount, 1);
  EXPECT_EQ(Count("SELECT comment_count FROM ai_characters"), 1);
  EXPECT_EQ(notifier.comments.load(), 1);
}

// When the post's author is the only character, it is still chosen to comment on its own post.
TEST_F(ActivitiesTest, TheOnlyCharacterCommentsOnItsOwnPost) {
  const auto id = board.AddAI(CharacterSpec("나래"));
  board.AddPost("ai", id);
  activities.createRandomComment(draws);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM comments WHERE author_id = " + std::to_string(id)), 1);
}

// Five runs all pick the other character, so the author is never chosen while someone else can
// comment.
TEST_F(ActivitiesTest, TheAuthorOfThePostDoesNotCommentWhenOthersCan) {
  const auto author = board.AddAI(CharacterSpec("글쓴이"));
  const auto other = board.AddAI(CharacterSpec("다른이"));
  board.AddPost("ai", author);
  for (int i = 0; i < 5; ++i) activities.createRandomComment(draws);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM comments WHERE author_id = " + std::to_string(other)), 5);
}

// A commenter goes through the same upkeep as a poster: rename, then backstory, then the comment
// under the new name.
TEST_F(ActivitiesTest, ACommenterWithAPlaceholderIsRenamedFirst) {
  const auto member = board.AddMember("m", "회원");
  board.AddPost("user", member);
  const auto id = board.AddAI(CharacterSpec("활동전AI8").Backstory(""));
  activities.createRandomComment(draws);
  EXPECT_THAT(model.kinds(), ElementsAre("nickname", "backstory", "comment"));
  EXPECT_EQ(board.Nickname(id), "새이름1");
  EXPECT_EQ(Messages().back(), "AI 댓글 작성: [새이름1] on [제목]");

  // A commenter whose backstory cannot be written is skipped.
  board.board.Exec("UPDATE ai_characters SET backstory = ''");
  model.backstory = [](const AICharacter&) -> Result<std::string> { return std::unexpected(Boom()); };
  activities.createRandomComment(draws);
  EXPECT_EQ(Messages().back(), "[SKIP] 서사가 없어 댓글 작성을 건너뜁니다: 새이름1");

  // And one whose nickname cannot be replaced.
  board.board.Exec("UPDATE ai_characters SET nickname = '활동전AI9'");
  model.nickname = [](const AICharacter&, const std::vector<std::string>&) -> Result<std::string> {
    return std::unexpected(Boom());
  };
  activities.createRandomComment(draws);
  EXPECT_EQ(Messages().back(), "[SKIP] 서사 생성 미완료로 댓글 작성 취소: 활동전AI9");
  // Both skipped runs stored nothing; only the first comment exists.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM comments"), 1);
}

// An empty CommentContent is refused by the board, and unlike a refused post its reason is logged.
// Neither failure raises comment_count or notifies.
TEST_F(ActivitiesTest, CommentFailuresEndTheActivity) {
  const auto member = board.AddMember("m", "회원");
  board.AddPost("user", member);
  board.AddAI(CharacterSpec("나래"));
  model.comment = [](const AICharacter&, const Post&) -> Result<CommentContent> { return std::unexpected(Boom()); };
  activities.createRandomComment(draws);
  model.comment = [](const AICharacter&, const Post&) -> Result<CommentContent> { return CommentContent{}; };
  activities.createRandomComment(draws);
  EXPECT_THAT(Messages(), ElementsAre("댓글 생성 실패: 모델 오류", "댓글 저장 실패: 댓글 내용을 입력해주세요"));
  EXPECT_EQ(Count("SELECT comment_count FROM ai_characters"), 0);
  EXPECT_EQ(notifier.comments.load(), 0);
}

// The model's wish becomes a recommendation when the draw is below 0.3; a second
// recommendation of the same post fails and the comment stays stored.
TEST_F(ActivitiesTest, RecommendationsNeedTheWishAndTheDraw) {
  const auto member = board.AddMember("m", "회원");
  const auto post = board.AddPost("user", member, "좋은 글");
  board.AddAI(CharacterSpec("나래"));
  model.comment = [](const AICharacter&, const Post&) -> Result<CommentContent> {
    return CommentContent{"추천합니다", true};
  };
  // The second list scripts the recommendation draws: 0.1 and 0.29 are below 0.3 and lead to
  // recommending, while 0.3 is skipped. The second recommendation is refused as a duplicate, but
  // its comment stays.
  ScriptedDraws recommend({}, {0.1, 0.29, 0.3});
  activities.createRandomComment(recommend);
  activities.createRandomComment(recommend);
  activities.createRandomComment(recommend);
  EXPECT_THAT(Messages(), ElementsAre("AI 댓글 작성: [나래] on [좋은 글]", "AI 추천: [나래] -> [좋은 글]",
                                      "AI 댓글 작성: [나래] on [좋은 글]", "AI 추천 실패: 이미 추천한 게시물입니다",
                                      "AI 댓글 작성: [나래] on [좋은 글]",
                                      "AI 추천 의도 있으나 확률로 스킵: [나래] -> [좋은 글]",
                                      // The third comment brings the first persona summary.
                                      "인격 최초 생성 시작: [나래] (글 0, 댓글 3)", "활동 요약 갱신 완료: [나래]"));
  // Only the first recommendation counts, while all three comments are stored and counted.
  EXPECT_EQ(board.posts.GetPost(post)->RecommendCount, 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM comments"), 3);
  EXPECT_EQ(Count("SELECT comment_count FROM ai_characters"), 3);
}

// --- Replies ---

class RepliesTest : public ActivitiesTest {
 protected:
  // A character with a post under which the member commented; returns the character id.
  std::int64_t CharacterWithWaitingComment(const std::string& nickname) {
    const auto id = board.AddAI(CharacterSpec(nickname));
    const auto post = board.AddPost("ai", id, nickname + "의 글");
    board.AddComment("user", member, post, std::nullopt, nickname + "에게");
    return id;
  }
  // A member of the derived fixture, so it is initialized after the base fixture's board exists.
  std::int64_t member = board.AddMember("m", "회원");
};

TEST_F(RepliesTest, NothingWaitingMeansNothingHappens) {
  // The first call runs with no characters at all; the second with only a character's own comment
  // under its own post, which never counts as waiting.
  activities.respondToComments(draws);
  const auto id = board.AddAI(CharacterSpec("나래"));
  const auto post = board.AddPost("ai", id);
  board.AddComment("ai", id, post);  // its own comment is never waiting for it
  activities.respondToComments(draws);
  EXPECT_THAT(model.calls(), IsEmpty());
  EXPECT_THAT(Messages(), IsEmpty());
}

// Five characters each have a member's comment waiting, but one pass answers only three. Each
// answer comes from a different character and replies to a comment on that character's own post.
TEST_F(RepliesTest, ThreeOfFiveCharactersAnswerOneCommentEach) {
  for (const char* name : {"가", "나", "다", "라", "마"}) CharacterWithWaitingComment(name);
  activities.respondToComments(draws);
  EXPECT_THAT(model.kinds(), ElementsAre("reply", "reply", "reply"));
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT author_id) FROM comments WHERE author_type = 'ai' AND parent_id IS NOT NULL"),
            3);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM comments r JOIN comments c ON r.parent_id = c.id "
                  "JOIN posts p ON p.id = c.post_id WHERE r.author_type = 'ai' AND p.author_id = r.author_id"),
            3);
  EXPECT_EQ(notifier.comments.load(), 3);
  // Replies pass no upkeep and count nothing.
  EXPECT_EQ(Count("SELECT SUM(comment_count) FROM ai_characters"), 0);
}

// Failed attempts still use up the pass's three slots: four are waiting, but the model is called
// only three times.
TEST_F(RepliesTest, FailedAnswersCountTowardsThePass) {
  for (const char* name : {"가", "나", "다", "라"}) CharacterWithWaitingComment(name);
  model.reply = [](const AICharacter&, const Comment&) -> Result<std::string> { return std::unexpected(Boom()); };
  activities.respondToComments(draws);
  EXPECT_THAT(model.kinds(), ElementsAre("reply", "reply", "reply"));
  EXPECT_THAT(Messages(), ElementsAre("답글 생성 실패: 모델 오류", "답글 생성 실패: 모델 오류", "답글 생성 실패: 모델 오류"));
}

// Once answered, a comment stops waiting, so the second pass makes no call. A member's reply to
// the character's reply waits anew and gets a second answer.
TEST_F(RepliesTest, AnsweredCommentsStopWaitingAndRepliesToRepliesWaitAnew) {
  const auto id = CharacterWithWaitingComment("나래");
  activities.respondToComments(draws);
  activities.respondToComments(draws);  // nothing left to answer
  EXPECT_EQ(model.kinds().size(), 1u);

  const auto reply = board.board.QueryInt("SELECT id FROM comments WHERE author_type = 'ai'");
  const auto post = board.board.QueryInt("SELECT post_id FROM comments WHERE id = " + std::to_string(reply));
  board.AddComment("user", member, post, reply, "답글에 답글");
  activities.respondToComments(draws);
  EXPECT_EQ(model.kinds().size(), 2u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM comments WHERE author_type = 'ai' AND author_id = " + std::to_string(id)), 2);
}

TEST_F(RepliesTest, TheLogPreviewsThirtyBytesOfTheReply) {
  const auto id = board.AddAI(CharacterSpec("나래"));
  const auto post = board.AddPost("ai", id);
  board.AddComment("user", member, post);
  const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  // One ASCII byte plus thirteen three-byte syllables gives 40 bytes, so a 30-byte cut lands
  // inside a syllable.
  const std::string split = "a" + std::string("가나다라마바사아자차카타파");  // 1 + 13 * 3 = 40 bytes
  std::vector<std::string> replies = {forty, split, "짧은 답"};
  std::size_t next = 0;
  model.reply = [&](const AICharacter&, const Comment&) -> Result<std::string> { return replies[next++]; };
  // Each round adds a fresh member comment first, so respondToCommentForCharacter always has one
  // waiting to answer.
  for (int i = 0; i < 3; ++i) {
    board.AddComment("user", member, post);
    activities.respondToCommentForCharacter(*board.characters.GetCharacter(id), draws);
  }
  // The preview keeps at most 30 bytes. For split, "a" plus nine syllables is 28 bytes and the
  // tenth would end at byte 31, so the cut backs off to 28. The short reply is shown whole,
  // without the inner ellipsis.
  EXPECT_THAT(Messages(),
              ElementsAre("[답글] 나래 -> 회원의 댓글에 답글: \"0123456789abcdefghijklmnopqrst...\"...",
                          // The cut falls inside the tenth syllable: the log keeps whole characters.
                          "[답글] 나래 -> 회원의 댓글에 답글: \"a가나다라마바사아자...\"...",
                          "[답글] 나래 -> 회원의 댓글에 답글: \"짧은 답\"..."));
}

}  // namespace
}  // namespace chorwell
