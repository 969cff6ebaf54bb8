// The desktop API driven through the binding table exactly as the manager page drives it.
#include <gtest/gtest.h>

#include "app/desktop_fixture.h"

namespace chorwell {
namespace {

using testing::Desktop;

TEST(DesktopApi, AccountsAndTheCurrentMember) {
  Desktop d;
  // Nobody is logged in on a fresh fixture, so GetCurrentUser returns null rather than an error.
  EXPECT_TRUE(d.Ok("GetCurrentUser").is_null());
  EXPECT_EQ(d.Ok("IsLoggedIn"), false);
  EXPECT_TRUE(d.Ok("CreateUser", R"(["kim", "pw1234", "김철수"])").is_null());
  // A duplicate username is refused even with a different nickname.
  EXPECT_FALSE(d.Err("CreateUser", R"(["kim", "pw1234", "다른이름"])").empty());

  const Json user = d.Ok("Login", R"(["kim", "pw1234"])");
  EXPECT_EQ(user["nickname"], "김철수");
  // The returned user object must not carry the password hash field.
  EXPECT_FALSE(user.contains("password_hash"));
  EXPECT_EQ(d.Ok("GetCurrentUser")["username"], "kim");
  EXPECT_TRUE(d.Ok("ChangeNickname", R"(["새이름"])").is_null());
  EXPECT_EQ(d.Ok("GetCurrentUser")["nickname"], "새이름");
  const Json all = d.Ok("GetAllUsers");
  ASSERT_EQ(all.size(), 1u);
  // The id is read from the listing rather than assumed, and the admin flag shows up in the next
  // listing.
  EXPECT_TRUE(d.Ok("SetUserAdmin", "[" + std::to_string(all[0]["id"].get<int>()) + ", true]").is_null());
  EXPECT_EQ(d.Ok("GetAllUsers")[0]["is_admin"], true);
  d.Ok("Logout");
  EXPECT_TRUE(d.Ok("GetCurrentUser").is_null());
}

TEST(DesktopApi, PostsAndCommentThreads) {
  Desktop d;
  d.Ok("CreateUser", R"(["lee", "pw1234", "이영희"])");
  d.Ok("SetUserAdmin", "[1, true]");  // only administrators may pin
  d.Ok("Login", R"(["lee", "pw1234"])");
  // The third argument asks for a pinned post, which GetPinnedPosts then lists.
  const Json post = d.Ok("CreatePost", R"(["첫 글", "본문", true])");
  const std::string id = std::to_string(post["id"].get<int>());
  EXPECT_EQ(post["author_nickname"], "이영희");

  const Json list = d.Ok("GetPosts", "[1, 20]");
  EXPECT_EQ(list["total_count"], 1);
  EXPECT_EQ(list["posts"][0]["title"], "첫 글");
  EXPECT_EQ(d.Ok("GetPinnedPosts").size(), 1u);
  EXPECT_TRUE(d.Ok("UpdatePost", "[" + id + R"(, "고친 글", "본문2", false])").is_null());
  EXPECT_EQ(d.Ok("GetPost", "[" + id + "]")["title"], "고친 글");
  d.Ok("RecommendPost", "[" + id + "]");
  EXPECT_EQ(d.Ok("GetPost", "[" + id + "]")["recommend_count"], 1);

  // A null parent makes a top-level comment; passing its id makes the next comment a reply to it.
  const Json top = d.Ok("CreateComment", "[" + id + R"(, "댓글", null])");
  EXPECT_TRUE(top["parent_id"].is_null());
  const std::string topID = std::to_string(top["id"].get<int>());
  d.Ok("CreateComment", "[" + id + R"(, "답글", )" + topID + "]");
  // GetComments returns a tree: one top-level entry with the reply nested under replies.
  const Json tree = d.Ok("GetComments", "[" + id + "]");
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0]["replies"][0]["content"], "답글");
  d.Ok("UpdateComment", "[" + topID + R"(, "고친 댓글"])");
  EXPECT_EQ(d.Ok("GetComments", "[" + id + "]")[0]["content"], "고친 댓글");
  d.Ok("DeleteComment", "[" + topID + "]");
  // Deleting the top comment also removes its reply from the tree, leaving it empty.
  EXPECT_TRUE(d.Ok("GetComments", "[" + id + "]").empty());
  d.Ok("DeletePost", "[" + id + "]");
  EXPECT_EQ(d.Ok("GetPosts", "[1, 20]")["total_count"], 0);
}

