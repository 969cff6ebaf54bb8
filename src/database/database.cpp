#include "database/database.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sqlite3.h>

#include "core/logger.h"
#include "core/paths.h"
#include "core/resources.h"
#include "database/migration.h"

namespace chorwell {

// --- Connection ---

Connection::Connection(const std::string& path)
    : db_(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX) {
  // A page cache of 1 MiB per connection instead of SQLite's 2 MiB: the operating system
  // keeps the file's pages cached anyway, and a pool of connections each filling 2 MiB
  // would make up most of the program's memory.
  try {
    db_.exec("PRAGMA cache_size = -1024");
  } catch (const std::exception&) {
    // Only a memory setting: the connection works with the default.
  }
}

SQLite::Statement& Connection::Prepare(const std::string& sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    it = statements_.emplace(sql, std::make_unique<SQLite::Statement>(db_, sql)).first;
  } else {
    it->second->reset();
    it->second->clearBindings();
  }
  SQLite::Statement* stmt = it->second.get();
  if (std::find(used_.begin(), used_.end(), stmt) == used_.end()) used_.push_back(stmt);
  return *stmt;
}

void Connection::ResetStatements() {
  for (SQLite::Statement* stmt : used_) stmt->tryReset();
  used_.clear();
  sqlite3* handle = db_.getHandle();
  if (!sqlite3_get_autocommit(handle)) sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
}

// --- Pool ---

Pool::Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn)
    : pool_(std::move(pool)), conn_(std::move(conn)) {}

Pool::Lease::~Lease() {
  if (pool_ && conn_) pool_->Release(std::move(conn_));
}

std::unique_ptr<Connection> Pool::OpenConnection(const std::string& path) {
  auto conn = std::make_unique<Connection>(path);
  // Connection settings: every pooled connection needs them, not only the first.
  try {
    conn->Exec("PRAGMA busy_timeout=10000;");
  } catch (const std::exception& e) {
    Console("[WARNING] Busy Timeout 설정 실패: {}\n", e.what());
  }
  try {
    conn->Exec("PRAGMA foreign_keys = ON;");
  } catch (const std::exception& e) {
    Console("[WARNING] 외래키 제약조건 활성화 실패: {}\n", e.what());
  }
  return conn;
}

Result<std::shared_ptr<Pool>> Pool::Open(const std::string& path, OpenFailureTexts texts) {
  // SQLite keeps allocation statistics behind one process-wide mutex, which every
  // allocation of every connection takes; nothing here reads them. Settable only before
  // SQLite starts, so later calls change nothing (and report it, ignored).
  static const int noStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)noStatistics;
  std::unique_ptr<Connection> first;
  try {
    first = std::make_unique<Connection>(path);
  } catch (const std::exception& e) {
    return FailWrap(texts.open, Error(e.what()));
  }
  try {
    // Ping: reading the schema makes SQLite open (and create) the file on disk.
    first->Exec("SELECT 1 FROM sqlite_master LIMIT 1;");
  } catch (const std::exception& e) {
    return FailWrap(texts.ping, Error(e.what()));
  }
  try {
    first->Exec("PRAGMA journal_mode=WAL;");
  } catch (const std::exception& e) {
    Console("[WARNING] WAL 모드 설정 실패: {}\n", e.what());
  }
  try {
    first->Exec("PRAGMA busy_timeout=10000;");
  } catch (const std::exception& e) {
    Console("[WARNING] Busy Timeout 설정 실패: {}\n", e.what());
  }
  try {
    first->Exec("PRAGMA foreign_keys = ON;");
  } catch (const std::exception& e) {
    Console("[WARNING] 외래키 제약조건 활성화 실패: {}\n", e.what());
  }
  auto pool = std::shared_ptr<Pool>(new Pool(path));
  pool->idle_.push_back(std::move(first));
  pool->open_ = 1;
  return pool;
}

