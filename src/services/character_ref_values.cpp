// The character manager's operations on the reference lists and generation settings,
// and the reference-values file.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "core/text.h"
#include "services/character_internal.h"
#include "services/character_service.h"

namespace chorwell {
namespace {

using character_detail::ReadSettingValue;
using character_detail::ResetOnExit;

// Titles and suggested file name passed to FileDialogs; export and import share the one text-file
// filter below.
constexpr const char* kExportTitle = "참조값 내보내기";
constexpr const char* kImportTitle = "참조값 불러오기 (UTF-8)";
constexpr const char* kExportFileName = "data_생성참조값.txt";

// Built once, on first call, as a function-local static, so every dialog call receives a reference
// to the same vector.
const std::vector<FileFilter>& TextFileFilters() {
  static const std::vector<FileFilter> filters = {{"Text Files (*.txt)", "*.txt"}};
  return filters;
}

// The three list keys, in file order, with their section names.
struct Section {
  const char* key;
  const char* header;
};
// The order here sets the order in which GetCharacterRefValues fills keys and
// ImportReferenceValues saves them. Each header must equal the key ParseRefValuesFile gives its
// section, because import looks sections up with find(s.header).
constexpr Section kSections[] = {
    {kRefJobCategories, "[직종]"},
    {kRefHobbies, "[취미]"},
    {kRefRegions, "[지역]"},
};

// Writes one settings row, replacing an earlier value. Throws SQLite::Exception.
void WriteSetting(Connection& c, const std::string& key, const std::string& value) {
  // OR REPLACE replaces only through a unique constraint on key_name, as SQLite defines it.
  // Prepare returns a cached statement, so ResetOnExit leaves it reusable after exec.
  auto& q = c.Prepare("INSERT OR REPLACE INTO settings (key_name, value) VALUES (?, ?)");
  ResetOnExit reset(q);
  q.bind(1, key);
  q.bind(2, value);
  q.exec();
}

// Turns an errno value into text through the generic category; for example, ENOENT gives "No such
// file or directory".
std::string SystemErrorText(int err) { return std::generic_category().message(err); }

// Writes the file whole, replacing an existing one; a new file gets owner read-write and
// read for the others.
Status WriteTextFile(const std::string& path, const std::string& content) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Read before opening, because opening with trunc creates the file and a later check could not
  // tell a new file from a replaced one. An error from exists reads as false.
  const bool existed = fs::exists(path, ec);
  // Cleared so that an earlier call's value is not reported. ofstream does not promise to set
  // errno, so EIO is reported when it stays zero.
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Fail(fmt::format("open {}: {}", path, SystemErrorText(errno ? errno : EIO)));
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // close flushes the buffer, and a failed flush sets the stream's failbit, so this second check
  // catches write errors that write() left pending.
  out.close();
  if (!out) return Fail(fmt::format("write {}: {}", path, SystemErrorText(errno ? errno : EIO)));
  // Only files this call created get the mode; a replaced file keeps its own. A failure here goes
  // into ec and is not reported, so the write still succeeds.
  if (!existed) {
    fs::permissions(path,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace, ec);
  }
  return Ok();
}

Result<std::string> ReadTextFile(const std::string& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  // ENOENT is reported when the open failed without setting errno.
  if (!in) return Fail(fmt::format("open {}: {}", path, SystemErrorText(errno ? errno : ENOENT)));
  std::ostringstream buf;
  // Copies the whole file. An empty file leaves in unharmed, so the result is empty text, not an
  // error.
  buf << in.rdbuf();
  // Only bad() counts as a read error; the eof and fail flags from reaching the end are normal.
  if (in.bad()) return Fail(fmt::format("read {}: {}", path, SystemErrorText(errno ? errno : EIO)));
  return buf.str();
}

}  // namespace

std::map<std::string, std::string> CharacterService::GetCharacterRefValues() {
  std::map<std::string, std::string> out;
  // Every key starts from its built-in list joined with ", ", so the map holds all three keys even
  // without a database. BuiltinRefList is dereferenced without a check, so it must know each key
  // in kSections.
  for (const auto& s : kSections) out[s.key] = text::Join(*BuiltinRefList(s.key), ", ");
  if (!db_.IsConnected()) return out;
  for (const auto& s : kSections) {
    auto value = WithConnection(db_, [&](Connection& c) -> Result<std::optional<std::string>> {
      return ReadSettingValue(c, std::string(kRefSettingsPrefix) + s.key);
    });
    // The override is used only when the lease succeeded, the row exists and the value is
    // non-empty. A failed read, a missing row or an empty or NULL value keeps the built-in text.
    // Each key uses its own lease.
    if (value && *value && !(*value)->empty()) out[s.key] = **value;
  }
  return out;
}

Status CharacterService::SaveCharacterRefValue(const std::string& key, const std::string& textIn) {
  if (!db_.IsConnected()) return Fail(kNotConnected);
  // The text is normalised and joined again with ", " before storage, so the stored form does not
  // depend on the input's separators.
  const std::string value = text::Join(NormaliseRefItems(textIn), ", ");
  return WithConnection(db_, [&](Connection& c) -> Status {
    // The key is not checked against kSections; any key is stored under the prefix.
    WriteSetting(c, kRefSettingsPrefix + key, value);
    return Ok();
  });
}