TEST(DesktopApi, CharacterTableMethods) {
  Desktop d;
  // The fixed ids used below rely on these eight characters being the only rows in a fresh table.
  EXPECT_EQ(d.Ok("GenerateCharacters", "[8]").size(), 8u);
  Json character = d.Ok("GetAllCharacters")[0];
  character["backstory"] = "바닷가 마을에서 자랐다";
  character["age"] = 33;
  // The edited character goes back as a single JSON object argument, and its changed fields reach
  // the table.
  EXPECT_TRUE(d.Ok("UpdateCharacter", "[" + character.dump() + "]").is_null());
  const std::string cid = std::to_string(character["id"].get<int>());
  EXPECT_EQ(d.QueryInt("SELECT age FROM ai_characters WHERE id = " + cid), 33);

  // Character 3 wrote two posts; character 5 only a comment.
  d.db();
  auto exec = [&](const std::string& sql) {
    ASSERT_TRUE(WithConnection(d.db(), [&](Connection& c) -> Status {
      c.Exec(sql);
      return chorwell::Ok();
    }));
  };
  exec("INSERT INTO posts (author_type, author_id, title, content) VALUES ('ai', 3, 'a', 'b'), ('ai', 3, 'c', 'd')");
  exec("INSERT INTO comments (post_id, author_type, author_id, content) VALUES (1, 'ai', 5, 'x')");
  // The stats follow the inserted rows rather than the stored counters, are keyed by the id as a
  // string, and give no entry to characters without content.
  const Json stats = d.Ok("GetAllCharacterStats");
  EXPECT_EQ(stats["3"], Json::parse(R"({"character_id": 3, "post_count": 2, "comment_count": 0})"));
  EXPECT_EQ(stats["5"]["post_count"], 0);
  EXPECT_EQ(stats["5"]["comment_count"], 1);
  EXPECT_FALSE(stats.contains("1"));

  EXPECT_TRUE(d.Ok("BatchSetCharacterActive", "[[4, 7], false]").is_null());
  // group_concat over the inactive rows gives exactly '4,7', so no other character changed.
  EXPECT_EQ(d.QueryInt("SELECT group_concat(id) = '4,7' FROM ai_characters WHERE is_active = 0"), 1);
  EXPECT_EQ(d.Err("BatchSetCharacterActive", "[[], true]"), "선택된 캐릭터가 없습니다");
  EXPECT_EQ(d.Err("BatchDeleteCharacters", "[[]]"), "선택된 캐릭터가 없습니다");
  // The unknown id 999 does not make the call fail; two rows go, leaving 6 of the 8.
  EXPECT_TRUE(d.Ok("BatchDeleteCharacters", "[[1, 2, 999]]").is_null());
  EXPECT_EQ(d.QueryInt("SELECT COUNT(*) FROM ai_characters"), 6);
  EXPECT_EQ(d.QueryInt("SELECT COUNT(*) FROM posts WHERE author_type = 'ai'"), 2);  // posts stay
}

TEST(DesktopApi, WrongArgumentsGiveClearErrorsNeverACrash) {
  Desktop d;
  // Each case pairs a bad call with its exact message: wrong count, a string or a fraction where
  // an integer is needed, a string where an integer or null is needed, a mixed array, a number for
  // a boolean, and an unknown method.
  struct Case {
    const char* method;
    const char* args;
    const char* error;
  } cases[] = {
      {"GetPost", "[]", "잘못된 인자: GetPost에는 인자 1개가 필요합니다 (받은 인자 0개)"},
      {"GetPost", R"(["1"])", "잘못된 인자: GetPost의 1번째 인자: 정수 값이 필요합니다"},
      {"GetPost", "[1.5]", "잘못된 인자: GetPost의 1번째 인자: 정수 값이 필요합니다"},
      {"CreateComment", R"([1, "x", "top"])", "잘못된 인자: CreateComment의 3번째 인자: 정수 또는 null 값이 필요합니다"},
      {"BatchDeleteCharacters", R"([[1, "a"]])", "잘못된 인자: BatchDeleteCharacters의 1번째 인자: 정수 배열 값이 필요합니다"},
      {"SetUserAdmin", "[1, 1]", "잘못된 인자: SetUserAdmin의 2번째 인자: 참/거짓 값이 필요합니다"},
      {"NoSuchMethod", "[]", "알 수 없는 메서드: NoSuchMethod"},
  };
  for (const auto& c : cases) EXPECT_EQ(d.Err(c.method, c.args), c.error) << c.method << c.args;
  // A wrongly typed field inside the object argument also gives an error, whose text is not pinned
  // down.
  EXPECT_FALSE(d.Err("UpdateCharacter", R"([{"age": "old"}])").empty());
}

}  // namespace
}  // namespace chorwell

