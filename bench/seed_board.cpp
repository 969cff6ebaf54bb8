/*
 * Fills an empty board with deterministic text drawn from one seeded random engine. TextMaker
 * turns the word tables into sentences, paragraphs and titles. The Insert helpers write members,
 * characters, posts, comments and recommendations through prepared statements, and SeedBoard calls
 * them in that order inside one transaction. Posts must come before comments because InsertPosts
 * picks the measured post that InsertComments fills. ReadSeedFacts recovers the same facts from a
 * board seeded earlier.
 */
#include "bench/seed_board.h"

#include <algorithm>
#include <array>
#include <optional>
#include <ctime>
#include <random>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

namespace chorwell::bench {
namespace {

// Words the text is made of. None of them, alone or next to another, spells kSearchWord.
constexpr std::string_view kNouns[] = {
    "하늘", "바다", "커피", "오늘", "내일", "주말", "친구", "가족", "회사", "학교", "음악", "영화", "사진", "여행",
    "날씨", "기분", "저녁", "아침", "점심", "산책", "운동", "공원", "버스", "지하철", "자전거", "고양이", "강아지",
    "노트북", "휴대폰", "게임", "드라마", "소설", "시험", "과제", "회의", "출근", "퇴근", "휴가", "명절", "생일",
    "선물", "케이크", "라면", "김치", "비빔밥", "떡볶이", "치킨", "맥주", "우유", "빵집", "카페", "식당", "시장",
    "백화점", "편의점", "병원", "약국", "은행", "우체국", "정류장", "기차", "비행기", "공항", "호텔", "바닷가",
    "산길", "계곡", "단풍", "벚꽃", "눈사람", "장마", "태풍", "미세먼지", "햇살", "바람", "구름", "노을", "별빛",
    "달빛", "새벽", "밤하늘", "동네", "골목", "이웃", "가게", "사장님", "선생님", "학생", "동료", "상사", "후배",
    "선배", "연습", "취미", "요리", "청소", "빨래", "정리", "계획", "목표", "습관", "건강", "수면", "식단", "마음",
    "생각", "추억", "이야기", "질문", "대답", "소식", "뉴스", "경제", "정치", "기술", "인공지능", "프로그램", "컴퓨터",
    "인터넷", "게시판", "댓글", "글쓰기"};

// Particles are appended straight onto the word before them, with no space.
constexpr std::string_view kParticles[] = {"은", "는", "이", "가", "을", "를", "에", "와", "의", "로"};

constexpr std::string_view kAdverbs[] = {
    "정말", "너무", "조금", "아주", "문득", "천천히", "빨리", "가끔", "자주", "항상", "요즘", "결국",
    "드디어", "갑자기", "다시", "함께", "혼자", "오래", "벌써", "아직", "그냥", "꽤", "제법", "살짝"};

constexpr std::string_view kPredicates[] = {
    "좋았어요", "재미있었어요", "힘들었어요", "즐거웠습니다", "행복했어요", "생각났어요", "기억나요",
    "궁금합니다", "추천합니다", "다녀왔어요", "먹었어요", "마셨어요", "읽었어요", "봤어요", "들었어요",
    "걸었어요", "만났어요", "시작했어요", "끝났어요", "바빴어요", "피곤하네요", "신기하네요", "멋지네요",
    "아쉽네요", "따뜻했어요", "시원했어요", "맛있었어요", "조용했어요", "복잡했어요", "편했어요",
    "어려웠어요", "쉬웠어요", "고마웠어요", "반가웠어요", "그리워요", "설레요", "기대돼요", "걱정돼요",
    "괜찮아요", "최고예요"};

constexpr std::string_view kAsciiWords[] = {"AI", "PC", "OK", "SNS", "Wi-Fi", "app",
                                                         "GPU", "Seoul", "LLM", "blog", "USB", "TV"};

constexpr std::string_view kSurnames[] = {"김", "이", "박", "최", "정", "강", "조", "윤", "장", "임", "한", "오"};
constexpr std::string_view kGivenNames[] = {"하늘", "바다", "별", "솔", "빛나", "나래", "다온", "한결",
                                                         "새봄", "이슬", "가람", "누리", "보라", "슬기", "아라", "예솔"};
constexpr std::string_view kMBTI[] = {"INTJ", "INTP", "ENTJ", "ENTP", "INFJ", "INFP", "ENFJ", "ENFP",
                                                   "ISTJ", "ISFJ", "ESTJ", "ESFJ", "ISTP", "ISFP", "ESTP", "ESFP"};

// One share of the posts carries the search word: one in kSearchShare.
constexpr std::int64_t kSearchShare = 100;
constexpr std::time_t kFirstPostTime = 1'672'531'200;  // 2023-01-01 00:00:00 UTC
constexpr std::int64_t kPostSpacingSeconds = 600;

class TextMaker {
 public:
  explicit TextMaker(std::uint64_t seed) : rng_(seed) {}

