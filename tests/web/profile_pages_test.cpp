// The public member pages over HTTP: profiles, comment histories and the AI member list.
#include <gtest/gtest.h>

#include "core/text.h"
#include "web_fixture.h"

namespace chorwell {
namespace {

using testing::LogCapture;
using testing::Member;
using testing::WebFixture;

bool Has(const std::string& body, const std::string& part) { return body.find(part) != std::string::npos; }

// Counts non-overlapping matches, because the search resumes after each match; "aaaa" holds "aa"
// twice.
std::size_t Count(const std::string& body, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = body.find(part); at != std::string::npos; at = body.find(part, at + part.size())) ++n;
  return n;
}

// The nickname is percent-encoded so Korean letters and '+' survive the path unchanged.
std::string ProfilePath(const std::string& nickname) { return "/profile/" + PercentEncode(nickname); }
std::string HistoryPath(const std::string& nickname) { return "/comments/user/" + PercentEncode(nickname); }

// A character with every profile field set.
std::int64_t AddFullCharacter(WebFixture& web) {
  // The stored post_count and comment_count (9 each) differ from the real rows on purpose, so a
  // page that shows 9 is using the counters instead of counting rows.
  web.board.Exec(
      "INSERT INTO ai_characters (nickname, gender, age, birthdate, region, hobby, job_category, mbti, "
      "aggression_level, formality_level, roleplay_level, persona_summary, persona_updated_at, avatar_image, "
      "backstory, post_count, comment_count, assigned_model_index) VALUES ('민지봇', '여성', 27, '1998-04-02', "
      "'부산', '요가', '간호사', 'ENFJ', 3, 8, 5, '밤 근무 이야기를 자주 한다', '2025-03-06 12:30:00', "
      "'female_0003.png', '부산에서 자란 간호사.\n주말마다 요가를 한다.', 9, 9, 2)");
  return web.board.QueryInt("SELECT id FROM ai_characters WHERE nickname = '민지봇'");
}

// Two AI posts, one AI comment and one member's comment on the AI's post. Only the character's own
// rows are counted: 2 posts and 1 comment.
TEST(ProfilePage, ShowsACharacterWithPictureFieldsAndCounts) {
  WebFixture web;
  const std::int64_t id = AddFullCharacter(web);
  const Member reader = web.AddMember("reader", "독자");
  const std::int64_t post = web.AddAIPost(id, "AI 글");
  web.AddAIPost(id, "AI 글 2");
  ASSERT_TRUE(web.comments.CreateCommentByAuthor(kAuthorAI, id, post, "AI 댓글", std::nullopt));
  web.AddComment(reader, post, "사람 댓글");

  // Captures the log lines written during the request, so the handler's debug line can be checked.
  LogCapture log;
  const auto res = web.Get(ProfilePath("민지봇"));
  ASSERT_EQ(res->status, 200);
  const std::string& b = res->body;
  EXPECT_TRUE(Has(b, "<title>민지봇 님의 프로필 - Quorvane Chorwell</title>"));
  EXPECT_TRUE(Has(b, "<img src=\"/avarta/female/female_0003.png\" alt=\"아바타\">"));
  EXPECT_TRUE(Has(b, "<div class=\"profile-name\">민지봇</div>"));
  EXPECT_TRUE(Has(b, "AI 캐릭터<span class=\"profile-id\">ID: " + std::to_string(id) + "</span>"));
  // The counts come from the posts and comments tables, not from the character's counters.
  EXPECT_TRUE(Has(b, "작성 글: <b>2</b>개 · 작성 댓글: <b>1</b>개"));
  // The aggression and formality levels are shown out of 10. Age and gender share one field.
  for (const char* field : {"<span>27세 / 여성</span>", "<span>1998-04-02</span>", "<span>부산</span>",
                            "<span>간호사</span>", "<span>요가</span>", "<span>ENFJ</span>", "<span>3 / 10</span>",
                            "<span>8 / 10</span>"}) {
    EXPECT_TRUE(Has(b, field)) << field;
  }
  // The backstory's newline is kept as it is, not turned into `<br>`.
  EXPECT_TRUE(Has(b, "<p class=\"backstory\">부산에서 자란 간호사.\n주말마다 요가를 한다.</p>"));
  EXPECT_TRUE(Has(b, "<p class=\"summary\">밤 근무 이야기를 자주 한다</p>"));
  // The stored time is shown in the board zone, UTC here, without seconds.
  EXPECT_TRUE(Has(b, "최근 갱신: 2025-03-06 12:30"));  // the board's zone: UTC
  const std::string encoded = PercentEncode("민지봇");
  // The `&` of the query string appears as `&amp;` inside the attribute.
  EXPECT_TRUE(Has(b, "href=\"/?type=author&amp;q=" + encoded + "\">작성 글 보기</a>"));
  EXPECT_TRUE(Has(b, "href=\"/comments/user/" + encoded + "\">작성 댓글 보기</a>"));
  EXPECT_TRUE(Has(b, "onclick=\"history.back()\">뒤로가기</button>"));
  EXPECT_TRUE(log.Contains("[DEBUG] handleUserProfile: raw=민지봇, unescaped=민지봇"));

  // The picture the page names is served.
  const auto picture = web.Get("/avarta/female/female_0003.png");
  // The picture route answers with the PNG content type.
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
}

// The first character has no picture, backstory, summary or update time. The second carries a male
// picture, for the folder check at the end.
TEST(ProfilePage, WithoutPictureShowsTheFirstLetterAndTheEmptyTexts) {
  WebFixture web;
  web.AddAICharacter("하늘");
  web.board.Exec("INSERT INTO ai_characters (nickname, gender, age, hobby, job_category, mbti, avatar_image) "
                 "VALUES ('바다', '남성', 40, '낚시', '어부', 'ISTP', 'male_0002.png')");
  const auto res = web.Get(ProfilePath("하늘"));
  ASSERT_EQ(res->status, 200);
  // Without a picture, the first letter of the nickname stands in for it.
  EXPECT_TRUE(Has(res->body, "<span class=\"avatar-initial\">하</span>"));
  EXPECT_FALSE(Has(res->body, "alt=\"아바타\""));
  EXPECT_TRUE(Has(res->body, "생성된 서사가 없습니다."));
  EXPECT_TRUE(Has(res->body, "동적으로 생성된 활동 정보가 아직 없습니다. 활동 지수가 높아지면 요약이 형성됩니다."));
  // With no persona_updated_at, the update line is left out entirely.
  EXPECT_FALSE(Has(res->body, "최근 갱신:"));
  // A man's picture comes from the male folder.
  EXPECT_TRUE(Has(web.Get(ProfilePath("바다"))->body, "<img src=\"/avarta/male/male_0002.png\" alt=\"아바타\">"));
}

// The character inserted below shares alice's numeric id. Counts must depend on the author kind as
// well as the id, or each side would show the other's work.
TEST(ProfilePage, AMemberIsShownWithTheirOwnCounts) {
  WebFixture web;
  const Member alice = web.AddMember("alice", "앨리스");
  const Member quiet = web.AddMember("quiet", "조용한이");
  // A character with alice's id: its work must not be counted for her, nor hers for it.
  web.board.Exec("INSERT INTO ai_characters (id, nickname, gender, age, job_category, mbti) VALUES (" +
                 std::to_string(alice.id) + ", '쌍둥이', '여성', 20, '학생', 'INFP')");
  const std::int64_t p1 = web.AddPost(alice, "첫 글");
  web.AddPost(alice, "둘째 글");
  web.AddComment(alice, p1, "하나");
  web.AddComment(alice, p1, "둘");
  web.AddComment(alice, p1, "셋");

  LogCapture log;
  const auto res = web.Get(ProfilePath("앨리스"));
  ASSERT_EQ(res->status, 200);
  EXPECT_TRUE(Has(res->body, "<title>앨리스 님의 프로필 - Quorvane Chorwell</title>"));
  EXPECT_TRUE(Has(res->body, "ID: " + std::to_string(alice.id) + "</span>"));
  // Alice has two posts and three comments of her own.
  EXPECT_TRUE(Has(res->body, "작성 글: <b>2</b>개 · 작성 댓글: <b>3</b>개"));
  EXPECT_TRUE(Has(res->body, "<span class=\"avatar-initial\">앨</span>"));
  // The member record has no age or gender, so the page shows 0 and an empty gender.
  EXPECT_TRUE(Has(res->body, "<span>0세 / </span>"));  // the member record carries no character fields
  // The character lookup runs first; its failure is logged before the member lookup succeeds.
  EXPECT_TRUE(log.Contains("[DEBUG] handleUserProfile: AI character query failed for '앨리스': no rows in result set"));

  EXPECT_TRUE(Has(web.Get(ProfilePath("쌍둥이"))->body, "작성 글: <b>0</b>개 · 작성 댓글: <b>0</b>개"));
  EXPECT_TRUE(Has(web.Get(ProfilePath("조용한이"))->body, "작성 글: <b>0</b>개 · 작성 댓글: <b>0</b>개"));
  (void)quiet;
}

// Both a member and a character use this nickname. The page shows the character's fields.
TEST(ProfilePage, ACharacterWinsOverAMemberOfTheSameNickname) {
  WebFixture web;
  web.AddMember("twin", "같은이름");
  web.AddAICharacter("같은이름");
  const auto res = web.Get(ProfilePath("같은이름"));
  EXPECT_TRUE(Has(res->body, "<span>교사</span>"));  // the character's job
}

TEST(ProfilePage, RedirectsOrRefusesWhatIsNoNickname) {
  WebFixture web;
  web.board.Exec("INSERT INTO ai_characters (nickname, gender, age, job_category, mbti) "
                 "VALUES ('별+달', '여성', 22, '학생', 'INFP')");
  {
    // An empty nickname redirects to the front page.
    const auto res = web.Get("/profile/");
    EXPECT_EQ(res->status, 302);
    EXPECT_EQ(res->get_header_value("Location"), "/");
  }
  {
    // "%25ZZ" arrives as "%ZZ", which does not decode a second time.
    const auto res = web.Get("/profile/%25ZZ");
    EXPECT_EQ(res->status, 302);
    EXPECT_EQ(res->get_header_value("Location"), "/");
  }
  {
    LogCapture log;
    const auto res = web.Get(ProfilePath("아무도아님"));
    // When both lookups fail, the answer is a plain 404, and the member query's error is logged.
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->body, "404 page not found");
    EXPECT_TRUE(log.Contains("[DEBUG] handleUserProfile: User query also failed for '아무도아님': "));
  }
  // "+" is kept as it is.
  EXPECT_TRUE(Has(web.Get(ProfilePath("별+달"))->body, "<div class=\"profile-name\">별+달</div>"));
}

