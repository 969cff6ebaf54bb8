/*
 * Checks the built-in reference lists and the text handling around them. Item cleaning trims white
 * space and then strips quotes. Comma override text keeps duplicates, while saved text is split on
 * commas and newlines and deduplicated. The bracketed section file format and the boolean
 * spellings are also covered.
 */
#include "services/reference_values.h"

#include <gtest/gtest.h>

#include <set>

#include "core/text.h"

namespace chorwell {
namespace {

TEST(ReferenceLists, BuiltinListsInTheirOrder) {
  struct Case {
    const char* key;
    const std::vector<std::string>& items;
    std::size_t size;
    const char* first;
    const char* last;
  } cases[] = {
      {"job_categories", BuiltinJobCategories(), 305, "무직", "신재생에너지기술자"},
      {"hobbies", BuiltinHobbies(), 279, "독서", "커뮤니티운영"},
      {"regions", BuiltinRegions(), 85, "서울광역시", "제주 서귀포시"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(k.items.size(), k.size) << k.key;
    EXPECT_EQ(k.items.front(), k.first) << k.key;
    EXPECT_EQ(k.items.back(), k.last) << k.key;
    EXPECT_EQ(BuiltinRefList(k.key), &k.items);
    for (const auto& item : k.items) {
      EXPECT_FALSE(item.empty());
      // Stored overrides are split on commas alone (see `ParseRefOverride` below), so a comma
      // inside an item would break it into two.
      EXPECT_EQ(item.find(','), std::string::npos) << item;
      EXPECT_EQ(CleanRefItem(item), item) << "a built-in item survives normalisation unchanged";
    }
  }
  // A key outside the three listed gives a null pointer rather than an empty list.
  EXPECT_EQ(BuiltinRefList("mbti"), nullptr);

  // Spot checks inside the lists: neighbours as written, and items with inner spaces,
  // slashes and Latin letters.
  const auto& jobs = BuiltinJobCategories();
  EXPECT_EQ(jobs[13], "회사원");
  EXPECT_NE(std::find(jobs.begin(), jobs.end(), "A/S기사"), jobs.end());
  EXPECT_EQ(BuiltinHobbies()[84], "TRPG");
  EXPECT_EQ(BuiltinRegions()[8], "경기 수원시");
  // No list repeats an item, so saving a built-in list as an override keeps it whole.
  for (const auto& k : cases) {
    // A set collapses repeats, so equal sizes mean every item is distinct.
    std::set<std::string> unique(k.items.begin(), k.items.end());
    EXPECT_EQ(unique.size(), k.items.size()) << k.key;
  }
}

TEST(ReferenceLists, SixteenMbtiTypesInOrder) {
  EXPECT_EQ(MBTITypes(), (std::vector<std::string>{"ISTJ", "ISFJ", "INFJ", "INTJ", "ISTP", "ISFP", "INFP", "INTP",
                                                   "ESTP", "ESFP", "ENFP", "ENTP", "ESTJ", "ESFJ", "ENFJ", "ENTJ"}));
}

// The cases show the order: outer white space is trimmed first, then quote characters are stripped
// from both ends repeatedly and in any mix. Nothing is trimmed after that, so spaces inside the
// quotes survive.
TEST(ReferenceText, CleaningAnItem) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  독서  ", "독서"},
      {"'독서'", "독서"},
      {"\"'독서'\"", "독서"},
      {" \"독서\" ", "독서"},
      {"\"  독서 \"", "  독서 "},  // white space first, then quotes: inner spaces stay
      {"\xE3\x80\x80독서\xE3\x80\x80", "독서"},  // ideographic space
      {"\xC2\xA0독서\t\r\n", "독서"},
      {"\xEF\xBB\xBF독서", "\xEF\xBB\xBF독서"},  // a byte-order mark is not white space
      {"경기 수원시", "경기 수원시"},
      {"'\"'", ""},
      {"", ""},
  };
  for (const auto& k : cases) EXPECT_EQ(CleanRefItem(k.in), k.out) << k.in;
}

// For "a, 'b' ,, \"a\" , " the comma pieces clean to "a", "b", "", "a", "". The empty pieces are
// dropped and the repeated "a" stays, giving three items.
TEST(ReferenceText, StoredOverrideKeepsDuplicates) {
  EXPECT_EQ(ParseRefOverride("a, 'b' ,, \"a\" , "), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_TRUE(ParseRefOverride(" , ,'', \"\" ").empty());
  EXPECT_EQ(ParseRefOverride("하나\n둘"), (std::vector<std::string>{"하나\n둘"})) << "only commas separate";
}

// Saved text splits on both newlines and commas, cleans each piece, and drops empties and later
// repeats. "c, b\na,c, b" keeps first-seen order c, b, a.
TEST(ReferenceText, SavedTextIsNormalised) {
  EXPECT_EQ(NormaliseRefItems("'가'\r\n\"나\"\n가\n\n"), (std::vector<std::string>{"가", "나"}));
  EXPECT_EQ(NormaliseRefItems("c, b\na,c, b"), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_TRUE(NormaliseRefItems("\r\n , ''").empty());
}

// Formatting writes the three sections in a fixed order with a blank line between them. Parsing
// ignores text before the first header, trims lines and drops blank ones. A repeated header
// appends to the earlier one, an unknown header is still kept, and a header with no lines maps to
// an empty list.
TEST(ReferenceText, FileFormat) {
  EXPECT_EQ(FormatRefValuesFile("a, b", "c", "d, e"), "[직종]\na, b\n\n[취미]\nc\n\n[지역]\nd, e\n");

  const auto sections = ParseRefValuesFile(
      "머리말\r\n[직종]\r\n  a, b \r\n\r\nc\r\n[기타]\nx\n[취미]\n[지역]\n  \n d \n[직종]\ne\n");
  EXPECT_EQ(sections.size(), 4u);
  EXPECT_EQ(sections.at("[직종]"), (std::vector<std::string>{"a, b", "c", "e"}));
  EXPECT_EQ(sections.at("[기타]"), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(sections.at("[취미]").empty());
  EXPECT_EQ(sections.at("[지역]"), (std::vector<std::string>{"d"}));

  const auto withMark = ParseRefValuesFile("\xEF\xBB\xBF[직종]\na\n[지역]\nb\n");
  // With the byte-order mark glued to it, the first header is not recognised, but the later header
  // still is.
  EXPECT_FALSE(withMark.contains("[직종]"));
  EXPECT_EQ(withMark.at("[지역]"), (std::vector<std::string>{"b"}));
}

// Only these exact spellings count. Mixed case like "tRUE", surrounding spaces or other words give
// no value rather than false.
TEST(ReferenceText, BooleanSpellings) {
  for (const char* s : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(ParseBoolSpelling(s), true) << s;
  for (const char* s : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(ParseBoolSpelling(s), false) << s;
  for (const char* s : {"", "yes", "tRUE", " true", "2"}) EXPECT_EQ(ParseBoolSpelling(s), std::nullopt) << s;
}

}  // namespace
}  // namespace chorwell
