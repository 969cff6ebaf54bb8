// Reading and writing the `settings` table (text pairs key_name -> value).
//
// All functions run on a connection the caller leases; values are bound, never spliced.
// Thread-safety is the connection's: one caller per lease.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "database/database.h"

namespace chorwell {

using SettingsMap = std::map<std::string, std::string>;
using SettingPairs = std::vector<std::pair<std::string, std::string>>;

// Every row; rows that cannot be read are skipped.
Result<SettingsMap> ReadAllSettings(Connection& conn);
// The rows of the given keys that exist.
Result<SettingsMap> ReadSettings(Connection& conn, const std::vector<std::string>& keys);
// One value, or nullopt when the row does not exist.
Result<std::optional<std::string>> ReadSetting(Connection& conn, const std::string& key);
// All pairs in one INSERT OR REPLACE statement.
Status WriteSettings(Connection& conn, const SettingPairs& pairs);

inline const char* BoolText(bool flag) { return flag ? "true" : "false"; }

}  // namespace chorwell
