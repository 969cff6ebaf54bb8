// How stored settings become the running configuration at start-up.
//
// Pure functions from the `settings` rows to configuration values, so the rules
// (defaults, which rows apply, which values parse) are testable without services.
#pragma once

#include <optional>
#include <string>

#include "database/settings.h"
#include "models/records.h"

namespace chorwell {

// The LLM configuration defaults used once the board file is open.
LLMConfig DefaultStoredLLMConfig();
// The configuration used while no board file is open.
LLMConfig DefaultUnconnectedLLMConfig();
// Applies llm_host, llm_port, llm_model_1..3 (llm_model as model 1 without llm_model_1),
// posts_per_hour, comments_per_hour, max_tokens, timeout (decimal integers) and
// temperature (decimal number); unparsable values leave the field alone.
LLMConfig ApplyLLMSettings(LLMConfig config, const SettingsMap& rows);

// The board footer used when none is stored.
inline constexpr const char* kDefaultFooter = "Copyright 2026 Quorvane Chorwell. All rights reserved.";

// The presentation defaults of start-up (posts per page 0: the pages use 20).
BBSConfig DefaultStartupBBSConfig();
// Applies bbs_title, bbs_footer, bbs_theme, bbs_font, bbs_timezone and
// bbs_posts_per_page (decimal integer; when positiveOnly, only above 0).
BBSConfig ApplyBBSSettings(BBSConfig config, const SettingsMap& rows, bool positiveOnly);

// What the web rows say: port and registration go to the server directly, the TLS rows
// into its BBSConfig.
struct WebSettings {
  std::optional<std::string> port;
  std::optional<bool> registrationOpen;
};
WebSettings ApplyWebSettings(BBSConfig& config, const SettingsMap& rows);

}  // namespace chorwell
