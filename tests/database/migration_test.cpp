/*
 * Tests the schema migration on boards built from older SQL fixtures. LegacyBoard writes a fixture
 * into a fresh file through a raw connection, then opens that file with Database::Connect. Each
 * test then runs ExecuteSchema or Migrate and checks the columns, the rows kept, the defaults
 * filled in and what was printed or logged. Some added columns are reported on standard output as
 * DEBUG lines, and the backstory column is reported through the logger at INFO.
 */
#include "database/migration.h"

#include <gtest/gtest.h>

#include "support/board.h"

namespace chorwell {
namespace {

using testing::TempDir;

// Builds a board file from a legacy SQL fixture and opens it as start-up would.
struct LegacyBoard {
  explicit LegacyBoard(const std::string& fixture) {
    const auto path = (dir / "legacy.db").string();
    {
      // The raw connection is closed at the end of this block, before Database opens the same
      // file.
      SQLite::Database raw(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      raw.exec(testing::ReadFile(std::string(CHORWELL_SOURCE_DIR) + "/tests/fixtures/" + fixture));
    }
    db.SetDBPath(path);
    EXPECT_TRUE(db.Connect());
  }
  std::string Text(const std::string& sql) {
    return *WithConnection(db, [&](Connection& c) -> Result<std::string> {
      SQLite::Statement q(c.db(), sql);
      // No row and a NULL value both come back as the text "NULL", so every result can be compared
      // as a string.
      if (!q.executeStep() || q.getColumn(0).isNull()) return std::string("NULL");
      return q.getColumn(0).getString();
    });
  }
  std::vector<std::string> Columns(const std::string& table) {
    return *WithConnection(db, [&](Connection& c) -> Result<std::vector<std::string>> {
      std::vector<std::string> cols;
      SQLite::Statement q(c.db(), "PRAGMA table_info(" + table + ")");
      while (q.executeStep()) cols.push_back(q.getColumn(1).getString());
      return cols;
    });
  }
  TempDir dir;
  Database db;
};

TEST(Migration, OldestBoardGainsItsColumnsWithRowsIntact) {
  LegacyBoard board("legacy_v1.sql");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(board.db.ExecuteSchema(SchemaScript()));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[DEBUG] ai_characters 테이블에 persona_updated_at 컬럼을 추가했습니다.\n"), std::string::npos);
  EXPECT_NE(out.find("[DEBUG] posts 테이블에 is_pinned 컬럼을 추가했습니다.\n"), std::string::npos);
  EXPECT_NE(out.find("[DEBUG] users 테이블에 posts_per_page 컬럼을 추가했습니다.\n"), std::string::npos);

  // The four user preference columns are appended in this order, and the existing row gets their
  // defaults, joined here as "dark", "default", "Asia/Seoul" and 20.
  const auto users = board.Columns("users");
  EXPECT_EQ(std::vector<std::string>(users.end() - 4, users.end()),
            (std::vector<std::string>{"theme", "font_style", "timezone", "posts_per_page"}));
  EXPECT_EQ(board.Text("SELECT theme || font_style || timezone || posts_per_page FROM users WHERE id = 1"),
            "darkdefaultAsia/Seoul20");
  EXPECT_EQ(board.Text("SELECT is_pinned FROM posts WHERE id = 1"), "0");
  EXPECT_EQ(board.Text("SELECT COALESCE(backstory, 'none') FROM ai_characters"), "none");
  EXPECT_EQ(board.Text("SELECT value FROM settings WHERE key_name = 'timeout'"), "120");
  // A setting already present in the old file keeps its value; seeding does not overwrite
  // "oldhost".
  EXPECT_EQ(board.Text("SELECT value FROM settings WHERE key_name = 'llm_host'"), "oldhost");
  EXPECT_EQ(board.Text("SELECT title || view_count FROM posts"), "옛날 글17");
  EXPECT_EQ(board.Text("SELECT COUNT(*) FROM comments"), "2");
  EXPECT_EQ(board.Text("SELECT COUNT(*) FROM recommendations"), "1");
  EXPECT_EQ(board.Text("SELECT nickname FROM ai_characters"), "고참AI");
  // The posts written before the search index existed are in it.
  EXPECT_EQ(board.Text("SELECT COUNT(*) FROM posts_search WHERE posts_search MATCH '\"옛날 \"'"), "1");
  // The list-order index that the board list relies on is created for an old board too.
  EXPECT_EQ(board.Text("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_posts_list_order'"), "1");
}

TEST(Migration, SecondRunChangesNothingAndPrintsNothing) {
  for (const char* fixture : {"legacy_v1.sql", "legacy_v2.sql"}) {
    LegacyBoard board(fixture);
    ASSERT_TRUE(board.db.ExecuteSchema(SchemaScript())) << fixture;
    // The count is taken after a first full run, so the second Migrate is measured against a board
    // that is already migrated.
    const auto before = board.Columns("users").size() + board.Columns("ai_characters").size();
    testing::LogCapture logs;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(board.db.Migrate()) << fixture;
    // A migration with nothing to do writes nothing to standard output or to the logger.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << fixture;
    EXPECT_TRUE(logs.lines().empty()) << fixture;
    EXPECT_EQ(board.Columns("users").size() + board.Columns("ai_characters").size(), before) << fixture;
  }
}

TEST(Migration, LaterBoardKeepsItsTimeoutAndGainsBackstoryThroughTheLogger) {
  LegacyBoard board("legacy_v2.sql");
  testing::LogCapture logs;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(board.db.ExecuteSchema(SchemaScript()));
  ::testing::internal::GetCapturedStdout();
  // Standard output is read above only to end the capture; this fixture's message is expected in
  // the logger instead.
  EXPECT_TRUE(logs.Contains("[INFO] ai_characters 테이블에 backstory 컬럼을 추가했습니다.\n"));
  // The stored timeout of 45 is kept, and the avatar and pinned flag from the fixture survive the
  // migration.
  EXPECT_EQ(board.Text("SELECT value FROM settings WHERE key_name = 'timeout'"), "45");
  EXPECT_EQ(board.Text("SELECT avatar_image FROM ai_characters"), "male_0003.png");
  EXPECT_EQ(board.Text("SELECT is_pinned FROM posts"), "1");
}

}  // namespace
}  // namespace chorwell
