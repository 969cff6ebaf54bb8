// The random choices that shape the board: which post receives a comment (newer posts
// far more often) and which character writes it (characters whose job, hobby and MBTI fit
// the post, with some randomness), and the text matching they score with.
//
// Pure functions of their arguments and the caller's random source; safe from any thread
// as long as the source is.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ai/activity_model.h"
#include "core/random.h"
#include "models/records.h"

namespace chorwell {

// Up to this many commenter candidates, the choice is uniform and nothing is scored.
inline constexpr std::size_t kUnscoredCandidates = 3;

// The post at position i weighs 0.9^i; one u in [0, 1) picks the first post at which the
// running sum of weights reaches u times their total. Null for an empty list.
const Post* selectPostByRecency(const std::vector<Post>& posts, Random& random);

// Whether the lower-cased text contains any lower-cased keyword (an empty keyword is in
// every text; no keywords match nothing). Lower-casing is ASCII only.
bool containsAny(std::string_view text, const std::vector<std::string>& keywords);

// One point for each of the letters E, T and F in the MBTI type whose word list (파티 모임
// 같이 함께 / 분석 논리 이유 왜 / 느낌 감정 마음 사랑) has a word in the text: 0 to 3.
int getMBTIMatchScore(std::string_view mbti, std::string_view text);

// How well a character fits the text: 6 when a job keyword is in it (the category name
// itself when the table has no entry), else 1; 3 more for the hobby; the MBTI score. The
// random jitter of the choice is added by chooseCommenter.
double fitScore(const AICharacter& character, std::string_view text, const JobKeywords& keywords);

// The candidates without the character whose id is excludedID, or all of them when that
// would leave nobody.
std::vector<AICharacter> withoutAuthor(const std::vector<AICharacter>& candidates, std::int64_t excludedID);

// The commenter among non-empty candidates: three or fewer, one uniformly at random;
// otherwise each scores fitScore against title + body plus 2u (u in [0, 1)), and one of
// the five best is picked uniformly.
const AICharacter& chooseCommenter(const std::vector<AICharacter>& candidates, const Post& post,
                                   const JobKeywords& keywords, Random& random);

}  // namespace chorwell
