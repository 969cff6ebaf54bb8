/*
 * Lists the portrait pictures available for a gender from the embedded resource folders.
 * GetAvatarImages maps the gender text to a subfolder and lists that folder through
 * resources::ListDir. It keeps only the names with a picture extension.
 */
#include "services/avatar_catalogue.h"

#include <array>

#include "core/logger.h"
#include "core/resources.h"
#include "core/text.h"

namespace chorwell {
namespace {

// Lower-cases ASCII first, so "A.PNG" matches; any name ending in one of the extensions counts,
// including ".png" alone.
bool IsPictureName(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kExtensions = {".png", ".jpg", ".jpeg", ".gif", ".webp"};
  const std::string lower = text::ToLowerAscii(name);
  for (auto ext : kExtensions)
    if (lower.ends_with(ext)) return true;
  return false;
}

}  // namespace

Result<std::vector<std::string>> GetAvatarImages(std::string_view gender) {
  std::string subfolder;
  if (gender == "male" || gender == "남성") {
    subfolder = "male";
  } else if (gender == "female" || gender == "여성") {
    subfolder = "female";
  } else {
    // Not an error: unknown gender text gives an empty list without touching resources.
    return std::vector<std::string>{};
  }

  const std::string folder = "avarta/" + subfolder;
  auto entries = resources::ListDir(folder);
  if (!entries) {
    Console("[DEBUG] Failed to read dir {}: {}\n", folder, entries.error().message);
    return std::unexpected(entries.error());
  }
  // ListDir gives only the files directly inside the folder, already in name order.
  std::vector<std::string> names;
  for (auto& name : *entries)
    if (IsPictureName(name)) names.push_back(std::move(name));
  Console("[DEBUG] Loaded {} avatar images from {}\n", names.size(), folder);
  return names;
}

}  // namespace chorwell
