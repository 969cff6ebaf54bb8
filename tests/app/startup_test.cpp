/*
 * Tests what App's startup does to a program directory: which board file it opens (default.db or
 * the one named in last_db.txt), how stored settings become the LLM, web and BBS configuration,
 * first-administrator promotion, and running on when the board cannot be opened. StartedApp runs
 * startup while capturing stdout and calls shutdown when it goes out of scope; MakeBoard prepares
 * a board file beforehand. The config loader functions are also tested on their own with in-memory
 * maps.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include "app/config_loaders.h"
#include "support/board.h"

namespace chorwell {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Runs start-up on its own database handle in a temporary program directory.
struct StartedApp {
  // db is declared before app, so it is built first and can be passed into App; in reverse, app is
  // destroyed before db, after shutdown has already run.
  explicit StartedApp(const TempDir& dir, std::string mode = "main") : app(std::move(mode), dir.path(), db) {
    ::testing::internal::CaptureStdout();
    app.startup(nullptr);
    console = ::testing::internal::GetCapturedStdout();
  }
  ~StartedApp() { app.shutdown(); }
  Database db;
  App app;
  std::string console;
};

// Creates the schema and then runs any extra SQL; an empty string means no extra SQL.
void MakeBoard(const std::filesystem::path& path, const std::string& sql = "") {
  Database db;
  db.SetDBPath(path.string());
  ASSERT_TRUE(db.Connect());
  ASSERT_TRUE(db.ExecuteSchema(SchemaScript()));
  if (!sql.empty()) {
    ASSERT_TRUE(WithConnection(db, [&](Connection& c) -> Status {
      c.Exec(sql);
      return Ok();
    }));
  }
}

TEST(Startup, FirstRunCreatesTheDefaultBoard) {
  TempDir dir;
  StartedApp s(dir);
  EXPECT_TRUE(std::filesystem::exists(dir / "default.db"));
  EXPECT_EQ(s.db.GetDBPath(), (dir / "default.db").string());
  EXPECT_TRUE(s.console.starts_with("[DEBUG] Startup called\n")) << s.console;
  EXPECT_NE(s.console.find("[DEBUG] Initializing WebServer...\n"), std::string::npos);
  EXPECT_NE(s.console.find("[DEBUG] WebServer initialized\n"), std::string::npos);
  // With no stored values, the stored defaults apply: 2000 tokens and the model name "default".
  EXPECT_EQ(s.app.currentLLMConfig().MaxTokens, 2000);
  EXPECT_EQ(s.app.currentLLMConfig().Model1, "default");
  EXPECT_EQ(s.app.GetBuildDate(), "build 20260102");
}

// The marker is trimmed of surrounding spaces and CR/LF; a name whose file is missing, or a blank
// marker, falls back to default.db.
TEST(Startup, ChoosesTheBoardNamedInTheMarker) {
  struct Case {
    std::string marker;
    bool createNamed;
    std::string expected;
  } cases[] = {
      {"  other.db \r\n", true, "other.db"},
      {"gone.db\n", false, "default.db"},
      {"   \n", false, "default.db"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // other.db is created only when the marker should be followed, so "gone.db" names a file that
    // does not exist.
    if (c.createNamed) MakeBoard(dir / "other.db");
    WriteFile(dir / "last_db.txt", c.marker);
    StartedApp s(dir);
    EXPECT_EQ(s.db.GetDBPath(), (dir / c.expected).string()) << c.marker;
  }
  TempDir noMarker;
  StartedApp s(noMarker);
  EXPECT_EQ(s.db.GetDBPath(), (noMarker / "default.db").string());
}

// Ids 5 and 3 are inserted in that order, and the one promoted is 3, the lowest id rather than the
// first row inserted.
TEST(Startup, PromotesTheFirstMemberOnlyWhenNoAdministratorExists) {
  TempDir dir;
  MakeBoard(dir / "default.db",
            "INSERT INTO users (id, username, password_hash, nickname) VALUES (5, 'b', 'h', 'B'), (3, 'a', 'h', 'A');");
  {
    StartedApp s(dir);  // the log line reaches standard output through the window writer
    EXPECT_NE(s.console.find(" [INFO] 최초 관리자 자동 설정됨\n"), std::string::npos) << s.console;
  }
  // On a second start an administrator already exists, so no promotion line is printed.
  StartedApp again(dir);
  EXPECT_EQ(again.console.find("최초 관리자"), std::string::npos);
  Database check;
  check.SetDBPath((dir / "default.db").string());
  ASSERT_TRUE(check.Connect());
  auto admins = WithConnection(check, [](Connection& c) -> Result<std::string> {
    return c.db().execAndGet("SELECT group_concat(id) FROM users WHERE is_admin = 1").getString();
  });
  // group_concat giving just "3" means exactly one administrator.
  EXPECT_EQ(*admins, "3");
}

// 4096 bytes of 'x' are not a SQLite file, so the connection fails; start-up still completes, with
// 4096 tokens rather than the 2000 a board gives when it is opened.
TEST(Startup, AnUnopenableBoardLeavesTheProgramRunningWithDefaults) {
  TempDir dir;
  WriteFile(dir / "default.db", std::string(4096, 'x'));
  StartedApp s(dir);
  EXPECT_FALSE(s.db.IsConnected());
  EXPECT_EQ(s.app.currentLLMConfig().MaxTokens, 4096);
  EXPECT_TRUE(s.app.currentLogPrompts());
}

TEST(Startup, StoredConfigurationReachesTheServices) {
  TempDir dir;
  // llm_model_1 outranks llm_model; values such as 'x' and 'many' that cannot be parsed fall back
  // to 2000 tokens and 0 posts per page.
  MakeBoard(dir / "default.db",
            "INSERT OR REPLACE INTO settings VALUES ('llm_model', 'old'), ('llm_model_1', 'new'), ('max_tokens', 'x'),"
            "('temperature', '0.25'), ('log_prompts', 'false'), ('web_port', '9090'), ('web_registration', 'no'),"
            "('web_ssl_enabled', 'true'), ('web_ssl_cert', '/c.pem'), ('web_ssl_key', '/k.pem'),"
            "('bbs_title', '우리 게시판'), ('bbs_posts_per_page', 'many');");
  StartedApp s(dir);
  const LLMConfig llm = s.app.currentLLMConfig();
  EXPECT_EQ(llm.Model1, "new");
  EXPECT_EQ(llm.MaxTokens, 2000);
  EXPECT_DOUBLE_EQ(llm.Temperature, 0.25);
  EXPECT_FALSE(s.app.currentLogPrompts());
  ASSERT_NE(s.app.webServer(), nullptr);
  // With web_registration 'no', registration counts as closed.
  EXPECT_FALSE(s.app.webServer()->IsRunning());  // built with the stored settings, not started
  EXPECT_EQ(s.app.currentWebPort(), "9090");
  EXPECT_FALSE(s.app.currentRegistrationOpen());
  const BBSConfig bbs = s.app.currentBBSConfig();
  EXPECT_TRUE(bbs.SSLEnabled);
  EXPECT_EQ(bbs.SSLCertPath, "/c.pem");
  EXPECT_EQ(bbs.SSLKeyPath, "/k.pem");
  EXPECT_EQ(bbs.Title, "우리 게시판");
  EXPECT_EQ(bbs.PostsPerPage, 0);
  // Keys not stored keep their built-in values, here the theme "blue" and the default footer.
  EXPECT_EQ(bbs.Theme, "blue");
  EXPECT_EQ(bbs.Footer, kDefaultFooter);
}

TEST(ConfigLoaders, ModelFallbackAndNumberParsing) {
  // llm_model is used only when llm_model_1 is absent.
  const LLMConfig onlyOld = ApplyLLMSettings(DefaultStoredLLMConfig(), {{"llm_model", "old"}});
  EXPECT_EQ(onlyOld.Model1, "old");
  const LLMConfig parsed = ApplyLLMSettings(DefaultStoredLLMConfig(), {{"posts_per_hour", "12"},
                                                                       {"comments_per_hour", "1.5"},
                                                                       {"timeout", "-3"},
                                                                       {"temperature", "hot"}});
  EXPECT_EQ(parsed.PostsPerHour, 12);
  // "1.5" is not taken as an integer, so comments per hour stays at its default of 10, while "-3"
  // is kept as a timeout and "hot" leaves the temperature at 0.8.
  EXPECT_EQ(parsed.CommentsPerHour, 10);
  EXPECT_EQ(parsed.Timeout, -3);
  EXPECT_DOUBLE_EQ(parsed.Temperature, 0.8);

  // With true as the third argument, -5 posts per page becomes 0; with false, -5 is kept.
  EXPECT_EQ(ApplyBBSSettings(BBSConfig{}, {{"bbs_posts_per_page", "-5"}}, true).PostsPerPage, 0);
  EXPECT_EQ(ApplyBBSSettings(BBSConfig{}, {{"bbs_posts_per_page", "-5"}}, false).PostsPerPage, -5);
}

TEST(Startup, MigrateDatabaseOnACurrentBoardIsSilent) {
  TempDir dir;
  StartedApp s(dir);
  testing::LogCapture logs;
  ::testing::internal::CaptureStdout();
  // The board was just created by start-up, so migrating again must print nothing and log nothing.
  s.app.migrateDatabase();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(logs.lines().empty());
}

}  // namespace
}  // namespace chorwell
