#include "llm/reply_cleaning.h"

#include <array>

#include "core/text.h"

namespace chorwell {
namespace {

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The UTF-8 forms of the non-ASCII white space characters.
constexpr std::array<std::string_view, 16> kUnicodeSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
};
constexpr std::array<std::string_view, 3> kMoreUnicodeSpaces = {"\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

// Length of the white space character that s starts with (0 when none).
std::size_t LeadingSpaceLength(std::string_view s) {
  if (s.empty()) return 0;
  if (IsAsciiSpace(s.front())) return 1;
  for (std::string_view sp : kUnicodeSpaces)
    if (s.starts_with(sp)) return sp.size();
  for (std::string_view sp : kMoreUnicodeSpaces)
    if (s.starts_with(sp)) return sp.size();
  return 0;
}

// Length of the white space character that s ends with (0 when none).
std::size_t TrailingSpaceLength(std::string_view s) {
  if (s.empty()) return 0;
  if (IsAsciiSpace(s.back())) return 1;
  for (std::string_view sp : kUnicodeSpaces)
    if (s.ends_with(sp)) return sp.size();
  for (std::string_view sp : kMoreUnicodeSpaces)
    if (s.ends_with(sp)) return sp.size();
  return 0;
}

// The code point of the well-formed UTF-8 sequence at s[i] and its length; length 0 for
// an ill-formed sequence.
std::size_t DecodeAt(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The pictograph and symbol blocks that replies lose.
bool IsRemovedSymbol(char32_t cp) {
  return (cp >= 0x1F300 && cp <= 0x1F5FF) || (cp >= 0x1F600 && cp <= 0x1F64F) || (cp >= 0x1F680 && cp <= 0x1F6FF) ||
         (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x2600 && cp <= 0x26FF) || (cp >= 0x2700 && cp <= 0x27BF);
}

// Copies s without the removed symbols; ill-formed bytes are kept as they are.
std::string RemoveSymbols(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const std::size_t len = DecodeAt(s, i, cp);
    if (len == 0) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    if (!IsRemovedSymbol(cp)) out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

// Drops a fence of three backticks: the first line, and a closing fence at the end.
std::string DropCodeFence(std::string s) {
  if (!s.starts_with("```")) return s;
  if (const std::size_t nl = s.find('\n'); nl != std::string::npos) s.erase(0, nl + 1);
  if (s.size() >= 3 && s.ends_with("```")) s.resize(s.size() - 3);
  return TrimSpace(s);
}

// Escape sequences some models write as plain characters.
std::string ReplaceLiteralEscapes(const std::string& s) {
  std::string out = text::ReplaceAll(s, "\\n\\n", "\n\n");
  out = text::ReplaceAll(out, "\\n", "\n");
  out = text::ReplaceAll(out, "\\t", "\t");
  return text::ReplaceAll(out, "\\r", "");
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The value of the first `name: "value"` place in s, where name includes its quotes:
// optional white space around the colon, then the shortest run up to the next double
// quote (on the same line unless multiline). Places without a closing quote do not count.
// Each byte is scanned a bounded number of times: a failed place's value run holds no
// double quote, so it holds no later place either.
std::string FindQuotedMember(std::string_view s, std::string_view name, bool multiline) {
  std::size_t from = 0;
  while (true) {
    const std::size_t at = s.find(name, from);
    if (at == std::string_view::npos) return {};
    from = at + 1;
    std::size_t i = at + name.size();
    while (i < s.size() && IsJsonSpace(s[i])) ++i;
    if (i >= s.size() || s[i] != ':') continue;
    ++i;
    while (i < s.size() && IsJsonSpace(s[i])) ++i;
    if (i >= s.size() || s[i] != '"') continue;
    ++i;
    const std::size_t close = multiline ? s.find('"', i) : s.find_first_of("\"\n", i);
    if (close == std::string_view::npos) {
      if (multiline) return {};
      continue;
    }
    if (s[close] == '"') return std::string(s.substr(i, close - i));
  }
}

// The fallback for a content member whose value opens with two double quotes.
std::string DoubledQuoteContent(std::string_view s, std::string current) {
  const std::size_t last = s.rfind("\"content\"");
  if (last == std::string_view::npos) return current;
  const std::size_t colon = s.find(':', last + 9);
  if (colon == std::string_view::npos) return current;
  std::string_view value = TrimSpaceView(s.substr(colon + 1));
  if (!value.starts_with("\"\"")) return current;
  value = TrimSpaceView(value.substr(2));
  if (value.empty()) return current;
  if (value.front() == '"') {
    value.remove_prefix(1);
    if (!value.empty() && value.back() == '"') value.remove_suffix(1);
  }
  return std::string(value);
}

// Drops an introduction such as "작성된 내용:" and the rest of its line.
std::string DropIntroductions(std::string content) {
  static constexpr std::string_view kPhrases[] = {"내용은 다음처럼 작성되었습니다:", "내용은:", "작성된 내용:"};
  for (std::string_view phrase : kPhrases) {
    const std::size_t at = content.find(phrase);
    if (at == std::string::npos) continue;
    const std::size_t nl = content.find('\n', at);
    content = nl != std::string::npos ? content.substr(nl + 1) : content.substr(at + phrase.size());
  }
  return content;
}

}  // namespace

std::string_view TrimSpaceView(std::string_view s) {
  while (const std::size_t n = LeadingSpaceLength(s)) s.remove_prefix(n);
  while (const std::size_t n = TrailingSpaceLength(s)) s.remove_suffix(n);
  return s;
}

std::string TrimSpace(std::string_view s) { return std::string(TrimSpaceView(s)); }

std::string sanitizeLLMResponse(std::string_view reply) {
  std::string s = DropCodeFence(TrimSpace(reply));
  s = ReplaceLiteralEscapes(s);
  if (const std::size_t rule = s.find("\n---"); rule != std::string::npos) s.resize(rule);
  s = text::ReplaceAll(s, "**", "");
  s = text::ReplaceAll(s, "*", "");
  s = TrimSpace(RemoveSymbols(s));
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

std::string cleanJSONArtifacts(std::string_view text) {
  // Each round removes at least one byte and only looks at the end: linear overall.
  auto afterSpace = [](std::string_view t) {
    const char before = t[t.size() - 2];
    return before == '\n' || before == ' ' || before == '\t';
  };
  while (true) {
    text = TrimSpaceView(text);
    if (text.ends_with("\n}") || text.ends_with("\"}")) {
      text.remove_suffix(2);
    } else if (text.ends_with("\" }")) {
      text.remove_suffix(3);
    } else if (text.size() >= 2 && text.ends_with("}") && afterSpace(text)) {
      text.remove_suffix(1);
    } else if (text.ends_with("\n\"")) {
      text.remove_suffix(2);
    } else if (text.size() >= 2 && text.ends_with("\"") && afterSpace(text)) {
      text.remove_suffix(1);
    } else {
      return std::string(text);
    }
  }
}

PostContent extractPostContent(std::string_view reply) {
  const std::string s = text::ReplaceAll(text::ReplaceAll(reply, "\u201C", "\""), "\u201D", "\"");
  PostContent out;
  out.title = FindQuotedMember(s, "\"title\"", false);
  out.content = FindQuotedMember(s, "\"content\"", true);
  if (out.content.size() < 5) out.content = DoubledQuoteContent(s, std::move(out.content));
  if (!out.content.empty()) out.content = DropIntroductions(std::move(out.content));
  return out;
}

std::map<std::string, std::vector<std::string>> ParseJobKeywords(std::string_view source) {
  std::map<std::string, std::vector<std::string>> table;
  for (const std::string& raw : text::Split(source, "\n")) {
    const std::string_view line = TrimSpaceView(raw);
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::vector<std::string> keywords;
    for (const std::string& word : text::Split(line.substr(colon + 1), ",")) keywords.push_back(TrimSpace(word));
    table[TrimSpace(line.substr(0, colon))] = std::move(keywords);
  }
  return table;
}

}  // namespace chorwell
