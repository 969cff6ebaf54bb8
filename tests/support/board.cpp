/*
 * Builds real board files for tests and captures log output. TestBoard opens a database file in
 * its temporary directory and applies the schema; its Exec and Query helpers run SQL on a
 * connection leased through WithConnection. Every failure is reported with ADD_FAILURE, which
 * marks the test failed but lets it go on, and the query helpers then return "" or 0. LogCapture
 * installs a mutex-guarded writer that collects log lines until the capture is destroyed.
 */
#include "support/board.h"

#include <gtest/gtest.h>

namespace chorwell::testing {

// The path must be set before Connect, and the schema can only run on the connected database.
TestBoard::TestBoard(const std::string& name) : name_(name) {
  db_.SetDBPath(path());
  auto st = db_.Connect();
  if (!st) ADD_FAILURE() << "connect: " << st.error().message;
  st = db_.ExecuteSchema(SchemaScript());
  if (!st) ADD_FAILURE() << "schema: " << st.error().message;
}

void TestBoard::Exec(const std::string& sql) {
  auto st = WithConnection(db_, [&](Connection& c) -> Status {
    c.Exec(sql);
    return Ok();
  });
  if (!st) ADD_FAILURE() << sql << ": " << st.error().message;
}

// Gives "" when there is no row, when the first column is NULL, or when the query fails.
std::string TestBoard::QueryText(const std::string& sql) {
  auto r = WithConnection(db_, [&](Connection& c) -> Result<std::string> {
    SQLite::Statement q(c.db(), sql);
    if (!q.executeStep() || q.getColumn(0).isNull()) return std::string();
    return q.getColumn(0).getString();
  });
  if (!r) ADD_FAILURE() << sql << ": " << r.error().message;
  return r.value_or("");
}

// Gives 0 when there is no row or when the query fails.
std::int64_t TestBoard::QueryInt(const std::string& sql) {
  auto r = WithConnection(db_, [&](Connection& c) -> Result<std::int64_t> {
    SQLite::Statement q(c.db(), sql);
    if (!q.executeStep()) return std::int64_t{0};
    return q.getColumn(0).getInt64();
  });
  if (!r) ADD_FAILURE() << sql << ": " << r.error().message;
  return r.value_or(0);
}

class LogCapture::Writer final : public LogWriter {
 public:
  // The lock is needed because lines() copies the same vector, possibly from another thread.
  void Write(std::string_view line) override {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  }
  mutable std::mutex mu;
  std::vector<std::string> lines;
};

LogCapture::LogCapture() : writer_(std::make_shared<Writer>()) { SetLogWriter(writer_); }
// Removes the writer from the logger, so later log lines are not collected by this capture.
LogCapture::~LogCapture() { SetLogWriter(nullptr); }

// The copy is taken under the lock, so callers can iterate without holding it.
std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(writer_->mu);
  return writer_->lines;
}

bool LogCapture::Contains(const std::string& text) const {
  for (const auto& l : lines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace chorwell::testing
