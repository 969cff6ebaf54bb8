/*
 * Keeps the operator's overrides of prompt texts and MBTI descriptions in two database tables and
 * resolves each read against the built-in defaults, so a missing row, a failed read or no database
 * gives the default text. Writes go through Change, which refuses without a connection and
 * otherwise runs one statement on a leased connection; saves expect the tables that
 * initPromptTables creates. Export concatenates the effective texts under their section headers.
 * Import splits a file back into sections by those same headers and saves each one, so a round
 * trip stores defaults as overrides.
 */
#include "llm/prompt_store.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "core/logger.h"
#include "core/text.h"
#include "llm/default_prompts.h"
#include "llm/reply_cleaning.h"

namespace chorwell {
namespace {

const std::vector<FileFilter>& TextFileFilters() {
  static const std::vector<FileFilter> filters = {{"Text Files (*.txt)", "*.txt"}};
  return filters;
}

// Runs one statement that changes a table; the store's own text without a database.
template <class F>
Status Change(Database& db, F&& f) {
  if (!db.IsConnected()) return Fail(kPromptStoreNotConnected);
  return WithConnection(db, [&](Connection& c) -> Status {
    f(c);
    return Ok();
  });
}

// What an import section stands for: a prompt key or an MBTI type.
struct SectionTarget {
  bool isPrompt = false;
  std::string name;  // key or type
};

// Matches a header line exactly, as ReadSections passes it after trimming. Prompt headers are
// checked before the bracketed MBTI types, so a header that equals both is taken as a prompt.
std::optional<SectionTarget> SectionFor(std::string_view header) {
  for (const PromptKeyInfo& info : PromptKeys())
    if (header == info.exportHeader) return SectionTarget{true, info.key};
  for (const char* type : MBTITypeOrder())
    if (header == fmt::format("[{}]", type)) return SectionTarget{false, type};
  return std::nullopt;
}

// Splits an import file into its sections: header line -> text (trimmed). A later
// section with the same header replaces an earlier one; text before the first header is
// ignored.
std::map<std::string, std::string> ReadSections(std::string_view fileText) {
  std::map<std::string, std::string> sections;
  std::optional<std::string> current;
  std::string body;
  auto close = [&] {
    if (current) sections[*current] = TrimSpace(body);
  };
  // Line endings are normalised first. Body lines keep their inner spacing and their line break,
  // and only the whole body is trimmed on close. Any body line that equals a known header after
  // trimming starts a new section, so a stored text cannot contain such a line. Example: "[INTJ]\n
  // hi \n\n" gives [INTJ] -> "hi".
  for (const std::string& line : text::Split(text::ReplaceAll(fileText, "\r\n", "\n"), "\n")) {
    const std::string header = TrimSpace(line);
    if (SectionFor(header)) {
      close();
      current = header;
      body.clear();
    } else if (current) {
      body += line;
      body += '\n';
    }
  }
  close();
  return sections;
}

Status WriteTextFile(const std::string& path, const std::string& content) {
  std::error_code ec;
  // Existence is checked before opening, because the truncating open creates the file. Only a
  // newly created file gets owner read-write plus read for group and others; an existing file
  // keeps its mode. Errors of the existence check and of the permission change are ignored through
  // ec.
  const bool existed = std::filesystem::exists(path, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  // Checked after close so that a failed flush is reported as well.
  if (!out) return Fail(fmt::format("write {}: {}", path, std::strerror(errno)));
  if (!existed) {
    using std::filesystem::perms;
    std::filesystem::permissions(path, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read,
                                 ec);
  }
  return Ok();
}

Result<std::string> ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  std::stringstream buf;
  buf << in.rdbuf();
  // Only bad() counts as a failure: reaching end of file sets eofbit, not badbit.
  if (in.bad()) return Fail(fmt::format("read {}: {}", path, std::strerror(errno)));
  return buf.str();
}

}  // namespace

void PromptStore::initPromptTables() {
  // Without a database nothing is created and nothing is logged.
  if (!db_.IsConnected()) return;
  static constexpr struct {
    const char* table;
    const char* sql;
  } kTables[] = {
      {"prompts", "CREATE TABLE IF NOT EXISTS prompts (key_name TEXT PRIMARY KEY, content TEXT NOT NULL)"},
      {"mbti_prompts", "CREATE TABLE IF NOT EXISTS mbti_prompts (mbti TEXT PRIMARY KEY, content TEXT NOT NULL)"},
  };
  // Each table is created separately; a failure is logged and the next table is still tried.
  for (const auto& t : kTables) {
    const Status created = WithConnection(db_, [&](Connection& c) -> Status {
      c.Exec(t.sql);
      return Ok();
    });
    if (!created) Log("[ERROR] {} 테이블 생성 실패: {}", t.table, created.error().message);
  }
}

std::string PromptStore::GetPrompt(const std::string& key) const {
  if (db_.IsConnected()) {
    // An empty optional means no row; a stored empty string still counts and is returned instead
    // of the default.
    auto stored = WithConnection(db_, [&](Connection& c) -> Result<std::optional<std::string>> {
      auto& q = c.Prepare("SELECT content FROM prompts WHERE key_name = ?");
      q.bind(1, key);
      std::optional<std::string> content;
      if (q.executeStep()) content = q.getColumn(0).getString();
      q.reset();
      return content;
    });
    // Falls through to the default both when no row exists and when the query fails.
    if (stored && *stored) return **stored;
  }
  return DefaultPrompt(key);
}

Status PromptStore::SavePrompt(const std::string& key, const std::string& content) {
  return Change(db_, [&](Connection& c) {
    // INSERT OR REPLACE on the primary key keeps one row per key; the matching reset deletes that
    // row, so reads fall back to the default.
    auto& q = c.Prepare("INSERT OR REPLACE INTO prompts (key_name, content) VALUES (?, ?)");
    q.bind(1, key);
    q.bind(2, content);
    q.exec();
  });
}

Status PromptStore::ResetPrompt(const std::string& key) {
  return Change(db_, [&](Connection& c) {
    auto& q = c.Prepare("DELETE FROM prompts WHERE key_name = ?");
    q.bind(1, key);
    q.exec();
  });
}

std::map<std::string, std::string> PromptStore::GetMBTIDescriptions() const {
  // Starting from the defaults means that a type without a row, or every type when the read fails,
  // keeps its built-in text. Stored rows overwrite their entries, and a stored type that is not
  // among the defaults is added.
  std::map<std::string, std::string> descriptions = DefaultMBTIDescriptions();
  if (!db_.IsConnected()) return descriptions;
  auto rows = WithConnection(db_, [](Connection& c) -> Result<std::map<std::string, std::string>> {
    auto& q = c.Prepare("SELECT mbti, content FROM mbti_prompts");
    std::map<std::string, std::string> stored;
    while (q.executeStep()) {
      // Rows with a NULL column are skipped rather than read as empty text.
      if (q.getColumn(0).isNull() || q.getColumn(1).isNull()) continue;
      stored[q.getColumn(0).getString()] = q.getColumn(1).getString();
    }
    return stored;
  });
  if (!rows) return descriptions;
  for (auto& [type, text] : *rows) descriptions[type] = std::move(text);
  return descriptions;
}

std::string PromptStore::GetMBTIDescription(const std::string& mbti) const {
  // Builds the whole overlaid map for a single lookup.
  const auto all = GetMBTIDescriptions();
  const auto it = all.find(mbti);
  return it == all.end() ? std::string() : it->second;
}

Status PromptStore::SaveMBTIDescription(const std::string& mbti, const std::string& content) {
  return Change(db_, [&](Connection& c) {
    auto& q = c.Prepare("INSERT OR REPLACE INTO mbti_prompts (mbti, content) VALUES (?, ?)");
    q.bind(1, mbti);
    q.bind(2, content);
    q.exec();
  });
}

Status PromptStore::ResetMBTIDescription(const std::string& mbti) {
  return Change(db_, [&](Connection& c) {
    auto& q = c.Prepare("DELETE FROM mbti_prompts WHERE mbti = ?");
    q.bind(1, mbti);
    q.exec();
  });
}

// Uses the effective texts, stored or default, and only the types in MBTITypeOrder, so extra
// stored types are not exported. On import, the trim in ReadSections removes the blank line after
// each section, along with any white space a text begins or ends with.
std::string PromptStore::BuildExportText() const {
  std::string out;
  for (const PromptKeyInfo& info : PromptKeys()) {
    out += info.exportHeader;
    out += '\n';
    out += GetPrompt(info.key);
    out += "\n\n";
  }
  const auto descriptions = GetMBTIDescriptions();
  for (const char* type : MBTITypeOrder()) {
    const auto it = descriptions.find(type);
    if (it == descriptions.end()) continue;
    out += fmt::format("[{}]\n{}\n\n", type, it->second);
  }
  return out;
}

Result<int> PromptStore::ApplyImportText(std::string_view fileText) {
  int applied = 0;
  std::optional<Error> firstFailure;
  // Sections arrive in the map's header sort order, not in file order, and a later duplicate
  // header has already replaced the earlier one.
  for (const auto& [header, body] : ReadSections(fileText)) {
    // ReadSections keeps only the headers that SectionFor accepted, so the optional always has a
    // value here.
    const SectionTarget target = *SectionFor(header);
    const Status saved = target.isPrompt ? SavePrompt(target.name, body) : SaveMBTIDescription(target.name, body);
    // Saving continues past a failure, so other sections may already be stored when the first
    // error is returned.
    if (!saved && !firstFailure) firstFailure = saved.error();
    ++applied;
  }
  // A section that could not be stored must not be reported as imported.
  if (firstFailure) return std::unexpected(*firstFailure);
  return applied;
}

Result<std::string> PromptStore::ExportPromptSettings(FileDialogs& dialogs) const {
  const std::string fileText = BuildExportText();
  // The text is built before the dialog opens; a cancelled dialog, with no path or an empty one,
  // returns success with an empty string.
  auto path = dialogs.SaveFile("프롬프트 설정 내보내기", "data_프롬프트.txt", TextFileFilters());
  if (!path || path->empty()) return std::string();
  if (auto written = WriteTextFile(*path, fileText); !written) return std::unexpected(written.error());
  return *path;
}

Result<std::string> PromptStore::ImportPromptSettings(FileDialogs& dialogs) {
  auto path = dialogs.OpenFile("프롬프트 설정 불러오기 (UTF-8)", TextFileFilters());
  if (!path || path->empty()) return std::string();
  auto fileText = ReadTextFile(*path);
  if (!fileText) return std::unexpected(fileText.error());
  auto applied = ApplyImportText(*fileText);
  if (!applied) return std::unexpected(applied.error());
  // Unlike a cancelled dialog, a file without any recognised header is an error.
  if (*applied == 0) return Fail("유효한 프롬프트 데이터를 찾지 못했습니다");
  return *path;
}

}  // namespace chorwell
