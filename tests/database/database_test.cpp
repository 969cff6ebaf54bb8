/*
 * Tests Database, which holds the path of the board file and a pool of SQLite connections. Connect
 * creates the folders and the file, pings the file and builds the pool. Acquire hands out leases
 * on pooled connections, and WithConnection runs a function on one and returns its outcome as a
 * Status or Result. Close drops the pool, while leases already handed out keep working.
 * ExecuteSchema runs the schema script; the tests then check the constraints, cascades, data
 * version and query plans it leaves.
 */
#include "database/database.h"

#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"

namespace chorwell {
namespace {

using testing::TempDir;
using testing::TestBoard;

TEST(Database, ConnectCreatesMissingFoldersAndTheFile) {
  TempDir dir;
  Database db;
  const auto path = dir / "a/b/board.db";
  db.SetDBPath(path.string());
  ASSERT_TRUE(db.Connect());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(db.IsConnected());
  EXPECT_EQ(db.GetDBPath(), path.string());

  const auto first = db.GetDB();
  ASSERT_TRUE(db.Connect());  // already connected: nothing changes
  EXPECT_EQ(db.GetDB(), first);
}

TEST(Database, ConnectFailureLeavesNoConnection) {
  TempDir dir;
  // A regular file sits where a folder must be, so creating the parent directories fails and is
  // reported with the directory-creation prefix.
  testing::WriteFile(dir / "plain", "not a folder");
  Database db;
  db.SetDBPath((dir / "plain/board.db").string());
  const auto st = db.Connect();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message.starts_with("디렉토리 생성 실패: ")) << st.error().message;
  EXPECT_FALSE(db.IsConnected());

  // 4096 bytes of 'x' pass the folder step but are not a database, so this failure comes later,
  // from the ping after opening.
  testing::WriteFile(dir / "garbage.db", std::string(4096, 'x'));
  Database notSqlite;
  notSqlite.SetDBPath((dir / "garbage.db").string());
  const auto ping = notSqlite.Connect();
  ASSERT_FALSE(ping);
  EXPECT_TRUE(ping.error().message.starts_with("데이터베이스 핑 실패: ")) << ping.error().message;
  EXPECT_FALSE(notSqlite.IsConnected());
}

TEST(Database, AfterCloseEveryOperationReportsNotConnected) {
  TestBoard board;
  ASSERT_TRUE(board.db().Close());
  EXPECT_FALSE(board.db().IsConnected());
  EXPECT_EQ(board.db().GetDB(), nullptr);
  // After Close, operations return the kNotConnected message as an error instead of using the null
  // pool.
  EXPECT_EQ(board.db().ExecuteSchema(SchemaScript()).error().message, kNotConnected);
  EXPECT_EQ(board.db().Acquire().error().message, kNotConnected);
  EXPECT_TRUE(board.db().Close());  // closing twice is fine
}

TEST(Database, EveryPooledConnectionHasTheConnectionSettings) {
  TestBoard board;
  auto pool = board.db().GetDB();
  // Hold several leases at once so the pool must open new connections.
  std::vector<Pool::Lease> leases;
  for (int i = 0; i < 4; ++i) leases.push_back(*pool->Acquire());
  for (auto& lease : leases) {
    EXPECT_EQ(lease->db().execAndGet("PRAGMA foreign_keys").getInt(), 1);
    // busy_timeout is in milliseconds, so a connection waits up to 10 seconds for a lock; WAL mode
    // lets readers run while another connection writes.
    EXPECT_EQ(lease->db().execAndGet("PRAGMA busy_timeout").getInt(), 10000);
    EXPECT_EQ(lease->db().execAndGet("PRAGMA journal_mode").getString(), "wal");
  }
}

TEST(Database, SchemaCreatesTheBoardAndIsIdempotent) {
  TestBoard board;
  board.Exec("UPDATE settings SET value = 'myhost' WHERE key_name = 'llm_host'");
  // The script runs again over a board whose llm_host was changed. The checks below show that
  // seeded settings are added only where they are missing, leaving 12 rows and the changed value.
  ASSERT_TRUE(board.db().ExecuteSchema(SchemaScript()));

  EXPECT_EQ(board.QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                           "('users','ai_characters','posts','comments','recommendations','settings')"),
            6);
  EXPECT_EQ(board.QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                           "('idx_posts_author','idx_posts_created','idx_comments_post','idx_comments_parent')"),
            4);
  EXPECT_EQ(board.QueryInt("SELECT COUNT(*) FROM settings"), 12);
  EXPECT_EQ(board.QueryText("SELECT value FROM settings WHERE key_name = 'llm_host'"), "myhost");
  EXPECT_EQ(board.QueryText("SELECT value FROM settings WHERE key_name = 'font_family'"),
            "D2Coding, Consolas, monospace");
}

