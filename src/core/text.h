// Text helpers that keep bytes and characters apart.
//
// All text is UTF-8 in std::string. "Bytes" helpers count bytes, "Chars" helpers count
// Unicode code points; invalid sequences count one code point per byte. Lower-casing is
// ASCII-only. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chorwell::text {

// Number of code points.
std::size_t CountChars(std::string_view s);

// Decodes to code points; an invalid byte becomes U+FFFD.
std::vector<char32_t> DecodeUtf8(std::string_view s);
void AppendUtf8(std::string& out, char32_t cp);
std::string EncodeUtf8(const std::vector<char32_t>& cps);

// Whether the text is well-formed UTF-8.
bool IsValidUtf8(std::string_view s);
// Replaces every invalid sequence with U+FFFD.
std::string ToValidUtf8(std::string_view s);

// The first n code points.
std::string TakeChars(std::string_view s, std::size_t n);

// When s is longer than maxBytes bytes: the first maxBytes bytes followed by "...".
// The cut may fall inside a character, exactly as a byte cut does.
std::string CutBytes(std::string_view s, std::size_t maxBytes);
// The same, but moved back to a character boundary so the result stays valid UTF-8.
std::string CutBytesAtChar(std::string_view s, std::size_t maxBytes);

// When s has more than maxChars code points: the first maxChars followed by "...".
std::string CutChars(std::string_view s, std::size_t maxChars);

// White space at both ends removed (ASCII space, tab, CR, LF, VT, FF).
std::string_view TrimView(std::string_view s);
std::string Trim(std::string_view s);

std::string ToLowerAscii(std::string_view s);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
bool Contains(std::string_view s, std::string_view part);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
std::vector<std::string> Split(std::string_view s, std::string_view sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

// Whole-text decimal integer (optional sign); false on anything else or overflow.
bool ParseInt(std::string_view s, std::int64_t& out);
// Whole-text decimal number; false on anything else.
bool ParseDouble(std::string_view s, double& out);

// Lower-case hex of bytes.
std::string HexLower(std::string_view bytes);

}  // namespace chorwell::text
