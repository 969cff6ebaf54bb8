/*
 * Tests the UTF-8 text helpers: counting and cutting by characters or by bytes, checking and
 * repairing encoding, trimming, splitting and replacing, and strict number parsing into an output
 * parameter with a success flag.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace chorwell::text {
namespace {

TEST(Text, CountsCharactersNotBytes) {
  EXPECT_EQ(CountChars("가나다"), 3u);
  EXPECT_EQ(std::string("가나다").size(), 9u);
  EXPECT_EQ(CountChars("ab가"), 3u);
  EXPECT_EQ(CountChars("\xff\xfe"), 2u);  // invalid bytes count one each
  EXPECT_EQ(CountChars(""), 0u);
}

TEST(Text, CutsByBytesOrByCharacters) {
  struct Case {
    std::string in;
    std::size_t n;
    std::string bytes, atChar, chars;
  } cases[] = {
      {"hello", 10, "hello", "hello", "hello"},
      {"hello", 5, "hello", "hello", "hello"},
      {"hello world", 5, "hello...", "hello...", "hello..."},
      // "가" is 3 bytes: a 4-byte cut falls inside the second syllable.
      {"가나다", 4, "가\xEB...", "가...", "가나다"},
      {"가나다라마", 2, "\xEA\xB0...", "...", "가나..."},
  };
  // A cut adds "..." only when text was removed, so "hello" at 5 comes back unchanged.
  // CutBytesAtChar backs off to a character boundary: "가나다라마" at 2 bytes keeps no syllable and
  // leaves only "...". CutChars counts syllables instead and keeps "가나".
  for (const auto& c : cases) {
    EXPECT_EQ(CutBytes(c.in, c.n), c.bytes) << c.in << " " << c.n;
    EXPECT_EQ(CutBytesAtChar(c.in, c.n), c.atChar) << c.in << " " << c.n;
    EXPECT_EQ(CutChars(c.in, c.n), c.chars) << c.in << " " << c.n;
  }
}

TEST(Text, Utf8ValidityAndRepair) {
  EXPECT_TRUE(IsValidUtf8("한글 abc"));
  EXPECT_FALSE(IsValidUtf8("a\xC3"));         // truncated
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));      // overlong
  EXPECT_EQ(ToValidUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(EncodeUtf8(DecodeUtf8("가😀a")), "가😀a");
  EXPECT_EQ(TakeChars("가나다", 2), "가나");
}

TEST(Text, TrimSplitReplaceParse) {
  EXPECT_EQ(Trim("  \t board.db \r\n"), "board.db");
  EXPECT_EQ(Trim(" \n "), "");
  EXPECT_EQ(Split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(ReplaceAll("a-b-c", "-", "--"), "a--b--c");
  // Only ASCII letters are lowered; the multibyte syllable passes through untouched.
  EXPECT_EQ(ToLowerAscii("ABC가D"), "abc가d");

  std::int64_t i = 0;
  EXPECT_TRUE(ParseInt("-5", i));
  EXPECT_EQ(i, -5);
  EXPECT_TRUE(ParseInt("+7", i));
  EXPECT_EQ(i, 7);
  // A leading sign is accepted, but empty text, a lone sign, a leading space, a fraction, trailing
  // letters and a value beyond 64 bits all fail.
  for (const char* bad : {"", "5x", " 5", "1.5", "99999999999999999999", "+"}) EXPECT_FALSE(ParseInt(bad, i)) << bad;
  double d = 0;
  EXPECT_TRUE(ParseDouble("0.7", d));
  EXPECT_DOUBLE_EQ(d, 0.7);
  EXPECT_FALSE(ParseDouble("0.7a", d));
  EXPECT_EQ(HexLower("\x01\xAB"), "01ab");
}

}  // namespace
}  // namespace chorwell::text
