/*
 * Reads and writes the settings table on a connection the caller has leased, turning any exception
 * into a Fail that carries its text. ReadAllSettings and ReadSetting use fixed SQL through the
 * connection's statement cache. ReadSettings and WriteSettings build SQL whose number of
 * placeholders follows the input, so each prepares a statement of its own.
 */
#include "database/settings.h"

namespace chorwell {

Result<SettingsMap> ReadAllSettings(Connection& conn) {
  try {
    SettingsMap out;
    auto& q = conn.Prepare("SELECT key_name, value FROM settings");
    while (q.executeStep()) {
      // A row whose key or value is NULL is left out of the map rather than stored.
      if (q.getColumn(0).isNull() || q.getColumn(1).isNull()) continue;
      out[q.getColumn(0).getString()] = q.getColumn(1).getString();
    }
    return out;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

Result<SettingsMap> ReadSettings(Connection& conn, const std::vector<std::string>& keys) {
  // An empty key list returns an empty map without touching the database.
  if (keys.empty()) return SettingsMap{};
  std::string sql = "SELECT key_name, value FROM settings WHERE key_name IN (";
  // Three keys give "IN (?,?,?)": only the first placeholder has no leading comma.
  for (std::size_t i = 0; i < keys.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  try {
    SettingsMap out;
    // Not Prepare, since every distinct key count would leave another statement in the
    // connection's cache.
    SQLite::Statement q(conn.db(), sql);
    for (std::size_t i = 0; i < keys.size(); ++i) q.bind(static_cast<int>(i + 1), keys[i]);
    while (q.executeStep()) {
      if (q.getColumn(0).isNull() || q.getColumn(1).isNull()) continue;
      out[q.getColumn(0).getString()] = q.getColumn(1).getString();
    }
    return out;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

Result<std::optional<std::string>> ReadSetting(Connection& conn, const std::string& key) {
  try {
    auto& q = conn.Prepare("SELECT value FROM settings WHERE key_name = ?");
    q.bind(1, key);
    if (!q.executeStep()) return std::optional<std::string>();
    return std::optional<std::string>(q.getColumn(0).getString());
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

Status WriteSettings(Connection& conn, const SettingPairs& pairs) {
  if (pairs.empty()) return Ok();
  std::string sql = "INSERT OR REPLACE INTO settings (key_name, value) VALUES ";
  // Two pairs give "VALUES (?, ?), (?, ?)", and the loop below binds them as indexes 1 to 4, key
  // before value.
  for (std::size_t i = 0; i < pairs.size(); ++i) sql += i ? ", (?, ?)" : "(?, ?)";
  try {
    SQLite::Statement q(conn.db(), sql);
    int index = 1;
    for (const auto& [key, value] : pairs) {
      q.bind(index++, key);
      q.bind(index++, value);
    }
    q.exec();
    return Ok();
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

}  // namespace chorwell
