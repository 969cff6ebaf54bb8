/*
 * Tests CharacterService reads and writes on the ai_characters table, each on a fresh TestBoard.
 * The fixture inserts rows directly through SQL, and the tests then call the service and check its
 * results, often against direct queries on the board. The tests cover full and partial reads with
 * their NULL rules, which columns updates touch, deletes that leave posts in place, and counters,
 * including increments made from several threads at once. They also cover persona summaries and
 * the two picks that select a character with a placeholder nickname or one due for a persona
 * update. A closing test shows that every operation reports kNotConnected on a Database that was
 * never connected.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "services/character_service.h"
#include "support/board.h"

namespace chorwell {
namespace {

using testing::TestBoard;
using Counts = std::pair<std::int64_t, std::int64_t>;

// A board with a character service and a helper to insert raw rows.
class CharacterStoreTest : public ::testing::Test {
 protected:
  // Inserts a complete active character and returns its id.
  std::int64_t AddCharacter(const std::string& nickname, bool active = true, int posts = 0, int comments = 0,
                            const std::string& summary = "") {
    // Every column other than nickname, activity, counters and summary gets a fixed value that
    // later tests compare against; active is written as 1 or 0.
    board.Exec(
        "INSERT INTO ai_characters (nickname, gender, age, birthdate, region, hobby, job_category, mbti, "
        "aggression_level, formality_level, roleplay_level, persona_summary, assigned_model_index, post_count, "
        "comment_count, is_active, avatar_image, backstory) VALUES ('" +
        nickname + "', '여성', 31, '1994-03-07', '부산광역시', '독서', '기자', 'INTP', 2, 8, 4, '" + summary +
        "', 2, " + std::to_string(posts) + ", " + std::to_string(comments) + ", " + (active ? "1" : "0") +
        ", 'female_0004.png', '이야기')");
    // Takes MAX(id) as the new row's id, which relies on each insert getting a larger id than the
    // rows already present.
    return board.QueryInt("SELECT MAX(id) FROM ai_characters");
  }

  // Declared before service so that board.db() exists when service is built.
  TestBoard board;
  CharacterService service{board.db()};
};

TEST_F(CharacterStoreTest, FullReadFillsEveryFieldAndListsNewestFirst) {
  const auto first = AddCharacter("하나");
  const auto second = AddCharacter("둘", false, 4, 5, "요약");
  // A known persona time lets the test check that the full read parses it.
  board.Exec("UPDATE ai_characters SET persona_updated_at = '2024-05-06 07:08:09' WHERE id = " +
             std::to_string(second));

  // The later insert comes first in the list.
  auto all = service.GetAllCharacters();
  ASSERT_TRUE(all) << all.error().message;
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].ID, second);
  EXPECT_EQ((*all)[1].ID, first);

  const AICharacter& c = (*all)[0];
  EXPECT_EQ(c.Nickname, "둘");
  EXPECT_EQ(c.Gender, "여성");
  EXPECT_EQ(c.Age, 31);
  EXPECT_EQ(c.Birthdate, "1994-03-07");
  EXPECT_EQ(c.Region, "부산광역시");
  EXPECT_EQ(c.Hobby, "독서");
  EXPECT_EQ(c.JobCategory, "기자");
  EXPECT_EQ(c.MBTI, "INTP");
  EXPECT_EQ(c.AggressionLevel, 2);
  EXPECT_EQ(c.FormalityLevel, 8);
  EXPECT_EQ(c.RoleplayLevel, 4);
  EXPECT_EQ(c.AssignedModelIndex, 2);
  EXPECT_EQ(c.PostCount, 4);
  EXPECT_EQ(c.CommentCount, 5);
  EXPECT_EQ(c.PersonaSummary, "요약");
  // Formatting the parsed time gives back the exact stored text, so the read loses nothing down to
  // the second.
  EXPECT_EQ(FormatSqliteTime(c.PersonaUpdatedAt), "2024-05-06 07:08:09");
  EXPECT_FALSE(c.IsActive);
  // AddCharacter does not set created_at, so a non-zero time shows the table fills it and the full
  // read includes it.
  EXPECT_FALSE(IsZeroTime(c.CreatedAt));
  EXPECT_EQ(c.AvatarImage, "female_0004.png");
  EXPECT_EQ(c.Backstory, "이야기");

  // The single read by id returns the same fields for the first row.
  auto one = service.GetCharacter(first);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->Nickname, "하나");
  EXPECT_TRUE(one->IsActive);
}

TEST_F(CharacterStoreTest, NullRulesOfTheFullRead) {
  // Tolerated NULLs become empty text, 0 or the unset time.
  board.Exec(
      "INSERT INTO ai_characters (nickname, gender, age, birthdate, region, hobby, job_category, mbti, "
      "persona_summary, post_count, comment_count, avatar_image, backstory) VALUES "
      "('빈칸', '남성', 20, NULL, NULL, '등산', '교사', 'ENFP', NULL, NULL, NULL, NULL, NULL)");
  // Birthdate, region, summary, counters, avatar and backstory are NULL here, and the persona time
  // is never set.
  const auto tolerant = board.QueryInt("SELECT MAX(id) FROM ai_characters");
  // A NULL hobby makes the row unreadable.
  board.Exec(
      "INSERT INTO ai_characters (nickname, gender, age, hobby, job_category, mbti) VALUES "
      "('깨짐', '남성', 20, NULL, '교사', 'ENFP')");
  const auto broken = board.QueryInt("SELECT MAX(id) FROM ai_characters");

  // The row with a NULL hobby is left out of the list rather than failing the whole read.
  auto all = service.GetAllCharacters();
  ASSERT_TRUE(all) << all.error().message;
  ASSERT_EQ(all->size(), 1u) << "the unreadable row is skipped";
  const AICharacter& c = (*all)[0];
  EXPECT_EQ(c.ID, tolerant);
  EXPECT_EQ(c.Birthdate, "");
  EXPECT_EQ(c.Region, "");
  EXPECT_EQ(c.PersonaSummary, "");
  EXPECT_EQ(c.AvatarImage, "");
  EXPECT_EQ(c.Backstory, "");
  EXPECT_EQ(c.PostCount, 0);
  EXPECT_EQ(c.CommentCount, 0);
  EXPECT_TRUE(IsZeroTime(c.PersonaUpdatedAt));

  // Read on its own, the same row fails instead, with a prefixed message that names the hobby
  // column.
  auto single = service.GetCharacter(broken);
  ASSERT_FALSE(single);
  EXPECT_TRUE(single.error().message.starts_with("캐릭터 조회 실패: ")) << single.error().message;
  EXPECT_NE(single.error().message.find("hobby"), std::string::npos) << single.error().message;
}

TEST_F(CharacterStoreTest, SingleReadOfAMissingIdFails) {
  // A missing id yields kNoRows behind the same prefix that the single read uses for other
  // failures.
  auto missing = service.GetCharacter(99);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, std::string("캐릭터 조회 실패: ") + kNoRows);
}

TEST_F(CharacterStoreTest, ActiveReadsSkipInactiveCharacters) {
  const auto a = AddCharacter("활발");
  AddCharacter("휴면", false);
  const auto b = AddCharacter("활발2");

  // Only active rows are returned, later inserts first, and Backstory is left empty by this read.
  auto active = service.GetActiveCharacters();
  ASSERT_TRUE(active);
  ASSERT_EQ(active->size(), 2u);
  EXPECT_EQ((*active)[0].ID, b);
  EXPECT_EQ((*active)[1].ID, a);
  for (const auto& c : *active) EXPECT_EQ(c.Backstory, "") << "read without backstory";

  // The count includes only active rows, so the inactive one is not counted.
  auto count = service.GetActiveCharacterCount();
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 2);

  // Thirty picks must each land on one of the two active rows, and this pick does read the
  // backstory.
  for (int i = 0; i < 30; ++i) {
    auto pick = service.GetRandomActiveCharacter();
    ASSERT_TRUE(pick);
    EXPECT_TRUE(pick->ID == a || pick->ID == b);
    EXPECT_EQ(pick->Backstory, "이야기");
  }
}

TEST_F(CharacterStoreTest, RandomPickWithoutActiveCharacterFails) {
  AddCharacter("휴면", false);
  auto pick = service.GetRandomActiveCharacter();
  ASSERT_FALSE(pick);
  // With no active row the pick fails with its own prefix in front of kNoRows.
  EXPECT_EQ(pick.error().message, std::string("랜덤 캐릭터 조회 실패: ") + kNoRows);
}

TEST_F(CharacterStoreTest, UpdateWritesTheEditableColumnsOnly) {
  const auto id = AddCharacter("원래", true, 7, 3, "요약");
  board.Exec("UPDATE ai_characters SET persona_updated_at = '2024-01-02 03:04:05' WHERE id = " +
             std::to_string(id));
  // created_at is captured as raw text so the test can show afterwards that the update left it
  // unchanged.
  const std::string createdBefore =
      board.QueryText("SELECT created_at FROM ai_characters WHERE id = " + std::to_string(id));

  auto c = service.GetCharacter(id).value();
  c.Nickname = "새이름";
  c.Gender = "남성";
  c.Age = 40;
  c.Birthdate = "1985-01-01";
  c.Region = "제주 제주시";
  c.Hobby = "바둑";
  c.JobCategory = "목수";
  c.MBTI = "ESTJ";
  c.AggressionLevel = 10;
  c.FormalityLevel = 0;
  c.RoleplayLevel = 9;
  c.PersonaSummary = "손으로 고친 요약";
  c.AssignedModelIndex = 3;
  c.IsActive = false;
  c.AvatarImage = "male_0002.png";
  c.Backstory = "새 이야기";
  c.PostCount = 100;  // not written
  c.CommentCount = 100;
  // Every editable field is changed, along with the two counters, so the test can show which of
  // them get written.
  ASSERT_TRUE(service.UpdateCharacter(c));

  auto after = service.GetCharacter(id).value();
  EXPECT_EQ(after.Nickname, "새이름");
  EXPECT_EQ(after.Gender, "남성");
  EXPECT_EQ(after.Age, 40);
  EXPECT_EQ(after.Birthdate, "1985-01-01");
  EXPECT_EQ(after.Region, "제주 제주시");
  EXPECT_EQ(after.Hobby, "바둑");
  EXPECT_EQ(after.JobCategory, "목수");
  EXPECT_EQ(after.MBTI, "ESTJ");
  EXPECT_EQ(after.AggressionLevel, 10);
  EXPECT_EQ(after.FormalityLevel, 0);
  EXPECT_EQ(after.RoleplayLevel, 9);
  EXPECT_EQ(after.PersonaSummary, "손으로 고친 요약");
  EXPECT_EQ(after.AssignedModelIndex, 3);
  EXPECT_FALSE(after.IsActive);
  EXPECT_EQ(after.AvatarImage, "male_0002.png");
  EXPECT_EQ(after.Backstory, "새 이야기");
  // Counters, persona time and created_at keep their earlier values, so the update writes only the
  // editable columns.
  EXPECT_EQ(after.PostCount, 7);
  EXPECT_EQ(after.CommentCount, 3);
  EXPECT_EQ(FormatSqliteTime(after.PersonaUpdatedAt), "2024-01-02 03:04:05");
  EXPECT_EQ(board.QueryText("SELECT created_at FROM ai_characters WHERE id = " + std::to_string(id)),
            createdBefore);

  // An unknown id updates no row and inserts none: the row count stays at 1.
  AICharacter ghost = after;
  ghost.ID = 999;
  ghost.Nickname = "유령";
  EXPECT_TRUE(service.UpdateCharacter(ghost)) << "an unknown id updates nothing and succeeds";
  EXPECT_EQ(board.QueryInt("SELECT COUNT(*) FROM ai_characters"), 1);
}

TEST_F(CharacterStoreTest, UpdateRefusedByTheTableChangesNothing) {
  AddCharacter("먼저");
  const auto id = AddCharacter("나중");
  auto c = service.GetCharacter(id).value();

  // The first case takes the other row's nickname and breaks a UNIQUE constraint; the second uses
  // a gender that a CHECK constraint refuses. Each error carries the update prefix and the SQLite
  // message.
  struct Case {
    std::string nickname, gender, expected;
  } cases[] = {
      {"먼저", "여성", "캐릭터 수정 실패: UNIQUE constraint failed: ai_characters.nickname"},
      {"나중2", "기타", "캐릭터 수정 실패: CHECK constraint failed"},
  };
  for (const auto& k : cases) {
    AICharacter edit = c;
    edit.Nickname = k.nickname;
    edit.Gender = k.gender;
    edit.Age = 77;
    auto st = service.UpdateCharacter(edit);
    ASSERT_FALSE(st) << k.nickname;
    EXPECT_TRUE(st.error().message.starts_with(k.expected)) << st.error().message;
    // The stored row keeps its nickname and its age of 31, so a refused update changes no column,
    // including the age set in the same edit.
    auto stored = service.GetCharacter(id).value();
    EXPECT_EQ(stored.Nickname, "나중");
    EXPECT_EQ(stored.Age, 31);
  }
}

TEST_F(CharacterStoreTest, DeleteRemovesTheRowOnly) {
  const auto id = AddCharacter("작가");
  // A post by this character shows that deleting the character leaves the posts table alone.
  board.Exec("INSERT INTO posts (author_type, author_id, title, content) VALUES ('ai', " + std::to_string(id) +
             ", '제목', '본문')");
  ASSERT_TRUE(service.DeleteCharacter(id));
  EXPECT_EQ(board.QueryInt("SELECT COUNT(*) FROM ai_characters"), 0);
  EXPECT_EQ(board.QueryInt("SELECT COUNT(*) FROM posts WHERE author_id = " + std::to_string(id)), 1);
  EXPECT_TRUE(service.DeleteCharacter(id)) << "deleting a missing id is not an error";
}

TEST_F(CharacterStoreTest, CountersGrowFromNullAndIgnoreDeletedPosts) {
  board.Exec(
      "INSERT INTO ai_characters (nickname, gender, age, hobby, job_category, mbti, post_count, comment_count) "
      "VALUES ('카운터', '남성', 30, '독서', '기자', 'INTJ', NULL, NULL)");
  const auto id = board.QueryInt("SELECT MAX(id) FROM ai_characters");

  // NULL counters read back as 0.
  auto stats = service.GetActivityStats(id);
  ASSERT_TRUE(stats);
  EXPECT_EQ(*stats, Counts(0, 0));

  // Increments starting from NULL give 2 and 1, so the increment treats NULL as 0.
  ASSERT_TRUE(service.IncrementPostCount(id));
  ASSERT_TRUE(service.IncrementPostCount(id));
  ASSERT_TRUE(service.IncrementCommentCount(id));
  board.Exec("INSERT INTO posts (author_type, author_id, title, content) VALUES ('ai', " + std::to_string(id) +
             ", '제목', '본문')");
  // Inserting and then deleting a post leaves the counts as they were, because they are stored
  // columns and are not counted from posts.
  board.Exec("DELETE FROM posts");
  stats = service.GetActivityStats(id);
  ASSERT_TRUE(stats);
  EXPECT_EQ(*stats, Counts(2, 1));

  // An increment on a missing id succeeds and changes nothing, while reading stats for that id
  // fails with a bare kNoRows.
  EXPECT_TRUE(service.IncrementPostCount(999)) << "a missing id is incremented silently";
  auto missing = service.GetActivityStats(999);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, kNoRows);
}

TEST_F(CharacterStoreTest, ConcurrentIncrementsAreNotLost) {
  const auto id = AddCharacter("인기");
  {
    // Each jthread joins when the block ends, so the stats are read only after all four threads
    // have finished.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      // Four threads each make 25 increments per counter, so any lost update would leave a total
      // below 100.
      threads.emplace_back([&] {
        for (int i = 0; i < 25; ++i) {
          ASSERT_TRUE(service.IncrementPostCount(id));
          ASSERT_TRUE(service.IncrementCommentCount(id));
        }
      });
    }
  }
  EXPECT_EQ(service.GetActivityStats(id).value(), Counts(100, 100));
}

TEST_F(CharacterStoreTest, PersonaSummaryAndItsTime) {
  const auto id = AddCharacter("요약대상");
  // AddCharacter stores an empty summary, and both that and NULL count as having no summary.
  EXPECT_FALSE(service.HasPersonaSummary(id).value());
  board.Exec("UPDATE ai_characters SET persona_summary = NULL WHERE id = " + std::to_string(id));
  EXPECT_FALSE(service.HasPersonaSummary(id).value());

  // Writing a summary also sets the persona time, checked to lie within an hour of now.
  ASSERT_TRUE(service.UpdatePersonaSummary(id, "조용한 관찰자"));
  EXPECT_TRUE(service.HasPersonaSummary(id).value());
  auto c = service.GetCharacter(id).value();
  EXPECT_EQ(c.PersonaSummary, "조용한 관찰자");
  EXPECT_FALSE(IsZeroTime(c.PersonaUpdatedAt));
  EXPECT_LE(std::chrono::abs(c.PersonaUpdatedAt - std::chrono::system_clock::now()), std::chrono::hours(1));

  // A missing id yields a bare kNoRows.
  EXPECT_EQ(service.HasPersonaSummary(999).error().message, kNoRows);
}

TEST_F(CharacterStoreTest, PendingNicknamePickTakesActivePlaceholdersOnly) {
  AddCharacter("정식이름");
  AddCharacter("활동전AI9", false);
  // Neither an ordinary nickname nor an inactive row in the placeholder form is picked.
  EXPECT_EQ(service.GetCharacterWithPendingNickname().error().message, kNoRows);

  const auto pending = AddCharacter("활동전ai3_17");  // LIKE ignores the case of the Latin letters
  // Repeated picks all return the only eligible row; the pick reads the backstory but leaves
  // CreatedAt unset.
  for (int i = 0; i < 10; ++i) {
    auto pick = service.GetCharacterWithPendingNickname();
    ASSERT_TRUE(pick) << pick.error().message;
    EXPECT_EQ(pick->ID, pending);
    EXPECT_EQ(pick->Nickname, "활동전ai3_17");
    EXPECT_EQ(pick->Backstory, "이야기");
    EXPECT_TRUE(IsZeroTime(pick->CreatedAt)) << "the pick does not read created_at";
  }
}

TEST_F(CharacterStoreTest, PersonaUpdateEligibility) {
  // The cases fit this rule: with no summary (empty or NULL), a total of 3 posts and comments is
  // due but 2 is not; with a summary, 6, 9 and 12 are due but 3, 7, 8 and 10 are not. Inactive
  // rows are never due.
  struct Case {
    int posts, comments;
    const char* summary;  // nullptr for NULL
    bool active;
    bool due;
  } cases[] = {
      {2, 0, "", true, false},      {2, 1, "", true, true},         {0, 3, nullptr, true, true},
      {3, 0, "요약", true, false},  {4, 2, "요약", true, true},     {5, 2, "요약", true, false},
      {6, 2, "요약", true, false},  {9, 0, "요약", true, true},     {5, 5, "요약", true, false},
      {6, 6, "요약", true, true},   {3, 0, "", false, false},       {6, 0, "요약", false, false},
  };
  for (const auto& k : cases) {
    // Clearing the table leaves a single candidate per case.
    board.Exec("DELETE FROM ai_characters");
    const auto id = AddCharacter("대상", k.active, k.posts, k.comments);
    // A nullptr summary writes SQL NULL; any other summary is written as quoted text.
    board.Exec(std::string("UPDATE ai_characters SET persona_summary = ") +
               (k.summary ? "'" + std::string(k.summary) + "'" : "NULL") + " WHERE id = " + std::to_string(id));
    auto pick = service.GetCharacterNeedingPersonaUpdate();
    SCOPED_TRACE(::testing::Message() << k.posts << "+" << k.comments << " summary="
                                      << (k.summary ? k.summary : "NULL") << " active=" << k.active);
    if (k.due) {
      ASSERT_TRUE(pick) << pick.error().message;
      EXPECT_EQ(pick->ID, id);
      EXPECT_EQ(pick->PostCount, k.posts);
      EXPECT_EQ(pick->CommentCount, k.comments);
    } else {
      ASSERT_FALSE(pick);
      EXPECT_EQ(pick.error().message, kNoRows);
    }
  }
}

TEST_F(CharacterStoreTest, PersonaPickSkipsNullCounters) {
  const auto id = AddCharacter("널카운터", true, 5, 0);
  board.Exec("UPDATE ai_characters SET comment_count = NULL WHERE id = " + std::to_string(id));
  // Read and increment treat a NULL counter as 0, but this pick does not: 5 posts with a NULL
  // comment count is not picked, although 5 posts and no summary would otherwise be due.
  EXPECT_EQ(service.GetCharacterNeedingPersonaUpdate().error().message, kNoRows);
}

TEST(CharacterStoreClosed, EveryOperationNeedsAnOpenDatabase) {
  Database db;  // never connected
  CharacterService service(db);
  // All fourteen operations are checked against the same kNotConnected text.
  const std::string want = kNotConnected;
  EXPECT_EQ(service.GetAllCharacters().error().message, want);
  EXPECT_EQ(service.GetCharacter(1).error().message, want);
  EXPECT_EQ(service.GetRandomActiveCharacter().error().message, want);
  EXPECT_EQ(service.GetActiveCharacters().error().message, want);
  EXPECT_EQ(service.GetActiveCharacterCount().error().message, want);
  EXPECT_EQ(service.UpdateCharacter(AICharacter{}).error().message, want);
  EXPECT_EQ(service.DeleteCharacter(1).error().message, want);
  EXPECT_EQ(service.IncrementPostCount(1).error().message, want);
  EXPECT_EQ(service.IncrementCommentCount(1).error().message, want);
  EXPECT_EQ(service.GetActivityStats(1).error().message, want);
  EXPECT_EQ(service.UpdatePersonaSummary(1, "x").error().message, want);
  EXPECT_EQ(service.HasPersonaSummary(1).error().message, want);
  EXPECT_EQ(service.GetCharacterWithPendingNickname().error().message, want);
  EXPECT_EQ(service.GetCharacterNeedingPersonaUpdate().error().message, want);
}

}  // namespace
}  // namespace chorwell
