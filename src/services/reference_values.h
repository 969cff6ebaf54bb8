// Reference values for character generation: the built-in job, hobby and region lists,
// the 16 MBTI types, the generation settings record, and the pure text rules that turn
// stored or imported text into list items and lists into the reference-values file.
//
// The built-in lists are constants built on first use and never change; every function
// here is pure or reads only those constants, so all of it is safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chorwell {

// List keys; the settings row of an override is "ref_" followed by the key.
inline constexpr const char* kRefJobCategories = "job_categories";
inline constexpr const char* kRefHobbies = "hobbies";
inline constexpr const char* kRefRegions = "regions";
inline constexpr const char* kRefSettingsPrefix = "ref_";

// Settings keys of the generation settings.
inline constexpr const char* kRefMinAge = "ref_min_age";
inline constexpr const char* kRefMaxAge = "ref_max_age";
inline constexpr const char* kRefMaleRatio = "ref_male_ratio";
inline constexpr const char* kRefUseAge = "ref_use_age";
inline constexpr const char* kRefUseGender = "ref_use_gender";

// The built-in lists, in their fixed order (305 jobs, 279 hobbies, 85 regions).
const std::vector<std::string>& BuiltinJobCategories();
const std::vector<std::string>& BuiltinHobbies();
const std::vector<std::string>& BuiltinRegions();
// The 16 MBTI types, ISTJ first and ENTJ last.
const std::vector<std::string>& MBTITypes();

// The built-in list of one of the three keys; nullptr for any other key.
const std::vector<std::string>* BuiltinRefList(std::string_view key);

// The age range, gender ratio and the two switches that decide whether they apply.
struct GenSettings {
  std::int64_t minAge = 15;
  std::int64_t maxAge = 64;
  std::int64_t maleRatio = 50;
  bool useAge = false;
  bool useGender = false;
};

// White space at both ends removed, Unicode white space included (a full-width space
// pasted with Korean text counts). A byte-order mark is not white space.
std::string TrimUnicodeSpace(std::string_view s);

// One item as written by the operator: white space, then any run of double and single
// quote characters, removed from both ends.
std::string CleanRefItem(std::string_view piece);

// The items of a stored override: split at ",", cleaned, empty pieces dropped,
// duplicates kept.
std::vector<std::string> ParseRefOverride(std::string_view value);

// The items of text the operator saves: line breaks count as ",", pieces are cleaned,
// empty pieces and repeats of an earlier item dropped, order kept.
std::vector<std::string> NormaliseRefItems(std::string_view text);

// The reference-values file: three bracketed sections, each list on one line.
std::string FormatRefValuesFile(const std::string& jobs, const std::string& hobbies, const std::string& regions);

// The sections of a reference-values file by their bracketed names ("[직종]"), each
// with its non-empty trimmed lines in order. Lines before the first section are ignored.
std::map<std::string, std::vector<std::string>> ParseRefValuesFile(std::string_view content);

// The boolean spellings "1", "t", "T", "TRUE", "true", "True" and the matching
// false forms; nullopt for anything else.
std::optional<bool> ParseBoolSpelling(std::string_view s);

}  // namespace chorwell
