#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <vector>

#include "ai/activity_choices.h"
#include "core/random.h"

namespace chorwell {
namespace {

// Answers Double() from a script (then 0) and Int(n) with 0.
class ScriptedDoubles final : public Random {
 public:
  explicit ScriptedDoubles(std::deque<double> script) : script_(std::move(script)) {}
  std::int64_t Int(std::int64_t) override { return 0; }
  double Double() override {
    if (script_.empty()) return 0;
    const double v = script_.front();
    script_.pop_front();
    return v;
  }

 private:
  std::deque<double> script_;
};

std::vector<Post> Posts(int n) {
  std::vector<Post> posts(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) posts[static_cast<std::size_t>(i)].ID = i + 1;
  return posts;
}

AICharacter Character(std::int64_t id, std::string job, std::string hobby, std::string mbti) {
  AICharacter c;
  c.ID = id;
  c.JobCategory = std::move(job);
  c.Hobby = std::move(hobby);
  c.MBTI = std::move(mbti);
  return c;
}

TEST(RecencyChoice, EmptyOneAndTheEndsOfTheDraw) {
  DefaultRandom random(1);
  EXPECT_EQ(selectPostByRecency({}, random), nullptr);
  const auto one = Posts(1);
  EXPECT_EQ(selectPostByRecency(one, random), &one[0]);

  const auto fifty = Posts(50);
  ScriptedDoubles lowest({0.0});
  EXPECT_EQ(selectPostByRecency(fifty, lowest)->ID, 1);
  ScriptedDoubles highest({std::nextafter(1.0, 0.0)});
  EXPECT_EQ(selectPostByRecency(fifty, highest)->ID, 50);
  // u = 0.15 of the total: past the first weight (about 0.1005), within the second.
  ScriptedDoubles second({0.15});
  EXPECT_EQ(selectPostByRecency(fifty, second)->ID, 2);
}

// With 50 candidates, position i is chosen with probability 0.9^i / S (the first about
// 10.05 %, the last about 0.06 %). 400 000 seeded draws; every position's frequency must
// lie within 0.0025 of its probability (over five standard errors at the first position).
TEST(RecencyChoice, FollowsTheGeometricWeights) {
  const auto posts = Posts(50);
  DefaultRandom random(20240601);
  constexpr int kDraws = 400'000;
  std::vector<int> hits(posts.size());
  for (int i = 0; i < kDraws; ++i) ++hits[static_cast<std::size_t>(selectPostByRecency(posts, random)->ID - 1)];

  const double total = (1 - std::pow(0.9, 50)) / (1 - 0.9);
  EXPECT_NEAR(1 / total, 0.1005, 0.0001);
  EXPECT_NEAR(std::pow(0.9, 49) / total, 0.0006, 0.0001);
  for (std::size_t i = 0; i < posts.size(); ++i) {
    const double expected = std::pow(0.9, static_cast<double>(i)) / total;
    EXPECT_NEAR(static_cast<double>(hits[i]) / kDraws, expected, 0.0025) << "position " << i;
  }
}

TEST(TextMatching, ContainsAnyLowerCasesAsciiAndEmptyKeywordsMatch) {
  struct Case {
    std::string text;
    std::vector<std::string> keywords;
    bool expected;
  };
  const Case cases[] = {
      {"오늘 Python 코딩", {"python"}, true},
      {"오늘 python 코딩", {"PYTHON"}, true},
      {"웹 개발 이야기", {"코딩", "개발"}, true},
      {"요리 이야기", {"코딩", "개발"}, false},
      {"아무 글", {""}, true},
      {"", {""}, true},
      {"아무 글", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(containsAny(c.text, c.keywords), c.expected) << c.text;
}

TEST(TextMatching, MBTIWordsScoreOnePointPerLetter) {
  struct Case {
    std::string mbti;
    std::string text;
    int expected;
  };
  const Case cases[] = {
      {"ENFP", "같이 가요, 마음이 따뜻해요", 2},
      {"ISTJ", "같이 가요, 마음이 따뜻해요", 0},
      {"ESTJ", "파티에서 논리를", 2},
      {"ENTF", "모임 분석 사랑", 3},  // not a real type: every letter counts on its own
      {"ISTP", "왜 그런지", 1},
      {"INFJ", "아무 말", 0},
      {"enfp", "같이 마음", 0},  // stored types are upper case; lower-case letters do not score
  };
  for (const Case& c : cases) EXPECT_EQ(getMBTIMatchScore(c.mbti, c.text), c.expected) << c.mbti << " " << c.text;
}

TEST(CommenterScore, JobHobbyAndMBTIAddUp) {
  const JobKeywords keywords = {{"IT/소프트웨어", {"개발", "코딩", "프로그래밍"}}};
  struct Case {
    AICharacter character;
    std::string text;
    double expected;
  };
  const Case cases[] = {
      {Character(1, "IT/소프트웨어", "등산", "ISTJ"), "새 앱 개발 후기", 6},
      {Character(2, "IT/소프트웨어", "등산", "ISTJ"), "요리 후기", 1},
      {Character(3, "요리사", "등산", "ISTJ"), "요리사의 하루", 6},  // no entry: the category name is the keyword
      {Character(4, "요리사", "등산", "ISTJ"), "주말 등산 후기", 4},
      {Character(5, "IT/소프트웨어", "등산", "ENFP"), "같이 등산하며 코딩 이야기", 6 + 3 + 1},
      {Character(6, "IT/소프트웨어", "", "ISTJ"), "요리 후기", 1 + 3},  // an empty hobby matches every text
  };
  for (const Case& c : cases)
    EXPECT_EQ(fitScore(c.character, c.text, keywords), c.expected) << "character " << c.character.ID;
}

TEST(CommenterChoice, TheAuthorIsLeftOutUnlessAlone) {
  const std::vector<AICharacter> three = {Character(1, "a", "b", "c"), Character(2, "a", "b", "c"),
                                          Character(3, "a", "b", "c")};
  auto kept = withoutAuthor(three, 2);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].ID, 1);
  EXPECT_EQ(kept[1].ID, 3);
  EXPECT_EQ(withoutAuthor(three, 0).size(), 3u);  // a member's post excludes nobody

  const std::vector<AICharacter> alone = {Character(7, "a", "b", "c")};
  auto self = withoutAuthor(alone, 7);
  ASSERT_EQ(self.size(), 1u);
  EXPECT_EQ(self[0].ID, 7);
}

// Frequencies of each candidate over seeded draws.
std::map<std::int64_t, double> ChoiceFrequencies(const std::vector<AICharacter>& candidates, const Post& post,
                                                 const JobKeywords& keywords, int draws) {
  DefaultRandom random(77);
  std::map<std::int64_t, double> freq;
  for (int i = 0; i < draws; ++i) freq[chooseCommenter(candidates, post, keywords, random).ID] += 1.0 / draws;
  return freq;
}

// Three candidates or fewer are picked uniformly: a perfect fit is no likelier than a
// misfit. 120 000 draws; each frequency within 0.01 of 1/3 (about seven standard errors).
TEST(CommenterChoice, ThreeOrFewerIgnoreScoring) {
  const JobKeywords keywords = {{"IT/소프트웨어", {"개발"}}};
  Post post;
  post.Title = "개발 이야기";
  post.Content = "등산 가서 같이 코딩";
  const std::vector<AICharacter> candidates = {Character(1, "IT/소프트웨어", "등산", "ENFP"),  // scores 10 + jitter
                                               Character(2, "요리사", "뜨개질", "ISTJ"),
                                               Character(3, "농부", "낚시", "INTP")};
  const auto freq = ChoiceFrequencies(candidates, post, keywords, 120'000);
  for (std::int64_t id : {1, 2, 3}) EXPECT_NEAR(freq.at(id), 1.0 / 3, 0.01) << "character " << id;

  const std::vector<AICharacter> two(candidates.begin(), candidates.begin() + 2);
  const auto freqTwo = ChoiceFrequencies(two, post, keywords, 120'000);
  for (std::int64_t id : {1, 2}) EXPECT_NEAR(freqTwo.at(id), 0.5, 0.01) << "character " << id;
}

// Above three, only the five best scores are picked from, uniformly: a misfit (score
// below 3) never beats five fitting characters (score at least 6); each of those is
// chosen about one time in five (within 0.01 over 100 000 draws).
TEST(CommenterChoice, MoreThanThreePickAmongTheBestFive) {
  const JobKeywords keywords = {{"IT/소프트웨어", {"개발"}}};
  Post post;
  post.Title = "개발";
  post.Content = "이야기";
  std::vector<AICharacter> candidates;
  for (std::int64_t id = 1; id <= 5; ++id) candidates.push_back(Character(id, "IT/소프트웨어", "뜨개질", "ISTJ"));
  candidates.push_back(Character(6, "농부", "낚시", "INTP"));
  const auto freq = ChoiceFrequencies(candidates, post, keywords, 100'000);
  EXPECT_EQ(freq.count(6), 0u);
  for (std::int64_t id = 1; id <= 5; ++id) EXPECT_NEAR(freq.at(id), 0.2, 0.01) << "character " << id;
}

}  // namespace
}  // namespace chorwell
