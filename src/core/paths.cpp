/*
 * Finds the executable through the Linux /proc/self/exe link, falling back to the working
 * directory and then to "." when a lookup fails.
 */
#include "core/paths.h"

#include <system_error>

namespace chorwell {

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return p;
}

std::filesystem::path ExecutableDir() {
  const auto exe = ExecutablePath();
  if (!exe.empty() && exe.has_parent_path()) return exe.parent_path();
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path(".") : cwd;
}

}  // namespace chorwell
