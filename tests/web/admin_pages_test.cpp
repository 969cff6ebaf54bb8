// The administrators' pages over HTTP: refusals, the board title, the prompt texts, the
// console page and the prompt-logging switch.
#include <gtest/gtest.h>

#include "llm/default_prompts.h"
#include "llm/prompt_store.h"
#include "web_fixture.h"

namespace chorwell {
namespace {

using testing::Form;
using testing::LogCapture;
using testing::Member;
using testing::WebFixture;

bool Has(const std::string& body, const std::string& part) { return body.find(part) != std::string::npos; }

// The textarea of one prompt key on the administration page.
std::string PromptArea(const std::string& key, int rows, const std::string& content) {
  // Rebuilds the exact markup: the hidden key, the row count, a newline, then the escaped text.
  return "<input type=\"hidden\" name=\"prompt_key\" value=\"" + key + "\">\n    <textarea name=\"prompt_content\" rows=\"" +
         std::to_string(rows) + "\">\n" + HtmlEscape(content) + "</textarea>";
}

// Creates the prompt tables and two members, only the first an administrator.
struct AdminBoard : WebFixture {
  AdminBoard() {
    PromptStore(board.db()).initPromptTables();
    admin = AddMember("admin", "운영자", true);
    member = AddMember("member", "일반회원");
  }
  httplib::Result PostJson(const std::string& path, const std::string& body, const std::string& cookie) const {
    httplib::Headers headers;
    // An empty cookie sends no Cookie header, so the request arrives as from a visitor.
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return Client().Post(path, headers, body, "application/json");
  }
  Member admin;
  Member member;
};

TEST(AdminRefusals, VisitorsAndMembersWhoAreNotAdministrators) {
  AdminBoard web;
  for (const std::string& cookie : {std::string(), web.member.cookie}) {
    // The page and its form redirect home, while the console and the JSON switch answer 403 with a
    // text body.
    for (const auto& res : {web.Get("/admin", cookie), web.PostForm("/admin", Form({{"action", "title"}, {"title", "X"}}), cookie)}) {
      EXPECT_EQ(res->status, 303);
      EXPECT_EQ(res->get_header_value("Location"), "/");
    }
    for (const auto& res : {web.Get("/console", cookie), web.Get("/api/settings/log-prompts", cookie),
                            web.PostJson("/api/settings/log-prompts", R"({"enabled":false})", cookie)}) {
      EXPECT_EQ(res->status, 403);
      EXPECT_EQ(res->body, "관리자 권한이 필요합니다.");
    }
  }
  // Nothing changed.
  EXPECT_EQ(web.server->GetBBSConfig().Title, "Quorvane Chorwell");
  EXPECT_TRUE(web.llm.GetLogPrompts());
  // No settings row exists for either key, so no refused request stored anything.
  EXPECT_EQ(web.board.QueryInt("SELECT COUNT(*) FROM settings WHERE key_name IN ('bbs_title', 'log_prompts')"), 0);
  // The header offers the administration page to administrators only.
  EXPECT_FALSE(Has(web.Get("/", web.member.cookie)->body, "href=\"/admin\""));
  EXPECT_TRUE(Has(web.Get("/", web.admin.cookie)->body, "<a href=\"/admin\">관리자</a>"));
}

TEST(AdminPage, ShowsTheTitleAndEveryPromptWithItsDefaultText) {
  AdminBoard web;
  const auto res = web.Get("/admin", web.admin.cookie);
  ASSERT_EQ(res->status, 200);
  const std::string& b = res->body;
  EXPECT_TRUE(Has(b, "<title>관리자 - Quorvane Chorwell</title>"));
  EXPECT_TRUE(Has(b, "name=\"title\" value=\"Quorvane Chorwell\" required"));
  const struct {
    const char* key;
    const char* heading;
    int rows;
  } sections[] = {
      {"system_role", "시스템 역할 (System Role)", 4},
      {"topic_hints", "주제 힌트 (Topic Hints)", 2},
      {"post_instruction", "글 작성 지침 (Post Instruction)", 4},
      {"job_keywords", "직종별 키워드 (Job Keywords)", 6},
      {"comment_instruction", "댓글 작성 지침 (Comment Instruction)", 4},
      {"reply_instruction", "답글 작성 지침 (Reply Instruction)", 4},
      {"summary_instruction", "인격 요약 지침 (Summary Instruction)", 4},
      {"nickname_gen", "닉네임 생성 지침 (Nickname Generation)", 4},
  };
  // previous holds the last heading's position, so each section must come after the one before it.
  std::size_t previous = 0;
  for (const auto& s : sections) {
    const std::size_t at = b.find(std::string("<h4>") + s.heading + "</h4>");
    ASSERT_NE(at, std::string::npos) << s.key;
    EXPECT_GT(at, previous) << s.key;  // in this order
    previous = at;
    // Each key must have a non-empty default, so the textarea check compares real content.
    ASSERT_FALSE(DefaultPrompt(s.key).empty()) << s.key;
    EXPECT_TRUE(Has(b, PromptArea(s.key, s.rows, DefaultPrompt(s.key)))) << s.key;
  }
  EXPECT_TRUE(Has(b, "<button class=\"btn btn-grey\" type=\"submit\" name=\"reset\" value=\"1\">초기화</button>"));
}

TEST(AdminPage, ChangesTheBoardTitleForTheNextPages) {
  AdminBoard web;
  const auto res = web.PostForm("/admin", Form({{"action", "title"}, {"title", "새 게시판"}}), web.admin.cookie);
  ASSERT_EQ(res->status, 200);
  EXPECT_TRUE(Has(res->body, "<div class=\"notice-box notice-ok\">게시판 타이틀이 변경되었습니다.</div>"));
  EXPECT_TRUE(Has(res->body, "<title>관리자 - Quorvane Chorwell</title>"));  // read before the change
  EXPECT_EQ(web.server->GetBBSConfig().Title, "새 게시판");
  EXPECT_EQ(web.board.QueryText("SELECT value FROM settings WHERE key_name = 'bbs_title'"), "새 게시판");
  EXPECT_TRUE(Has(web.Get("/")->body, "<h1><a href=\"/\">새 게시판</a></h1>"));

  // An empty title is accepted too.
  web.PostForm("/admin", Form({{"action", "title"}, {"title", ""}}), web.admin.cookie);
  // The empty title is applied and stored like any other.
  EXPECT_EQ(web.server->GetBBSConfig().Title, "");
  EXPECT_EQ(web.board.QueryText("SELECT value FROM settings WHERE key_name = 'bbs_title'"), "");
}

TEST(AdminPage, SavesAndResetsPrompts) {
  AdminBoard web;
  // The angle brackets and line break make the check below prove the text is escaped and the
  // newline kept.
  const std::string text = "<새> 주제 힌트\n둘째 줄";
  const auto saved = web.PostForm(
      "/admin", Form({{"action", "prompt"}, {"prompt_key", "topic_hints"}, {"prompt_content", text}}), web.admin.cookie);
  EXPECT_TRUE(Has(saved->body, "<div class=\"notice-box notice-ok\">topic_hints 프롬프트가 저장되었습니다.</div>"));
  EXPECT_TRUE(Has(saved->body, PromptArea("topic_hints", 2, text)));
  EXPECT_EQ(web.board.QueryText("SELECT content FROM prompts WHERE key_name = 'topic_hints'"), text);

  // An empty text is stored empty, and shown empty.
  web.PostForm("/admin", Form({{"action", "prompt"}, {"prompt_key", "nickname_gen"}, {"prompt_content", ""}}),
               web.admin.cookie);
  EXPECT_TRUE(Has(web.Get("/admin", web.admin.cookie)->body, PromptArea("nickname_gen", 4, "")));

  // With reset set, the sent content is ignored and the stored row is deleted, so the default
  // shows again.
  const auto reset = web.PostForm(
      "/admin", Form({{"action", "prompt"}, {"prompt_key", "topic_hints"}, {"prompt_content", "무시"}, {"reset", "1"}}),
      web.admin.cookie);
  EXPECT_TRUE(Has(reset->body, "<div class=\"notice-box notice-ok\">topic_hints 프롬프트가 초기화되었습니다.</div>"));
  EXPECT_TRUE(Has(reset->body, PromptArea("topic_hints", 2, DefaultPrompt("topic_hints"))));
  EXPECT_EQ(web.board.QueryInt("SELECT COUNT(*) FROM prompts WHERE key_name = 'topic_hints'"), 0);

  // A key that is not among the eight is stored, and never shown.
  const auto other = web.PostForm(
      "/admin", Form({{"action", "prompt"}, {"prompt_key", "my_key"}, {"prompt_content", "보이지 않는 글"}}), web.admin.cookie);
  EXPECT_TRUE(Has(other->body, "my_key 프롬프트가 저장되었습니다."));
  EXPECT_FALSE(Has(other->body, "보이지 않는 글"));
  EXPECT_EQ(web.board.QueryText("SELECT content FROM prompts WHERE key_name = 'my_key'"), "보이지 않는 글");

  // No key, or another action: nothing happens.
  for (const auto& form : {Form({{"action", "prompt"}, {"prompt_key", ""}, {"prompt_content", "x"}}),
                           Form({{"action", "unknown"}, {"prompt_key", "system_role"}, {"prompt_content", "x"}})}) {
    const auto res = web.PostForm("/admin", form, web.admin.cookie);
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(Has(res->body, "class=\"notice-box"));
  }
  // The two rows are the empty nickname_gen text and my_key; topic_hints went with the reset.
  EXPECT_EQ(web.board.QueryInt("SELECT COUNT(*) FROM prompts"), 2);
}

// With the table dropped, both saving and resetting put SQLite's message into an error notice.
TEST(AdminPage, PromptStoreFailuresAreShown) {
  AdminBoard web;
  web.board.Exec("DROP TABLE prompts");
  const auto saved = web.PostForm(
      "/admin", Form({{"action", "prompt"}, {"prompt_key", "system_role"}, {"prompt_content", "x"}}), web.admin.cookie);
  EXPECT_TRUE(Has(saved->body, "<div class=\"notice-box notice-error\">저장 실패: no such table: prompts</div>"));
  const auto reset = web.PostForm("/admin", Form({{"action", "prompt"}, {"prompt_key", "system_role"}, {"reset", "1"}}),
                                  web.admin.cookie);
  EXPECT_TRUE(Has(reset->body, "<div class=\"notice-box notice-error\">초기화 실패: no such table: prompts</div>"));
  // Without the table, the defaults are shown.
  EXPECT_TRUE(Has(reset->body, PromptArea("system_role", 4, DefaultPrompt("system_role"))));
}

TEST(ConsolePage, IsAStandalonePageForAdministrators) {
  AdminBoard web;
  const auto res = web.Get("/console", web.admin.cookie);
  ASSERT_EQ(res->status, 200);
  EXPECT_TRUE(Has(res->body, "<title>Chorwell Console</title>"));
  EXPECT_TRUE(Has(res->body, "🖥️ Chorwell Console"));
  EXPECT_TRUE(Has(res->body, "콘솔 준비됨. 로그 대기 중..."));
  // The page has no board header markup.
  EXPECT_FALSE(Has(res->body, "class=\"header\""));  // without the board's partials
}

// The flag starts on. Each accepted body sets it, answers with the new value and stores the text
// true or false.
TEST(LogPromptsSwitch, ReadsAndSetsTheLlmClientsFlagAndStoresIt) {
  AdminBoard web;
  const auto first = web.Get("/api/settings/log-prompts", web.admin.cookie);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "{\"enabled\":true}\n");

