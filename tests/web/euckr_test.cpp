/*
 * Checks the EUC-KR converters against the Encoding Standard's euc-kr index, kept as a fixture
 * file. LoadIndex turns the fixture into a map from code point to pointer, and each test derives
 * the expected two-byte pair from a pointer. Every entry must encode to its pair and decode back.
 * Every other non-ASCII scalar value must be refused, and ASCII must pass unchanged. Further tests
 * cover a long page and the exact error messages for unmappable characters and malformed UTF-8.
 */
#include "web/euckr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>

#include "core/text.h"

namespace chorwell {
namespace {

// The Encoding Standard's index: pointer -> code point.
std::unordered_map<char32_t, int> LoadIndex() {
  // The fixture is read from the source tree. If it cannot be opened, the loop reads nothing, the
  // map stays empty and the size check in the first test fails.
  std::ifstream in(std::string(CHORWELL_SOURCE_DIR) + "/tests/fixtures/index-euc-kr.txt");
  std::unordered_map<char32_t, int> byCodePoint;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and '#' lines are skipped. Every other line holds a decimal pointer and then a
    // code point that stoul reads in base 16.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int pointer = 0;
    std::string hex;
    fields >> pointer >> hex;
    // The map is keyed by code point, and emplace keeps the first pointer when a code point
    // appears twice, so sizes below count distinct code points.
    byCodePoint.emplace(static_cast<char32_t>(std::stoul(hex, nullptr, 16)), pointer);
  }
  return byCodePoint;
}

std::string Utf8(char32_t cp) {
  std::string s;
  text::AppendUtf8(s, cp);
  return s;
}

TEST(EucKr, EncodesEveryEntryOfTheStandardIndex) {
  const auto index = LoadIndex();
  // Exactly this many entries must load, so a short or missing fixture fails here instead of
  // quietly checking fewer characters.
  ASSERT_EQ(index.size(), 17048u);
  for (const auto& [cp, pointer] : index) {
    // The lead byte is pointer / 190 + 0x81 and the trail byte is pointer % 190 + 0x41. For
    // example, pointer 0 gives 0x81 0x41, and pointer 191 gives 0x82 0x42.
    const std::string expected{static_cast<char>(pointer / 190 + 0x81), static_cast<char>(pointer % 190 + 0x41)};
    const auto got = convertToEUCKR(Utf8(cp));
    ASSERT_TRUE(got.has_value()) << std::hex << "U+" << static_cast<unsigned>(cp) << ": " << got.error().message;
    ASSERT_EQ(*got, expected) << std::hex << "U+" << static_cast<unsigned>(cp);
  }
}

TEST(EucKr, RefusesEveryCharacterOutsideTheIndex) {
  const auto index = LoadIndex();
  // Every scalar value above ASCII is tried, over a million calls. Surrogates are skipped because
  // they are not characters that UTF-8 may carry.
  for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (index.contains(cp)) continue;
    const auto got = convertToEUCKR(Utf8(cp));
    // *got is evaluated only when the assertion fails, which is exactly when a value exists.
    ASSERT_FALSE(got.has_value()) << std::hex << "U+" << static_cast<unsigned>(cp) << " became " << text::HexLower(*got);
  }
}

TEST(EucKr, AsciiPassesUnchanged) {
  std::string ascii;
  for (int c = 0; c < 0x80; ++c) ascii += static_cast<char>(c);
  // All 128 ASCII bytes, NUL included, must come back byte for byte, and empty input gives empty
  // output rather than an error.
  EXPECT_EQ(convertToEUCKR(ascii).value(), ascii);
  EXPECT_EQ(convertToEUCKR("").value(), "");
}

TEST(EucKr, ConvertsAPageAcrossBufferBoundaries) {
  // Hangul inside and outside KS X 1001 (똠 is a UHC extension), ASCII and symbols, long
  // enough to cross several 4096-byte buffers.
  const std::string unit = "<p>안녕하세요 똠방각하 ※ ① 漢字 abc</p>\n";
  const std::string expectedUnit =
      "<p>\xBE\xC8\xB3\xE7\xC7\xCF\xBC\xBC\xBF\xE4 \x8C\x63\xB9\xE6\xB0\xA2\xC7\xCF \xA1\xD8 \xA8\xE7 "
      "\xF9\xD3\xED\xAE abc</p>\n";
  std::string page;
  std::string expected;
  // 1000 copies of the 55-byte unit make 55,000 bytes of input. Because 55 does not divide 4096,
  // multibyte characters fall across buffer edges at varying offsets.
  for (int i = 0; i < 1000; ++i) {
    page += unit;
    expected += expectedUnit;
  }
  const auto got = convertToEUCKR(page);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(*got, expected);
}

TEST(EucKr, OneUnmappableCharacterFailsTheWholeText) {
  struct Case {
    std::string input;
    std::string named;
  } cases[] = {
      {std::string(9000, 'a') + "한글 😀 끝", "U+1F600"},
      {"a\xC2\x80" "b", "U+0080"},
      {"private \xEE\x80\x80", "U+E000"},
      {"zero\xE2\x80\x8Bwidth", "U+200B"},
      {"bom \xEF\xBB\xBF", "U+FEFF"},
      {"broken \xED\x95", "잘못된 UTF-8"},
      {"lone \xFF byte", "잘못된 UTF-8"},
  };
  // Each case must fail as a whole, with a message naming the unmappable code point or the
  // malformed-UTF-8 wording. In the first case the emoji sits after 9000 ASCII bytes.
  for (const auto& c : cases) {
    const auto got = convertToEUCKR(c.input);
    ASSERT_FALSE(got.has_value()) << c.named;
    EXPECT_EQ(got.error().message, "EUC-KR로 변환할 수 없는 문자: " + c.named);
  }
}

TEST(EucKrDecoding, DecodesEveryEntryOfTheStandardIndex) {
  const auto index = LoadIndex();
  std::string bytes = "text ";
  std::string utf8 = "text ";
  for (const auto& [cp, pointer] : index) {
    // Pairs are appended in the map's unspecified order, which works because the expected UTF-8 is
    // built in the same order. The leading "text " checks ASCII ahead of the pairs.
    bytes += {static_cast<char>(pointer / 190 + 0x81), static_cast<char>(pointer % 190 + 0x41)};
    utf8 += Utf8(cp);
  }
  const auto got = convertFromEUCKR(bytes);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(*got, utf8);
}

TEST(EucKrDecoding, RefusesWhatIsNotEucKrText) {
  for (const std::string& bytes : {
           std::string("\xED\x95\x9C\xEA\xB8\x80"),  // "한글" in UTF-8
           std::string("\xB0"),                        // a lead byte without its trail
           std::string("a\x80"),                       // a byte the browsers' EUC-KR never sends
           std::string("\xC9\xA1"),                    // the user-defined row, private use in code page 949
           std::string("\xFF\xFF"),
       }) {
    EXPECT_FALSE(convertFromEUCKR(bytes).has_value()) << text::HexLower(bytes);
  }
  // Empty and pure-ASCII input decode to themselves.
  EXPECT_EQ(convertFromEUCKR("").value(), "");
  EXPECT_EQ(convertFromEUCKR("plain ascii").value(), "plain ascii");
}

}  // namespace
}  // namespace chorwell
