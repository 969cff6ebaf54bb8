/*
 * Turns settings rows, key to text, into LLM, board and web configuration. Each Apply function
 * starts from a configuration the caller picks, such as DefaultStoredLLMConfig or
 * DefaultStartupBBSConfig. It overwrites only fields whose key is present, and numeric fields only
 * when the text parses, so a missing or malformed row keeps the default.
 */
#include "app/config_loaders.h"

#include "core/text.h"

namespace chorwell {
namespace {

void ApplyInt(const SettingsMap& rows, const char* key, std::int64_t& field) {
  const auto it = rows.find(key);
  std::int64_t v = 0;
  // "12" sets 12; "abc" or an absent key leaves the field unchanged.
  if (it != rows.end() && text::ParseInt(it->second, v)) field = v;
}

void ApplyText(const SettingsMap& rows, const char* key, std::string& field) {
  const auto it = rows.find(key);
  // A present key is copied even when its value is empty.
  if (it != rows.end()) field = it->second;
}

}  // namespace

LLMConfig DefaultStoredLLMConfig() {
  LLMConfig c;
  c.Host = "localhost";
  c.Port = "1234";
  c.Model1 = "default";
  c.PostsPerHour = 5;
  c.CommentsPerHour = 10;
  c.MaxTokens = 2000;
  c.Temperature = 0.8;
  c.Timeout = 120;
  return c;
}

LLMConfig DefaultUnconnectedLLMConfig() {
  LLMConfig c = DefaultStoredLLMConfig();
  // Differs from the stored defaults only here: 4096 tokens instead of 2000.
  c.MaxTokens = 4096;
  return c;
}

LLMConfig ApplyLLMSettings(LLMConfig c, const SettingsMap& rows) {
  ApplyText(rows, "llm_host", c.Host);
  ApplyText(rows, "llm_port", c.Port);
  ApplyText(rows, "llm_model_1", c.Model1);
  // llm_model is a fallback only when the llm_model_1 key is absent; a present but empty
  // llm_model_1 still wins.
  if (!rows.contains("llm_model_1")) ApplyText(rows, "llm_model", c.Model1);
  ApplyText(rows, "llm_model_2", c.Model2);
  ApplyText(rows, "llm_model_3", c.Model3);
  ApplyInt(rows, "posts_per_hour", c.PostsPerHour);
  ApplyInt(rows, "comments_per_hour", c.CommentsPerHour);
  ApplyInt(rows, "max_tokens", c.MaxTokens);
  ApplyInt(rows, "timeout", c.Timeout);
  if (const auto it = rows.find("temperature"); it != rows.end()) {
    double v = 0;
    if (text::ParseDouble(it->second, v)) c.Temperature = v;
  }
  return c;
}

BBSConfig DefaultStartupBBSConfig() {
  BBSConfig c;
  c.Title = "Quorvane Chorwell";
  c.Footer = kDefaultFooter;
  c.Theme = "blue";
  c.Font = "sans";
  c.PostsPerPage = 0;
  c.Timezone = "Asia/Seoul";
  return c;
}

BBSConfig ApplyBBSSettings(BBSConfig c, const SettingsMap& rows, bool positiveOnly) {
  ApplyText(rows, "bbs_title", c.Title);
  ApplyText(rows, "bbs_footer", c.Footer);
  ApplyText(rows, "bbs_theme", c.Theme);
  ApplyText(rows, "bbs_font", c.Font);
  ApplyText(rows, "bbs_timezone", c.Timezone);
  if (const auto it = rows.find("bbs_posts_per_page"); it != rows.end()) {
    std::int64_t v = 0;
    // With positiveOnly, "0" or "-5" is ignored; without it, any parsed integer is applied.
    if (text::ParseInt(it->second, v) && (!positiveOnly || v > 0)) c.PostsPerPage = v;
  }
  return c;
}

WebSettings ApplyWebSettings(BBSConfig& config, const SettingsMap& rows) {
  WebSettings web;
  if (const auto it = rows.find("web_port"); it != rows.end()) web.port = it->second;
  // Only the exact text "true" enables; "TRUE" or "1" read as false.
  if (const auto it = rows.find("web_registration"); it != rows.end()) web.registrationOpen = it->second == "true";
  if (const auto it = rows.find("web_ssl_enabled"); it != rows.end()) config.SSLEnabled = it->second == "true";
  ApplyText(rows, "web_ssl_cert", config.SSLCertPath);
  ApplyText(rows, "web_ssl_key", config.SSLKeyPath);
  return web;
}

}  // namespace chorwell
