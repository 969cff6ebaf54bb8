/*
 * Reads, edits and counts rows of the ai_characters table and picks single characters for upkeep
 * jobs. Each method leases a connection through WithConnection, prepares a cached statement and
 * resets it with ResetOnExit when the scope ends. RowReader decodes a row by position, so each
 * column-list constant and the reader function that walks it must list columns in the same order.
 * Lists and single reads share ReadFullRow; the upkeep picks go through pickOne and ReadPickRow
 * with their own column order. Store methods wrap errors with their own message via FailWrap,
 * while the counter, stats and pick methods return WithConnection's result as it is.
 */
#include "services/character_service.h"

#include <optional>

#include <SQLiteCpp/Statement.h>

#include "services/character_internal.h"

namespace chorwell {
namespace {

using character_detail::ResetOnExit;

// The full read, in the order the records are filled.
constexpr const char* kFullColumns =
    "id, nickname, gender, age, birthdate, region, hobby, job_category, mbti, "
    "aggression_level, formality_level, roleplay_level, assigned_model_index, post_count, comment_count, "
    "persona_summary, persona_updated_at, is_active, created_at, avatar_image, backstory";

// The same read without the backstory.
constexpr const char* kNoBackstoryColumns =
    "id, nickname, gender, age, birthdate, region, hobby, job_category, mbti, "
    "aggression_level, formality_level, roleplay_level, assigned_model_index, post_count, comment_count, "
    "persona_summary, persona_updated_at, is_active, created_at, avatar_image";

// The upkeep picks' own column list (no created_at).
constexpr const char* kPickColumns =
    "id, nickname, gender, age, birthdate, region, hobby, job_category, mbti, "
    "aggression_level, formality_level, roleplay_level, persona_summary, persona_updated_at, "
    "assigned_model_index, is_active, post_count, comment_count, avatar_image, backstory";

// Reads the columns of one row in order. A NULL in a column that does not tolerate it
// makes the row unreadable; the first such column is reported.
class RowReader {
 public:
  // q must already sit on a row, meaning executeStep returned true, before any read.
  explicit RowReader(SQLite::Statement& q) : q_(q) {}

  // NULL gives empty text whether tolerated or not. The flag decides only whether an error is
  // recorded, so reading continues and every field is filled.
  std::string Text(bool nullable = false) {
    const auto col = next(nullable);
    return col.isNull() ? std::string() : col.getString();
  }
  std::int64_t Int(bool nullable = false) {
    const auto col = next(nullable);
    return col.isNull() ? 0 : col.getInt64();
  }
  // NULL gives a default TimePoint; other values are parsed from their stored text by
  // ParseSqliteTime.
  TimePoint Time(bool nullable = false) {
    const auto col = next(nullable);
    return col.isNull() ? TimePoint{} : ParseSqliteTime(col.getString());
  }
  const std::optional<Error>& error() const { return error_; }

 private:
  // index_ advances on every call, so each reader method must be called once per column, in select
  // order. Skipping one shifts every later field.
  SQLite::Column next(bool nullable) {
    const int index = index_++;
    auto col = q_.getColumn(index);
    // Only the first disallowed NULL is recorded; later ones are ignored.
    if (col.isNull() && !nullable && !error_) {
      error_ = Error(std::string("column ") + q_.getColumnName(index) + ": NULL cannot be read as a value");
    }
    return col;
  }

