// Searches through the search index give exactly the lists of a plain LIKE scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "services/board_services.h"
#include "services/post_listing.h"

namespace chorwell {
namespace {

using testing::BoardServices;
using namespace std::string_literals;

TEST(TrigramQuery, TrigramsOfEveryRunOfThreeCharactersBetweenWildcards) {
  const struct {
    std::string keyword;
    std::optional<std::string> query;
  } cases[] = {
      {"도서관", "\"도서관\""},
      {"도서관에서", "\"도서관\" AND \"서관에\" AND \"관에서\""},
      {"Hello", "\"Hel\" AND \"ell\" AND \"llo\""},
      {"aaaa", "\"aaa\""},                          // each trigram once
      {"ab%cde_fg", "\"cde\""},                     // only runs of three or more count
      {"x\"yz", "\"x\"\"y\" AND \"\"\"yz\""},       // quotes are doubled inside strings
      {"도서", std::nullopt},                       // too short for any trigram
      {"%_%", std::nullopt},
      {"", std::nullopt},
      {"ab\xff\xfe" "cd", std::nullopt},            // not UTF-8: scanned
      {"도서\0관입니다"s, std::nullopt},             // LIKE stops at a NUL; the index would not
  };
  for (const auto& c : cases) EXPECT_EQ(TrigramQuery(c.keyword), c.query) << c.keyword;

  // A long keyword asks for a spread of at most twelve of its trigrams.
  const auto longQuery = TrigramQuery("가나다라마바사아자차카타파하거너더러머버서어저처커터퍼허");
  ASSERT_TRUE(longQuery);
  EXPECT_LE(std::count(longQuery->begin(), longQuery->end(), '"'), 24);
  EXPECT_NE(longQuery->find("\"가나다\""), std::string::npos);
}

// Posts whose texts differ in ways LIKE and the index treat differently: ASCII and
// non-ASCII case, wildcard characters, quotes, line breaks, emoji, full-width letters,
// look-alike letters that Unicode folds to ASCII, bytes that are not UTF-8, a NUL.
const std::vector<std::pair<std::string, std::string>> kTrickyPosts = {
    {"Hello World 도서관", "첫 글"},
    {"HELLO world", "도서관에서 만나요"},
    {"hello", "도 서 관"},
    {"ÉCOLE école", "École"},
    {"100% 할인", "it's_mine"},
    {"50_50 이벤트", "a\"b\"c 인용"},
    {"줄바꿈", "줄1\n도서관\n줄3"},
    {"😀😀😀 이모지", "ＡＢＣ 전각"},
    {"abc 반각", "\xE2\x84\xAA" "elvin 켈빈"},  // U+212A KELVIN SIGN, which folds to "k"
    {"kelvin", "ſtraße"},                        // U+017F LONG S, which folds to "s"
    {"straße", "STRASSE"},
    {"\xff\xfe" "abc 깨진 글", "깨진 \xc3" "abc"},
    {"널 문자", "앞\0도서관 뒤"s},
    {"도서관도서관도서관", "반복되는 도서관 도서관"},
};

const std::vector<std::string> kKeywords = {
    "도서관", "도서", "서관에", "hello", "HELLO", "Hel", "lo W", "école", "ÉCOLE", "cole", "Kelvin",
    "\xE2\x84\xAA" "elvin", "straße", "STRASSE", "strasse", "ſtraße", "100%", "%할인", "0_5", "50_50", "_50",
    "t's_m", "%", "_", "__", "a%c", "%%%", "\"", "b\"c", "a\"b\"c", "😀😀😀", "😀😀", "ＡＢＣ", "abc", "ABC",
    "줄1\n도", "\n도서관\n", "\xff\xfe" "ab", "\xc3" "abc", "도\0서관"s, "도서관 뒤", "관도서관도", "이벤트",
    "반복되는 도서관 도서관", "x",
};

// The expected list by a plain scan: the exact conditions, pinned first, newest first.
std::vector<std::int64_t> ScanIDs(testing::TestBoard& board, const std::string& type, const std::string& keyword) {
  const char* condition = type == "title"     ? "title LIKE ?1"
                          : type == "content" ? "content LIKE ?1"
                                              : "(title LIKE ?1 OR content LIKE ?1)";
  auto ids = WithConnection(board.db(), [&](Connection& c) -> Result<std::vector<std::int64_t>> {
    SQLite::Statement q(c.db(), std::string("SELECT id FROM posts WHERE ") + condition +
                                    " ORDER BY is_pinned DESC, created_at DESC, id DESC");
    q.bind(1, "%" + keyword + "%");
    std::vector<std::int64_t> out;
    while (q.executeStep()) out.push_back(q.getColumn(0).getInt64());
    return out;
  });
  EXPECT_TRUE(ids) << ids.error().message;
  return ids.value_or(std::vector<std::int64_t>{});
}

// Every page of the list, in order. Whole lists in one page look the index's candidates
// up; pages of two read the list order and check candidates on the way (ReadInListOrder):
// both must give the scan's list.
std::vector<std::int64_t> ListedIDs(PostService& posts, const std::string& type, const std::string& keyword,
                                    std::int64_t perPage) {
  std::vector<std::int64_t> ids;
  for (std::int64_t page = 1;; ++page) {
    auto list = posts.GetPosts(page, perPage, type, keyword);
    EXPECT_TRUE(list) << list.error().message;
    if (!list || list->Posts.empty()) break;
    for (const Post& p : list->Posts) ids.push_back(p.ID);
    EXPECT_EQ(list->TotalPages, (list->TotalCount + perPage - 1) / perPage);
  }
  return ids;
}

void ExpectScanResults(testing::TestBoard& board, PostService& posts, const char* how) {
  for (const std::string type : {"title", "content", "title_content"}) {
    for (const std::string& keyword : kKeywords) {
      const auto expected = ScanIDs(board, type, keyword);
      for (const std::int64_t perPage : {1000, 2}) {
        EXPECT_EQ(ListedIDs(posts, type, keyword, perPage), expected)
            << how << ": " << type << " \"" << keyword << "\" by " << perPage;
      }
      auto first = posts.GetPosts(1, 2, type, keyword);
      ASSERT_TRUE(first);
      EXPECT_EQ(first->TotalCount, static_cast<std::int64_t>(expected.size())) << type << " " << keyword;
    }
  }
}

TEST(PostSearch, TheIndexGivesTheListsOfAPlainScan) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  for (std::size_t i = 0; i < kTrickyPosts.size(); ++i) {
    const auto id = s.AddPost("user", kim, kTrickyPosts[i].first, kTrickyPosts[i].second, i % 5 == 4);
    s.SetCreatedAt("posts", id, "2024-01-" + std::to_string(10 + i % 3) + " 00:00:00");
  }
  ASSERT_GT(s.board.QueryInt("SELECT COUNT(*) FROM posts WHERE instr(CAST(content AS BLOB), X'00') > 0"), 0);
  ExpectScanResults(s.board, s.posts, "indexed");

