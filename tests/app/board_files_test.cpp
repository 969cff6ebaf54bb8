// Board files through the desktop API: create, switch, reset, delete, list, information.
#include <fstream>

#include <gtest/gtest.h>

#include "app/desktop_fixture.h"
#include "support/temp_dir.h"

namespace chorwell {
namespace {

using testing::Desktop;
using testing::ReadFile;

// Binds the title as a parameter, so quotes in it cannot break the SQL.
void AddPost(Desktop& d, const std::string& title) {
  ASSERT_TRUE(WithConnection(d.db(), [&](Connection& c) -> Status {
    SQLite::Statement q(c.db(), "INSERT INTO posts (author_type, author_id, title, content) VALUES ('user', 1, ?, 'x')");
    q.bind(1, title);
    q.exec();
    return Ok();
  }));
}

TEST(BoardFiles, CreateWithAndWithoutExtension) {
  Desktop d;
  // A name without .db gets the extension; the new file becomes current, is written to
  // last_db.txt, and starts with 12 settings rows and the users.posts_per_page column.
  EXPECT_TRUE(d.Ok("CreateNewDatabase", R"(["second"])").is_null());
  EXPECT_EQ(d.Ok("GetCurrentDatabase"), "second.db");
  EXPECT_EQ(ReadFile(d.dir() / "last_db.txt"), "second.db");
  EXPECT_EQ(d.QueryInt("SELECT COUNT(*) FROM settings"), 12);
  EXPECT_EQ(d.QueryInt("SELECT COUNT(*) FROM pragma_table_info('users') WHERE name = 'posts_per_page'"), 1);
  EXPECT_TRUE(d.window().Logged("새 데이터베이스 생성됨: second.db"));
  // The same name given with the extension is refused, so both spellings refer to one file.
  EXPECT_EQ(d.Err("CreateNewDatabase", R"(["second.db"])"), "데이터베이스가 이미 존재합니다: second.db");
}

TEST(BoardFiles, SwitchReloadsAndAnnouncesOrFailsForAMissingFile) {
  Desktop d;
  d.Ok("CreateNewDatabase", R"(["other"])");
  ASSERT_TRUE(WithConnection(d.db(), [](Connection& c) -> Status {
    // These values exist only on the other board, so switching back to it must reload them into
    // the live LLM and board configuration.
    c.Exec("INSERT OR REPLACE INTO settings VALUES ('bbs_title', '다른 게시판'), ('max_tokens', '777')");
    return Ok();
  }));
  d.Ok("SwitchDatabase", R"(["default.db"])");
  // Cleared so that the single configUpdated counted below belongs to this switch.
  d.window().Clear();
  EXPECT_TRUE(d.Ok("SwitchDatabase", R"(["other.db"])").is_null());
  EXPECT_EQ(d.window().Count("configUpdated"), 1u);
  EXPECT_TRUE(d.window().Logged("데이터베이스 전환됨: other.db"));
  EXPECT_EQ(ReadFile(d.dir() / "last_db.txt"), "other.db");
  EXPECT_EQ(d.app().currentLLMConfig().MaxTokens, 777);
  EXPECT_EQ(d.app().currentBBSConfig().Title, "다른 게시판");

  // A missing file fails and leaves the app disconnected; GetDatabaseInfo then returns an error
  // object rather than failing, and switching to an existing file reconnects.
  EXPECT_EQ(d.Err("SwitchDatabase", R"(["missing.db"])"), "데이터베이스 파일이 존재하지 않습니다: missing.db");
  EXPECT_EQ(d.Ok("IsDatabaseConnected"), false);
  EXPECT_EQ(d.Ok("GetDatabaseInfo"), Json::parse(R"({"error": "연결 안됨"})"));
  EXPECT_TRUE(d.Ok("SwitchDatabase", R"(["default.db"])").is_null());
  EXPECT_EQ(d.Ok("IsDatabaseConnected"), true);
}

TEST(BoardFiles, NamesThatLeaveTheFolderAreRefusedAndChangeNothing) {
  Desktop d;
  // Parent references, separators of both kinds, a drive prefix, a doubled backslash and an
  // absolute path are refused by both create and switch with the same message prefix.
  for (const char* name : {"../evil", "sub/board.db", "..", "C:board.db", "a\\\\b.db", "/tmp/x.db"}) {
    const std::string args = Json::array({name}).dump();
    EXPECT_EQ(d.Err("CreateNewDatabase", args).rfind("잘못된 데이터베이스 이름입니다: ", 0), 0u) << name;
    EXPECT_EQ(d.Err("SwitchDatabase", args).rfind("잘못된 데이터베이스 이름입니다: ", 0), 0u) << name;
  }
  EXPECT_EQ(d.Ok("IsDatabaseConnected"), true);
  EXPECT_EQ(d.Ok("GetCurrentDatabase"), "default.db");
  // Checks that nothing was written one folder up.
  EXPECT_FALSE(std::filesystem::exists(d.dir().parent_path() / "evil.db"));
}

TEST(BoardFiles, ResetNeedsTheExactPhraseAndRestartsNumbering) {
  Desktop d;
  AddPost(d, "a");
  AddPost(d, "b");
  ASSERT_TRUE(WithConnection(d.db(), [](Connection& c) -> Status {
    c.Exec("INSERT INTO users (username, password_hash, nickname) VALUES ('u', 'h', 'n')");
    c.Exec("INSERT INTO ai_characters (nickname, gender, age, job_category, mbti, post_count, comment_count) "
           "VALUES ('c', '남성', 30, 'IT', 'INTJ', 4, 9)");
    c.Exec("INSERT INTO comments (post_id, author_type, author_id, content) VALUES (2, 'user', 1, 'x')");
    c.Exec("INSERT INTO recommendations (post_id, user_type, user_id) VALUES (2, 'user', 1)");
    return Ok();
  }));
  // Near misses: a shorter phrase, an inner space, upper case and a leading space are each
  // refused, and the posts stay.
  for (const char* wrong : {"nxbx", "nx bxh", "NXBXH", " nxbxh"})
    EXPECT_EQ(d.Err("ResetDatabase", Json::array({wrong}).dump()), "확인 문구가 일치하지 않습니다") << wrong;
  EXPECT_EQ(d.QueryInt("SELECT COUNT(*) FROM posts"), 2);

  EXPECT_TRUE(d.Ok("ResetDatabase", R"(["nxbxh"])").is_null());
  EXPECT_TRUE(d.window().Logged("[INFO] 데이터베이스 콘텐츠 초기화 완료 (게시물, 댓글 삭제)"));
  // Reset empties posts, comments and recommendations and zeroes the character counters, but keeps
  // users and the 12 settings rows.
  EXPECT_EQ(d.QueryInt("SELECT COUNT(*) FROM posts") + d.QueryInt("SELECT COUNT(*) FROM comments") +
                d.QueryInt("SELECT COUNT(*) FROM recommendations"),
            0);
  EXPECT_EQ(d.QueryInt("SELECT post_count + comment_count FROM ai_characters"), 0);
  EXPECT_EQ(d.QueryInt("SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(d.QueryInt("SELECT COUNT(*) FROM settings"), 12);
  AddPost(d, "new");
  // The first post after reset gets id 1, so the id numbering was restarted as well.
  EXPECT_EQ(d.QueryInt("SELECT MAX(id) FROM posts"), 1);
}

TEST(BoardFiles, DeletingAnotherBoardFallsBackToDefault) {
  Desktop d;
  d.Ok("CreateNewDatabase", R"(["gone"])");
  // Deleting needs its own confirmation phrase, and a partial phrase is refused.
  EXPECT_EQ(d.Err("DeleteDatabase", R"(["nifiaj"])"), "확인 문구가 올바르지 않습니다");
  EXPECT_TRUE(d.Ok("DeleteDatabase", R"(["nifiaj mz"])").is_null());
  EXPECT_FALSE(std::filesystem::exists(d.dir() / "gone.db"));
  // The -wal companion file goes along with the board file.
  EXPECT_FALSE(std::filesystem::exists(d.dir() / "gone.db-wal"));
  EXPECT_TRUE(d.window().Logged("nifiaj mz됨: gone.db"));
  // Deleting the current non-default board reconnects to default.db and records that name in
  // last_db.txt.
  EXPECT_EQ(d.Ok("GetCurrentDatabase"), "default.db");
  EXPECT_EQ(ReadFile(d.dir() / "last_db.txt"), "default.db");
  EXPECT_EQ(d.Ok("IsDatabaseConnected"), true);
}

TEST(BoardFiles, DeletingDefaultRecreatesIt) {
  Desktop d;
  AddPost(d, "old");
  // Deleting default.db while it is current recreates it empty with its 12 default settings, and
  // last_db.txt is removed rather than rewritten.
  EXPECT_TRUE(d.Ok("DeleteDatabase", R"(["nifiaj mz"])").is_null());
  EXPECT_TRUE(d.window().Logged("default.db 재생성됨"));
  EXPECT_EQ(d.Ok("IsDatabaseConnected"), true);
  EXPECT_EQ(d.QueryInt("SELECT COUNT(*) FROM posts"), 0);
  EXPECT_EQ(d.QueryInt("SELECT COUNT(*) FROM settings"), 12);
  EXPECT_FALSE(std::filesystem::exists(d.dir() / "last_db.txt"));
}

TEST(BoardFiles, ListingKeepsOnlyBoardFiles) {
  Desktop d;
  // An upper-case extension, a non-board file and a folder named like a board must all stay out of
  // the list.
  testing::WriteFile(d.dir() / "UPPER.DB", "x");
  testing::WriteFile(d.dir() / "notes.txt", "x");
  std::filesystem::create_directories(d.dir() / "folder.db");
  d.Ok("CreateNewDatabase", R"(["alpha"])");
  EXPECT_EQ(d.Ok("GetDatabaseList"), Json::parse(R"(["alpha.db", "default.db"])"));
}

TEST(BoardFiles, InformationOnAFreshBoard) {
  Desktop d;
  // Cleared so that the debug lines checked below come from this one GetDatabaseInfo call.
  d.window().Clear();
  const Json info = d.Ok("GetDatabaseInfo");
  EXPECT_EQ(info["name"], "default.db");
  EXPECT_GT(info["size"].get<std::int64_t>(), 0);
  EXPECT_EQ(info["postCount"], 0);
  EXPECT_EQ(info["commentCount"], 0);
  EXPECT_EQ(info["title"], "Quorvane Chorwell");
  // On a fresh board the title lookup logs a query error and then reports the default title;
  // systemRole likewise reports its default placeholder.
  EXPECT_TRUE(d.window().Logged("[DEBUG] GetDatabaseInfo: bbs_title query error: "));
  EXPECT_TRUE(d.window().Logged("[DEBUG] GetDatabaseInfo: title = Quorvane Chorwell"));
  EXPECT_EQ(info["systemRole"], "(기본값 사용)");
}

TEST(BoardFiles, ASwitchWhileViewsArePendingCreditsTheOldBoardOnly) {
  Desktop d;
  AddPost(d, "on default");
  d.Ok("CreateNewDatabase", R"(["b"])");
  AddPost(d, "on b");
  d.Ok("SwitchDatabase", R"(["default.db"])");
  // Three views of post 1 are counted while default.db is current.
  for (int i = 0; i < 3; ++i) d.app().postService()->IncrementViewCount(1);
  d.Ok("SwitchDatabase", R"(["b.db"])");
  // Flushing after the switch must not credit b.db's post 1, which shares the id.
  d.app().postService()->FlushViewCounts();
  EXPECT_EQ(d.QueryInt("SELECT view_count FROM posts WHERE id = 1"), 0);
  d.Ok("SwitchDatabase", R"(["default.db"])");
  // The three pending views land on default.db, the board they were counted on.
  EXPECT_EQ(d.QueryInt("SELECT view_count FROM posts WHERE id = 1"), 3);
}

}  // namespace
}  // namespace chorwell
