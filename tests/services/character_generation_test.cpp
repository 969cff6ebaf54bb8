/*
 * Drives CharacterService::GenerateCharacters on a temporary board with a fixed mid-2025 clock, a
 * recording window and scripted or seeded random sources. For each character the service draws in
 * a fixed order: gender, avatar, age, region, hobby, job, MBTI, three levels, then birth month and
 * day. Nickname redraws come first, and only when the placeholder name is already taken.
 * ScriptedRandom records every range it is asked for, so the tests check both the order and the
 * bounds of the draws. Settings come from ref_ rows of the settings table through loadGenSettings
 * and loadRefValues. Cases clear those rows and the character table so that earlier cases do not
 * leak into later ones.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/resources.h"
#include "core/text.h"
#include "services/character_fakes.h"
#include "services/character_service.h"
#include "support/board.h"

namespace chorwell {
namespace {

using testing::FixedClock;
using testing::RecordingWindow;
using testing::ScriptedRandom;
using testing::TestBoard;

// 2025-06-15 12:00 UTC: the same local year in every time zone.
TimePoint MidYear2025() { return ParseSqliteTime("2025-06-15 12:00:00"); }

class GenerationTest : public ::testing::Test {
 protected:
  // Standard output is captured for each test so the avatar loader's console line stays out of the
  // test log. TearDown keeps the captured text in console.
  void SetUp() override { ::testing::internal::CaptureStdout(); }
  void TearDown() override { console = ::testing::internal::GetCapturedStdout(); }

  // Single quotes in the value are doubled for the SQL literal; the key goes in as given. INSERT
  // OR REPLACE lets a case overwrite an earlier row with the same key.
  void SetSetting(const std::string& key, const std::string& value) {
    board.Exec("INSERT OR REPLACE INTO settings (key_name, value) VALUES ('" + key + "', '" +
               text::ReplaceAll(value, "'", "''") + "')");
  }

  // A failed call yields an empty list, so the callers' size assertions report it.
  std::vector<AICharacter> Generate(int count, Random& random) {
    auto out = service.GenerateCharacters(count, random);
    EXPECT_TRUE(out) << out.error().message;
    return out.value_or(std::vector<AICharacter>{});
  }

  TestBoard board;
  FixedClock clock{MidYear2025()};
  RecordingWindow window;
  CharacterService service{board.db(), &window, &clock};
  std::string console;
};

TEST_F(GenerationTest, CountOutsideOneToHundredIsRefused) {
  for (int count : {0, -3, 101}) {
    auto out = service.GenerateCharacters(count);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "캐릭터 수는 1~100명 사이여야 합니다");
  }
  EXPECT_EQ(board.QueryInt("SELECT COUNT(*) FROM ai_characters"), 0);

  // The count is checked before the connection. On a closed board, 0 still gives the range
  // message, while a valid count of 1 reaches the connection error.
  Database closed;
  CharacterService unconnected(closed);
  EXPECT_EQ(unconnected.GenerateCharacters(0).error().message, "캐릭터 수는 1~100명 사이여야 합니다");
  EXPECT_EQ(unconnected.GenerateCharacters(1).error().message, kNotConnected);
}

TEST_F(GenerationTest, DrawsInTheWrittenOrderAndRanges) {
  // gender, avatar, age, region, hobby, job, MBTI, three levels, month, day.
  ScriptedRandom random({49, 2, 15, 84, 0, 304, 15, 10, 0, 5, 11, 27});
  auto out = Generate(1, random);
  ASSERT_EQ(out.size(), 1u);
  // Each draw picks an index in [0, range). The ranges are 100 for gender, 30 avatars and 50 ages
  // for 15..64. Then come the list sizes: 85 regions, 279 hobbies, 305 jobs and 16 MBTI types.
  // Each 0..10 level has 11, months have 12 and days 28.
  EXPECT_EQ(random.ranges, (std::vector<std::int64_t>{100, 30, 50, 85, 279, 305, 16, 11, 11, 11, 12, 28}));

  const AICharacter& c = out[0];
  EXPECT_EQ(c.Nickname, "활동전AI1");
  // Gender draw 49 is below the default male ratio of 50, so the character is male. Avatar draw 2
  // gives the third picture.
  EXPECT_EQ(c.Gender, "남성");
  EXPECT_EQ(c.AvatarImage, "male_0003.png");
  // Age draw 15 added to the minimum 15 gives 30, so the birth year is 2025 − 30 = 1995. Month
  // draw 11 and day draw 27 become 12 and 28.
  EXPECT_EQ(c.Age, 30);
  // Draws 84 and 304 take the last region and the last job; hobby draw 0 takes the first hobby.
  EXPECT_EQ(c.Region, "제주 서귀포시");
  EXPECT_EQ(c.Hobby, "독서");
  EXPECT_EQ(c.JobCategory, "신재생에너지기술자");
  EXPECT_EQ(c.MBTI, "ENTJ");
  EXPECT_EQ(c.AggressionLevel, 10);
  EXPECT_EQ(c.FormalityLevel, 0);
  EXPECT_EQ(c.RoleplayLevel, 5);
  // The first character of a call gets model 1.
  EXPECT_EQ(c.AssignedModelIndex, 1);
  EXPECT_EQ(c.Birthdate, "1995-12-28");
  EXPECT_TRUE(c.IsActive);
  EXPECT_EQ(c.CreatedAt, clock.now);
  EXPECT_GT(c.ID, 0);

  // The stored row matches the returned record; summary and backstory are '' not NULL.
  const std::string where = " FROM ai_characters WHERE id = " + std::to_string(c.ID);
  // The levels 10, 0 and 5 concatenate to 1005, and the zero post and comment counts to 00.
  EXPECT_EQ(board.QueryText("SELECT nickname || '|' || gender || '|' || age || '|' || birthdate || '|' || region"
                            " || '|' || hobby || '|' || job_category || '|' || mbti || '|' || aggression_level"
                            " || formality_level || roleplay_level || '|' || assigned_model_index || '|' || "
                            "is_active || '|' || post_count || comment_count || '|' || avatar_image" +
                            where),
            "활동전AI1|남성|30|1995-12-28|제주 서귀포시|독서|신재생에너지기술자|ENTJ|1005|1|1|00|male_0003.png");
  EXPECT_EQ(board.QueryInt("SELECT persona_summary IS NOT NULL AND persona_summary = ''" + where), 1);
  EXPECT_EQ(board.QueryInt("SELECT backstory IS NOT NULL AND backstory = ''" + where), 1);
  // persona_updated_at stays NULL because no persona has been written yet.
  EXPECT_EQ(board.QueryInt("SELECT persona_updated_at IS NULL" + where), 1);
}

// A character is male when the gender draw is below the male ratio. The ratio is read only when
// ref_use_gender is exactly 1 or true, and it is clamped to 0..100. Otherwise, or when it fails to
// parse, 50 applies. So with TRUE in capitals, draw 99 is female, and a ratio of 150 acts as 100.
TEST_F(GenerationTest, GenderFollowsTheRatioOnlyWhenSwitchedOn) {
  struct Case {
    const char* useGender;  // nullptr: row missing
    const char* ratio;
    std::int64_t draw;
    const char* expected;
  } cases[] = {
      {nullptr, "0", 49, "남성"},  {nullptr, "100", 50, "여성"}, {"false", "100", 50, "여성"},
      {"true", "0", 0, "여성"},    {"true", "100", 99, "남성"},  {"true", "150", 99, "남성"},
      {"1", "-20", 0, "여성"},     {"true", "abc", 49, "남성"},  {"true", "abc", 50, "여성"},
      {"TRUE", "100", 99, "여성"},
  };
  for (const auto& k : cases) {
    // Clearing the ref_ rows and the characters stops each case from seeing the previous switch or
    // triggering a nickname redraw.
    board.Exec("DELETE FROM settings WHERE key_name LIKE 'ref_%'");
    board.Exec("DELETE FROM ai_characters");
    if (k.useGender) SetSetting("ref_use_gender", k.useGender);
    SetSetting("ref_male_ratio", k.ratio);
    ScriptedRandom random({k.draw});
    auto out = Generate(1, random);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Gender, k.expected) << (k.useGender ? k.useGender : "missing") << " ratio " << k.ratio
                                         << " draw " << k.draw;
  }
}

// A ratio of 0 or 100 (150 clamps to 100) puts every draw on one side. So all forty seeded
// characters share a gender and its avatar folder.
TEST_F(GenerationTest, WholeRatiosGiveOneGenderOnly) {
  struct Case {
    const char* ratio;
    const char* gender;
  } cases[] = {{"0", "여성"}, {"100", "남성"}, {"150", "남성"}};
  for (const auto& k : cases) {
    board.Exec("DELETE FROM ai_characters");
    SetSetting("ref_use_gender", "true");
    SetSetting("ref_male_ratio", k.ratio);
    DefaultRandom random(7);
    for (const auto& c : Generate(40, random)) {
      EXPECT_EQ(c.Gender, k.gender) << "ratio " << k.ratio;
      EXPECT_TRUE(c.AvatarImage.starts_with(std::string(k.gender) == "남성" ? "male_" : "female_"))
          << c.AvatarImage;
    }
  }
}

// The age range applies only when ref_use_age is 1 or true; otherwise it is 15..64. A minimum
// above the maximum is swapped. -1 or an unparsable value keeps that end's default. A minimum of 0
// becomes 1 and a maximum of 200 becomes 100. A maximum of 0, however, stays 0 and is swapped with
// the default minimum 15, giving 0..15.
TEST_F(GenerationTest, AgeRangeFromTheSettings) {
  struct Case {
    const char* useAge;
    const char* minAge;
    const char* maxAge;
    std::int64_t low, high;
  } cases[] = {
      {"true", "30", "20", 20, 30},     // swapped
      {nullptr, "30", "20", 15, 64},    // switch missing: fixed range
      {"false", "30", "20", 15, 64},
      {"true", "-1", "-1", 15, 64},     // -1 means unset
      {"true", "0", "200", 1, 100},     // clamped
      {"true", "x", "0", 0, 15},        // max 0 with no min: swapped after clamping
      {"t", "40", "40", 15, 64},        // only "1" or "true" switch on
      {"1", "40", "40", 40, 40},
  };
  for (const auto& k : cases) {
    board.Exec("DELETE FROM settings WHERE key_name LIKE 'ref_%'");
    board.Exec("DELETE FROM ai_characters");
    if (k.useAge) SetSetting("ref_use_age", k.useAge);
    SetSetting("ref_min_age", k.minAge);
    SetSetting("ref_max_age", k.maxAge);
    const GenSettings s = service.loadGenSettings();
    SCOPED_TRACE(::testing::Message() << (k.useAge ? k.useAge : "missing") << " " << k.minAge << ".." << k.maxAge);

    // The lowest and highest draws reach exactly the ends of the range (gender, avatar,
    // then age; the table is emptied so that no nickname draw comes first).
    ScriptedRandom lowest({0, 0, 0});
    auto low = Generate(1, lowest);
    ASSERT_EQ(low.size(), 1u);
    EXPECT_EQ(low[0].Age, k.low);
    // The age draw is the third one. Its range counts the ages inclusively, so 20..30 gives 11.
    EXPECT_EQ(lowest.ranges[2], k.high - k.low + 1);
    board.Exec("DELETE FROM ai_characters");
    ScriptedRandom highest({0, 0, k.high - k.low});
    auto high = Generate(1, highest);
    ASSERT_EQ(high.size(), 1u);
    EXPECT_EQ(high[0].Age, k.high);
    // With the switch off, generation ignores the stored range, so the loaded values are compared
    // only when it is on.
    if (s.useAge) {
      EXPECT_EQ(s.minAge, k.low);
      EXPECT_EQ(s.maxAge, k.high);
    }
  }
}

// A minimum of 70 against the default maximum 64 swaps to 64..70. The leading space in " 40" fails
// to parse and keeps 50. True and yes switch nothing on.
TEST_F(GenerationTest, LoadGenSettingsClampsInTheWrittenOrder) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> rows;
    GenSettings expected;
  } cases[] = {
      {{}, {15, 64, 50, false, false}},
      {{{"ref_min_age", "-5"}, {"ref_max_age", "101"}, {"ref_male_ratio", "-3"}}, {1, 100, 0, false, false}},
      {{{"ref_min_age", "70"}}, {64, 70, 50, false, false}},
      {{{"ref_max_age", "0"}}, {0, 15, 50, false, false}},
      {{{"ref_male_ratio", "150"}, {"ref_use_age", "true"}, {"ref_use_gender", "1"}}, {15, 64, 100, true, true}},
      {{{"ref_male_ratio", " 40"}, {"ref_use_age", "True"}, {"ref_use_gender", "yes"}}, {15, 64, 50, false, false}},
  };
  for (const auto& k : cases) {
    board.Exec("DELETE FROM settings WHERE key_name LIKE 'ref_%'");
    for (const auto& [key, value] : k.rows) SetSetting(key, value);
    const GenSettings s = service.loadGenSettings();
    EXPECT_EQ(s.minAge, k.expected.minAge);
    EXPECT_EQ(s.maxAge, k.expected.maxAge);
    EXPECT_EQ(s.maleRatio, k.expected.maleRatio);
    EXPECT_EQ(s.useAge, k.expected.useAge);
    EXPECT_EQ(s.useGender, k.expected.useGender);
  }

  // Without a connection, every setting keeps its default.
  Database closed;
  const GenSettings none = CharacterService(closed).loadGenSettings();
  EXPECT_EQ(none.minAge, 15);
  EXPECT_EQ(none.maxAge, 64);
  EXPECT_EQ(none.maleRatio, 50);
  EXPECT_FALSE(none.useAge);
  EXPECT_FALSE(none.useGender);
}

// A placeholder name is 활동전AI followed by the character's 1-based position in the call. If that
// name is taken, an underscore and a draw below 1000 are appended.
TEST_F(GenerationTest, PlaceholderNamesAcrossTwoCallsAndModelRotation) {
  DefaultRandom random(11);
  auto first = Generate(3, random);
  ASSERT_EQ(first.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(first[i].Nickname, "활동전AI" + std::to_string(i + 1));
    EXPECT_EQ(first[i].AssignedModelIndex, i + 1);
  }

  auto second = Generate(3, random);
  ASSERT_EQ(second.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const std::string prefix = "활동전AI" + std::to_string(i + 1) + "_";
    ASSERT_TRUE(second[i].Nickname.starts_with(prefix)) << second[i].Nickname;
    std::int64_t n = -1;
    ASSERT_TRUE(text::ParseInt(second[i].Nickname.substr(prefix.size()), n)) << second[i].Nickname;
    EXPECT_GE(n, 0);
    EXPECT_LT(n, 1000);
    EXPECT_EQ(second[i].AssignedModelIndex, i + 1) << "rotation starts again on every call";
  }

  DefaultRandom more(12);
  auto seven = Generate(7, more);
  ASSERT_EQ(seven.size(), 7u);
  std::vector<std::int64_t> models;
  for (const auto& c : seven) models.push_back(c.AssignedModelIndex);
  // Models cycle 1, 2, 3 by position within the call.
  EXPECT_EQ(models, (std::vector<std::int64_t>{1, 2, 3, 1, 2, 3, 1}));
}

TEST_F(GenerationTest, TakenPlaceholderIsRedrawnUntilFree) {
  board.Exec(
      "INSERT INTO ai_characters (nickname, gender, age, hobby, job_category, mbti) VALUES "
      "('활동전AI1', '남성', 20, '독서', '기자', 'INTJ'), ('활동전AI1_7', '남성', 20, '독서', '기자', 'INTJ')");
  // Draw 7 names the taken _7, so a second draw of 8 finds a free name before the gender draw.
  ScriptedRandom random({7, 8});
  auto out = Generate(1, random);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Nickname, "활동전AI1_8");
  EXPECT_EQ(random.ranges[0], 1000);
  EXPECT_EQ(random.ranges[1], 1000);
  EXPECT_EQ(random.ranges[2], 100) << "then the gender draw";
}

// The base name and _0 are both taken and every draw is 0. So the first character redraws 100
// times, keeps the taken _0 name, fails to insert and is dropped. The second character still takes
// its name and model 2 from its position and needs no redraw. That is why exactly 100 draws have
// range 1000.
TEST_F(GenerationTest, AfterHundredReplacementsTheNameIsUsedUncheckedAndAFailedInsertIsSkipped) {
  board.Exec(
      "INSERT INTO ai_characters (nickname, gender, age, hobby, job_category, mbti) VALUES "
      "('활동전AI1', '남성', 20, '독서', '기자', 'INTJ'), ('활동전AI1_0', '남성', 20, '독서', '기자', 'INTJ')");
  ScriptedRandom random;  // every draw is 0: every replacement is the taken "활동전AI1_0"
  auto out = service.GenerateCharacters(2, random);
  ASSERT_TRUE(out) << "a skipped character does not fail the call";
  ASSERT_EQ(out->size(), 1u);
  EXPECT_EQ((*out)[0].Nickname, "활동전AI2");
  EXPECT_EQ((*out)[0].AssignedModelIndex, 2);

  int replacements = 0;
  for (auto n : random.ranges) replacements += n == 1000;
  EXPECT_EQ(replacements, 100);
  // The two seeded rows plus the one character that was inserted.
  EXPECT_EQ(board.QueryInt("SELECT COUNT(*) FROM ai_characters"), 3);
}

TEST_F(GenerationTest, BirthdateFromTheLocalYearAndDraws) {
  SetSetting("ref_use_age", "true");
  SetSetting("ref_min_age", "30");
  SetSetting("ref_max_age", "30");
  DefaultRandom random(3);
  // The birth year is the clock's local year minus the age, which is fixed at 30 here.
  const int year = ToLocalTime(clock.now).year;
  for (const auto& c : Generate(50, random)) {
    ASSERT_EQ(c.Birthdate.size(), 10u) << c.Birthdate;
    EXPECT_EQ(c.Birthdate.substr(0, 5), std::to_string(year - 30) + "-");
    std::int64_t month = 0, day = 0;
    ASSERT_TRUE(text::ParseInt(c.Birthdate.substr(5, 2), month));
    ASSERT_TRUE(text::ParseInt(c.Birthdate.substr(8, 2), day));
    EXPECT_EQ(c.Birthdate[7], '-');
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_GE(day, 1);
    // Days are drawn from 1..28, which exists in every month.
    EXPECT_LE(day, 28);
  }
  // Draws that are all zero give January 1st.
  ScriptedRandom first({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(Generate(1, first)[0].Birthdate, std::to_string(year - 30) + "-01-01");
}

// The clock-seeded source makes the values unpredictable, so only their bounds and shapes are
// checked.
TEST_F(GenerationTest, HundredCharactersOnAFreshBoard) {
  auto out = service.GenerateCharacters(100);  // the clock-seeded source
  ASSERT_TRUE(out) << out.error().message;
  ASSERT_EQ(out->size(), 100u);
  EXPECT_EQ(board.QueryInt("SELECT COUNT(*) FROM ai_characters"), 100);

  const std::set<std::string> jobs(BuiltinJobCategories().begin(), BuiltinJobCategories().end());
  const std::set<std::string> mbti(MBTITypes().begin(), MBTITypes().end());
  std::set<std::string> nicknames;
  const auto stored = service.GetAllCharacters();
  ASSERT_TRUE(stored);
  for (const auto& c : *stored) {
    nicknames.insert(c.Nickname);
    const std::string folder = c.Gender == "남성" ? "male" : "female";
    ASSERT_TRUE(c.Gender == "남성" || c.Gender == "여성");
    EXPECT_TRUE(c.AvatarImage.starts_with(folder + "_")) << c.AvatarImage;
    EXPECT_TRUE(resources::Find("avarta/" + folder + "/" + c.AvatarImage).has_value()) << c.AvatarImage;
    EXPECT_GE(c.Age, 15);
    EXPECT_LE(c.Age, 64);
    for (auto level : {c.AggressionLevel, c.FormalityLevel, c.RoleplayLevel}) {
      EXPECT_GE(level, 0);
      EXPECT_LE(level, 10);
    }
    EXPECT_TRUE(jobs.contains(c.JobCategory));
    EXPECT_TRUE(mbti.contains(c.MBTI));
    EXPECT_TRUE(c.IsActive);
    EXPECT_EQ(c.PersonaSummary, "");
    EXPECT_EQ(c.Backstory, "");
    // On a fresh board one call creates ids 1 to 100, so the model follows the id: id 4 gets model
    // 1.
    EXPECT_EQ(c.AssignedModelIndex, ((c.ID - 1) % 3) + 1);
  }
  EXPECT_EQ(nicknames.size(), 100u);
  EXPECT_TRUE(nicknames.contains("활동전AI100"));
  EXPECT_EQ(board.QueryInt("SELECT COUNT(*) FROM ai_characters WHERE persona_summary IS NULL OR backstory IS NULL"),
            0);
}

TEST_F(GenerationTest, WindowHearsTheLoadedLists) {
  DefaultRandom random(5);
  Generate(1, random);
  using Event = std::pair<std::string, std::string>;
  // Each list with an empty stored value logs that it falls back to its built-in values. Then the
  // list sizes and a sample job are logged.
  EXPECT_EQ(window.events, (std::vector<Event>{
                               {"debug_log", "[DEBUG] loadRefValues(job_categories): DB value empty, using defaults"},
                               {"debug_log", "[DEBUG] loadRefValues(hobbies): DB value empty, using defaults"},
                               {"debug_log", "[DEBUG] loadRefValues(regions): DB value empty, using defaults"},
                               {"debug_log", "[DEBUG] Loaded 305 jobs, 279 hobbies, 85 regions"},
                               {"debug_log", "[DEBUG] Sample Job: 무직"},
                           }));

  // Overrides: one usable, one of only commas and blanks (built-in, without the event).
  window.events.clear();
  // Items are trimmed, quote marks at their ends are dropped and empty items are skipped. The
  // duplicate 기사 is kept, which gives three jobs.
  SetSetting("ref_job_categories", " \"기사\" , '목수'' ,,기사, ");
  // Only commas and blanks yield no items, so the built-in hobbies are used without an empty-value
  // event. Only the empty regions row logs one.
  SetSetting("ref_hobbies", " , ,, ");
  SetSetting("ref_regions", "");
  Generate(1, random);
  EXPECT_EQ(window.events, (std::vector<Event>{
                               {"debug_log", "[DEBUG] loadRefValues(regions): DB value empty, using defaults"},
                               {"debug_log", "[DEBUG] Loaded 3 jobs, 279 hobbies, 85 regions"},
                               {"debug_log", "[DEBUG] Sample Job: 기사"},
                           }));
  EXPECT_EQ(service.loadRefValues("job_categories", BuiltinJobCategories()),
            (std::vector<std::string>{"기사", "목수", "기사"}));

  // Replacing the context redirects the events; none without a window.
  RecordingWindow other;
  // SetContext swaps the target of the events: this run's three events go to the new window. With
  // nullptr, nothing is recorded.
  service.SetContext(&other);
  Generate(1, random);
  EXPECT_EQ(other.events.size(), 3u);
  service.SetContext(nullptr);
  Generate(1, random);
  EXPECT_EQ(other.events.size(), 3u);
}

TEST_F(GenerationTest, OverrideListsAreDrawnFrom) {
  SetSetting("ref_regions", "달, 화성");
  // The quotes around 뜨개질 are removed.
  SetSetting("ref_hobbies", "'뜨개질'");
  SetSetting("ref_job_categories", "우주비행사");
  // After gender, avatar and age, region draw 1 from the two-item override picks 화성. The one-item
  // hobby and job lists have range 1.
  ScriptedRandom random({0, 0, 0, 1, 0, 0});
  auto out = Generate(1, random);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Region, "화성");
  EXPECT_EQ(out[0].Hobby, "뜨개질");
  EXPECT_EQ(out[0].JobCategory, "우주비행사");
  EXPECT_EQ(random.ranges[3], 2);
  EXPECT_EQ(random.ranges[4], 1);
  EXPECT_EQ(random.ranges[5], 1);
}

TEST_F(GenerationTest, GeneratedCharacterWaitsForItsNickname) {
  DefaultRandom random(9);
  auto out = Generate(1, random);
  ASSERT_EQ(out.size(), 1u);
  // A newly generated character still has its placeholder name, so it counts as pending.
  auto pick = service.GetCharacterWithPendingNickname();
  ASSERT_TRUE(pick) << pick.error().message;
  EXPECT_EQ(pick->ID, out[0].ID);

  // Inactive characters are not picked, even when their name is still pending.
  board.Exec("UPDATE ai_characters SET is_active = 0");
  EXPECT_FALSE(service.GetCharacterWithPendingNickname());
}

}  // namespace
}  // namespace chorwell
