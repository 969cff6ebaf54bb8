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

#include "app/window_log_writer.h"
#include "core/events.h"
#include "core/file_dialogs.h"
#include "database/database.h"
#include "llm/llm_service.h"
#include "llm/prompt_store.h"
#include "models/records.h"

namespace chorwell {

inline constexpr const char* kBuildDate = "build 20260102";
inline constexpr const char* kDefaultBoardFile = "default.db";
inline constexpr const char* kLastBoardMarker = "last_db.txt";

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

  std::string GetBuildDate() const { return buildDate_; }
  std::string GetAppMode() const { return mode_; }
  const std::filesystem::path& programDir() const { return programDir_; }
  Database& db() { return db_; }

  // The configuration the running services hold (filled by the loaders).
  LLMConfig currentLLMConfig() const;
  BBSConfig currentBBSConfig() const { return bbsConfig_; }
  std::string currentWebPort() const { return webPort_; }
  bool currentRegistrationOpen() const { return registrationOpen_; }
  bool currentLogPrompts() const;

  // The board file start-up opens: the trimmed name in last_db.txt when that file
  // exists in the program directory, else "default.db".
  std::string chooseBoardFile() const;

  void loadLLMConfigFromDB();
  void loadWebConfigFromDB();
  void loadBBSConfigFromDB();
  void ensureAdminExists();
  void migrateDatabase();

  // The language-model client; null before startup.
  LLMService* llmService() { return llmService_.get(); }

  // The shell's file dialogs (used by the export and import methods); may stay null.
  void SetFileDialogs(FileDialogs* dialogs) { dialogs_ = dialogs; }

  // Prompt store (the texts that steer the AI characters).
  void initPromptTables() { promptStore_.initPromptTables(); }
  std::string GetPrompt(const std::string& key) const { return promptStore_.GetPrompt(key); }
  Status SavePrompt(const std::string& key, const std::string& content) { return promptStore_.SavePrompt(key, content); }
  Status ResetPrompt(const std::string& key) { return promptStore_.ResetPrompt(key); }
  std::map<std::string, std::string> GetMBTIDescriptions() const { return promptStore_.GetMBTIDescriptions(); }
  Status SaveMBTIDescription(const std::string& mbti, const std::string& content) {
    return promptStore_.SaveMBTIDescription(mbti, content);
  }
  Status ResetMBTIDescription(const std::string& mbti) { return promptStore_.ResetMBTIDescription(mbti); }
  Result<std::string> ExportPromptSettings();
  Result<std::string> ImportPromptSettings();

 private:
  void loadLogPromptsFromDB();

  std::string mode_;
  std::string buildDate_ = kBuildDate;
  std::filesystem::path programDir_;
  Database& db_;
  EventEmitter* window_ = nullptr;
  std::shared_ptr<WindowLogWriter> logWriter_;

  FileDialogs* dialogs_ = nullptr;
  PromptStore promptStore_;
  std::unique_ptr<LLMService> llmService_;

  BBSConfig bbsConfig_;
  std::string webPort_ = "8080";
  bool registrationOpen_ = true;
};

}  // namespace chorwell
