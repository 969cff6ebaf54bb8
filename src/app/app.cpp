/*
 * Wires the board's services together and loads stored settings into them. startup builds
 * everything in dependency order: log writer, database file, user, character, post and comment
 * services, language-model client, activity manager, then web server. Stored settings are applied
 * once their target exists. shutdown and stopBackgroundWork stop the activity loops before the
 * parts those loops write through. Most public calls forward to a service and fail with
 * kNotConnected before startup has run; the file-dialog ones need dialogs_.
 */
#include "app/app.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "app/binding_table.h"
#include "app/config_loaders.h"
#include "core/logger.h"
#include "core/text.h"
#include "database/settings.h"
#include "services/character_service.h"

namespace chorwell {

App::App(std::string mode, std::filesystem::path programDir, Database& db)
    : mode_(std::move(mode)),
      programDir_(std::move(programDir)),
      db_(db),
      bindings_(std::make_unique<BindingTable>()),
      promptStore_(db) {
  registerBindings();
}

App::~App() {
  // The logger must not keep writing into a writer whose window (or web server) is gone.
  if (logWriter_) {
    SetLogWriter(nullptr);
    logWriter_->SetBroadcaster(nullptr);
  }
}

std::string App::chooseBoardFile() const {
  // The marker file in the program directory names the board file to open, relative to that
  // directory.
  std::ifstream in(programDir_ / kLastBoardMarker, std::ios::binary);
  if (!in) return kDefaultBoardFile;
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string name = text::Trim(buf.str());
  if (name.empty()) return kDefaultBoardFile;
  std::error_code ec;
  // The error_code overload keeps a bad path from throwing; any failure falls back to the default
  // board.
  if (!std::filesystem::is_regular_file(programDir_ / name, ec)) return kDefaultBoardFile;
  return name;
}

void App::startup(EventEmitter* window) {
  ConsoleWrite("[DEBUG] Startup called\n");
  window_ = window;
  logWriter_ = std::make_shared<WindowLogWriter>(window_);
  // The log writer is installed first so that every later step logs to the window.
  SetLogWriter(logWriter_);

  db_.SetDBPath((programDir_ / chooseBoardFile()).string());
  // The services below are created even when the connection fails; the load, migrate and admin
  // steps then do nothing because each checks IsConnected first.
  if (db_.Connect()) {
    (void)db_.ExecuteSchema(SchemaScript());
  }

  userService_ = std::make_unique<UserService>(db_);
  characterService_ = std::make_unique<CharacterService>(db_, window_);
  postService_ = std::make_unique<PostService>(db_, *userService_);
  // The flusher started here is stopped in shutdown, before the file closes.
  postService_->StartViewCountFlusher();
  commentService_ = std::make_unique<CommentService>(db_, *userService_);
  llmService_ = std::make_unique<LLMService>(DefaultUnconnectedLLMConfig());
  // The getters capture this: prompts are looked up through the App, which owns the client and so
  // outlives it.
  llmService_->SetPromptGetters([this](const std::string& key) { return GetPrompt(key); },
                                [this](const std::string& mbti) { return promptStore_.GetMBTIDescription(mbti); });
  activityManager_ =
      std::make_unique<ActivityManager>(*characterService_, *postService_, *commentService_, *llmService_);
  // These callbacks run on the activity threads and turn each stored post or comment into a window
  // event.
  activityManager_->SetCallbacks([this] { emitEvent("newPost"); }, [this] { emitEvent("newComment"); });

  // Runs after the manager exists, so the stored post and comment rates reach it through
  // setActivityRate.
  loadLLMConfigFromDB();
  loadLogPromptsFromDB();
  // Runs after the schema script and adds columns that older board files lack.
  migrateDatabase();

  ConsoleWrite("[DEBUG] Initializing WebServer...\n");
  webServer_ = std::make_unique<WebServer>(db_, *userService_, *postService_, *commentService_, llmService_.get());
  logWriter_->SetBroadcaster(webServer_.get());
  ConsoleWrite("[DEBUG] WebServer initialized\n");

  // Needs webServer_, so it follows the server's construction; the BBS step after it keeps the
  // fields this one sets.
  loadWebConfigFromDB();
  loadBBSConfigFromDB();
  ensureAdminExists();
  initPromptTables();
}

void App::shutdown() {
  // Activities stop first, so none of them writes through a service while the web server stops or
  // the database closes.
  if (activityManager_) activityManager_->Stop();
  if (webServer_) webServer_->Stop();
  // Pending views are written (to the board they were counted on) before the file closes.
  if (postService_) postService_->StopViewCountFlusher();
  (void)db_.Close();
  // The window goes away after this: later lines go to standard output only.
  if (logWriter_) SetLogWriter(nullptr);
}

void App::loadLLMConfigFromDB() {
  if (!db_.IsConnected() || !llmService_) return;
  auto rows = WithConnection(db_, [](Connection& c) { return ReadAllSettings(c); });
  if (!rows) {
    Log("Failed to query settings: {}", rows.error().message);
    return;
  }
  // Stored values are laid over the stored-config defaults, not over the unconnected config the
  // client began with.
  const LLMConfig config = ApplyLLMSettings(DefaultStoredLLMConfig(), *rows);
  llmService_->UpdateConfig(config);
  setActivityRate(config.PostsPerHour, config.CommentsPerHour);
}

void App::loadLogPromptsFromDB() {
  if (!db_.IsConnected() || !llmService_) return;
  auto value = WithConnection(db_, [](Connection& c) { return ReadSetting(c, "log_prompts"); });
  // Only the exact text true turns prompt logging on; any other stored value turns it off, and a
  // missing row or failed read leaves it unchanged.
  if (value && *value) llmService_->SetLogPrompts(**value == "true");
}

BBSConfig App::currentBBSConfig() const { return webServer_ ? webServer_->GetBBSConfig() : BBSConfig{}; }
// Fallbacks before the web server exists: port 8080 and open registration.
std::string App::currentWebPort() const { return webServer_ ? webServer_->GetPort() : "8080"; }
bool App::currentRegistrationOpen() const { return webServer_ ? webServer_->IsRegistrationOpen() : true; }

LLMConfig App::currentLLMConfig() const {
  return llmService_ ? llmService_->GetConfig() : DefaultUnconnectedLLMConfig();
}

bool App::currentLogPrompts() const { return llmService_ ? llmService_->GetLogPrompts() : true; }

void App::loadWebConfigFromDB() {
  if (!db_.IsConnected() || !webServer_) return;
  auto rows = WithConnection(db_, [](Connection& c) {
    return ReadSettings(c, {"web_port", "web_registration", "web_ssl_enabled", "web_ssl_cert", "web_ssl_key"});
  });
  // A failed read changes nothing here, unlike the BBS step below, which falls back to defaults.
  if (!rows) return;
  BBSConfig config = webServer_->GetBBSConfig();
  const WebSettings web = ApplyWebSettings(config, *rows);
  if (web.port) webServer_->SetPort(*web.port);
  if (web.registrationOpen) webServer_->SetRegistrationOpen(*web.registrationOpen);
  webServer_->SetBBSConfig(config);
}

void App::loadBBSConfigFromDB() {
  if (!db_.IsConnected() || !webServer_) return;
  auto rows = WithConnection(db_, [](Connection& c) {
    return ReadSettings(c, {"bbs_title", "bbs_footer", "bbs_theme", "bbs_font", "bbs_posts_per_page", "bbs_timezone"});
  });
  // With no rows the startup defaults fill all six fields; only these six are copied, so the other
  // config fields keep what the server and the web settings step gave them.
  BBSConfig loaded = ApplyBBSSettings(DefaultStartupBBSConfig(), rows ? *rows : SettingsMap{}, false);
  BBSConfig config = webServer_->GetBBSConfig();
  config.Title = loaded.Title;
  config.Footer = loaded.Footer;
  config.Theme = loaded.Theme;
  config.Font = loaded.Font;
  config.PostsPerPage = loaded.PostsPerPage;
  config.Timezone = loaded.Timezone;
  webServer_->SetBBSConfig(config);
}

void App::ensureAdminExists() {
  if (!db_.IsConnected()) return;
  auto promoted = WithConnection(db_, [](Connection& c) -> Result<bool> {
    auto& admins = c.Prepare("SELECT COUNT(*) FROM users WHERE is_admin = 1");
    // A failed count step means nothing is done. Promotion happens only when users exist but none
    // is admin: with ids 3, 5 and 8 and no admin, user 3 becomes admin.
    if (!admins.executeStep() || admins.getColumn(0).getInt64() > 0) return false;
    auto& users = c.Prepare("SELECT COUNT(*) FROM users");
    if (!users.executeStep() || users.getColumn(0).getInt64() == 0) return false;
    c.Exec("UPDATE users SET is_admin = 1 WHERE id = (SELECT MIN(id) FROM users)");
    return true;
  });
  if (promoted && *promoted) Log("[INFO] 최초 관리자 자동 설정됨");
}

void App::migrateDatabase() {
  if (!db_.IsConnected()) return;
  // Each statement runs on every start, also against boards that already have the column; each
  // goes through its own WithConnection call and its result is discarded.
  static constexpr const char* kStatements[] = {
      "ALTER TABLE users ADD COLUMN is_admin INTEGER DEFAULT 0",
      "ALTER TABLE posts ADD COLUMN is_pinned INTEGER DEFAULT 0",
      "ALTER TABLE ai_characters ADD COLUMN assigned_model_index INTEGER DEFAULT 1",
      "ALTER TABLE ai_characters ADD COLUMN birthdate TEXT",
      "ALTER TABLE ai_characters ADD COLUMN region TEXT",
      "ALTER TABLE ai_characters ADD COLUMN post_count INTEGER DEFAULT 0",
      "ALTER TABLE ai_characters ADD COLUMN comment_count INTEGER DEFAULT 0",
      "ALTER TABLE ai_characters ADD COLUMN persona_summary TEXT",
  };
  for (const char* sql : kStatements) {
    (void)WithConnection(db_, [sql](Connection& c) -> Status {
      c.Exec(sql);
      return Ok();
    });
  }
}

// --- Reference values of character generation ---

std::vector<std::string> App::GetJobCategories() const { return BuiltinJobCategories(); }
std::vector<std::string> App::GetHobbies() const { return BuiltinHobbies(); }
std::vector<std::string> App::GetMBTITypes() const { return MBTITypes(); }

std::map<std::string, std::string> App::GetCharacterRefValues() {
  // Without a service, a temporary one on the same database answers, so reference values can be
  // read before startup.
  if (!characterService_) return CharacterService(db_).GetCharacterRefValues();
  return characterService_->GetCharacterRefValues();
}

Status App::SaveCharacterRefValue(const std::string& key, const std::string& text) {
  if (!characterService_) return Fail(kNotConnected);
  return characterService_->SaveCharacterRefValue(key, text);
}

Result<std::string> App::ResetCharacterRefValue(const std::string& key) {
  if (!characterService_) return Fail(kNotConnected);
  return characterService_->ResetCharacterRefValue(key);
}

Result<GenSettings> App::GetGenSettings() {
  if (!characterService_) return Fail(kNotConnected);
  return characterService_->GetGenSettings();
}

Status App::SaveGenSettings(std::int64_t minAge, std::int64_t maxAge, std::int64_t maleRatio, bool useAge,
                            bool useGender) {
  if (!characterService_) return Fail(kNotConnected);
  return characterService_->SaveGenSettings(minAge, maxAge, maleRatio, useAge, useGender);
}

Result<std::string> App::ExportReferenceValues(FileDialogs& dialogs) {
  if (!characterService_) return Fail(kNotConnected);
  return characterService_->ExportReferenceValues(dialogs);
}

Result<std::string> App::ImportReferenceValues(FileDialogs& dialogs) {
  if (!characterService_) return Fail(kNotConnected);
  return characterService_->ImportReferenceValues(dialogs);
}

}  // namespace chorwell