Result<std::string> CharacterService::ResetCharacterRefValue(const std::string& key) {
  if (!db_.IsConnected()) return Fail(kNotConnected);
  // An unknown key is rejected before the database is touched.
  const auto* builtin = BuiltinRefList(key);
  if (!builtin) return Fail("알 수 없는 키: " + key);
  // A failed delete leaves the override in place; the window still shows the defaults.
  (void)WithConnection(db_, [&](Connection& c) -> Status {
    auto& q = c.Prepare("DELETE FROM settings WHERE key_name = ?");
    ResetOnExit reset(q);
    q.bind(1, kRefSettingsPrefix + key);
    q.exec();
    return Ok();
  });
  return text::Join(*builtin, ", ");
}

Result<GenSettings> CharacterService::GetGenSettings() {
  if (!db_.IsConnected()) return Fail(kNotConnected);
  GenSettings out;  // 15, 64, 50, false, false
  // A failed lease and a missing row both become nullopt, so takeInt and takeBool treat them the
  // same.
  auto read = [&](const char* key) {
    return WithConnection(db_, [&](Connection& c) -> Result<std::optional<std::string>> {
             return ReadSettingValue(c, key);
           })
        .value_or(std::nullopt);
  };
  auto takeInt = [&](const char* key, std::int64_t& field) {
    std::int64_t n = 0;
    // An absent or non-integer value keeps the field's default. For example, "abc" for the minimum
    // age leaves 15. No clamping is done here.
    if (auto v = read(key); v && text::ParseInt(*v, n)) field = n;
  };
  auto takeBool = [&](const char* key, bool& field) {
    auto v = read(key);
    // Unlike takeInt, an absent or unparseable value sets the field to false instead of keeping
    // its default. Both defaults are false, so the result is the same.
    field = v ? ParseBoolSpelling(*v).value_or(false) : false;
  };
  takeInt(kRefMinAge, out.minAge);
  takeInt(kRefMaxAge, out.maxAge);
  takeInt(kRefMaleRatio, out.maleRatio);
  takeBool(kRefUseAge, out.useAge);
  takeBool(kRefUseGender, out.useGender);
  return out;
}

Status CharacterService::SaveGenSettings(std::int64_t minAge, std::int64_t maxAge, std::int64_t maleRatio,
                                         bool useAge, bool useGender) {
  if (!db_.IsConnected()) return Fail(kNotConnected);
  return WithConnection(db_, [&](Connection& c) -> Status {
    // A failed write throws, and the transaction rolls back as it goes out of scope.
    SQLite::Transaction tx(c.db());
    // All five writes share one transaction, so either all five are saved or none are.
    WriteSetting(c, kRefMinAge, std::to_string(minAge));
    WriteSetting(c, kRefMaxAge, std::to_string(maxAge));
    WriteSetting(c, kRefMaleRatio, std::to_string(maleRatio));
    WriteSetting(c, kRefUseAge, useAge ? "true" : "false");
    WriteSetting(c, kRefUseGender, useGender ? "true" : "false");
    tx.commit();
    return Ok();
  });
}

Result<std::string> CharacterService::ExportReferenceValues(FileDialogs& dialogs) {
  // Exports the lists in effect (overrides where present, built-in otherwise), read before the
  // dialog opens. operator[] finds every key, because GetCharacterRefValues fills all three.
  auto lists = GetCharacterRefValues();
  const std::string content =
      FormatRefValuesFile(lists[kRefJobCategories], lists[kRefHobbies], lists[kRefRegions]);

  auto path = dialogs.SaveFile(kExportTitle, kExportFileName, TextFileFilters());
  // A cancelled dialog, whether nullopt or an empty path, yields empty text rather than an error.
  if (!path || path->empty()) return std::string();
  if (auto st = WriteTextFile(*path, content); !st) return std::unexpected(st.error());
  return *path;
}

Result<std::string> CharacterService::ImportReferenceValues(FileDialogs& dialogs) {
  auto path = dialogs.OpenFile(kImportTitle, TextFileFilters());
  if (!path || path->empty()) return std::string();
  auto content = ReadTextFile(*path);
  if (!content) return std::unexpected(content.error());

  const auto sections = ParseRefValuesFile(*content);
  bool found = false;
  std::optional<Error> firstSaveError;
  for (const auto& s : kSections) {
    const auto it = sections.find(s.header);
    if (it == sections.end()) continue;
    found = true;
    // Items are joined with "," and then normalised by SaveCharacterRefValue. A section absent
    // from the file leaves that key's stored value untouched.
    auto st = SaveCharacterRefValue(s.key, text::Join(it->second, ","));
    // The loop keeps going after a failed save, so later sections are still saved; only the first
    // error is reported.
    if (!st && !firstSaveError) firstSaveError = st.error();
  }
  if (!found) return Fail("유효한 데이터 섹션([직종], [취미], [지역])을 찾지 못했습니다");
  // A save that did not happen must not look like a successful import.
  if (firstSaveError) return Fail(*firstSaveError);
  return *path;
}

}  // namespace chorwell
