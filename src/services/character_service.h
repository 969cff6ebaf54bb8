// CharacterService: the store of AI characters and their generation.
//
// It reads characters for the manager window, the web member list and the AI activity,
// saves edits, deletes, keeps the activity counters and persona summary, and picks
// characters for the upkeep jobs (a placeholder nickname, a persona summary that is due).
// Its other half generates new characters from the reference lists and the generation
// settings, and offers the character manager's operations on those reference values,
// including export to and import from a text file through the shell's file dialogs.
//
// Owns nothing but a reference to the shared Database handle, an optional window
// emitter (for "debug_log") and the clock used for birth years and creation times.
// Thread-safety: no service-level lock. Every store operation is one statement on a
// leased connection, so calls from the activity threads and the window may overlap;
// counters are incremented by a single UPDATE, so concurrent increments are not lost.
// The window emitter may be replaced at any time (SetContext).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/events.h"
#include "core/file_dialogs.h"
#include "core/random.h"
#include "core/time.h"
#include "database/database.h"
#include "models/records.h"
#include "services/reference_values.h"

namespace chorwell {

// Error text of a pick or a single read that found no row.
inline constexpr const char* kNoRows = "no rows in result set";

class CharacterService {
 public:
  // window may be null (no window: events are dropped). clock may be null (system clock).
  explicit CharacterService(Database& db, EventEmitter* window = nullptr, const Clock* clock = nullptr);

  void SetContext(EventEmitter* window) { window_.store(window); }

  // --- Store ---
  Result<std::vector<AICharacter>> GetAllCharacters();
  Result<AICharacter> GetCharacter(std::int64_t id);
  Result<AICharacter> GetRandomActiveCharacter();
  // Active characters, highest id first, without their backstory.
  Result<std::vector<AICharacter>> GetActiveCharacters();
  Result<std::int64_t> GetActiveCharacterCount();
  Status UpdateCharacter(const AICharacter& character);
  Status DeleteCharacter(std::int64_t id);
  Status IncrementPostCount(std::int64_t id);
  Status IncrementCommentCount(std::int64_t id);
  // (post counter, comment counter).
  Result<std::pair<std::int64_t, std::int64_t>> GetActivityStats(std::int64_t id);
  Status UpdatePersonaSummary(std::int64_t id, const std::string& summary);
  Result<bool> HasPersonaSummary(std::int64_t id);
  Result<AICharacter> GetCharacterWithPendingNickname();
  Result<AICharacter> GetCharacterNeedingPersonaUpdate();

  // --- Generation ---
  // Generates and inserts count (1 to 100) characters, drawing from a fresh clock-seeded
  // source; returns those written, in order.
  Result<std::vector<AICharacter>> GenerateCharacters(int count);
  // The same with the caller's random source (tests script the draws).
  Result<std::vector<AICharacter>> GenerateCharacters(int count, Random& random);

  // The list to generate from: a usable override of "ref_"+key, else builtin.
  std::vector<std::string> loadRefValues(const std::string& key, const std::vector<std::string>& builtin);
  // The stored generation settings, clamped; the defaults without a database.
  GenSettings loadGenSettings();

  // --- Reference values for the character manager ---
  // Keys job_categories, hobbies, regions to the list text shown for editing.
  std::map<std::string, std::string> GetCharacterRefValues();
  Status SaveCharacterRefValue(const std::string& key, const std::string& text);
  // Removes the override; returns the built-in list as text.
  Result<std::string> ResetCharacterRefValue(const std::string& key);
  // The stored settings unclamped (15, 64, 50, false, false where unset).
  Result<GenSettings> GetGenSettings();
  Status SaveGenSettings(std::int64_t minAge, std::int64_t maxAge, std::int64_t maleRatio, bool useAge,
                         bool useGender);
  // Writes the reference-values file where the operator chooses; the path, or empty
  // text when the dialog was cancelled.
  Result<std::string> ExportReferenceValues(FileDialogs& dialogs);
  // Reads a reference-values file the operator chooses and saves its sections; the
  // path, or empty text when the dialog was cancelled.
  Result<std::string> ImportReferenceValues(FileDialogs& dialogs);

 private:
  void emitDebug(const std::string& text);
  Result<AICharacter> pickOne(const std::string& sql, const std::string& bind);

  Database& db_;
  std::atomic<EventEmitter*> window_;
  SystemClock systemClock_;
  const Clock& clock_;
};

}  // namespace chorwell