  SQLite::Statement& q_;
  int index_ = 0;
  std::optional<Error> error_;
};

// Named so each call site shows which columns accept NULL.
constexpr bool kNullable = true;

// One row of the full read (or of the read without backstory).
Result<AICharacter> ReadFullRow(SQLite::Statement& q, bool withBackstory) {
  RowReader r(q);
  AICharacter c;
  // Columns read without kNullable reject NULL. For example, a NULL hobby gives the error "column
  // hobby: NULL cannot be read as a value", using getColumnName.
  c.ID = r.Int();
  c.Nickname = r.Text();
  c.Gender = r.Text();
  c.Age = r.Int();
  c.Birthdate = r.Text(kNullable);
  c.Region = r.Text(kNullable);
  c.Hobby = r.Text();
  c.JobCategory = r.Text();
  c.MBTI = r.Text();
  c.AggressionLevel = r.Int();
  c.FormalityLevel = r.Int();
  c.RoleplayLevel = r.Int();
  c.AssignedModelIndex = r.Int();
  c.PostCount = r.Int(kNullable);
  c.CommentCount = r.Int(kNullable);
  c.PersonaSummary = r.Text(kNullable);
  c.PersonaUpdatedAt = r.Time(kNullable);
  // Any non-zero stored integer counts as active.
  c.IsActive = r.Int() != 0;
  c.CreatedAt = r.Time();
  c.AvatarImage = r.Text(kNullable);
  // With false, Backstory stays default-constructed, which GetActiveCharacters needs because its
  // select list has no backstory column.
  if (withBackstory) c.Backstory = r.Text(kNullable);
  // Checked only after every column is read, so one bad column does not leave later fields unread.
  if (r.error()) return Fail(*r.error());
  return c;
}

// One row of an upkeep pick. The text and counter columns tolerate NULL the same way as
// the full read: a row that the pick's own rule selects (a NULL summary counts as empty)
// must also be readable.
Result<AICharacter> ReadPickRow(SQLite::Statement& q) {
  RowReader r(q);
  AICharacter c;
  c.ID = r.Int();
  c.Nickname = r.Text();
  c.Gender = r.Text();
  c.Age = r.Int();
  c.Birthdate = r.Text(kNullable);
  c.Region = r.Text(kNullable);
  c.Hobby = r.Text();
  c.JobCategory = r.Text();
  c.MBTI = r.Text();
  c.AggressionLevel = r.Int();
  c.FormalityLevel = r.Int();
  c.RoleplayLevel = r.Int();
  c.PersonaSummary = r.Text(kNullable);
  c.PersonaUpdatedAt = r.Time(kNullable);
  // Read after the persona columns here, following kPickColumns rather than kFullColumns.
  c.AssignedModelIndex = r.Int();
  c.IsActive = r.Int() != 0;
  c.PostCount = r.Int(kNullable);
  c.CommentCount = r.Int(kNullable);
  c.AvatarImage = r.Text(kNullable);
  // CreatedAt is never read in a pick and stays default.
  c.Backstory = r.Text(kNullable);
  if (r.error()) return Fail(*r.error());
  return c;
}

// Every readable row of a list query; unreadable rows are skipped.
Result<std::vector<AICharacter>> ReadList(const Database& db, const std::string& sql, bool withBackstory) {
  return WithConnection(db, [&](Connection& c) -> Result<std::vector<AICharacter>> {
    auto& q = c.Prepare(sql);
    ResetOnExit reset(q);
    std::vector<AICharacter> out;
    while (q.executeStep()) {
      // Rows that fail ReadFullRow are dropped without an error. For example, if one of five
      // active rows has a NULL nickname, GetActiveCharacterCount gives 5 while GetActiveCharacters
      // returns 4.
      if (auto row = ReadFullRow(q, withBackstory)) out.push_back(std::move(*row));
    }
    return out;
  });
}

}  // namespace

// With no clock, clock_ binds to systemClock_. That member is declared before clock_, so it is
// built first and the reference is valid.
CharacterService::CharacterService(Database& db, EventEmitter* window, const Clock* clock)
    : db_(db), window_(window), clock_(clock ? *clock : systemClock_) {}

Result<std::vector<AICharacter>> CharacterService::GetAllCharacters() {
  if (!db_.IsConnected()) return Fail(kNotConnected);
  // Highest id first, so the newest rows come first.
  auto list = ReadList(db_, std::string("SELECT ") + kFullColumns + " FROM ai_characters ORDER BY id DESC", true);
  if (!list) return FailWrap("캐릭터 조회 실패", list.error());
  return list;
}

Result<std::vector<AICharacter>> CharacterService::GetActiveCharacters() {
  if (!db_.IsConnected()) return Fail(kNotConnected);
  auto list = ReadList(
      db_, std::string("SELECT ") + kNoBackstoryColumns + " FROM ai_characters WHERE is_active = 1 ORDER BY id DESC",
      false);
  if (!list) return FailWrap("캐릭터 조회 실패", list.error());
  return list;
}

Result<AICharacter> CharacterService::GetCharacter(std::int64_t id) {
  if (!db_.IsConnected()) return Fail(kNotConnected);
  auto row = WithConnection(db_, [&](Connection& c) -> Result<AICharacter> {
    auto& q = c.Prepare(std::string("SELECT ") + kFullColumns + " FROM ai_characters WHERE id = ?");
    ResetOnExit reset(q);
    q.bind(1, id);
    // A missing id gives kNoRows, wrapped with the lookup message. A row with a disallowed NULL
    // fails with the column error, whereas list reads skip such rows.
    if (!q.executeStep()) return Fail(kNoRows);
    return ReadFullRow(q, true);
  });
  if (!row) return FailWrap("캐릭터 조회 실패", row.error());
  return row;
}

Result<AICharacter> CharacterService::GetRandomActiveCharacter() {
  if (!db_.IsConnected()) return Fail(kNotConnected);
  auto row = WithConnection(db_, [&](Connection& c) -> Result<AICharacter> {
    auto& q = c.Prepare(std::string("SELECT ") + kFullColumns +
                        " FROM ai_characters WHERE is_active = 1 ORDER BY RANDOM() LIMIT 1");
    ResetOnExit reset(q);
    if (!q.executeStep()) return Fail(kNoRows);
    return ReadFullRow(q, true);
  });
  if (!row) return FailWrap("랜덤 캐릭터 조회 실패", row.error());
  return row;
}

Result<std::int64_t> CharacterService::GetActiveCharacterCount() {
  if (!db_.IsConnected()) return Fail(kNotConnected);
  auto count = WithConnection(db_, [&](Connection& c) -> Result<std::int64_t> {
    auto& q = c.Prepare("SELECT COUNT(*) FROM ai_characters WHERE is_active = 1");
    ResetOnExit reset(q);
    if (!q.executeStep()) return Fail(kNoRows);
    // COUNT(*) without GROUP BY always returns one row, so the kNoRows branch only guards.
    return q.getColumn(0).getInt64();
  });
  if (!count) return FailWrap("캐릭터 수 조회 실패", count.error());
  return count;
}

Status CharacterService::UpdateCharacter(const AICharacter& ch) {
  if (!db_.IsConnected()) return Fail(kNotConnected);
  auto st = WithConnection(db_, [&](Connection& c) -> Status {
    auto& q = c.Prepare(
        "UPDATE ai_characters SET nickname = ?, gender = ?, age = ?, birthdate = ?, region = ?, hobby = ?, "
        "job_category = ?, mbti = ?, aggression_level = ?, formality_level = ?, roleplay_level = ?, "
        "persona_summary = ?, assigned_model_index = ?, is_active = ?, avatar_image = ?, backstory = ? "
        "WHERE id = ?");
    ResetOnExit reset(q);
    // i follows the placeholders in SET order, so the id in WHERE is parameter 17. The counters,
    // persona_updated_at and created_at are not written, so an edit never resets them.
    int i = 1;
    q.bind(i++, ch.Nickname);
    q.bind(i++, ch.Gender);
    q.bind(i++, ch.Age);
    q.bind(i++, ch.Birthdate);
    q.bind(i++, ch.Region);
    q.bind(i++, ch.Hobby);
    q.bind(i++, ch.JobCategory);
    q.bind(i++, ch.MBTI);
    q.bind(i++, ch.AggressionLevel);
    q.bind(i++, ch.FormalityLevel);
    q.bind(i++, ch.RoleplayLevel);
    q.bind(i++, ch.PersonaSummary);
    q.bind(i++, ch.AssignedModelIndex);
    // Stored as 0 or 1 to match the is_active = 1 filters in the reads.
    q.bind(i++, ch.IsActive ? 1 : 0);
    q.bind(i++, ch.AvatarImage);
    q.bind(i++, ch.Backstory);
    q.bind(i++, ch.ID);
    // An id that matches no row is not an error: zero rows change and Ok is returned.
    q.exec();
    return Ok();
  });
  if (!st) return FailWrap("캐릭터 수정 실패", st.error());
  return st;
}

Status CharacterService::DeleteCharacter(std::int64_t id) {
  if (!db_.IsConnected()) return Fail(kNotConnected);
  auto st = WithConnection(db_, [&](Connection& c) -> Status {
    auto& q = c.Prepare("DELETE FROM ai_characters WHERE id = ?");
    ResetOnExit reset(q);
    q.bind(1, id);
    // As with the update, deleting a missing id succeeds.
    q.exec();
    return Ok();
  });
  if (!st) return FailWrap("캐릭터 삭제 실패", st.error());
  return st;
}

// There is no IsConnected check here, unlike the store methods above.
Status CharacterService::IncrementPostCount(std::int64_t id) {
  return WithConnection(db_, [&](Connection& c) -> Status {
    // COALESCE turns a NULL counter into 1 instead of leaving NULL: NULL becomes 1, and 4 becomes
    // 5.
    auto& q = c.Prepare("UPDATE ai_characters SET post_count = COALESCE(post_count, 0) + 1 WHERE id = ?");
    ResetOnExit reset(q);
    q.bind(1, id);
    q.exec();
    return Ok();
  });
}

Status CharacterService::IncrementCommentCount(std::int64_t id) {
  return WithConnection(db_, [&](Connection& c) -> Status {
    auto& q = c.Prepare("UPDATE ai_characters SET comment_count = COALESCE(comment_count, 0) + 1 WHERE id = ?");
    ResetOnExit reset(q);
    q.bind(1, id);
    q.exec();
    return Ok();
  });
}

Result<std::pair<std::int64_t, std::int64_t>> CharacterService::GetActivityStats(std::int64_t id) {
  return WithConnection(db_, [&](Connection& c) -> Result<std::pair<std::int64_t, std::int64_t>> {
    // NULL counters read as 0, but a missing id gives kNoRows rather than (0, 0).
    auto& q = c.Prepare(
        "SELECT COALESCE(post_count, 0), COALESCE(comment_count, 0) FROM ai_characters WHERE id = ?");
    ResetOnExit reset(q);
    q.bind(1, id);
    if (!q.executeStep()) return Fail(kNoRows);
    return std::pair{q.getColumn(0).getInt64(), q.getColumn(1).getInt64()};
  });
}

Status CharacterService::UpdatePersonaSummary(std::int64_t id, const std::string& summary) {
  return WithConnection(db_, [&](Connection& c) -> Status {
    auto& q = c.Prepare(
        "UPDATE ai_characters SET persona_summary = ?, persona_updated_at = CURRENT_TIMESTAMP WHERE id = ?");
    ResetOnExit reset(q);
    q.bind(1, summary);
    q.bind(2, id);
    q.exec();
    return Ok();
  });
}

Result<bool> CharacterService::HasPersonaSummary(std::int64_t id) {
  return WithConnection(db_, [&](Connection& c) -> Result<bool> {
    auto& q = c.Prepare("SELECT COALESCE(persona_summary, '') FROM ai_characters WHERE id = ?");
    ResetOnExit reset(q);
    q.bind(1, id);
    if (!q.executeStep()) return Fail(kNoRows);
    // NULL and empty text both count as no summary, the same rule the persona pick applies.
    return !q.getColumn(0).getString().empty();
  });
}

Result<AICharacter> CharacterService::pickOne(const std::string& sql, const std::string& bind) {
  return WithConnection(db_, [&](Connection& c) -> Result<AICharacter> {
    auto& q = c.Prepare(sql);
    ResetOnExit reset(q);
    // An empty bind means the statement has no parameter, so an empty string can never be bound
    // through pickOne.
    if (!bind.empty()) q.bind(1, bind);
    if (!q.executeStep()) return Fail(kNoRows);
    // A selected row with a disallowed NULL fails the whole pick with the column error; no other
    // row is tried.
    return ReadPickRow(q);
  });
}

Result<AICharacter> CharacterService::GetCharacterWithPendingNickname() {
  static const std::string sql = std::string("SELECT ") + kPickColumns +
                                 " FROM ai_characters WHERE is_active = 1 AND nickname LIKE ? "
                                 "ORDER BY RANDOM() LIMIT 1";
  // The pattern matches nicknames that start with kPendingNicknamePrefix. Any % or _ inside the
  // prefix would also act as a LIKE wildcard.
  return pickOne(sql, std::string(kPendingNicknamePrefix) + "%");
}

// Without a summary, 2 posts and 1 comment total 3 and qualify. With a summary, totals of 6, 9 or
// 12 qualify but 7 does not, and 3 does not, because at least 6 is needed.
Result<AICharacter> CharacterService::GetCharacterNeedingPersonaUpdate() {
  // A NULL counter makes the total NULL, and a NULL comparison selects nothing.
  static const std::string sql =
      std::string("SELECT ") + kPickColumns +
      " FROM ai_characters WHERE is_active = 1 AND ("
      "(COALESCE(persona_summary, '') = '' AND (post_count + comment_count) >= 3) OR "
      "(COALESCE(persona_summary, '') != '' AND (post_count + comment_count) >= 6 "
      "AND (post_count + comment_count) % 3 = 0)) "
      "ORDER BY RANDOM() LIMIT 1";
  // The query has no placeholder, so pickOne gets an empty bind.
  return pickOne(sql, "");
}

}  // namespace chorwell
