// The desktop API for service control and configuration: board presentation settings,
// the avatar list, file selection, the log file and the character manager window.
#include <SQLiteCpp/Transaction.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/config_loaders.h"
#include "core/logger.h"
#include "llm/llm_service.h"
#include "services/avatar_catalogue.h"
#include "web/web_server.h"

namespace chorwell {

namespace {

// The five web rows in one place, under the keys ApplyWebSettings reads back, so starting and
// saving store the same thing.
SettingPairs WebSettingRows(const std::string& port, bool registrationOpen, bool sslEnabled,
                            const std::string& certPath, const std::string& keyPath) {
  return {{"web_port", port},
          {"web_registration", BoolText(registrationOpen)},
          {"web_ssl_enabled", BoolText(sslEnabled)},
          {"web_ssl_cert", certPath},
          {"web_ssl_key", keyPath}};
}

}  // namespace

Status App::TestLLMConnection(const std::string& host, const std::string& port, const std::string& model) {
  return llmService_->TestConnection(host, port, model);
}

void App::SaveLLMConfig(const std::string& host, const std::string& port, const std::string& model1,
                        const std::string& model2, const std::string& model3, std::int64_t postsPerHour,
                        std::int64_t commentsPerHour, std::int64_t maxTokens, double temperature,
                        std::int64_t timeout) {
  // A zero or negative timeout becomes 120 for both the service and the stored row; the other
  // values are used unchecked.
  if (timeout <= 0) timeout = 120;
  llmService_->UpdateConfig(LLMConfig{host, port, model1, model2, model3, postsPerHour, commentsPerHour, maxTokens,
                                      temperature, timeout});
  // The service and the activity rate change even when no file is open; only the stored copy is
  // skipped then.
  setActivityRate(postsPerHour, commentsPerHour);
  if (!db_.IsConnected()) return;
  auto st = WithConnection(db_, [&](Connection& c) {
    // Temperature is written with six decimals, 0.8 as "0.800000", which ApplyLLMSettings parses
    // back.
    return WriteSettings(c, {{"llm_host", host},
                             {"llm_port", port},
                             {"llm_model_1", model1},
                             {"llm_model_2", model2},
                             {"llm_model_3", model3},
                             {"posts_per_hour", std::to_string(postsPerHour)},
                             {"comments_per_hour", std::to_string(commentsPerHour)},
                             {"max_tokens", std::to_string(maxTokens)},
                             {"temperature", fmt::format("{:.6f}", temperature)},
                             {"timeout", std::to_string(timeout)}});
  });
  // A save failure is only logged; the caller cannot see it, while the running configuration has
  // already changed.
  if (!st) Log("Failed to save LLM config to DB: {}", st.error().message);
}

LLMConfig App::GetLLMConfig() { return llmService_->GetConfig(); }

void App::SetLogPrompts(bool flag) {
  llmService_->SetLogPrompts(flag);
  // The flag applies to the service at once; the stored log_prompts row is best effort and its
  // result is dropped.
  if (!db_.IsConnected()) return;
  (void)WithConnection(db_, [&](Connection& c) { return WriteSettings(c, {{"log_prompts", BoolText(flag)}}); });
}

bool App::GetLogPrompts() { return llmService_->GetLogPrompts(); }

void App::applyWebServerSettings(const std::string& port, bool registrationOpen, bool sslEnabled,
                                 const std::string& certPath, const std::string& keyPath) {
  // Port and registration go straight to the server. The TLS fields are set on a copy of its
  // current BBSConfig, so title, theme and the rest survive.
  webServer_->SetPort(port);
  webServer_->SetRegistrationOpen(registrationOpen);
  BBSConfig config = webServer_->GetBBSConfig();
  config.SSLEnabled = sslEnabled;
  config.SSLCertPath = certPath;
  config.SSLKeyPath = keyPath;
  webServer_->SetBBSConfig(config);
}

Status App::StartWebServer(const std::string& port, bool registrationOpen, bool sslEnabled,
                           const std::string& certPath, const std::string& keyPath) {
  // Settings reach the server before storage, and a storage failure is logged without stopping the
  // start.
  applyWebServerSettings(port, registrationOpen, sslEnabled, certPath, keyPath);
  if (db_.IsConnected()) {
    auto st = WithConnection(db_, [&](Connection& c) {
      return WriteSettings(c, WebSettingRows(port, registrationOpen, sslEnabled, certPath, keyPath));
    });
    if (!st) Log("Failed to save WebServer config: {}", st.error().message);
  }
  // Board configuration is reloaded from the file after the web rows are written and before Start.
  loadBBSConfigFromDB();
  return webServer_->Start();
}

void App::StopWebServer() { webServer_->Stop(); }

bool App::IsWebServerRunning() { return webServer_->IsRunning(); }

Json App::GetWebServerConfig() {
  const BBSConfig config = webServer_->GetBBSConfig();
  return Json{{"port", webServer_->GetPort()},
              {"registrationOpen", webServer_->IsRegistrationOpen()},
              {"running", webServer_->IsRunning()},
              {"sslEnabled", config.SSLEnabled},
              {"sslCertPath", config.SSLCertPath},
              {"sslKeyPath", config.SSLKeyPath}};
}

Status App::SaveWebServerConfig(const std::string& port, bool registrationOpen, bool sslEnabled,
                                const std::string& certPath, const std::string& keyPath) {
  applyWebServerSettings(port, registrationOpen, sslEnabled, certPath, keyPath);
  // The server already has the new settings when this fails, so only persistence is lost.
  if (!db_.IsConnected()) return Fail(kNotConnected);
  return WithConnection(db_, [&](Connection& c) -> Status {
    // Rows are written one at a time inside one transaction, so either all five are stored or
    // none.
    SQLite::Transaction tx(c.db());
    for (const auto& row : WebSettingRows(port, registrationOpen, sslEnabled, certPath, keyPath)) {
      if (auto st = WriteSettings(c, {row}); !st) return st;  // the transaction rolls back
    }
    tx.commit();
    return Ok();
  });
}

Status App::SaveBBSConfig(const std::string& title, const std::string& footer, const std::string& theme,
                          const std::string& font, std::int64_t postsPerPage, const std::string& timezone) {
  // A zero or negative count becomes 20, both on the server and in the stored row.
  if (postsPerPage <= 0) postsPerPage = 20;
  BBSConfig config = webServer_->GetBBSConfig();
  config.Title = title;
  config.Footer = footer;
  config.Theme = theme;
  config.Font = font;
  config.PostsPerPage = postsPerPage;
  config.Timezone = timezone;
  webServer_->SetBBSConfig(config);
  // With no file open this succeeds after updating the server, unlike SaveWebServerConfig, which
  // fails.
  if (!db_.IsConnected()) return Ok();
  auto st = WithConnection(db_, [&](Connection& c) {
    return WriteSettings(c, {{"bbs_title", title},
                             {"bbs_footer", footer},
                             {"bbs_theme", theme},
                             {"bbs_font", font},
                             {"bbs_posts_per_page", std::to_string(postsPerPage)},
                             {"bbs_timezone", timezone}});
  });
  if (!st) {
    Log("Failed to save BBS config: {}", st.error().message);
    return st;
  }
  return Ok();
}

BBSConfig App::GetBBSConfig() {
  // Starts from the start-up defaults with 20 per page; with positiveOnly, a stored 0 or negative
  // value keeps 20. A closed file or a failed read returns these defaults.
  BBSConfig config = DefaultStartupBBSConfig();
  config.PostsPerPage = 20;
  if (!db_.IsConnected()) return config;
  auto rows = WithConnection(db_, [](Connection& c) {
    return ReadSettings(c, {"bbs_title", "bbs_footer", "bbs_theme", "bbs_font", "bbs_posts_per_page", "bbs_timezone"});
  });
  if (!rows) return config;
  return ApplyBBSSettings(config, *rows, true);
}

std::vector<std::string> App::GetAvatarList(const std::string& gender) {
  auto names = GetAvatarImages(gender);
  // Errors are logged and give an empty list, the same as no avatars.
  if (!names) {
    Log("아바타 목록 로드 실패: {}", names.error().message);
    return {};
  }
  return *names;
}

Result<std::string> App::SelectFile(const std::string& title, const std::string& filterName) {
  // Without a dialog provider this fails at once instead of opening anything.
  if (!dialogs_) return Fail("파일 대화 상자를 사용할 수 없습니다");
  // One filter listing every file, whatever its display name says.
  return dialogs_->OpenFile(title, {{filterName, "*.*"}});
}

void App::OpenLogFile() {
  // Per DesktopPlatform, the call waits until the opener ends; without a platform nothing happens.
  if (platform_) platform_->OpenFileWithDesktop("debug_log.txt");
}

Status App::OpenCharacterManagerWindow() {
  // Starts the manager as a separate process and does not wait for it.
  if (!platform_) return Fail("캐릭터 관리자 창을 열 수 없습니다");
  return platform_->StartCharacterManager();
}

}  // namespace chorwell