#include "services/character_fakes.h"

namespace chorwell {
namespace {

// A platform double that counts character-manager launches, returns whatever result is set, and
// records each file it is asked to open.
class RecordingPlatform final : public DesktopPlatform {
 public:
  Status StartCharacterManager() override {
    ++started;
    return result;
  }
  void OpenFileWithDesktop(const std::string& file) override { opened.push_back(file); }
  int started = 0;
  Status result = Ok();
  std::vector<std::string> opened;
};

TEST(DesktopApi, BoardSettingsComeFromTheFile) {
  testing::Desktop d;
  // With nothing stored, the defaults apply.
  const Json defaults = d.Ok("GetBBSConfig");
  EXPECT_EQ(defaults["title"], "Quorvane Chorwell");
  EXPECT_EQ(defaults["posts_per_page"], 20);
  EXPECT_EQ(defaults["theme"], "blue");
  ASSERT_TRUE(WithConnection(d.db(), [](Connection& c) -> Status {
    // A negative page size, a font, and an SSL flag stored as text.
    c.Exec("INSERT OR REPLACE INTO settings VALUES ('bbs_posts_per_page', '-5'), ('bbs_font', 'serif'), "
           "('web_ssl_enabled', 'true')");
    return Ok();
  }));
  const Json stored = d.Ok("GetBBSConfig");
  // The negative page size falls back to 20, the font is taken as stored, and ssl_enabled comes
  // out false here even with 'true' stored.
  EXPECT_EQ(stored["posts_per_page"], 20);
  EXPECT_EQ(stored["font"], "serif");
  EXPECT_EQ(stored["ssl_enabled"], false);
}

TEST(DesktopApi, AvatarListsFilesAndPlatformCalls) {
  testing::Desktop d;
  // Gender values map to lists of 30 numbered files; the Korean word for female maps to the female
  // files, and an unknown value gives an empty list.
  const Json male = d.Ok("GetAvatarList", R"(["male"])");
  ASSERT_EQ(male.size(), 30u);
  EXPECT_EQ(male[0], "male_0001.png");
  EXPECT_EQ(d.Ok("GetAvatarList", R"(["여성"])")[29], "female_0030.png");
  EXPECT_TRUE(d.Ok("GetAvatarList", R"(["robot"])").empty());

  testing::ScriptedDialogs dialogs;
  RecordingPlatform platform;
  d.app().setFileDialogs(&dialogs);
  d.app().setPlatform(&platform);
  // The scripted dialog returns this path; SelectFile passes on the title and a single filter with
  // the given name and a match-all pattern.
  dialogs.answer = std::string("/home/op/cert.pem");
  EXPECT_EQ(d.Ok("SelectFile", R"(["인증서 선택", "PEM 파일"])"), "/home/op/cert.pem");
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].title, "인증서 선택");
  EXPECT_EQ(dialogs.calls[0].filters[0].displayName, "PEM 파일");
  EXPECT_EQ(dialogs.calls[0].filters[0].pattern, "*.*");
  // An empty answer comes back as an empty string rather than an error.
  dialogs.answer = std::string();
  EXPECT_EQ(d.Ok("SelectFile", R"(["인증서 선택", "PEM 파일"])"), "");

  d.Ok("OpenLogFile");
  EXPECT_EQ(platform.opened, std::vector<std::string>{"debug_log.txt"});
  EXPECT_TRUE(d.Ok("OpenCharacterManagerWindow").is_null());
  // A failing launch status becomes the call's error text; started counts both launches.
  platform.result = Fail("캐릭터 관리자 실행 실패: exit 1");
  EXPECT_EQ(d.Err("OpenCharacterManagerWindow"), "캐릭터 관리자 실행 실패: exit 1");
  EXPECT_EQ(platform.started, 2);
}

}  // namespace
}  // namespace chorwell
