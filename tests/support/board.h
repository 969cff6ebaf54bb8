// A real board file in a temporary directory, opened with the schema and migration
// applied, for tests that need a database. Also captures log lines and console output.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/logger.h"
#include "database/database.h"
#include "support/temp_dir.h"

namespace chorwell::testing {

class TestBoard {
 public:
  explicit TestBoard(const std::string& name = "board.db");
  Database& db() { return db_; }
  const TempDir& dir() const { return dir_; }
  std::string path() const { return (dir_ / name_).string(); }

  // Runs SQL on a leased connection; fails the test on error.
  void Exec(const std::string& sql);
  // The first column of the first row as text ("" when no row / NULL).
  std::string QueryText(const std::string& sql);
  std::int64_t QueryInt(const std::string& sql);

 private:
  TempDir dir_;
  std::string name_;
  Database db_;
};

// Collects log lines while alive (installs itself as the logger's writer).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;
  // Whether some line contains the text.
  bool Contains(const std::string& text) const;

 private:
  class Writer;
  std::shared_ptr<Writer> writer_;
};

}  // namespace chorwell::testing
