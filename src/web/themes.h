// Board colour themes, font faces and the browser family of a request.
//
// GetThemeColors maps a theme name to its nine colours (unknown names give "blue").
// ThemeManager keeps its own copy of the board configuration; it has no lock of its own:
// the web server replaces it under its write lock and reads it under its read lock.
// DetectDevice decides from the User-Agent whether a browser gets the classic pages.
// Pure functions otherwise; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "models/records.h"

namespace chorwell {

struct ThemeColors {
  std::string BgColor;
  std::string TextColor;
  std::string LinkColor;
  std::string VLinkColor;
  std::string ALinkColor;
  std::string TableBgColor;
  std::string HeaderBgColor;
  std::string BorderColor;
  std::string PointColor;
};

// The page family a browser receives: "old" (classic HTML 3.2 in EUC-KR) or "unified".
enum class DeviceType { Old, Unified };
std::string_view DeviceName(DeviceType device);

// Empty or absent User-Agent, or one naming Mozilla 2/3/4 or MSIE → Old.
DeviceType DetectDevice(std::string_view userAgent);

// Exact, case-sensitive names "blue", "red", "green", "purple", "gray"; anything else is blue.
ThemeColors GetThemeColors(std::string_view theme);

// "Batang" for the board font "serif", otherwise "Gulim".
std::string FontFaceFor(std::string_view font);

class ThemeManager {
 public:
  explicit ThemeManager(BBSConfig config = {}) : config_(std::move(config)) {}
  void SetConfig(BBSConfig config) { config_ = std::move(config); }
  const BBSConfig& config() const { return config_; }
  // Empty name: the configured theme.
  ThemeColors GetColors(std::string_view theme = {}) const;
  std::string GetFontFace() const { return FontFaceFor(config_.Font); }

 private:
  BBSConfig config_;
};

}  // namespace chorwell
