// App: the composition root. It owns every service for the life of the process, runs
// start-up (board file, schema, services, stored configuration) and shut-down, and
// offers the public methods that the manager window calls.
//
// Thread-safety: startup and shutdown run on the shell's thread; bound methods may be
// called concurrently once startup has returned, and rely on the services' own locking.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ai/activity_manager.h"
#include "app/desktop_platform.h"
#include "app/window_log_writer.h"
#include "core/events.h"
#include "core/file_dialogs.h"
#include "database/database.h"
#include "llm/llm_service.h"
#include "llm/prompt_store.h"
#include "models/json.h"
#include "models/records.h"
#include "services/reference_values.h"
#include "services/comment_service.h"
#include "services/post_service.h"
#include "services/user_service.h"
#include "web/web_server.h"

namespace chorwell {

class BindingTable;

inline constexpr const char* kBuildDate = "build 20260102";
inline constexpr const char* kDefaultBoardFile = "default.db";
inline constexpr const char* kLastBoardMarker = "last_db.txt";

class CharacterService;

class App {
 public:
  // programDir holds the board files and last_db.txt. db is the process's handle
  // (tests pass their own).
  App(std::string mode, std::filesystem::path programDir, Database& db = Database::GetInstance());
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Called once by the shell when the window exists; window may be null (no window).
  void startup(EventEmitter* window);
  // Called when the window closes: stops background work and closes the board file.
  void shutdown();

  // Every bound method by name (see binding_table.h); filled at construction.
  const BindingTable& bindings() const { return *bindings_; }

  std::string GetBuildDate() const { return buildDate_; }
  std::string GetAppMode() const { return mode_; }
  bool IsDatabaseConnected() const { return db_.IsConnected(); }
  const std::filesystem::path& programDir() const { return programDir_; }
  Database& db() { return db_; }
  // The board services; null before startup.
  UserService* userService() { return userService_.get(); }
  PostService* postService() { return postService_.get(); }
  CommentService* commentService() { return commentService_.get(); }
  // The web board; built at start-up, never started by it.
  WebServer* webServer() { return webServer_.get(); }

  // The configuration the running services hold (filled by the loaders).
  LLMConfig currentLLMConfig() const;
  BBSConfig currentBBSConfig() const;
  std::string currentWebPort() const;
  bool currentRegistrationOpen() const;
  bool currentLogPrompts() const;

  // The board file start-up opens: the trimmed name in last_db.txt when that file
  // exists in the program directory, else "default.db".
  std::string chooseBoardFile() const;

  void loadLLMConfigFromDB();
  void loadWebConfigFromDB();
  void loadBBSConfigFromDB();
  void ensureAdminExists();
  void migrateDatabase();
  // Creates the prompt tables of the current board.
  void initPromptTables() { promptStore_.initPromptTables(); }

  // Built at start-up; null before.
  CharacterService* characterService() { return characterService_.get(); }

  // Reference values of character generation (the character manager window).
  std::vector<std::string> GetJobCategories() const;
  std::vector<std::string> GetHobbies() const;
  std::vector<std::string> GetMBTITypes() const;
  std::map<std::string, std::string> GetCharacterRefValues();
  Status SaveCharacterRefValue(const std::string& key, const std::string& text);
  Result<std::string> ResetCharacterRefValue(const std::string& key);
  Result<GenSettings> GetGenSettings();
  Status SaveGenSettings(std::int64_t minAge, std::int64_t maxAge, std::int64_t maleRatio, bool useAge,
                         bool useGender);
  Result<std::string> ExportReferenceValues(FileDialogs& dialogs);
  Result<std::string> ImportReferenceValues(FileDialogs& dialogs);
  // The same through the shell's dialogs (the bound forms).
  Result<std::string> ExportReferenceValuesWithShell();
  Result<std::string> ImportReferenceValuesWithShell();

  // The shell's file dialogs and platform services; set by the shell before the page can
  // call anything.
  void setFileDialogs(FileDialogs* dialogs) { dialogs_ = dialogs; }
  void setPlatform(DesktopPlatform* platform) { platform_ = platform; }

  // --- board content and accounts (content_api.cpp) ---
  Status CreateUser(const std::string& username, const std::string& password, const std::string& nickname);
  Result<User> Login(const std::string& username, const std::string& password);
  void Logout();
  std::optional<User> GetCurrentUser();
  bool IsLoggedIn();
  Status ChangePassword(const std::string& oldPassword, const std::string& newPassword);
  Status ChangeNickname(const std::string& newNickname);
  Result<std::vector<User>> GetAllUsers();
  Status SetUserAdmin(std::int64_t userID, bool isAdmin);
  Result<std::vector<AICharacter>> GenerateCharacters(int count);
  Result<std::vector<AICharacter>> GetAllCharacters();
  Status UpdateCharacter(const AICharacter& character);
  Status DeleteCharacter(std::int64_t id);
  Result<PostList> GetPosts(std::int64_t page, std::int64_t perPage);
  Result<Post> GetPost(std::int64_t id);
  Result<Post> CreatePost(const std::string& title, const std::string& content, bool pinned);
  Status UpdatePost(std::int64_t id, const std::string& title, const std::string& content, bool pinned);
  Result<std::vector<Post>> GetPinnedPosts();
  Status DeletePost(std::int64_t id);
  Status RecommendPost(std::int64_t id);
  Result<std::vector<Comment>> GetComments(std::int64_t postID);
  Result<Comment> CreateComment(std::int64_t postID, const std::string& content, std::optional<std::int64_t> parentID);
  Status DeleteComment(std::int64_t id);
  Status UpdateComment(std::int64_t id, const std::string& content);
  Result<std::map<std::int64_t, CharacterStats>> GetAllCharacterStats();
  Status BatchSetCharacterActive(const std::vector<std::int64_t>& ids, bool active);
  Status BatchDeleteCharacters(const std::vector<std::int64_t>& ids);

