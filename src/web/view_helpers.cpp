/*
 * Escapes text for HTML, turns line breaks into <br> markup, percent-encodes and decodes URL
 * parts, and lists the page numbers a paging bar links to. HtmlEscape, AppendHtmlEscaped and nl2br
 * all go through one escaping loop, so they replace the same five characters. Each function reads
 * only its arguments and writes only its result.
 */
#include "web/view_helpers.h"

#include <algorithm>

namespace chorwell {
namespace {

// Gives the value 0 to 15 of one hex digit in either case. Any other character gives -1, which
// PercentDecode treats as malformed.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The entity of a character that HTML text and attributes must not hold as it is, or null.
const char* EntityOf(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&#34;";
    case '\'': return "&#39;";
    default: return nullptr;
  }
}

// Appends s escaped; the runs between special characters go in whole.
void AppendEscaped(std::string& out, std::string_view s) {
  // Marks the start of the text not yet copied. For example, "a<b" copies "a", appends "&lt;", and
  // then the tail "b" goes in after the loop.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char* entity = EntityOf(s[i]);
    if (entity == nullptr) continue;
    out.append(s.data() + run, i - run);
    out += entity;
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
}

}  // namespace

void AppendHtmlEscaped(std::string& out, std::string_view s) { AppendEscaped(out, s); }

std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  AppendEscaped(out, s);
  return out;
}

std::string nl2br(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  std::size_t line = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n') continue;
    // CR LF is one break: the CR stays out of the line.
    const std::size_t end = i > line && s[i - 1] == '\r' ? i - 1 : i;
    AppendEscaped(out, s.substr(line, end - line));
    out += "<br>";
    line = i + 1;
  }
  AppendEscaped(out, s.substr(line));
  return out;
}

std::string PercentEncode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      // Writes the high nibble and then the low one. For example, byte 0xE2 gives "%E2" and a
      // space gives "%20".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

bool PercentDecode(std::string_view s, bool plusIsSpace, std::string& out) {
  out.clear();
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      // A '%' needs two more bytes, so "a%4" (size 3, i = 1) fails here. On false, out keeps what
      // was decoded before the bad sequence.
      if (i + 2 >= s.size()) return false;
      const int hi = HexValue(s[i + 1]);
      const int lo = HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return true;
}

std::vector<std::int64_t> Iterate(std::int64_t start, std::int64_t end) {
  std::vector<std::int64_t> out;
  if (start > end) return out;
  for (std::int64_t i = start; i <= end; ++i) out.push_back(i);
  return out;
}

std::vector<std::int64_t> PageWindow(std::int64_t page, std::int64_t totalPages) {
  // Written so that no sum overflows for any page number a request can carry.
  const std::int64_t first = page > 3 ? page - 2 : 1;
  const std::int64_t last = page >= totalPages - 2 ? totalPages : page + 2;
  return Iterate(first, last);
}

}  // namespace chorwell