  // Uniform over 0 to n-1 inclusive; Below(3) yields 0, 1 or 2.
  std::int64_t Below(std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng_); }
  // True for percent of the 100 outcomes; Chance(30) is true when the draw is 0 to 29.
  bool Chance(int percent) { return Below(100) < percent; }

  template <std::size_t N>
  std::string_view Pick(const std::string_view (&words)[N]) {
    // Every pick consumes one draw from the engine, so adding or reordering a pick shifts all
    // content generated after it.
    return words[static_cast<std::size_t>(Below(static_cast<std::int64_t>(N)))];
  }

  // "하늘은 정말 좋았어요." with now and then an ASCII word.
  void AppendSentence(std::string& out) {
    // One to three nouns, each replaced by an ASCII word 6 times in 100.
    const int nouns = 1 + static_cast<int>(Below(3));
    for (int i = 0; i < nouns; ++i) {
      out += Chance(6) ? Pick(kAsciiWords) : Pick(kNouns);
      if (Chance(70)) out += Pick(kParticles);
      out += ' ';
    }
    if (Chance(60)) {
      out += Pick(kAdverbs);
      out += ' ';
    }
    out += Pick(kPredicates);
    out += Chance(85) ? ". " : "! ";
  }

  std::string Paragraphs(std::size_t targetBytes, std::string_view planted) {
    std::string out;
    // The planted word goes at a random byte offset in the range 0 to targetBytes-1; with nothing
    // to plant, no draw is taken.
    const std::size_t plantAt = planted.empty() ? 0 : static_cast<std::size_t>(Below(static_cast<std::int64_t>(targetBytes)));
    bool plantedDone = planted.empty();
    int sentences = 0;
    while (out.size() < targetBytes) {
      // The word lands at the first sentence boundary at or past the offset, so it never splits a
      // sentence or a multi-byte character.
      if (!plantedDone && out.size() >= plantAt) {
        out += planted;
        out += "에 갔어요. ";
        plantedDone = true;
      }
      AppendSentence(out);
      // Every fourth sentence ends a paragraph, but only while the text is still short of the
      // target, so the last sentence is not followed by a break.
      if (++sentences % 4 == 0 && out.size() < targetBytes) {
        // Drops the space left by AppendSentence so the line does not end in a blank.
        if (out.back() == ' ') out.pop_back();
        out += Chance(50) ? "\n\n" : "\n";
      }
    }
    // This is reached when the last sentence carried the text from below the offset past the
    // target, so the planted word is never lost. The result overshoots targetBytes by at most one
    // sentence plus that word.
    if (!plantedDone) {
      out += planted;
      out += "에 갔어요.";
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    return out;
  }

  std::string Title(std::string_view planted) {
    std::string out;
    // Two to four words, each an ASCII word 8 times in 100.
    const int words = 2 + static_cast<int>(Below(3));
    for (int i = 0; i < words; ++i) {
      if (i > 0) out += ' ';
      out += Chance(8) ? Pick(kAsciiWords) : Pick(kNouns);
    }
    if (!planted.empty()) {
      out += ' ';
      out += planted;
    }
    // The suffix is chosen 30 times in 100, the question mark in 30 of the remaining 70 (21 in
    // 100), and nothing otherwise.
    out += Chance(30) ? " 이야기" : (Chance(30) ? "?" : "");
    return out;
  }

 private:
  // The engine behind every random value in the seeded board; the fixed seed in SeedBoard and the
  // fixed order of calls together decide every row.
  std::mt19937_64 rng_;
};

// Formats in UTC as "YYYY-MM-DD HH:MM:SS", the text form SQLite's date functions read.
std::string SqliteTime(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

void InsertMembers(Connection& c, std::int64_t members) {
  auto& q = c.Prepare("INSERT INTO users (username, password_hash, nickname, is_admin) VALUES (?, ?, ?, ?)");
  for (std::int64_t i = 1; i <= members; ++i) {
    q.reset();
    // Padding to three digits gives member007 for 7; past 999 the names simply grow longer.
    q.bind(1, fmt::format("member{:03}", i));
    // The SHA-256 of nothing: no one signs in to the measured board.
    q.bind(2, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    q.bind(3, fmt::format("회원{:03}", i));
    // Only the first member is an admin.
    q.bind(4, i == 1 ? 1 : 0);
    q.exec();
  }
}

void InsertCharacters(Connection& c, TextMaker& text, std::int64_t characters) {
  auto& q = c.Prepare(
      "INSERT INTO ai_characters (nickname, gender, age, birthdate, region, hobby, job_category, mbti, "
      "aggression_level, formality_level, roleplay_level, persona_summary, avatar_image) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (std::int64_t i = 1; i <= characters; ++i) {
    // Genders alternate by id parity, and the avatar file follows the same choice.
    const bool female = i % 2 == 0;
    q.reset();
    // The id suffix keeps nicknames distinct even when the surname and given name repeat.
    q.bind(1, fmt::format("{}{}{:03}", text.Pick(kSurnames), text.Pick(kGivenNames), i));
    q.bind(2, female ? "여성" : "남성");
    q.bind(3, 20 + text.Below(40));
    // Years 1960 to 1999, months 1 to 12, days 1 to 28, so every date exists. The age is drawn
    // separately and need not match it.
    q.bind(4, fmt::format("19{:02}-{:02}-{:02}", 60 + text.Below(40), 1 + text.Below(12), 1 + text.Below(28)));
    q.bind(5, "서울");
    q.bind(6, std::string(text.Pick(kNouns)));
    q.bind(7, "사무직");
    q.bind(8, std::string(text.Pick(kMBTI)));
    q.bind(9, 1 + text.Below(10));
    q.bind(10, 1 + text.Below(10));
    q.bind(11, 1 + text.Below(10));
    q.bind(12, text.Paragraphs(200, ""));
    // 1 + i % 30 cycles the avatars 1 to 30: i = 29 gives 30, and i = 30 gives 1.
    q.bind(13, fmt::format("{}_{:04}.png", female ? "female" : "male", 1 + i % 30));
    q.exec();
  }
}

// type points at a string literal, so the value can be copied and bound freely.
struct Author {
  const char* type;
  std::int64_t id;
};

// Seventy in a hundred authors are characters. Ids are drawn as 1 to n, which relies on characters
// and members having been inserted into empty tables with ids starting at 1.
Author PickAuthor(TextMaker& text, const SeedSize& size) {
  if (text.Chance(70)) return {"ai", 1 + text.Below(size.characters)};
  return {"user", 1 + text.Below(size.members)};
}

SeedFacts InsertPosts(Connection& c, TextMaker& text, const SeedSize& size) {
  SeedFacts facts;
  // The middle post: 5,000 of 10,000, and never below 1, so a one-post board measures post 1.
  facts.measuredPostID = std::max<std::int64_t>(1, size.posts / 2);
  // Indexed by post id, hence posts + 1 entries; entry 0 is unused.
  std::vector<bool> pinned(static_cast<std::size_t>(size.posts + 1), false);
  // The loop redraws until it finds the required number of distinct pinned ids, and the measured
  // post is never one of them.
  for (std::int64_t n = 0; n < std::min(size.pinned, size.posts);) {
    const std::int64_t id = 1 + text.Below(size.posts);
    if (id == facts.measuredPostID || pinned[static_cast<std::size_t>(id)]) continue;
    pinned[static_cast<std::size_t>(id)] = true;
    ++n;
  }

  auto& q = c.Prepare(
      "INSERT INTO posts (id, author_type, author_id, title, content, view_count, recommend_count, is_pinned, "
      "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (std::int64_t id = 1; id <= size.posts; ++id) {
    // Ids ending in 07 modulo 100 (7, 107, 207 …) carry the search word, so 10,000 posts give
    // exactly 100 matches.
    const bool planted = id % kSearchShare == 7;
    // A planted post holds the word in its title 30 times in 100 and in its body otherwise, never
    // both, so each match counts once.
    const bool inTitle = planted && text.Chance(30);
    const Author author = PickAuthor(text, size);
    // The offset of id times 600 plus a jitter below 600 keeps created_at strictly rising with id.
    const std::string when = SqliteTime(kFirstPostTime + id * kPostSpacingSeconds + text.Below(kPostSpacingSeconds));
    q.reset();
    // Ids are bound explicitly so that comments can refer to posts 1 to size.posts.
    q.bind(1, id);
    q.bind(2, author.type);
    q.bind(3, author.id);
    q.bind(4, text.Title(inTitle ? kSearchWord : ""));
    // Bodies aim for 720 to 879 bytes.
    q.bind(5, text.Paragraphs(720 + static_cast<std::size_t>(text.Below(160)), planted && !inTitle ? kSearchWord : ""));
    // These counts are drawn independently, so they do not match the recommendations table.
    q.bind(6, text.Below(500));
    q.bind(7, text.Below(30));
    q.bind(8, pinned[static_cast<std::size_t>(id)] ? 1 : 0);
    q.bind(9, when);
    q.bind(10, when);
    q.exec();
    if (planted) ++facts.searchMatches;
  }
  return facts;
}

// Comments: the measured post gets exactly its share; the rest go to random other posts,
// three in ten of them as replies to an earlier comment of the same post.
void InsertComments(Connection& c, TextMaker& text, const SeedSize& size, std::int64_t measuredPostID) {
  auto& q = c.Prepare(
      "INSERT INTO comments (id, post_id, parent_id, author_type, author_id, content, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  // Keeps each post's comment ids so that a reply's parent is always an earlier comment of the
  // same post.
  std::vector<std::vector<std::int64_t>> byPost(static_cast<std::size_t>(size.posts + 1));
  std::int64_t id = 0;
  const auto insert = [&](std::int64_t post, bool mayReply) {
    auto& siblings = byPost[static_cast<std::size_t>(post)];
    std::optional<std::int64_t> parent;
    if (mayReply && !siblings.empty() && text.Chance(30)) parent = siblings[static_cast<std::size_t>(text.Below(
                                                                  static_cast<std::int64_t>(siblings.size())))];
    const Author author = PickAuthor(text, size);
    ++id;
    q.reset();
    q.bind(1, id);
    q.bind(2, post);
    if (parent) {
      q.bind(3, *parent);
    } else {
      // Binding with no value stores NULL, which marks a top-level comment.
      q.bind(3);
    }
    q.bind(4, author.type);
    q.bind(5, author.id);
    q.bind(6, text.Paragraphs(60 + static_cast<std::size_t>(text.Below(140)), ""));
    // The comment time is at least 600 seconds past the start of its post's slot, so every comment
    // is later than its post.
    q.bind(7, SqliteTime(kFirstPostTime + post * kPostSpacingSeconds + kPostSpacingSeconds + id % 86'400));
    q.exec();
    siblings.push_back(id);
  };
  // Capped by the total, so a board with fewer comments puts them all on the measured post.
  const std::int64_t measured = std::min<std::int64_t>(kCommentsOnMeasuredPost, size.comments);
  // The first 20 are top level; the last 10 may become replies, since parents now exist.
  for (std::int64_t i = 0; i < measured; ++i) insert(measuredPostID, i >= 20);  // 20 comments, then replies
  // With a single post, the redirect below would land back on the measured post.
  if (size.posts < 2) return;
  for (std::int64_t i = measured; i < size.comments; ++i) {
    std::int64_t post = 1 + text.Below(size.posts);
    // A draw of the measured post moves to the next id and wraps from the last to 1; for example,
    // 5,000 becomes 5,001.
    if (post == measuredPostID) post = post % size.posts + 1;
    insert(post, true);
  }
}

void InsertRecommendations(Connection& c, TextMaker& text, const SeedSize& size) {
  // OR IGNORE skips any row the table's constraints reject instead of failing the transaction, so
  // fewer rows than size.recommendations may be stored.
  auto& q = c.Prepare("INSERT OR IGNORE INTO recommendations (post_id, user_type, user_id) VALUES (?, ?, ?)");
  for (std::int64_t i = 0; i < size.recommendations; ++i) {
    const Author author = PickAuthor(text, size);
    q.reset();
    q.bind(1, 1 + text.Below(size.posts));
    q.bind(2, author.type);
    q.bind(3, author.id);
    q.exec();
  }
}

}  // namespace

Result<SeedFacts> SeedBoard(Database& db, const SeedSize& size) {
  return WithConnection(db, [&](Connection& c) -> Result<SeedFacts> {
    // A fixed seed makes the same size produce the same rows.
    TextMaker text(20260101);
    // If an exception escapes before commit, the transaction object rolls everything back, so a
    // board is either fully seeded or left empty.
    SQLite::Transaction tx(c.db());
    InsertMembers(c, size.members);
    InsertCharacters(c, text, size.characters);
    SeedFacts facts = InsertPosts(c, text, size);
    InsertComments(c, text, size, facts.measuredPostID);
    InsertRecommendations(c, text, size);
    tx.commit();
    // The checkpoint moves the committed pages out of the write-ahead log into the board file, so
    // the file alone can be copied, as BenchBoard does.
    c.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return facts;
  });
}

Result<SeedFacts> ReadSeedFacts(Database& db) {
  return WithConnection(db, [](Connection& c) -> Result<SeedFacts> {
    SeedFacts facts;
    // The most-commented post stands in for the measured one. Ties go to whichever row SQLite
    // returns first, and a board with no comments leaves the id at 0.
    SQLite::Statement most(c.db(), "SELECT post_id FROM comments GROUP BY post_id ORDER BY COUNT(*) DESC LIMIT 1");
    if (most.executeStep()) facts.measuredPostID = most.getColumn(0).getInt64();
    SQLite::Statement matches(c.db(), "SELECT COUNT(*) FROM posts WHERE title LIKE ?1 OR content LIKE ?1");
    // The pattern matches the word anywhere in the title or content, counting each post once
    // however often the word appears.
    matches.bind(1, std::string("%") + kSearchWord + "%");
    if (matches.executeStep()) facts.searchMatches = matches.getColumn(0).getInt64();
    return facts;
  });
}

}  // namespace chorwell::bench
