// The EUC-KR encoder of the classic page family.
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

}  // namespace chorwell