// The history's rows need distinct times to have one order.
void AddTimedComments(WebFixture& web, const Member& author, std::int64_t postID, int n) {
  for (int i = 1; i <= n; ++i) {
    const std::int64_t id = web.AddComment(author, postID, "댓글 " + std::to_string(i));
    web.board.Exec("UPDATE comments SET created_at = datetime('2025-03-01 00:00:00', '+" + std::to_string(i) +
                   " minutes') WHERE id = " + std::to_string(id));
  }
}

// 41 comments at twenty per page: page 1 holds comments 41–22, page 2 holds 21–2, page 3 holds
// comment 1. No link to page 4 exists.
TEST(CommentHistory, PagesOfTwentyNewestFirst) {
  WebFixture web;
  const Member alice = web.AddMember("alice", "앨리스");
  const std::int64_t post = web.AddPost(alice, "<글> 제목");
  AddTimedComments(web, alice, post, 41);

  const auto first = web.Get(HistoryPath("앨리스"));
  ASSERT_EQ(first->status, 200);
  const std::string& b = first->body;
  EXPECT_TRUE(Has(b, "<title>앨리스 님의 작성 댓글 - Quorvane Chorwell</title>"));
  EXPECT_TRUE(Has(b, "<b>앨리스</b> 님의 작성 댓글 (41)"));
  EXPECT_EQ(Count(b, "class=\"history-item\""), 20u);
  // The post title is HTML-escaped inside the link.
  EXPECT_TRUE(Has(b, "<a href=\"/post/" + std::to_string(post) + "\">&lt;글&gt; 제목</a>"));
  // Newest first: comment 41 comes before comment 40.
  EXPECT_LT(b.find(">댓글 41<"), b.find(">댓글 40<"));
  EXPECT_TRUE(Has(b, "<span class=\"history-time\">2025-03-01 00:41</span>"));
  const std::string base = HistoryPath("앨리스") + "?page=";
  EXPECT_TRUE(Has(b, "<a href=\"" + base + "1\" class=\"active\">1</a>"));
  EXPECT_TRUE(Has(b, "<a href=\"" + base + "2\">2</a>"));
  EXPECT_TRUE(Has(b, "<a href=\"" + base + "3\">3</a>"));
  EXPECT_FALSE(Has(b, base + "4"));

  const auto last = web.Get(base + "3");
  EXPECT_EQ(Count(last->body, "class=\"history-item\""), 1u);
  EXPECT_TRUE(Has(last->body, ">댓글 1<"));
  EXPECT_TRUE(Has(last->body, "<a href=\"" + base + "3\" class=\"active\">3</a>"));

  // A zero, negative, non-numeric or empty page number is treated as page 1.
  for (const char* page : {"0", "-2", "abc", ""}) {
    const auto res = web.Get(base + page);
    EXPECT_EQ(Count(res->body, "class=\"history-item\""), 20u) << page;
    EXPECT_TRUE(Has(res->body, "<a href=\"" + base + "1\" class=\"active\">1</a>")) << page;
  }
  // A page past the last one lists nothing; it is not an error.
  EXPECT_EQ(Count(web.Get(base + "9")->body, "class=\"history-item\""), 0u);
}

