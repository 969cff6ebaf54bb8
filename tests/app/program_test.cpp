// The built program, run as an operator would run it.
#include <signal.h>

#include <regex>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/process.h"

namespace chorwell {
namespace {

using testing::ChildProcess;
using testing::TempDir;

// The board folder does not exist yet, so the program must create it along with default.db.
TEST(Program, StartsOnAnEmptyFolderAndStopsCleanlyOnSigterm) {
  TempDir dir;
  const auto boards = dir / "boards";
  ChildProcess child(testing::ProgramPath(), {"-shell", "browser", "-dir", boards.string()}, dir / "stderr.txt");
  // The manager address line shows that start-up has reached the point where SIGTERM is checked.
  ASSERT_TRUE(child.ReadUntil("manager: http://127.0.0.1:")) << child.output();
  child.Signal(SIGTERM);  // held until start-up has finished
  EXPECT_EQ(child.Wait(), 0);

  const std::string err = testing::ReadFile(dir / "stderr.txt");
  // The two debug lines must come on stderr, in this order and next to each other.
  EXPECT_NE(err.find("[DEBUG] Main function started. Mode: main\n[DEBUG] App instance created\n"), std::string::npos)
      << err;
  // Apart from debug lines and the manager address, each stdout line must begin with a "YYYY/MM/DD
  // HH:MM:SS " timestamp.
  const std::regex prefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  std::istringstream lines(child.output());
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("[DEBUG]") && !line.starts_with("manager: ")) {
      EXPECT_TRUE(std::regex_search(line, prefix)) << line;
    }
  }

  // The file is opened only after the process has exited, so it holds what start-up and shutdown
  // left on disk.
  Database db;
  db.SetDBPath((boards / "default.db").string());
  ASSERT_TRUE(db.Connect());
  auto count = [&](const std::string& sql) {
    // The Result is dereferenced directly, so each query here is expected to succeed.
    return *WithConnection(db, [&](Connection& c) -> Result<std::int64_t> {
      return c.db().execAndGet(sql).getInt64();
    });
  };
  // Counts user tables, leaving out SQLite's own, the two prompt tables and the posts_search
  // tables.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name NOT "
                  "IN ('prompts', 'mbti_prompts') AND name NOT LIKE 'posts_search%'"),
            6);
  // The schema's four indexes, the three the migration adds, and the search index with its
  // triggers.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 7);
  // AND binds tighter than OR here, so this counts the posts_search object of any type plus
  // triggers whose names start with posts_search_, four in all.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'posts_search' OR name LIKE 'posts_search_%' "
                  "AND type = 'trigger'"),
            4);
  // A fresh board gets exactly twelve settings rows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 12);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('users') WHERE name IN "
                  "('theme', 'font_style', 'timezone', 'posts_per_page')"),
            4);
}

// Exit status 2 and the usage text go together, and stdout must stay empty because everything goes
// to stderr.
TEST(Program, AnUnknownOptionPrintsUsageAndExitsWithTwo) {
  TempDir dir;
  ChildProcess child(testing::ProgramPath(), {"-nosuchoption"}, dir / "stderr.txt");
  EXPECT_EQ(child.Wait(), 2);
  const std::string err = testing::ReadFile(dir / "stderr.txt");
  EXPECT_NE(err.find("-mode string"), std::string::npos) << err;
  EXPECT_NE(err.find("Application mode: main or char_manager"), std::string::npos);
  EXPECT_EQ(child.output(), "");
}

}  // namespace
}  // namespace chorwell