Result<Pool::Lease> Pool::Acquire() {
  {
    std::unique_lock lock(mu_);
    returned_.wait_for(lock, kConnectionWait, [this] { return !idle_.empty() || open_ < kMaxConnections; });
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(shared_from_this(), std::move(conn));
    }
    ++open_;  // counted now, so other leases do not open more than their share meanwhile
  }
  try {
    return Lease(shared_from_this(), OpenConnection(path_));
  } catch (const std::exception& e) {
    {
      std::lock_guard lock(mu_);
      --open_;
    }
    returned_.notify_one();
    return FailWrap("데이터베이스 연결 실패", Error(e.what()));
  }
}

Result<std::int64_t> Pool::DataVersion() {
  std::lock_guard lock(watchMu_);
  try {
    if (!watcher_) watcher_ = OpenConnection(path_);
    SQLite::Statement& q = watcher_->Prepare("PRAGMA data_version");
    const std::int64_t version = q.executeStep() ? q.getColumn(0).getInt64() : 0;
    q.reset();  // ends the read transaction the pragma began
    return version;
  } catch (const std::exception& e) {
    watcher_.reset();
    return Fail(e.what());
  }
}

void Pool::Release(std::unique_ptr<Connection> conn) {
  // A statement stepped to a row and left there keeps a read transaction open, and a
  // transaction left open blocks every writer: the next lease must start clean.
  conn->ResetStatements();
  {
    std::lock_guard lock(mu_);
    if (open_ <= kMaxConnections) {
      idle_.push_back(std::move(conn));
    } else {
      --open_;  // an extra connection: closed below, outside the lock
    }
  }
  returned_.notify_one();
}

// --- Database ---

Database& Database::GetInstance() {
  static Database instance;  // initialised once, even under concurrent first calls
  return instance;
}

void Database::SetDBPath(std::string path) {
  std::unique_lock lock(mu_);
  path_ = std::move(path);
}

std::string Database::GetDBPath() const {
  std::shared_lock lock(mu_);
  return path_;
}

Status Database::Connect() {
  std::unique_lock lock(mu_);
  if (pool_) return Ok();
  if (path_.empty()) path_ = (ExecutableDir() / "chorwell.db").string();

  const auto dir = std::filesystem::path(path_).parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return FailWrap("디렉토리 생성 실패", Error(ec.message()));
  }
  auto pool = Pool::Open(path_);
  if (!pool) return std::unexpected(pool.error());
  pool_ = std::move(*pool);
  return Ok();
}

Status Database::Close() {
  std::unique_lock lock(mu_);
  pool_.reset();
  return Ok();
}

std::shared_ptr<Pool> Database::GetDB() const {
  std::shared_lock lock(mu_);
  return pool_;
}

bool Database::IsConnected() const {
  std::shared_lock lock(mu_);
  return pool_ != nullptr;
}

Result<Pool::Lease> Database::Acquire() const {
  auto pool = GetDB();
  if (!pool) return Fail(kNotConnected);
  return pool->Acquire();
}

Status Database::ExecuteSchema(std::string_view script) {
  std::shared_lock lock(mu_);
  if (!pool_) return Fail(kNotConnected);
  auto lease = pool_->Acquire();
  if (!lease) return std::unexpected(lease.error());
  try {
    (*lease)->Exec(std::string(script));
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return MigrateConnection(**lease);
}

Status Database::Migrate() {
  std::shared_lock lock(mu_);
  if (!pool_) return Fail(kNotConnected);
  auto lease = pool_->Acquire();
  if (!lease) return std::unexpected(lease.error());
  return MigrateConnection(**lease);
}

void Database::Replace(std::string path, std::shared_ptr<Pool> pool) {
  std::unique_lock lock(mu_);
  path_ = std::move(path);
  pool_ = std::move(pool);
}

std::string_view SchemaScript() {
  static const std::string_view script = resources::Find("database/schema.sql").value_or("");
  return script;
}

}  // namespace chorwell