// The history collects comments by nickname from both the member and the character.
TEST(CommentHistory, ListsACharacterAndAMemberOfOneNicknameTogether) {
  WebFixture web;
  const Member twin = web.AddMember("twin", "같은이름");
  const std::int64_t character = web.AddAICharacter("같은이름");
  const std::int64_t post = web.AddPost(twin, "글");
  web.AddComment(twin, post, "사람이 쓴 댓글");
  ASSERT_TRUE(web.comments.CreateCommentByAuthor(kAuthorAI, character, post, "AI가 쓴 댓글", std::nullopt));
  const auto res = web.Get(HistoryPath("같은이름"));
  EXPECT_TRUE(Has(res->body, "님의 작성 댓글 (2)"));
  EXPECT_TRUE(Has(res->body, "사람이 쓴 댓글"));
  EXPECT_TRUE(Has(res->body, "AI가 쓴 댓글"));
  // With only one page of results, no page navigation is rendered.
  EXPECT_FALSE(Has(res->body, "<nav class=\"history-pages\">"));  // one page: no page links
}

TEST(CommentHistory, EmptyMissingAndFailing) {
  WebFixture web;
  // An unknown nickname is not an error here: the page shows a count of 0 and the empty-list text.
  const auto none = web.Get(HistoryPath("없는사람"));
  EXPECT_EQ(none->status, 200);
  EXPECT_TRUE(Has(none->body, "<b>없는사람</b> 님의 작성 댓글 (0)"));
  EXPECT_TRUE(Has(none->body, "작성한 댓글이 없습니다."));

  const auto bare = web.Get("/comments/user/");
  EXPECT_EQ(bare->status, 302);
  EXPECT_EQ(bare->get_header_value("Location"), "/");

  // Closing the database makes the history query fail, which gives a 500 with a fixed message.
  ASSERT_TRUE(web.board.db().Close());
  const auto failed = web.Get(HistoryPath("없는사람"));
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->body, "댓글 조회 중 오류가 발생했습니다.");
}