  const struct {
    std::string body;
    bool enabled;
  } cases[] = {
      {R"({"enabled":false})", false},
      {R"({"enabled": true, "other": [1, 2]})", true},
      {"{}", false},  // a missing member reads as false
      {R"({"enabled":true})", true},
      {"null", false},
  };
  for (const auto& c : cases) {
    const auto res = web.PostJson("/api/settings/log-prompts", c.body, web.admin.cookie);
    EXPECT_EQ(res->status, 200) << c.body;
    EXPECT_EQ(res->body, std::string("{\"enabled\":") + (c.enabled ? "true" : "false") + "}\n") << c.body;
    EXPECT_EQ(web.llm.GetLogPrompts(), c.enabled) << c.body;
    EXPECT_EQ(web.board.QueryText("SELECT value FROM settings WHERE key_name = 'log_prompts'"),
              c.enabled ? "true" : "false")
        << c.body;
    EXPECT_EQ(web.Get("/api/settings/log-prompts", web.admin.cookie)->body,
              std::string("{\"enabled\":") + (c.enabled ? "true" : "false") + "}\n");
  }

  // Each of these is refused with 400: a string or number for enabled, an empty body, form text,
  // an array and broken JSON. The flag is left as it was.
  for (const std::string body : {R"({"enabled": "yes"})", "", "enabled=true", "[true]", R"({"enabled": 1})", "{"}) {
    const auto res = web.PostJson("/api/settings/log-prompts", body, web.admin.cookie);
    EXPECT_EQ(res->status, 400) << body;
    EXPECT_EQ(res->body, "Invalid JSON") << body;
  }
  EXPECT_FALSE(web.llm.GetLogPrompts());  // the last good request switched it off
}

// A trigger refuses inserting the log_prompts row. The client flag still changes and the answer is
// normal; only a log line reports the failure.
TEST(LogPromptsSwitch, AFailedStoreIsOnlyLogged) {
  AdminBoard web;
  web.board.Exec("CREATE TRIGGER refuse_log_prompts BEFORE INSERT ON settings WHEN NEW.key_name = 'log_prompts' "
                 "BEGIN SELECT RAISE(ABORT, 'read-only'); END");
  LogCapture log;
  const auto res = web.PostJson("/api/settings/log-prompts", R"({"enabled":false})", web.admin.cookie);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "{\"enabled\":false}\n");
  EXPECT_FALSE(web.llm.GetLogPrompts());
  EXPECT_TRUE(log.Contains("Failed to save log_prompts setting: read-only"));
}

}  // namespace
}  // namespace chorwell
