// Whole board files: clearing a board, listing, switching, creating, size and name.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/logger.h"
#include "database/database.h"
#include "database/migration.h"

namespace chorwell {
namespace fs = std::filesystem;

// Accepts only one plain file name: no '/' or '\\', no drive colon, no ".." anywhere and no
// control characters, so joining it to the board folder names a file directly in that folder. Even
// "a..db" is refused.
bool IsBareFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of("/\\:") != std::string_view::npos) return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

namespace {

Status BadName(const std::string& name) { return Fail("잘못된 데이터베이스 이름입니다: " + name); }

// The applied-at-open pragmas of a switched or created file; results ignored.
void ApplyFilePragmas(Pool& pool) {
  auto lease = pool.Acquire();
  if (!lease) return;
  try {
    (*lease)->Exec("PRAGMA journal_mode=WAL;");
    (*lease)->Exec("PRAGMA busy_timeout=10000;");
  } catch (const std::exception&) {
  }
}

}  // namespace

Status Database::ClearContent() {
  // Holds mu_ exclusively for the whole transaction.
  std::unique_lock lock(mu_);
  if (!pool_) return Fail(kNotConnected);
  auto lease = pool_->Acquire();
  if (!lease) return std::unexpected(lease.error());
  Connection& conn = **lease;
  try {
    // One transaction makes the clear all or nothing: a failed statement rolls back the deletes
    // already made.
    conn.Exec("BEGIN");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  // Deleting these sqlite_sequence rows makes the next AUTOINCREMENT id in each table start again
  // from 1; the counters are zeroed to match.
  static constexpr const char* kStatements[] = {
      "DELETE FROM recommendations",
      "DELETE FROM comments",
      "DELETE FROM posts",
      "DELETE FROM sqlite_sequence WHERE name IN ('posts', 'comments', 'recommendations')",
      "UPDATE ai_characters SET post_count = 0, comment_count = 0",
  };
  for (const char* sql : kStatements) {
    try {
      conn.Exec(sql);
    } catch (const std::exception& e) {
      // A failed rollback is ignored, so the statement's own error is the one reported.
      try {
        conn.Exec("ROLLBACK");
      } catch (const std::exception&) {
      }
      // The message reads, for example, "쿼리 실행 실패 (DELETE FROM comments): <cause>".
      return FailWrap(std::string("쿼리 실행 실패 (") + sql + ")", Error(e.what()));
    }
  }
  try {
    conn.Exec("COMMIT");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return Ok();
}

Result<std::vector<std::string>> Database::ListDatabases() const {
  std::shared_lock lock(mu_);
  if (path_.empty()) return Fail("데이터베이스 경로가 설정되지 않았습니다");
  const fs::path dir = fs::path(path_).parent_path();
  std::error_code ec;
  // Lists the folder of the current file; a bare file name has an empty parent, which is read as
  // the working directory.
  fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
  if (ec) return FailWrap("디렉토리 읽기 실패", Error(ec.message()));
  std::vector<std::string> names;
  for (const auto& entry : it) {
    std::error_code typeEc;
    // A failed type check reads as "not a directory", so the entry is still judged by its name.
    if (entry.is_directory(typeEc)) continue;
    const std::string name = entry.path().filename().string();
    const auto dot = name.rfind('.');
    // Needs an exact, case-sensitive ".db" after the last dot: "x.db" is listed, but "x.DB" and
    // "x.db-wal" are not.
    if (dot != std::string::npos && name.substr(dot) == ".db") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Status Database::SwitchDatabase(const std::string& name) {
  if (!IsBareFileName(name)) return BadName(name);
  std::unique_lock lock(mu_);
  // The old pool is closed and path_ moved before the file is checked, so a missing name leaves no
  // pool open and path_ on that missing file.
  pool_.reset();
  path_ = (fs::path(path_).parent_path() / name).string();
  std::error_code ec;
  if (!fs::exists(path_, ec)) return Fail("데이터베이스 파일이 존재하지 않습니다: " + name);
  auto pool = Pool::Open(path_, {"DB 연결 실패", "DB 핑 실패"});
  if (!pool) return std::unexpected(pool.error());
  pool_ = std::move(*pool);
  ApplyFilePragmas(*pool_);
  Console("[DEBUG] 데이터베이스 전환됨: {}\n", name);
  return Ok();
}

Status Database::CreateNewDatabase(const std::string& name, std::string_view schema) {
  if (!IsBareFileName(name)) return BadName(name);
  std::unique_lock lock(mu_);
  const std::string newPath = (fs::path(path_).parent_path() / name).string();
  std::error_code ec;
  // symlink_status sees even a dangling link as existing, so such a name is refused and the link
  // is not followed.
  if (fs::exists(fs::symlink_status(newPath, ec))) return Fail("데이터베이스가 이미 존재합니다: " + name);
  // path_ changes only after the new pool opens, so a failed open leaves path_ on the old file
  // with no pool.
  pool_.reset();
  auto pool = Pool::Open(newPath, {"DB 생성 실패", "DB 생성 실패"});
  if (!pool) return std::unexpected(pool.error());
  pool_ = std::move(*pool);
  path_ = newPath;
  ApplyFilePragmas(*pool_);

  auto lease = pool_->Acquire();
  if (!lease) return std::unexpected(lease.error());
  // An empty schema skips straight to migration.
  if (!schema.empty()) {
    try {
      (*lease)->Exec(std::string(schema));
    } catch (const std::exception& e) {
      return FailWrap("스키마 적용 실패", Error(e.what()));
    }
  }
  // Migration runs on the same leased connection, after the schema.
  if (auto st = MigrateConnection(**lease); !st) return FailWrap("마이그레이션 실패", st.error());
  Console("[DEBUG] 새 데이터베이스 생성됨: {}\n", name);
  return Ok();
}

Result<std::int64_t> Database::GetDatabaseSize() const {
  std::shared_lock lock(mu_);
  std::error_code ec;
  // Only the size of the main file; the side files of WAL mode are not counted.
  const auto size = fs::file_size(path_, ec);
  if (ec) return FailWrap("파일 정보 조회 실패", Error(ec.message()));
  return static_cast<std::int64_t>(size);
}

std::string Database::GetCurrentDBName() const {
  std::shared_lock lock(mu_);
  return fs::path(path_).filename().string();
}

}  // namespace chorwell
