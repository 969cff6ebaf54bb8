// The desktop API for board files: listing, information, reconnecting, clearing,
// switching, creating and deleting, with the work around each (stopping background
// work, reloading configuration, keeping last_db.txt in step).
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "core/logger.h"
#include "database/settings.h"

namespace chorwell {
namespace fs = std::filesystem;

namespace {

// ResetDatabase compares its confirmation to this text exactly and refuses any difference before
// stopping background work or touching data.
constexpr const char* kResetPhrase = "nxbxh";
// DeleteDatabase's confirmation text, compared exactly; it differs from the reset phrase, so a
// reset confirmation cannot delete a file.
constexpr const char* kDeletePhrase = "nifiaj mz";

// Reads the first column of the first row as a 64-bit integer; GetDatabaseInfo turns a failed
// Result into 0 with value_or.
Result<std::int64_t> CountRows(Database& db, const char* sql) {
  return WithConnection(db, [sql](Connection& c) -> Result<std::int64_t> {
    return c.db().execAndGet(sql).getInt64();
  });
}

// One text value of a query with one bound key; an absent row is an error.
Result<std::string> QueryText(Database& db, const char* sql, const char* key) {
  // Capturing by reference works because WithConnection runs the lambda before returning; only the
  // first row is read.
  return WithConnection(db, [&](Connection& c) -> Result<std::string> {
    SQLite::Statement q(c.db(), sql);
    q.bind(1, key);
    if (!q.executeStep()) return Fail("sql: no rows in result set");
    return q.getColumn(0).getString();
  });
}

}  // namespace

// Replaces the marker's content with the bare name and no newline. If the file cannot be opened,
// nothing is recorded and the caller is not told. The chmod gives owner read-write and everyone
// read, whatever the umask gave.
void App::writeLastBoard(const std::string& name) {
  const fs::path marker = programDir_ / kLastBoardMarker;
  std::ofstream out(marker, std::ios::binary | std::ios::trunc);
  if (!out) return;
  out << name;
  out.close();
  ::chmod(marker.c_str(), 0644);
}

std::vector<std::string> App::GetDatabaseList() {
  auto names = db_.ListDatabases();
  if (!names) {
    Log("DB 목록 조회 실패: {}", names.error().message);
    return {};
  }
  return *names;
}

std::string App::GetCurrentDatabase() { return db_.GetCurrentDBName(); }

Json App::GetDatabaseInfo() {
  // When not connected, the result holds only an error key. Otherwise size appears only when
  // GetDatabaseSize succeeds, and the counts fall back to 0.
  if (!db_.IsConnected()) return Json{{"error", "연결 안됨"}};
  Json info = Json::object();
  const std::string name = db_.GetCurrentDBName();
  info["name"] = name;
  Log("[DEBUG] GetDatabaseInfo: DB name = {}", name);
  if (auto size = db_.GetDatabaseSize()) info["size"] = *size;
  info["postCount"] = CountRows(db_, "SELECT COUNT(*) FROM posts").value_or(0);
  info["commentCount"] = CountRows(db_, "SELECT COUNT(*) FROM comments").value_or(0);

  auto title = QueryText(db_, "SELECT value FROM settings WHERE key_name = ?", "bbs_title");
  if (!title) Log("[DEBUG] GetDatabaseInfo: bbs_title query error: {}", title.error().message);
  // A query error, a missing bbs_title row and an empty stored title all give the default title;
  // the system role below is handled the same way.
  const std::string titleText = title && !title->empty() ? *title : "Quorvane Chorwell";
  info["title"] = titleText;
  Log("[DEBUG] GetDatabaseInfo: title = {}", titleText);

  auto role = QueryText(db_, "SELECT content FROM prompts WHERE key_name = ?", "system_role");
  if (!role) Log("[DEBUG] GetDatabaseInfo: system_role query error: {}", role.error().message);
  const std::string roleText = role && !role->empty() ? *role : "(기본값 사용)";
  info["systemRole"] = roleText;
  Log("[DEBUG] GetDatabaseInfo: systemRole = {}", roleText);
  return info;
}

Status App::ReconnectDatabase() {
  // A failed Connect is returned as is and the schema script is not run.
  if (auto st = db_.Connect(); !st) return st;
  return db_.ExecuteSchema(SchemaScript());
}

Status App::ResetDatabase(const std::string& confirmation) {
  if (confirmation != kResetPhrase) return Fail("확인 문구가 일치하지 않습니다");
  stopBackgroundWork(false);
  // Views still pending belong to posts about to be removed; write them first so they
  // are never credited to new posts that reuse the cleared numbers.
  if (postService_) postService_->FlushViewCounts();
  if (auto st = db_.ClearContent(); !st) return st;
  Log("[INFO] 데이터베이스 콘텐츠 초기화 완료 (게시물, 댓글 삭제)");
  return Ok();
}

Status App::SwitchDatabase(const std::string& name) {
  // The name is checked before anything is stopped, so a rejected name leaves background work
  // running.
  if (!IsBareFileName(name)) return Fail("잘못된 데이터베이스 이름입니다: " + name);
  stopBackgroundWork(true);
  if (postService_) postService_->FlushViewCounts();
  // On failure the marker keeps the previous name and background work stays stopped.
  if (auto st = db_.SwitchDatabase(name); !st) return st;
  (void)db_.Migrate();
  loadLLMConfigFromDB();
  loadWebConfigFromDB();
  loadBBSConfigFromDB();
  initPromptTables();
  if (window_) window_->Emit("configUpdated", std::nullopt);
  writeLastBoard(name);
  Log("데이터베이스 전환됨: {}", name);
  return Ok();
}

Status App::CreateNewDatabase(const std::string& requested) {
  std::string name = requested;
  // "notes" becomes "notes.db" while "notes.db" is kept; the check runs on the extended name, but
  // the error quotes what was requested.
  if (!name.ends_with(".db")) name += ".db";
  if (!IsBareFileName(name)) return Fail("잘못된 데이터베이스 이름입니다: " + requested);
  stopBackgroundWork(true);
  if (postService_) postService_->FlushViewCounts();
  // Unlike SwitchDatabase, no configuration is reloaded and no configUpdated event is sent after
  // creation.
  if (auto st = db_.CreateNewDatabase(name, SchemaScript()); !st) return st;
  writeLastBoard(name);
  initPromptTables();
  Log("새 데이터베이스 생성됨: {}", name);
  return Ok();
}

// Removes a board file with the journal files that belong to it, so a board created
// later under the same name never meets a stale journal.
static Status RemoveBoardFile(const fs::path& path) {
  std::error_code ec;
  // fs::remove returns false without an error for a missing file, so an absent board file still
  // counts as removed.
  if (!fs::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory)
    return FailWrap("DB 파일 삭제 실패", Error(ec.message()));
  for (const char* suffix : {"-wal", "-shm"}) {
    std::error_code ignored;
    fs::remove(path.string() + suffix, ignored);
  }
  return Ok();
}

Status App::DeleteDatabase(const std::string& confirmation) {
  if (confirmation != kDeletePhrase) return Fail("확인 문구가 올바르지 않습니다");
  // Read before Close, because the name decides both the path to delete and whether the default
  // file must be remade.
  const std::string name = db_.GetCurrentDBName();
  stopBackgroundWork(true);
  if (postService_) postService_->FlushViewCounts();
  const fs::path path = programDir_ / name;
  (void)db_.Close();
  if (auto st = RemoveBoardFile(path); !st) return st;
  Log("nifiaj mz됨: {}", name);

  const fs::path defaultPath = programDir_ / kDefaultBoardFile;
  if (name == kDefaultBoardFile) {
    // Deleting the default file reconnects at the same path and reapplies schema and migrations;
    // this branch returns without rewriting the marker.
    db_.SetDBPath(path.string());
    if (auto st = db_.Connect(); !st) return FailWrap("DB 재생성 실패", st.error());
    (void)db_.ExecuteSchema(SchemaScript());
    (void)db_.Migrate();
    initPromptTables();
    Log("default.db 재생성됨");
    return Ok();
  }
  std::error_code ec;
  // An exists error counts as missing, so the default path is then connected to and given the
  // schema rather than switched to.
  if (!fs::exists(defaultPath, ec)) {
    db_.SetDBPath(defaultPath.string());
    if (auto st = db_.Connect(); !st) return FailWrap("default.db 생성 실패", st.error());
    (void)db_.ExecuteSchema(SchemaScript());
    (void)db_.Migrate();
    initPromptTables();
  } else {
    if (auto st = db_.SwitchDatabase(kDefaultBoardFile); !st) return FailWrap("default.db 전환 실패", st.error());
    (void)db_.Migrate();
  }
  writeLastBoard(kDefaultBoardFile);
  return Ok();
}

}  // namespace chorwell