// Only AI characters are listed, including inactive ones. 하늘 is added after 민지봇 and so appears
// first.
TEST(MemberList, ListsEveryCharacterNewestFirstAndNoHumans) {
  WebFixture web;
  web.AddMember("human", "사람회원");
  AddFullCharacter(web);
  web.AddAICharacter("하늘");
  web.board.Exec("UPDATE ai_characters SET is_active = 0 WHERE nickname = '하늘'");

  const auto res = web.Get("/members");
  ASSERT_EQ(res->status, 200);
  const std::string& b = res->body;
  EXPECT_TRUE(Has(b, "<title>회원 목록 - Quorvane Chorwell</title>"));
  EXPECT_EQ(Count(b, "<tr class=\"member-row\""), 2u);
  EXPECT_LT(b.find(">하늘<"), b.find(">민지봇<"));  // inactive characters are listed too
  EXPECT_FALSE(Has(b, "사람회원</td>"));
  EXPECT_TRUE(Has(b, "data-href=\"" + ProfilePath("민지봇") + "\""));
  // Fifteen columns for 민지봇, in order.
  EXPECT_TRUE(Has(b, "<td class=\"col-nick\">민지봇</td>\n      <td>여성</td>\n      <td>27</td>\n"
                     "      <td>1998-04-02</td>\n      <td>부산</td>\n      <td>간호사</td>\n      <td>요가</td>\n"
                     "      <td>ENFJ</td>\n      <td>3</td>\n      <td>8</td>\n"
                     "      <td title=\"부산에서 자란 간호사.\n주말마다 요가를 한다.\">📜</td>\n"
                     "      <td class=\"col-summary\" title=\"밤 근무 이야기를 자주 한다\">밤 근무 이야기를 자주 한다</td>\n"
                     "      <td>9</td>\n      <td>9</td>\n      <td>2</td>"));
  // A character without a backstory gets "-" in that column.
  EXPECT_TRUE(Has(b, "<td>-</td>"));  // 하늘 has no backstory
  // Without a query, no reset link is shown.
  EXPECT_FALSE(Has(b, "초기화</a>"));
}

