// PromptStore: the operator's overrides of the eight prompt texts and the sixteen MBTI
// descriptions, kept in the tables `prompts` and `mbti_prompts` of the current board file,
// with the built-in defaults behind them; and the export/import of all of them as one
// UTF-8 text file with bracketed section headers.
//
// It holds a reference to the Database handle (so a board switch reaches it at once) and
// nothing else. Thread-safety: every operation is one statement on a leased connection;
// any number of threads may call it at once, and a reader sees either the old or the new
// text. The file dialogs are the caller's and are used only during export and import.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/file_dialogs.h"
#include "database/database.h"

namespace chorwell {

// The error of a save or reset without an open board file.
inline constexpr const char* kPromptStoreNotConnected = "데이터베이스 연결 안됨";

class PromptStore {
 public:
  explicit PromptStore(Database& db) : db_(db) {}

  // Creates both tables if needed; logs each failure. Does nothing without a database.
  void initPromptTables();

  // The stored text of the key (even an empty one), else the key's default.
  std::string GetPrompt(const std::string& key) const;
  Status SavePrompt(const std::string& key, const std::string& content);
  Status ResetPrompt(const std::string& key);

  // The sixteen defaults overlaid with every stored row.
  std::map<std::string, std::string> GetMBTIDescriptions() const;
  // The type's entry of GetMBTIDescriptions(), or empty text.
  std::string GetMBTIDescription(const std::string& mbti) const;
  Status SaveMBTIDescription(const std::string& mbti, const std::string& content);
  Status ResetMBTIDescription(const std::string& mbti);

  // The export file's text: every prompt under its header, then every MBTI description.
  std::string BuildExportText() const;
  // Stores the sections of an import file's text; the number of sections applied.
  Result<int> ApplyImportText(std::string_view fileText);

  // Asks for a file and writes the export text to it; empty path when cancelled.
  Result<std::string> ExportPromptSettings(FileDialogs& dialogs) const;
  // Asks for a file and applies its sections; empty path when cancelled.
  Result<std::string> ImportPromptSettings(FileDialogs& dialogs);

 private:
  Database& db_;
};

}  // namespace chorwell
