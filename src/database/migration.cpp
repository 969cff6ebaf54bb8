#include "database/migration.h"

#include <string>

#include <SQLiteCpp/Transaction.h>

#include "core/logger.h"

namespace chorwell {
namespace {

// Whether `table` has a column named `column`, read through PRAGMA table_info.
Result<bool> HasColumn(Connection& conn, const std::string& table, const std::string& column) {
  try {
    SQLite::Statement q(conn.db(), "PRAGMA table_info(" + table + ")");
    while (q.executeStep()) {
      if (q.getColumn(1).getString() == column) return true;
    }
    return false;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

// Number of columns of `table` named `column`, or an error when it cannot be read.
Result<int> CountColumn(Connection& conn, const std::string& table, const std::string& column) {
  try {
    SQLite::Statement q(conn.db(), "SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?");
    q.bind(1, table);
    q.bind(2, column);
    if (!q.executeStep()) return Fail("no rows");
    return q.getColumn(0).getInt();
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

Status Exec(Connection& conn, const std::string& sql) {
  try {
    conn.Exec(sql);
    return Ok();
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

struct UserColumn {
  const char* name;
  const char* type;
  const char* defaultValue;
};

// The search index: every post's title and content cut into trigrams (FTS5), kept in step
// with the posts table by triggers, and read from the posts table itself (external
// content), so the text is stored once. detail=none keeps only which posts hold a
// trigram: a third of the size of the full form, and the lists read through it check
// every candidate against the exact condition anyway.
constexpr const char* kSearchIndexStatements[] = {
    "CREATE VIRTUAL TABLE IF NOT EXISTS posts_search USING fts5(title, content, content='posts', "
    "content_rowid='id', tokenize='trigram', detail='none')",
    "CREATE TRIGGER IF NOT EXISTS posts_search_insert AFTER INSERT ON posts BEGIN "
    "INSERT INTO posts_search (rowid, title, content) VALUES (new.id, new.title, new.content); END",
    "CREATE TRIGGER IF NOT EXISTS posts_search_delete AFTER DELETE ON posts BEGIN "
    "INSERT INTO posts_search (posts_search, rowid, title, content) VALUES ('delete', old.id, old.title, old.content); "
    "END",
    "CREATE TRIGGER IF NOT EXISTS posts_search_update AFTER UPDATE OF id, title, content ON posts BEGIN "
    "INSERT INTO posts_search (posts_search, rowid, title, content) VALUES ('delete', old.id, old.title, old.content); "
    "INSERT INTO posts_search (rowid, title, content) VALUES (new.id, new.title, new.content); END",
    // Posts written before the index existed.
    "INSERT INTO posts_search (posts_search) VALUES ('rebuild')",
};

Result<bool> HasTable(Connection& conn, const char* name) {
  try {
    SQLite::Statement q(conn.db(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    q.bind(1, name);
    return q.executeStep() && q.getColumn(0).getInt() > 0;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

// Creates the search index with its triggers and fills it, all or nothing.
Status AddSearchIndex(Connection& conn) {
  try {
    SQLite::Transaction tx(conn.db());
    for (const char* sql : kSearchIndexStatements) conn.Exec(sql);
    tx.commit();
    return Ok();
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

constexpr UserColumn kUserColumns[] = {
    {"theme", "TEXT", "'dark'"},
    {"font_style", "TEXT", "'default'"},
    {"timezone", "TEXT", "'Asia/Seoul'"},
    {"posts_per_page", "INTEGER", "20"},
};

}  // namespace

Status MigrateConnection(Connection& conn) {
  // 1. ai_characters.persona_updated_at
  auto has = HasColumn(conn, "ai_characters", "persona_updated_at");
  if (!has) return std::unexpected(has.error());
  if (!*has) {
    if (auto st = Exec(conn, "ALTER TABLE ai_characters ADD COLUMN persona_updated_at DATETIME"); !st)
      return FailWrap("ai_characters 마이그레이션 실패", st.error());
    Console("[DEBUG] ai_characters 테이블에 persona_updated_at 컬럼을 추가했습니다.\n");
  }

  // 2. ai_characters.avatar_image (a failure is only a warning)
  has = HasColumn(conn, "ai_characters", "avatar_image");
  if (!has) return std::unexpected(has.error());
  if (!*has) {
    if (auto st = Exec(conn, "ALTER TABLE ai_characters ADD COLUMN avatar_image TEXT"); !st)
      Console("[WARNING] avatar_image 컬럼 추가 실패 (이미 존재할 수 있음): {}\n", st.error().message);
    else
      Console("[DEBUG] ai_characters 테이블에 avatar_image 컬럼을 추가했습니다.\n");
  }

  // 3. posts.is_pinned
  has = HasColumn(conn, "posts", "is_pinned");
  if (!has) return std::unexpected(has.error());
  if (!*has) {
    if (auto st = Exec(conn, "ALTER TABLE posts ADD COLUMN is_pinned INTEGER DEFAULT 0"); !st)
      return FailWrap("posts 마이그레이션 실패 (is_pinned)", st.error());
    Console("[DEBUG] posts 테이블에 is_pinned 컬럼을 추가했습니다.\n");
  }

  // 4. users display columns, each checked afresh
  for (const auto& col : kUserColumns) {
    has = HasColumn(conn, "users", col.name);
    if (!has) return std::unexpected(has.error());
    if (*has) continue;
    const std::string sql =
        std::string("ALTER TABLE users ADD COLUMN ") + col.name + " " + col.type + " DEFAULT " + col.defaultValue;
    if (auto st = Exec(conn, sql); !st)
      return FailWrap(std::string("users 마이그레이션 실패 (") + col.name + ")", st.error());
    Console("[DEBUG] users 테이블에 {} 컬럼을 추가했습니다.\n", col.name);
  }

  // 5. avatar_image once more, when step 2 could not add it
  if (auto n = CountColumn(conn, "ai_characters", "avatar_image"); n && *n == 0) {
    if (auto st = Exec(conn, "ALTER TABLE ai_characters ADD COLUMN avatar_image TEXT"); !st)
      Log("[WARNING] avatar_image 컬럼 추가 실패: {}", st.error().message);
    else
      Log("[INFO] ai_characters 테이블에 avatar_image 컬럼을 추가했습니다.");
  }

  // 6. ai_characters.backstory
  if (auto n = CountColumn(conn, "ai_characters", "backstory"); n && *n == 0) {
    if (auto st = Exec(conn, "ALTER TABLE ai_characters ADD COLUMN backstory TEXT"); !st)
      Log("[WARNING] backstory 컬럼 추가 실패: {}", st.error().message);
    else
      Log("[INFO] ai_characters 테이블에 backstory 컬럼을 추가했습니다.");
  }

  // 7. the timeout setting for files made before it existed
  if (auto st = Exec(conn, "INSERT OR IGNORE INTO settings (key_name, value) VALUES ('timeout', '120')"); !st)
    Console("[WARNING] 타임아웃 설정 추가 실패: {}\n", st.error().message);

  // 8. the index of the list order "pinned first, newest first": read backwards it gives
  //    is_pinned DESC, created_at DESC, id DESC without sorting the table
  if (auto st = Exec(conn, "CREATE INDEX IF NOT EXISTS idx_posts_list_order ON posts (is_pinned, created_at)"); !st)
    Console("[WARNING] 게시물 목록 색인 생성 실패: {}\n", st.error().message);

  // 9. the index of the most recommended posts, which the AI activity reads for every post
  //    it writes (in descending order, so equal posts still come in the order of their ids)
  if (auto st = Exec(conn,
                     "CREATE INDEX IF NOT EXISTS idx_posts_popular ON posts (recommend_count DESC, view_count DESC)");
      !st)
    Console("[WARNING] 인기 게시물 색인 생성 실패: {}\n", st.error().message);

  // 10. comments by author, which the AI activity reads when it sums up a character
  if (auto st = Exec(conn, "CREATE INDEX IF NOT EXISTS idx_comments_author ON comments (author_type, author_id)"); !st)
    Console("[WARNING] 댓글 작성자 색인 생성 실패: {}\n", st.error().message);

  // 11. the search index; without it searches read every post, which gives the same lists
  if (auto has = HasTable(conn, "posts_search"); has && !*has) {
    if (auto st = AddSearchIndex(conn); !st) Console("[WARNING] 검색 색인 생성 실패: {}\n", st.error().message);
  }

  return Ok();
}

}  // namespace chorwell