namespace chorwell {

void App::setActivityRate(std::int64_t postsPerHour, std::int64_t commentsPerHour) {
  // Does nothing before startup has built the manager.
  if (activityManager_) activityManager_->SetActivityRate(postsPerHour, commentsPerHour);
}

// The web server keeps running unless alsoWebServer is set.
void App::stopBackgroundWork(bool alsoWebServer) {
  if (activityManager_) activityManager_->Stop();
  if (alsoWebServer && webServer_) webServer_->Stop();
}

Status App::StartAIActivity() {
  if (!activityManager_) return Fail(kNotConnected);
  return activityManager_->Start();
}

void App::StopAIActivity() {
  if (activityManager_) activityManager_->Stop();
}

bool App::IsAIActivityRunning() const { return activityManager_ && activityManager_->IsRunning(); }

void App::emitEvent(const char* event) {
  // Events carry no payload and are dropped while no window is set.
  if (window_) window_->Emit(event, std::nullopt);
}

}  // namespace chorwell

namespace chorwell {

namespace {
constexpr const char* kNoDialogs = "파일 대화 상자를 사용할 수 없습니다";
}

Result<std::string> App::ExportReferenceValuesWithShell() {
  // dialogs_ must be set for each of these four file operations.
  if (!dialogs_) return Fail(kNoDialogs);
  return ExportReferenceValues(*dialogs_);
}

Result<std::string> App::ImportReferenceValuesWithShell() {
  if (!dialogs_) return Fail(kNoDialogs);
  return ImportReferenceValues(*dialogs_);
}

Result<std::string> App::ExportPromptSettings() {
  if (!dialogs_) return Fail(kNoDialogs);
  return promptStore_.ExportPromptSettings(*dialogs_);
}

Result<std::string> App::ImportPromptSettings() {
  if (!dialogs_) return Fail(kNoDialogs);
  return promptStore_.ImportPromptSettings(*dialogs_);
}

}  // namespace chorwell
