/*
 * Turns text written by the operator into reference-list items, and writes and reads the
 * reference-values file. SpaceAt finds one white-space sequence at either end of a string, and
 * TrimUnicodeSpace repeats it until none is left. CleanRefItem trims a piece and then strips its
 * quotes. Both list parsers split their text at commas and pass each piece through CleanRefItem,
 * while ParseRefValuesFile trims each line. The only data here is constant tables.
 */
#include "services/reference_values.h"

#include <algorithm>
#include <array>
#include <set>

#include "core/text.h"

namespace chorwell {
namespace {

// UTF-8 forms of the white-space code points beyond ASCII: NEL, no-break space, ogham
// space, the en quad to hair space range, line and paragraph separators, narrow no-break,
// medium mathematical and ideographic space.
constexpr std::array<std::string_view, 17> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
};
constexpr std::array<std::string_view, 2> kMoreWideSpaces = {"\xE2\x81\x9F", "\xE3\x80\x80"};

// Tests one byte. Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so such bytes never
// match here.
bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Byte length of the white space that s starts (front) or ends (back) with; 0 if none.
std::size_t SpaceAt(std::string_view s, bool front) {
  if (s.empty()) return 0;
  if (IsAsciiSpace(front ? s.front() : s.back())) return 1;
  // Only a complete sequence matches. A lone lead or trail byte of a wider space stays in place
  // and stops the trim.
  auto matches = [&](std::string_view sp) { return front ? s.starts_with(sp) : s.ends_with(sp); };
  for (auto sp : kWideSpaces)
    if (matches(sp)) return sp.size();
  for (auto sp : kMoreWideSpaces)
    if (matches(sp)) return sp.size();
  return 0;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

}  // namespace

// Keys are compared by exact content. "Hobbies", or a key that still carries the settings prefix,
// returns nullptr.
const std::vector<std::string>* BuiltinRefList(std::string_view key) {
  if (key == kRefJobCategories) return &BuiltinJobCategories();
  if (key == kRefHobbies) return &BuiltinHobbies();
  if (key == kRefRegions) return &BuiltinRegions();
  return nullptr;
}

// Removes one sequence at a time from the front until none is left, then does the same at the
// back. A string made only of white space ends up empty.
std::string TrimUnicodeSpace(std::string_view s) {
  while (std::size_t n = SpaceAt(s, true)) s.remove_prefix(n);
  while (std::size_t n = SpaceAt(s, false)) s.remove_suffix(n);
  return std::string(s);
}

// Trimming happens once, before the quotes are removed. For example, `  " a "  ` loses its outer
// spaces and quotes and returns ` a `, keeping the inner spaces.
std::string CleanRefItem(std::string_view piece) {
  std::string item = TrimUnicodeSpace(piece);
  std::string_view v = item;
  while (!v.empty() && IsQuote(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsQuote(v.back())) v.remove_suffix(1);
  return std::string(v);
}

std::vector<std::string> ParseRefOverride(std::string_view value) {
  std::vector<std::string> items;
  for (const auto& piece : text::Split(value, ",")) {
    std::string item = CleanRefItem(piece);
    if (!item.empty()) items.push_back(std::move(item));
  }
  return items;
}

// Line breaks become commas before the split, so one item per line and comma lists can be mixed.
// Repeats are compared by exact bytes after cleaning: "a\nb,a" gives a, b, while "a" and "A" are
// both kept.
std::vector<std::string> NormaliseRefItems(std::string_view textIn) {
  std::string joined = text::ReplaceAll(text::ReplaceAll(textIn, "\r\n", ","), "\n", ",");
  std::vector<std::string> items;
  std::set<std::string> seen;
  for (const auto& piece : text::Split(joined, ",")) {
    std::string item = CleanRefItem(piece);
    if (item.empty() || !seen.insert(item).second) continue;
    items.push_back(std::move(item));
  }
  return items;
}

std::string FormatRefValuesFile(const std::string& jobs, const std::string& hobbies, const std::string& regions) {
  return "[직종]\n" + jobs + "\n\n[취미]\n" + hobbies + "\n\n[지역]\n" + regions + "\n";
}

std::map<std::string, std::vector<std::string>> ParseRefValuesFile(std::string_view content) {
  std::map<std::string, std::vector<std::string>> sections;
  const std::string unified = text::ReplaceAll(content, "\r\n", "\n");
  std::string current;
  for (const auto& raw : text::Split(unified, "\n")) {
    const std::string line = TrimUnicodeSpace(raw);
    if (line.empty()) continue;
    if (line.starts_with("[") && line.ends_with("]")) {
      // The key keeps its brackets. A header that appears again adds to the same list.
      current = line;
      sections[current];  // present even when no line follows
      continue;
    }
    if (!current.empty()) sections[current].push_back(line);
  }
  return sections;
}

// Matching is exact and case-sensitive: "tRuE" or " true" gives nullopt.
std::optional<bool> ParseBoolSpelling(std::string_view s) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(kTrue.begin(), kTrue.end(), s) != kTrue.end()) return true;
  if (std::find(kFalse.begin(), kFalse.end(), s) != kFalse.end()) return false;
  return std::nullopt;
}

}  // namespace chorwell
