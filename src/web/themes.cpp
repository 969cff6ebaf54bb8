/*
 * Holds a fixed table of five named colour themes and small lookups over it and over request data.
 * These cover the device family from a User-Agent, a theme's colours with the first table entry as
 * default, a font face, and ThemeManager's fallback to its configured theme. Nothing here is
 * written after start, so calls need no lock.
 */
#include "web/themes.h"

#include <array>

#include "core/text.h"

namespace chorwell {
namespace {

struct NamedTheme {
  std::string_view name;
  std::array<const char*, 9> colors;
};

// Order of colours: background, text, link, visited link, active link, table background,
// header background, border, point.
constexpr std::array<NamedTheme, 5> kThemes = {{
    {"blue", {"#001B33", "#FFFFFF", "#00BFFF", "#87CEEB", "#FFD700", "#002244", "#003366", "#004488", "#00BFFF"}},
    {"red", {"#330000", "#FFFFFF", "#FF6666", "#FF9999", "#FFCC00", "#441111", "#660000", "#880000", "#FF4444"}},
    {"green", {"#002200", "#FFFFFF", "#66FF66", "#99FF99", "#FFFF00", "#113311", "#004400", "#006600", "#44FF44"}},
    {"purple", {"#220022", "#FFFFFF", "#FF66FF", "#FF99FF", "#FFFF00", "#331133", "#440044", "#660066", "#FF44FF"}},
    {"gray", {"#222222", "#CCCCCC", "#AAAAAA", "#888888", "#FFFFFF", "#333333", "#444444", "#555555", "#DDDDDD"}},
}};

}  // namespace

std::string_view DeviceName(DeviceType device) { return device == DeviceType::Old ? "old" : "unified"; }

DeviceType DetectDevice(std::string_view userAgent) {
  // An empty User-Agent is treated as an old browser.
  if (userAgent.empty()) return DeviceType::Old;
  // Lower-cased once, so "MSIE" and "Mozilla/4.0" match whatever their case; any User-Agent that
  // contains "msie" is Old.
  const std::string ua = text::ToLowerAscii(userAgent);
  for (std::string_view marker : {"mozilla/2.0", "mozilla/3.0", "mozilla/4.0", "msie"}) {
    if (ua.find(marker) != std::string::npos) return DeviceType::Old;
  }
  return DeviceType::Unified;
}

ThemeColors GetThemeColors(std::string_view theme) {
  // The first table entry, "blue", is the default when no name matches.
  const NamedTheme* chosen = &kThemes[0];
  for (const auto& t : kThemes) {
    // The loop runs to the end; the names are distinct, so at most one entry matches.
    if (t.name == theme) chosen = &t;
  }
  const auto& c = chosen->colors;
  return ThemeColors{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]};
}

std::string FontFaceFor(std::string_view font) { return font == "serif" ? "Batang" : "Gulim"; }

ThemeColors ThemeManager::GetColors(std::string_view theme) const {
  // An empty argument uses the configured theme; an unknown configured name still ends in blue.
  return GetThemeColors(theme.empty() ? std::string_view(config_.Theme) : theme);
}

}  // namespace chorwell
