// Files compiled into the program: the schema script, page templates, the manager page
// and the avatar pictures, addressed by logical paths such as "database/schema.sql" or
// "avarta/male/male_0001.png". Read-only after start; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace chorwell::resources {

struct EmbeddedFile {
  std::string_view path;
  std::string_view data;
};

namespace detail {
// Generated at build time, sorted by path.
const std::vector<EmbeddedFile>& Table();
}  // namespace detail

// The bytes of one embedded file.
std::optional<std::string_view> Find(std::string_view path);

// Names of the files directly inside an embedded folder, sorted. A folder that holds
// nothing is an error ("open <dir>: file does not exist").
Result<std::vector<std::string>> ListDir(std::string_view dir);

}  // namespace chorwell::resources