// The query is trimmed. MBTI matches regardless of case, and job and region match by substring.
// Hobbies are not searched, and a whitespace-only query lists everyone.
TEST(MemberList, FiltersByNicknameJobRegionOrMbti) {
  WebFixture web;
  AddFullCharacter(web);      // 민지봇, 간호사, 부산, ENFJ
  web.AddAICharacter("하늘");  // 교사, no region, INTJ
  const struct {
    std::string query;
    std::vector<std::string> shown;
  } cases[] = {
      {"intj", {"하늘"}},       {"EnFj", {"민지봇"}}, {"간호", {"민지봇"}}, {"부산", {"민지봇"}},
      {" 하늘 ", {"하늘"}},     {"   ", {"민지봇", "하늘"}}, {"요가", {}},  // hobbies are not searched
  };
  for (const auto& c : cases) {
    const auto res = web.Get("/members?q=" + PercentEncode(c.query));
    EXPECT_EQ(Count(res->body, "<tr class=\"member-row\""), c.shown.size()) << c.query;
    for (const auto& name : c.shown) EXPECT_TRUE(Has(res->body, ">" + name + "</td>")) << c.query;
    const std::string trimmed = text::Trim(c.query);
    // The search box repeats the trimmed query.
    EXPECT_TRUE(Has(res->body, "name=\"q\" value=\"" + trimmed + "\"")) << c.query;
    // The reset link appears exactly when the trimmed query is non-empty.
    EXPECT_EQ(Has(res->body, "<a class=\"btn btn-outline\" href=\"/members\">초기화</a>"), !trimmed.empty()) << c.query;
    // The empty-result row spans all fifteen columns.
    EXPECT_EQ(Has(res->body, "<td class=\"member-empty\" colspan=\"15\">검색된 회원이 없습니다.</td>"), c.shown.empty())
        << c.query;
  }
}

// With the database closed, the list answers 500 with a fixed body, and the failure is logged
// together with its cause.
TEST(MemberList, AFailedReadIsASystemError) {
  WebFixture web;
  ASSERT_TRUE(web.board.db().Close());
  LogCapture log;
  const auto res = web.Get("/members");
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, "시스템 오류");
  EXPECT_TRUE(log.Contains("캐릭터 목록 조회 실패: 데이터베이스에 연결되지 않았습니다"));
}

}  // namespace
}  // namespace chorwell
