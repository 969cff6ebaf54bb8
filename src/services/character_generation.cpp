// Character generation: rolling new characters from the reference lists and the
// generation settings, and inserting them one statement at a time.
#include <fmt/format.h>

#include "core/logger.h"
#include "core/text.h"
#include "services/avatar_catalogue.h"
#include "services/character_internal.h"
#include "services/character_service.h"

namespace chorwell {
namespace {

using character_detail::ReadSettingValue;
using character_detail::ResetOnExit;

// Upper bound on count, checked first in GenerateCharacters; the error text there quotes the same
// 1~100 range.
constexpr int kMaxCharactersPerCall = 100;
// Number of replacement names PlaceholderNickname may draw before it stops checking.
constexpr int kMaxNicknameRetries = 100;

// Whether a character already carries the nickname; an error when the check fails.
Result<bool> NicknameTaken(Connection& c, const std::string& nickname) {
  // Any exception from preparing, binding or stepping becomes a failed Result instead of leaving
  // the function.
  try {
    auto& q = c.Prepare("SELECT EXISTS(SELECT 1 FROM ai_characters WHERE nickname = ?)");
    ResetOnExit reset(q);
    q.bind(1, nickname);
    // A statement that yields no row is read as the name being free.
    if (!q.executeStep()) return false;
    return q.getColumn(0).getInt64() != 0;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

// "활동전AI<i>", or while that name is taken "활동전AI<i>_<draw>", checked at most 100
// times; a failed check keeps the current name.
std::string PlaceholderNickname(Connection& c, int index, Random& random) {
  // For index 3 the first try is "활동전AI3"; if that is taken, the next try adds an underscore and a
  // drawn number, e.g. "활동전AI3_417".
  std::string name = fmt::format("{}{}", kPendingNicknamePrefix, index);
  // The loop ends after the 100th replacement, which is therefore used unchecked.
  for (int replacements = 0; replacements < kMaxNicknameRetries; ++replacements) {
    auto taken = NicknameTaken(c, name);
    // A drawn suffix can repeat or collide with an existing name, so every replacement is checked
    // again on the next pass.
    if (!taken || !*taken) break;
    name = fmt::format("{}{}_{}", kPendingNicknamePrefix, index, random.Int(1000));
  }
  return name;
}

// An avatar file name for the gender, or empty text when the set has none.
std::string PickAvatar(const std::string& gender, Random& random) {
  // A listing error is logged and handled like an empty set, so the character is still generated,
  // just without an avatar.
  auto names = GetAvatarImages(gender);
  if (!names) {
    Console("[DEBUG] GenerateCharacters: Failed to get avatar images: {}\n", names.error().message);
    names = std::vector<std::string>{};
  }
  if (names->empty()) {
    Console("[DEBUG] GenerateCharacters: No avatar images found for gender {}\n", gender);
    return "";
  }
  return (*names)[static_cast<std::size_t>(random.Int(static_cast<std::int64_t>(names->size())))];
}

// Index from Int(size); the list must not be empty, since any index into an empty vector is out of
// range.
const std::string& Draw(const std::vector<std::string>& items, Random& random) {
  return items[static_cast<std::size_t>(random.Int(static_cast<std::int64_t>(items.size())))];
}

// Inserts one character; its new id, or an error.
Result<std::int64_t> InsertCharacter(Connection& c, const AICharacter& ch) {
  try {
    // Binding order below must follow this column list exactly; placeholders are numbered from 1,
    // which i starts at.
    auto& q = c.Prepare(
        "INSERT INTO ai_characters (nickname, gender, age, birthdate, region, hobby, job_category, mbti, "
        "aggression_level, formality_level, roleplay_level, persona_summary, assigned_model_index, is_active, "
        "post_count, comment_count, avatar_image, backstory) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    ResetOnExit reset(q);
    int i = 1;
    q.bind(i++, ch.Nickname);
    q.bind(i++, ch.Gender);
    q.bind(i++, ch.Age);
    q.bind(i++, ch.Birthdate);
    q.bind(i++, ch.Region);
    q.bind(i++, ch.Hobby);
    q.bind(i++, ch.JobCategory);
    q.bind(i++, ch.MBTI);
    q.bind(i++, ch.AggressionLevel);
    q.bind(i++, ch.FormalityLevel);
    q.bind(i++, ch.RoleplayLevel);
    q.bind(i++, ch.PersonaSummary);
    q.bind(i++, ch.AssignedModelIndex);
    // The flag is stored as the integer 0 or 1.
    q.bind(i++, ch.IsActive ? 1 : 0);
    q.bind(i++, ch.PostCount);
    q.bind(i++, ch.CommentCount);
    q.bind(i++, ch.AvatarImage);
    q.bind(i++, ch.Backstory);
    q.exec();
    // The rowid of the row just inserted on this connection, read straight after exec before any
    // other insert can replace it.
    return c.db().getLastInsertRowid();
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

// A stored decimal integer, or -1 when missing or not an integer.
std::int64_t StoredIntOrUnset(const std::optional<std::string>& value) {
  // "20" gives 20; missing or non-numeric text gives -1. A stored "-1" is therefore handled the
  // same as a missing value.
  std::int64_t n = 0;
  if (value && text::ParseInt(*value, n)) return n;
  return -1;
}

// Only the exact texts "1" and "true" switch on; "TRUE", "yes" or a missing value all mean off.
bool StoredSwitch(const std::optional<std::string>& value) { return value && (*value == "1" || *value == "true"); }

}  // namespace

// The emitter is read once; with none attached the text is dropped.
void CharacterService::emitDebug(const std::string& textOut) {
  if (EventEmitter* window = window_.load()) window->Emit("debug_log", textOut);
}

// The stored override lives under kRefSettingsPrefix plus key. builtin is returned when the
// database is not connected, when the read fails, when the setting is missing or empty, or when
// parsing yields no items.
std::vector<std::string> CharacterService::loadRefValues(const std::string& key,
                                                         const std::vector<std::string>& builtin) {
  if (!db_.IsConnected()) return builtin;
  auto value = WithConnection(db_, [&](Connection& c) -> Result<std::optional<std::string>> {
    return ReadSettingValue(c, kRefSettingsPrefix + key);
  });
  // Three checks in turn: the read succeeded, the setting exists, and its text is not empty.
  if (value && *value && !(*value)->empty()) {
    auto items = ParseRefOverride(**value);
    return items.empty() ? builtin : items;
  }
  emitDebug(fmt::format("[DEBUG] loadRefValues({}): DB value empty, using defaults", key));
  return builtin;
}

GenSettings CharacterService::loadGenSettings() {
  GenSettings out;
  // When not connected, GenSettings is returned as constructed, without the defaults and clamping
  // below.
  if (!db_.IsConnected()) return out;

  struct Stored {
    std::optional<std::string> minAge, maxAge, maleRatio, useAge, useGender;
  };
  // A failed read leaves every value unset.
  auto stored = WithConnection(db_, [&](Connection& c) -> Result<Stored> {
    return Stored{ReadSettingValue(c, kRefMinAge), ReadSettingValue(c, kRefMaxAge),
                  ReadSettingValue(c, kRefMaleRatio), ReadSettingValue(c, kRefUseAge),
                  ReadSettingValue(c, kRefUseGender)};
  }).value_or(Stored{});

  std::int64_t minAge = StoredIntOrUnset(stored.minAge);
  std::int64_t maxAge = StoredIntOrUnset(stored.maxAge);
  std::int64_t ratio = StoredIntOrUnset(stored.maleRatio);
  out.useAge = StoredSwitch(stored.useAge);
  out.useGender = StoredSwitch(stored.useGender);

  // The order matters: clamp each end first, then swap.
  if (minAge == -1) minAge = 15;
  if (minAge <= 0) minAge = 1;
  if (maxAge == -1) maxAge = 64;
  if (maxAge > 100) maxAge = 100;
  // Stored min 70 with max unset: max becomes 64, then the swap gives the range 64 to 70. Stored
  // min 0 becomes 1, and max 150 becomes 100.
  if (minAge > maxAge) std::swap(minAge, maxAge);
  // Missing gives 50; "150" clamps to 100 and "-5" clamps to 0.
  if (ratio == -1) ratio = 50;
  if (ratio < 0) ratio = 0;
  if (ratio > 100) ratio = 100;

  out.minAge = minAge;
  out.maxAge = maxAge;
  out.maleRatio = ratio;
  return out;
}

// Delegates to the overload below with a fresh generator.
Result<std::vector<AICharacter>> CharacterService::GenerateCharacters(int count) {
  DefaultRandom random;  // seeded from the clock, private to this call
  return GenerateCharacters(count, random);
}

// Count and connection are checked first. Settings and the three reference lists are loaded once,
// outside the connection, and all inserts then share one WithConnection call.
Result<std::vector<AICharacter>> CharacterService::GenerateCharacters(int count, Random& random) {
  if (count < 1 || count > kMaxCharactersPerCall) return Fail("캐릭터 수는 1~100명 사이여야 합니다");
  if (!db_.IsConnected()) return Fail(kNotConnected);

  const GenSettings settings = loadGenSettings();
  const auto jobs = loadRefValues(kRefJobCategories, BuiltinJobCategories());
  const auto hobbies = loadRefValues(kRefHobbies, BuiltinHobbies());
  const auto regions = loadRefValues(kRefRegions, BuiltinRegions());
  emitDebug(fmt::format("[DEBUG] Loaded {} jobs, {} hobbies, {} regions", jobs.size(), hobbies.size(),
                        regions.size()));
  if (!jobs.empty()) emitDebug(fmt::format("[DEBUG] Sample Job: {}", jobs.front()));

  // With the gender setting off, the ratio is 50 regardless of the stored value.
  const std::int64_t maleRatio = settings.useGender ? settings.maleRatio : 50;
  const auto& mbtiTypes = MBTITypes();

  return WithConnection(db_, [&](Connection& c) -> Result<std::vector<AICharacter>> {
    std::vector<AICharacter> written;
    for (int i = 1; i <= count; ++i) {
      AICharacter ch;
      ch.Nickname = PlaceholderNickname(c, i, random);
      // Int(100) gives 0 to 99, so ratio 0 never yields 남성, 100 always does, and 50 yields it
      // about half the time.
      ch.Gender = random.Int(100) < maleRatio ? "남성" : "여성";
      ch.AvatarImage = PickAvatar(ch.Gender, random);
      // Min 20, max 30 gives 20 + Int(11), that is 20 to 30 inclusive; with the age setting off,
      // the range is 15 to 64.
      ch.Age = settings.useAge ? settings.minAge + random.Int(settings.maxAge - settings.minAge + 1)
                               : 15 + random.Int(50);
      ch.Region = Draw(regions, random);
      ch.Hobby = Draw(hobbies, random);
      ch.JobCategory = Draw(jobs, random);
      ch.MBTI = Draw(mbtiTypes, random);
      ch.AggressionLevel = random.Int(11);
      ch.FormalityLevel = random.Int(11);
      ch.RoleplayLevel = random.Int(11);
      // Models rotate by index: i = 1, 2, 3, 4 gives 1, 2, 3, 1.
      ch.AssignedModelIndex = ((i - 1) % 3) + 1;

      // Read per character; the same instant becomes CreatedAt and gives the birth year, which is
      // the local year minus Age.
      const TimePoint now = clock_.Now();
      const std::int64_t month = random.Int(12) + 1;
      // Capped at 28, so the day is valid in every month.
      const std::int64_t day = random.Int(28) + 1;
      ch.Birthdate = fmt::format("{:04d}-{:02d}-{:02d}", ToLocalTime(now).year - ch.Age, month, day);
      ch.IsActive = true;

      auto id = InsertCharacter(c, ch);
      // A skipped index still uses up its number, so the result can be shorter than count and its
      // placeholder numbers can have gaps.
      if (!id) continue;  // skipped without a message; the others are still written
      ch.ID = *id;
      ch.CreatedAt = now;
      written.push_back(std::move(ch));
    }
    // Success even when every insert failed, in which case the list is empty.
    return written;
  });
}

}  // namespace chorwell
