// Helpers shared by the character store, generation and reference-value files; not part
// of the services' interface.
//
// Cached statements that stop before their last row keep a read transaction open on
// their connection until they are reset; these helpers reset them at scope end, so a
// pooled connection never goes back to the pool with a stale snapshot. Used by one
// thread per leased connection.
#pragma once

#include <optional>
#include <string>

#include <SQLiteCpp/Statement.h>

#include "core/error.h"
#include "database/database.h"

namespace chorwell::character_detail {

// Resets a cached statement when the scope ends.
class ResetOnExit {
 public:
  explicit ResetOnExit(SQLite::Statement& q) : q_(q) {}
  ~ResetOnExit() { (void)q_.tryReset(); }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  SQLite::Statement& q_;
};

// One settings value, or nullopt when the row does not exist (NULL reads as empty).
// Throws SQLite::Exception; call inside WithConnection.
inline std::optional<std::string> ReadSettingValue(Connection& c, const std::string& key) {
  auto& q = c.Prepare("SELECT value FROM settings WHERE key_name = ?");
  ResetOnExit reset(q);
  q.bind(1, key);
  if (!q.executeStep()) return std::nullopt;
  return q.getColumn(0).isNull() ? std::string() : q.getColumn(0).getString();
}

}  // namespace chorwell::character_detail
