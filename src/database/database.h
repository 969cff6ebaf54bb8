// The process-wide handle on the current board file.
//
// Database owns the file's path and a connection pool to it. A caller leases one pooled
// connection for one operation (Acquire, or WithConnection which also turns SQLite
// exceptions into Error) and gives it back by scope. Every connection gets
// busy_timeout=10000 and foreign_keys=ON; the file gets WAL. Replacing or closing the
// file swaps the pool pointer, so a caller still holding the old pool finishes on it.
//
// Thread-safety: a read-write lock guards the path and the pool pointer only; pooled
// connections are used by one thread at a time (a lease), and any number of leases run
// in parallel. GetInstance() is the program's one handle; tests may build their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/error.h"

namespace chorwell {

// One SQLite connection and its prepared statements.
class Connection {
 public:
  explicit Connection(const std::string& path);  // throws SQLite::Exception
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  SQLite::Database& db() { return db_; }
  // The cached statement for this SQL text, reset with its bindings cleared.
  SQLite::Statement& Prepare(const std::string& sql);
  // Resets every statement prepared since the last call and rolls back a transaction
  // left open. The pool calls it when a lease ends: a statement left half-stepped would
  // otherwise keep a read transaction open on the idle connection, so its next user
  // would read an old snapshot and fail to write.
  void ResetStatements();
  // Runs one statement (or a script) that returns no rows.
  void Exec(const std::string& sql) { db_.exec(sql); }

 private:
  SQLite::Database db_;
  std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements_;
  std::vector<SQLite::Statement*> used_;  // prepared since the last ResetStatements
};

// The texts that prefix the two ways opening a board file can fail.
struct OpenFailureTexts {
  const char* open = "데이터베이스 연결 실패";
  const char* ping = "데이터베이스 핑 실패";
};

// Connections to one file, at most kMaxConnections of them at once in the normal course.
// A lease takes an idle connection, or opens one while there are fewer than that; when
// all are leased it waits for one to come back (the machine has few cores: more
// connections would only add memory and work, as every connection keeps its own page
// cache and prepared statements). A lease that has waited kConnectionWait opens an extra
// connection, closed again when it comes back, so leases nested in other leases never
// deadlock.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  class Lease {
   public:
    Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn);
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) noexcept = default;
    ~Lease();
    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_.get(); }

   private:
    std::shared_ptr<Pool> pool_;
    std::unique_ptr<Connection> conn_;
  };

  // Opens the file with its first connection (creating it), applying the file and
  // connection settings; warnings for failed settings go to standard output.
  static Result<std::shared_ptr<Pool>> Open(const std::string& path, OpenFailureTexts texts = {});

  static constexpr std::size_t kMaxConnections = 8;
  static constexpr std::chrono::milliseconds kConnectionWait{2000};

  Result<Lease> Acquire();
  const std::string& Path() const { return path_; }

  // A number that changes whenever a change to the file has been committed, by any
  // connection of this process or of another process. It is read on a connection of its
  // own that never writes ("PRAGMA data_version" reports the commits of every other
  // connection), opened on first use. Only a comparison of two readings means anything:
  // a reading taken before some work equals a later one only if nothing was committed
  // in between.
  Result<std::int64_t> DataVersion();

 private:
  explicit Pool(std::string path) : path_(std::move(path)) {}
  void Release(std::unique_ptr<Connection> conn);
  static std::unique_ptr<Connection> OpenConnection(const std::string& path);  // throws

  std::string path_;
  std::mutex mu_;
  std::condition_variable returned_;  // a connection came back, or one was closed
  std::size_t open_ = 0;              // idle and leased connections (the watcher not counted)
  std::vector<std::unique_ptr<Connection>> idle_;
  std::mutex watchMu_;                  // guards watcher_, which one thread uses at a time
  std::unique_ptr<Connection> watcher_;  // reads the data version; never writes
};

class Database {
 public:
  Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  static Database& GetInstance();

  void SetDBPath(std::string path);
  std::string GetDBPath() const;
  Status Connect();
  Status Close();
  std::shared_ptr<Pool> GetDB() const;
  bool IsConnected() const;
  // Runs the schema script, then the migration, on one connection.
  Status ExecuteSchema(std::string_view script);
  // Brings the file up to the current columns (see migration.h).
  Status Migrate();

  // Leases a connection of the current file; kNotConnected without one.
  Result<Pool::Lease> Acquire() const;

  // Replaces path and pool together; the old pool closes when its last lease ends.
  void Replace(std::string path, std::shared_ptr<Pool> pool);

  // --- whole board files (board_files.cpp) ---

  // Deletes every post, comment and recommendation, restarts their numbering and zeroes
  // the characters' counters, in one transaction.
  Status ClearContent();
  // Names of the board files (regular files ending exactly in ".db") beside the current
  // file, sorted.
  Result<std::vector<std::string>> ListDatabases() const;
  // Closes the current file and opens the named one beside it (no schema applied).
  Status SwitchDatabase(const std::string& name);
  // Creates the named file beside the current one, applies the schema and the migration,
  // and makes it current.
  Status CreateNewDatabase(const std::string& name, std::string_view schema);
  // Size in bytes of the current file itself.
  Result<std::int64_t> GetDatabaseSize() const;
  // The last element of the current path.
  std::string GetCurrentDBName() const;

 private:
  mutable std::shared_mutex mu_;
  std::shared_ptr<Pool> pool_;
  std::string path_;
};

// Whether name is a bare board file name: not empty, no folder separator, no "..", no
// drive prefix. Board names come from the page; they must never reach another folder.
bool IsBareFileName(std::string_view name);

// The embedded schema script.
std::string_view SchemaScript();

// Runs f(Connection&) on a leased connection of db; SQLite and standard exceptions become
// errors carrying their text. f returns a Result.
template <class F>
auto WithConnection(const Database& db, F&& f) -> decltype(f(std::declval<Connection&>())) {
  auto lease = db.Acquire();
  if (!lease) return std::unexpected(lease.error());
  try {
    return f(**lease);
  } catch (const std::exception& e) {
    return std::unexpected(Error(e.what()));
  }
}

}  // namespace chorwell
