// The EUC-KR encoder (and decoder) of the classic page family.
//
// convertToEUCKR turns UTF-8 into EUC-KR as browsers define it: ASCII unchanged and every
// other character of code page 949 (KS X 1001 plus all 11,172 Hangul syllables) as its two
// bytes. The first character outside that repertoire (an emoji, a private-use character,
// U+0080, an invisible formatting character) or an invalid UTF-8 sequence fails the whole
// conversion; nothing is replaced or dropped. Stateless; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace chorwell {

Result<std::string> convertToEUCKR(std::string_view utf8);

// The reverse, for what old browsers send from those pages: EUC-KR bytes as UTF-8. Fails
// on any byte sequence that is not EUC-KR text (so UTF-8 text with Hangul, whose bytes do
// not pair up as EUC-KR, is refused rather than misread), and on characters that
// convertToEUCKR would refuse, so a success always encodes back to the same bytes.
Result<std::string> convertFromEUCKR(std::string_view euckr);

}  // namespace chorwell