  // --- service control and configuration (control_api.cpp) ---
  Status TestLLMConnection(const std::string& host, const std::string& port, const std::string& model);
  void SaveLLMConfig(const std::string& host, const std::string& port, const std::string& model1,
                     const std::string& model2, const std::string& model3, std::int64_t postsPerHour,
                     std::int64_t commentsPerHour, std::int64_t maxTokens, double temperature, std::int64_t timeout);
  LLMConfig GetLLMConfig();
  void SetLogPrompts(bool flag);
  bool GetLogPrompts();
  Status StartWebServer(const std::string& port, bool registrationOpen, bool sslEnabled, const std::string& certPath,
                        const std::string& keyPath);
  void StopWebServer();
  bool IsWebServerRunning();
  Json GetWebServerConfig();
  Status SaveWebServerConfig(const std::string& port, bool registrationOpen, bool sslEnabled,
                             const std::string& certPath, const std::string& keyPath);
  Status SaveBBSConfig(const std::string& title, const std::string& footer, const std::string& theme,
                       const std::string& font, std::int64_t postsPerPage, const std::string& timezone);
  BBSConfig GetBBSConfig();
  std::vector<std::string> GetAvatarList(const std::string& gender);
  Result<std::string> SelectFile(const std::string& title, const std::string& filterName);
  void OpenLogFile();
  Status OpenCharacterManagerWindow();

  // --- board files (board_files_api.cpp) ---
  std::vector<std::string> GetDatabaseList();
  std::string GetCurrentDatabase();
  Json GetDatabaseInfo();
  Status ReconnectDatabase();
  Status ResetDatabase(const std::string& confirmation);
  Status SwitchDatabase(const std::string& name);
  Status CreateNewDatabase(const std::string& name);
  Status DeleteDatabase(const std::string& confirmation);

  // The language-model client; null before startup.
  LLMService* llmService() { return llmService_.get(); }

  // --- AI activity ---
  Status StartAIActivity();
  void StopAIActivity();
  bool IsAIActivityRunning() const;
  // The activity scheduler; null before startup.
  ActivityManager* activityManager() { return activityManager_.get(); }

  // --- prompt store: the texts that steer the AI characters ---
  std::string GetPrompt(const std::string& key) const { return promptStore_.GetPrompt(key); }
  Status SavePrompt(const std::string& key, const std::string& content) { return promptStore_.SavePrompt(key, content); }
  Status ResetPrompt(const std::string& key) { return promptStore_.ResetPrompt(key); }
  std::map<std::string, std::string> GetMBTIDescriptions() const { return promptStore_.GetMBTIDescriptions(); }
  Status SaveMBTIDescription(const std::string& mbti, const std::string& content) {
    return promptStore_.SaveMBTIDescription(mbti, content);
  }
  Status ResetMBTIDescription(const std::string& mbti) { return promptStore_.ResetMBTIDescription(mbti); }
  // Through the shell's dialogs (the bound forms).
  Result<std::string> ExportPromptSettings();
  Result<std::string> ImportPromptSettings();

 private:
  void loadLogPromptsFromDB();
  // Hands the AI activity its rates (once the activity scheduler exists).
  void setActivityRate(std::int64_t postsPerHour, std::int64_t commentsPerHour);
  // Gives the web server port, registration and TLS settings (without restarting it).
  void applyWebServerSettings(const std::string& port, bool registrationOpen, bool sslEnabled,
                              const std::string& certPath, const std::string& keyPath);
  // Stops the AI activity (and the web server when asked) before the board changes.
  void stopBackgroundWork(bool alsoWebServer);
  // Emits a window event without text (nothing without a window).
  void emitEvent(const char* event);
  // Writes the board name to last_db.txt; a failed write is ignored.
  void writeLastBoard(const std::string& name);
  void registerBindings();

  std::string mode_;
  std::string buildDate_ = kBuildDate;
  std::filesystem::path programDir_;
  Database& db_;
  EventEmitter* window_ = nullptr;
  FileDialogs* dialogs_ = nullptr;
  DesktopPlatform* platform_ = nullptr;
  std::shared_ptr<WindowLogWriter> logWriter_;
  std::unique_ptr<BindingTable> bindings_;
  std::unique_ptr<CharacterService> characterService_;
  std::unique_ptr<UserService> userService_;
  std::unique_ptr<PostService> postService_;
  std::unique_ptr<CommentService> commentService_;
  PromptStore promptStore_;
  std::unique_ptr<LLMService> llmService_;
  std::unique_ptr<ActivityManager> activityManager_;  // after the services it holds, so it goes first
  std::unique_ptr<WebServer> webServer_;  // after the services it holds, so it goes first
};

}  // namespace chorwell