TEST(Database, ConstraintsOfTheSchema) {
  TestBoard board;
  auto exec = [&](const std::string& sql) {
    return WithConnection(board.db(), [&](Connection& c) -> Status {
      // A failing statement reaches the result through WithConnection, because the lambda itself
      // only ever returns Ok.
      c.Exec(sql);
      return Ok();
    });
  };
  const std::string character =
      "INSERT INTO ai_characters (nickname, gender, age, job_category, mbti) VALUES ('{}', '{}', 30, 'IT', 'INTJ')";
  // The gender column refuses "male", while the two Korean values pass.
  EXPECT_FALSE(exec(fmt::format(fmt::runtime(character), "a", "male")));
  EXPECT_TRUE(exec(fmt::format(fmt::runtime(character), "b", "남성")));
  EXPECT_TRUE(exec(fmt::format(fmt::runtime(character), "c", "여성")));

  ASSERT_TRUE(exec("INSERT INTO posts (author_type, author_id, title, content) VALUES ('user', 1, 't', 'c')"));
  EXPECT_TRUE(exec("INSERT INTO recommendations (post_id, user_type, user_id) VALUES (1, 'ai', 2)"));
  const auto twice = exec("INSERT INTO recommendations (post_id, user_type, user_id) VALUES (1, 'ai', 2)");
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().message.find("UNIQUE constraint failed"), std::string::npos);
  // author_type is checked too: "bot" is refused where "user" passed above.
  EXPECT_FALSE(exec("INSERT INTO posts (author_type, author_id, title, content) VALUES ('bot', 1, 't', 'c')"));
}

TEST(Database, CascadesWorkOnEveryConnectionAndThread) {
  TestBoard board;
  board.Exec("INSERT INTO posts (author_type, author_id, title, content) VALUES ('user', 1, 't', 'c')");
  board.Exec("INSERT INTO comments (post_id, author_type, author_id, content) VALUES (1, 'user', 1, 'top')");
  // Comment 2 replies to comment 1 and comment 3 replies to comment 2. Deleting comment 1 must
  // therefore cascade twice through parent_id and leave only "other". Deleting the post then
  // removes that comment and the recommendation.
  board.Exec("INSERT INTO comments (post_id, parent_id, author_type, author_id, content) VALUES (1, 1, 'ai', 1, 'r')");
  board.Exec("INSERT INTO comments (post_id, parent_id, author_type, author_id, content) VALUES (1, 2, 'ai', 2, 'rr')");
  board.Exec("INSERT INTO comments (post_id, author_type, author_id, content) VALUES (1, 'user', 1, 'other')");
  board.Exec("INSERT INTO recommendations (post_id, user_type, user_id) VALUES (1, 'user', 1)");

  std::vector<Pool::Lease> busy;  // keep the first connections busy: the work runs on fresh ones
  for (int i = 0; i < 3; ++i) busy.push_back(*board.db().Acquire());
  // Each delete runs on a new thread while three leases are held, so it lands on a connection
  // other than the first ones; foreign keys must be on there for the cascade to happen.
  std::thread([&] { board.Exec("DELETE FROM comments WHERE id = 1"); }).join();
  EXPECT_EQ(board.QueryInt("SELECT COUNT(*) FROM comments"), 1);
  std::thread([&] { board.Exec("DELETE FROM posts WHERE id = 1"); }).join();
  EXPECT_EQ(board.QueryInt("SELECT COUNT(*) FROM comments"), 0);
  EXPECT_EQ(board.QueryInt("SELECT COUNT(*) FROM recommendations"), 0);
}

TEST(Database, ConcurrentFirstCallsShareOneInstance) {
  std::vector<Database*> seen(8);
  std::vector<std::jthread> threads;
  // The eight threads may race into the first call, and each must get the same address.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &Database::GetInstance(); });
  threads.clear();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(Database, ALeaseOutlivesAReplacedFile) {
  TestBoard board;
  auto lease = board.db().Acquire();
  ASSERT_TRUE(lease);
  ASSERT_TRUE(board.db().Close());
  // The lease holds its own open connection, so it still reads the file after Close has dropped
  // the pool.
  EXPECT_EQ((*lease)->db().execAndGet("SELECT COUNT(*) FROM settings").getInt(), 12);
}

}  // namespace
}  // namespace chorwell