  // Edits and deletes keep the index in step.
  s.board.Exec("UPDATE posts SET title = 'Hello 새 제목', content = '도서관 없음' WHERE id = 2");
  s.board.Exec("UPDATE posts SET id = 100 WHERE id = 3");
  s.board.Exec("DELETE FROM posts WHERE id = 1");
  ExpectScanResults(s.board, s.posts, "after edits");

  // A board without the index (as the migration leaves one where FTS5 is missing) is scanned.
  s.board.Exec("DROP TRIGGER posts_search_insert");
  s.board.Exec("DROP TRIGGER posts_search_delete");
  s.board.Exec("DROP TRIGGER posts_search_update");
  s.board.Exec("DROP TABLE posts_search");
  PostService scanning(s.board.db(), s.users);
  ExpectScanResults(s.board, scanning, "without index");
}

TEST(PostSearch, ListOrderIsReadWhenMatchesAreManyAndThePageIsNearTheFront) {
  EXPECT_TRUE(ReadInListOrder(0, 20, 1000, 100000));     // about 2,000 entries for 1,000 matches
  EXPECT_FALSE(ReadInListOrder(980, 20, 1000, 100000));  // page 50 of the same search
  EXPECT_FALSE(ReadInListOrder(0, 20, 12, 100000));      // a rare word: the whole order for 12
  EXPECT_TRUE(ReadInListOrder(0, 20, 27000, 100000));
  EXPECT_FALSE(ReadInListOrder(0, 20, 0, 100000));
}

// The three-syllable search finds its posts through the index: the page statement reads
// the index's candidates, not every post.
TEST(PostSearch, ThreeSyllableSearchReadsOnlyTheCandidates) {
  std::string trigrams;
  const ListQuery indexed = ChooseListQuery("title_content", "도서관", true, &trigrams);
  EXPECT_TRUE(indexed.usesIndex);
  EXPECT_EQ(trigrams, "\"도서관\"");
  EXPECT_FALSE(ChooseListQuery("title_content", "도서관", false, nullptr).usesIndex);
  EXPECT_FALSE(ChooseListQuery("title_content", "도서", true, nullptr).usesIndex);
  EXPECT_FALSE(ChooseListQuery("author", "도서관", true, nullptr).usesIndex);
  EXPECT_FALSE(ChooseListQuery("unknown", "도서관", true, nullptr).usesIndex);

  testing::TestBoard board;
  auto plan = WithConnection(board.db(), [&](Connection& c) -> Result<std::string> {
    SQLite::Statement q(c.db(), "EXPLAIN QUERY PLAN " + *indexed.pageSql);
    std::string out;
    while (q.executeStep()) out += q.getColumn(3).getString() + "\n";
    return out;
  });
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_NE(plan->find("VIRTUAL TABLE"), std::string::npos) << *plan;
  EXPECT_EQ(plan->find("SCAN p\n"), std::string::npos) << *plan;
}

}  // namespace
}  // namespace chorwell
