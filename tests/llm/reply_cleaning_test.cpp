#include "llm/reply_cleaning.h"

#include <gtest/gtest.h>

#include <string>

namespace chorwell {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(SanitizeLLMResponse, AppliesEachRuleInOrder) {
  const Case cases[] = {
      {"  안녕하세요  \n", "안녕하세요"},
      // A fence with a language word: the text between the two fence lines.
      {"```json\n{\"title\": \"제목\"}\n```", "{\"title\": \"제목\"}"},
      {"```\n본문\n```  ", "본문"},
      // A fence without a line break keeps its first line; the closing fence still goes.
      {"```abc```", "```abc"},
      {"```", ""},
      // Literal escape sequences become characters.
      {"첫 줄\\n\\n둘째 줄\\n셋째\\t탭\\r끝", "첫 줄\n\n둘째 줄\n셋째\t탭끝"},
      // A line that begins with three hyphens cuts the text there.
      {"본문입니다\n---\n이 글은 품질이 좋습니다", "본문입니다"},
      {"본문 --- 중간", "본문 --- 중간"},
      {"앞\\n---뒤", "앞"},
      // Markdown emphasis.
      {"**굵게** 그리고 *기울임* 별*", "굵게 그리고 기울임 별"},
      // Pictographs and symbols of the listed blocks, then a trim.
      {"좋아요 😀🎉🚀🤔☀✂ 끝 ✨", "좋아요  끝"},
      {"경계 \U0001F2FF\U0001F650\U0001F700\u27C0", "경계 \U0001F2FF\U0001F650\U0001F700\u27C0"},
      // One word between quotes loses the quotes (once).
      {"\"달빛산책\"", "달빛산책"},
      {"\"\"두 겹\"\"", "\"두 겹\""},
      {"\"", "\""},
      {"\"한쪽만", "\"한쪽만"},
      // Unicode spaces count as white space.
      {"\u3000\u00A0내용\u2003", "내용"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeLLMResponse(c.input), c.expected) << c.input;
}

TEST(SanitizeLLMResponse, KeepsInvalidBytes) {
  const std::string bad = "앞\xFF\xC0뒤\xE2\x98";  // stray bytes and a cut sequence
  EXPECT_EQ(sanitizeLLMResponse(bad), bad);
}

TEST(CleanJSONArtifacts, RemovesTrailingDebris) {
  const Case cases[] = {
      {"본문입니다\"}", "본문입니다"},
      {"본문입니다\" }", "본문입니다"},
      {"본문입니다\n}", "본문입니다"},
      {"본문입니다 }", "본문입니다"},
      {"본문입니다\t}", "본문입니다"},
      // A closing brace right after a letter stays.
      {"f(x) = {x}", "f(x) = {x}"},
      {"letter}", "letter}"},
      // Letter, quote, line break, brace: only the line break and the brace go.
      {"끝맺음\"\n}", "끝맺음\""},
      {"끝맺음 \"\n}", "끝맺음"},
      {"본문\n\"", "본문"},
      {"본문 \"", "본문"},
      {"말했다\"", "말했다\""},
      // Several layers at once.
      {"본문\"\n}\n}  \n", "본문\""},
      {"본문 \" }\n}", "본문"},
      {"}", "}"},
      {"\"", "\""},
      {"  ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanJSONArtifacts(c.input), c.expected) << c.input;
}

TEST(ExtractPostContent, FindsMembersInTextThatIsNotJSON) {
  struct ExtractCase {
    std::string reply;
    std::string title;
    std::string content;
  } cases[] = {
      {R"({"title": "가을 산책", "content": "낙엽이 예쁘네요"})", "가을 산책", "낙엽이 예쁘네요"},
      // Curly quotes become straight ones; white space around the colon.
      {"\u201Ctitle\u201D :\n \u201C제목\u201D, \u201Ccontent\u201D:\u201C본문 내용\u201D", "제목", "본문 내용"},
      // The content may span lines; the title may not.
      {"{\"title\": \"첫 줄\n둘째\", \"content\": \"가\n나\n다\"}", "", "가\n나\n다"},
      // A title place without a closing quote on its line does not count; the search goes on.
      {"\"title\": \"열림\n\"title\": \"두번째\"\n\"content\": \"본문입니다\"", "두번째", "본문입니다"},
      // No members at all.
      {"그냥 평범한 글", "", ""},
      // A short content: the value after the last content member, opened by two quotes.
      {"{\"title\": \"제목\", \"content\": \"\"진짜 본문\"\"}", "제목", "진짜 본문\"\"}"},
      {"\"content\": \"\"  \"따옴표 본문\"  ", "", "따옴표 본문"},
      {"\"content\": \"\" \" ", "", ""},
      {"\"content\": \"abc\"", "", "abc"},
      // Introductions are dropped with the rest of their line.
      {"\"content\": \"작성된 내용: 아래와 같습니다\n실제 본문\"", "", "실제 본문"},
      {"\"content\": \"내용은:실제 본문\"", "", "실제 본문"},
      {"\"content\": \"머리말\n내용은 다음처럼 작성되었습니다: 무시\n본문\n작성된 내용:\n끝\"", "", "끝"},
  };
  for (const auto& c : cases) {
    const PostContent got = extractPostContent(c.reply);
    EXPECT_EQ(got.title, c.title) << c.reply;
    EXPECT_EQ(got.content, c.content) << c.reply;
  }
}

TEST(JobKeywords, ParsesLinesAtTheFirstColon) {
  const auto table = ParseJobKeywords(
      "IT/소프트웨어: 프로그램, 개발 ,코딩\n"
      "  \n"
      "콜론 없는 줄\n"
      "디자인:디자인, ,색\n"
      "시간:10:30,오후\n"
      "IT/소프트웨어:서버\r\n");
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at("IT/소프트웨어"), (std::vector<std::string>{"서버"}));
  EXPECT_EQ(table.at("디자인"), (std::vector<std::string>{"디자인", "", "색"}));
  EXPECT_EQ(table.at("시간"), (std::vector<std::string>{"10:30", "오후"}));
}

// Text from outside: huge or malformed replies finish in linear time and do not crash.
TEST(ReplyCleaning, LargeAndMalformedRepliesFinish) {
  const std::size_t tenMB = 10u << 20;
  auto repeat = [&](std::string_view unit) {
    std::string s;
    s.reserve(tenMB + unit.size());
    while (s.size() < tenMB) s += unit;
    return s;
  };
  const std::string stars(tenMB, '*');
  const std::string braces(tenMB, '}');
  const std::string layers = repeat(" }\n\"");
  const std::string openTitles = repeat("\"title\": \"");
  const std::string brokenMembers = repeat("\"title\":\"\xFF\xFE\xF0\x9F\x98\n\"content\"  :  \n");
  const std::string symbols = repeat("😀\\n---\u3000");
  const std::string cutSequences(tenMB, '\xE2');

  EXPECT_TRUE(sanitizeLLMResponse(stars).empty());
  EXPECT_EQ(sanitizeLLMResponse(symbols), "");
  EXPECT_EQ(sanitizeLLMResponse(cutSequences).size(), tenMB);
  EXPECT_EQ(cleanJSONArtifacts(braces).size(), tenMB);  // no white space before a brace
  EXPECT_EQ(cleanJSONArtifacts(layers), "}");           // every layer but the first brace is debris
  EXPECT_EQ(extractPostContent(openTitles).title, "");  // the first place closes on the next quote
  const PostContent broken = extractPostContent(brokenMembers);
  EXPECT_EQ(broken.title, "");
  EXPECT_EQ(broken.content, "title");  // the value opens at the next place's first quote
  EXPECT_EQ(extractPostContent(cutSequences).content, "");
}

}  // namespace
}  // namespace chorwell