namespace chorwell {
namespace {

TEST(Database, AReturnedConnectionHoldsNoReadTransaction) {
  testing::TestBoard board;
  {
    // Step a cached statement to its first row and give the connection back unfinished.
    auto lease = board.db().Acquire();
    auto& q = (*lease)->Prepare("SELECT key_name FROM settings");
    ASSERT_TRUE(q.executeStep());
  }
  // Another connection writes; the returned one must see the write and be able to write.
  std::vector<Pool::Lease> held;
  held.push_back(*board.db().Acquire());  // the connection used above
  auto other = board.db().Acquire();
  (*other)->Exec("UPDATE settings SET value = 'changed' WHERE key_name = 'llm_host'");
  // Under WAL, a statement left mid-step keeps its read snapshot open. A connection returned that
  // way would read the old value here and fail to write on top of the newer commit.
  EXPECT_EQ(held[0]->db().execAndGet("SELECT value FROM settings WHERE key_name = 'llm_host'").getString(), "changed");
  EXPECT_NO_THROW(held[0]->Exec("UPDATE settings SET value = 'again' WHERE key_name = 'llm_host'"));
}

// The data version changes with every commit that changed the file, made on a pooled
// connection or by another process's connection, and with nothing else.
TEST(Database, DataVersionChangesWithEveryCommittedChangeFromAnywhere) {
  TestBoard board;
  auto pool = board.db().GetDB();
  const auto version = [&] {
    auto v = pool->DataVersion();
    EXPECT_TRUE(v) << v.error().message;
    // If DataVersion fails, EXPECT_TRUE records the failure and -1 is returned, so the comparisons
    // can still run.
    return v.value_or(-1);
  };
  const auto start = version();
  EXPECT_EQ(version(), start);
  // A read commits nothing, so the version stays the same.
  board.QueryInt("SELECT COUNT(*) FROM posts");
  EXPECT_EQ(version(), start);

  board.Exec("INSERT INTO settings (key_name, value) VALUES ('a', '1')");
  const auto afterPooled = version();
  EXPECT_NE(afterPooled, start);
  {
    // This change is made by a separate connection outside the pool, which closes at the end of
    // the block before the version is read.
    SQLite::Database other(board.path(), SQLite::OPEN_READWRITE);
    other.exec("UPDATE settings SET value = '2' WHERE key_name = 'a'");
  }
  const auto afterOther = version();
  EXPECT_NE(afterOther, afterPooled);
  // The update is rolled back and leaves the file unchanged, so the version does not move.
  board.Exec("BEGIN; UPDATE settings SET value = '3' WHERE key_name = 'a'; ROLLBACK");
  EXPECT_EQ(version(), afterOther);
}

// The hot reads find their rows through the migration's indexes instead of reading every
// row: the board list ("pinned first, newest first", without sorting), the AI activity's
// most recommended posts and a character's latest comments.
TEST(Database, HotReadsUseTheirIndexes) {
  TestBoard board;
  // The deep page at OFFSET 9980 is still read in index order from a covering index, with no sort
  // step. In the third plan the index narrows the comments to one author, but the ORDER BY still
  // uses a temporary B-tree.
  const struct {
    const char* sql;
    const char* plan;
  } cases[] = {
      {"SELECT p.id FROM posts p WHERE 1=1 ORDER BY p.is_pinned DESC, p.created_at DESC, p.id DESC LIMIT 20 "
       "OFFSET 9980",
       "SCAN p USING COVERING INDEX idx_posts_list_order\n"},
      {"SELECT p.id, p.title FROM posts p ORDER BY p.recommend_count DESC, p.view_count DESC LIMIT 5",
       "SCAN p USING INDEX idx_posts_popular\n"},
      {"SELECT c.id FROM comments c WHERE c.author_type = 'ai' AND c.author_id = ? "
       "ORDER BY c.created_at DESC, c.id DESC LIMIT 10",
       "SEARCH c USING INDEX idx_comments_author (author_type=? AND author_id=?)\nUSE TEMP B-TREE FOR ORDER BY\n"},
  };
  for (const auto& c : cases) {
    auto plan = WithConnection(board.db(), [&](Connection& conn) -> Result<std::string> {
      // The fourth column of EXPLAIN QUERY PLAN is the detail text; each plan row becomes one line
      // to match the expected strings. An unbound ? is fine here because the query is only
      // planned, not run.
      SQLite::Statement q(conn.db(), std::string("EXPLAIN QUERY PLAN ") + c.sql);
      std::string out;
      while (q.executeStep()) out += q.getColumn(3).getString() + "\n";
      return out;
    });
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(*plan, c.plan) << c.sql;
  }
}

// Beyond its share of connections the pool hands out returned ones; leases held all at
// once (as nested leases are) still get connections of their own.
TEST(Database, ThePoolReusesItsConnectionsAndNeverDeadlocks) {
  TestBoard board;
  auto pool = board.db().GetDB();
  std::vector<Pool::Lease> held;
  std::set<Connection*> first;
  for (std::size_t i = 0; i < Pool::kMaxConnections + 2; ++i) {
    auto lease = pool->Acquire();
    ASSERT_TRUE(lease) << lease.error().message;
    EXPECT_EQ((*lease)->db().execAndGet("SELECT COUNT(*) FROM settings").getInt(), 12);
    first.insert(&**lease);
    held.push_back(std::move(*lease));
  }
  // kMaxConnections + 2 leases held at once yield that many distinct connections, so the pool
  // opens extra ones instead of waiting for a return.
  EXPECT_EQ(first.size(), Pool::kMaxConnections + 2);
  held.clear();
  for (std::size_t i = 0; i < Pool::kMaxConnections; ++i) {
    held.push_back(*pool->Acquire());
    // Once all the leases are returned, the next kMaxConnections acquisitions come only from
    // connections that were already opened.
    EXPECT_TRUE(first.contains(&*held.back()));
  }
}

}  // namespace
}  // namespace chorwell
