/*
 * Looks up files in the generated embedded table: Find does a binary search for an exact path,
 * while ListDir scans the whole table for paths under a folder.
 */
#include "core/resources.h"

#include <algorithm>

namespace chorwell::resources {

std::optional<std::string_view> Find(std::string_view path) {
  const auto& table = detail::Table();
  // lower_bound relies on the table being sorted by path; the equality check below rejects the
  // next larger path when there is no exact match.
  const auto it = std::lower_bound(table.begin(), table.end(), path,
                                   [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  if (it == table.end() || it->path != path) return std::nullopt;
  return it->data;
}

Result<std::vector<std::string>> ListDir(std::string_view dir) {
  std::string prefix(dir);
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  prefix += '/';
  std::vector<std::string> names;
  bool any = false;
  for (const auto& f : detail::Table()) {
    if (!f.path.starts_with(prefix)) continue;
    any = true;
    const std::string_view rest = f.path.substr(prefix.size());
    // Only direct children are listed, yet a deeper path still sets any, so a folder that holds
    // only subfolders returns an empty list rather than an error.
    if (rest.find('/') == std::string_view::npos) names.emplace_back(rest);
  }
  if (!any) return Fail("open " + std::string(dir) + ": file does not exist");
  return names;
}

}  // namespace chorwell::resources
