/*
 * Implements the board's weighted random choices. selectPostByRecency walks a geometric weight
 * series over an ordered post list. chooseCommenter ranks candidates by fitScore, which adds up
 * job, hobby and getMBTIMatchScore points from ASCII-lowered substring tests. Nothing is kept
 * between calls and every draw comes from the caller's Random, so one seeded source replays the
 * same choices.
 */
#include "ai/activity_choices.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/text.h"

namespace chorwell {

namespace {

// Each step down the list multiplies a post's weight by this, so the tenth post (0.9^9 ≈ 0.39) is
// picked about 0.39 times as often as the first.
constexpr double kRecencyDecay = 0.9;
constexpr std::size_t kBestCandidates = 5;

struct MBTIWords {
  char letter;
  std::array<const char*, 4> words;
};
constexpr std::array<MBTIWords, 3> kMBTIWords = {{
    {'E', {"파티", "모임", "같이", "함께"}},
    {'T', {"분석", "논리", "이유", "왜"}},
    {'F', {"느낌", "감정", "마음", "사랑"}},
}};

bool containsAnyLowered(std::string_view lowered, const std::vector<std::string>& keywords) {
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](const std::string& k) { return text::Contains(lowered, text::ToLowerAscii(k)); });
}

}  // namespace

const Post* selectPostByRecency(const std::vector<Post>& posts, Random& random) {
  if (posts.empty()) return nullptr;
  if (posts.size() == 1) return &posts.front();
  double total = 0;
  double weight = 1;
  // Example: three posts weigh 1, 0.9 and 0.81, total 2.71; a draw of 0.5 gives target 1.355, the
  // running sum is 1 after the first post and 1.9 after the second, so the second post is
  // returned.
  for (std::size_t i = 0; i < posts.size(); ++i, weight *= kRecencyDecay) total += weight;
  const double target = random.Double() * total;
  double sum = 0;
  weight = 1;
  for (const Post& post : posts) {
    sum += weight;
    if (sum >= target) return &post;
    weight *= kRecencyDecay;
  }
  // Only rounding can leave the target beyond the last sum.
  return &posts.back();
}

bool containsAny(std::string_view text, const std::vector<std::string>& keywords) {
  return containsAnyLowered(text::ToLowerAscii(text), keywords);
}

int getMBTIMatchScore(std::string_view mbti, std::string_view text) {
  const std::string lowered = text::ToLowerAscii(text);
  int score = 0;
  for (const MBTIWords& entry : kMBTIWords) {
    // The letter test is case-sensitive, so only upper-case E, T or F count; a type such as ISTP
    // can earn only the T point.
    if (mbti.find(entry.letter) == std::string_view::npos) continue;
    const bool found = std::any_of(entry.words.begin(), entry.words.end(),
                                   [&](const char* word) { return text::Contains(lowered, word); });
    if (found) ++score;
  }
  return score;
}

double fitScore(const AICharacter& character, std::string_view text, const JobKeywords& keywords) {
  const auto entry = keywords.find(character.JobCategory);
  const std::vector<std::string> jobWords =
      entry != keywords.end() ? entry->second : std::vector<std::string>{character.JobCategory};
  double score = containsAny(text, jobWords) ? 6 : 1;
  // An empty hobby is an empty keyword, which every text contains, so it always adds the 3.
  // Example: job keyword and hobby present plus one MBTI point gives 6 + 3 + 1 = 10.
  if (containsAny(text, {character.Hobby})) score += 3;
  score += getMBTIMatchScore(character.MBTI, text);
  return score;
}

std::vector<AICharacter> withoutAuthor(const std::vector<AICharacter>& candidates, std::int64_t excludedID) {
  std::vector<AICharacter> kept;
  kept.reserve(candidates.size());
  for (const AICharacter& c : candidates)
    if (c.ID != excludedID) kept.push_back(c);
  // A lone candidate who is the author is kept, so the author may comment on their own post when
  // nobody else is active.
  return kept.empty() ? candidates : kept;
}

const AICharacter& chooseCommenter(const std::vector<AICharacter>& candidates, const Post& post,
                                   const JobKeywords& keywords, Random& random) {
  const auto count = static_cast<std::int64_t>(candidates.size());
  if (candidates.size() <= kUnscoredCandidates) return candidates[static_cast<std::size_t>(random.Int(count))];

  const std::string text = post.Title + post.Content;
  struct Scored {
    const AICharacter* character;
    double score;
  };
  std::vector<Scored> scored;
  scored.reserve(candidates.size());
  // The jitter of up to 2 lets a weaker fit overtake a stronger one by less than 2 points and
  // orders equal fits at random.
  for (const AICharacter& c : candidates) scored.push_back({&c, fitScore(c, text, keywords) + 2 * random.Double()});
  std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  const auto best = static_cast<std::int64_t>(std::min(scored.size(), kBestCandidates));
  // The returned reference points into candidates, which must outlive its use.
  return *scored[static_cast<std::size_t>(random.Int(best))].character;
}

}  // namespace chorwell
