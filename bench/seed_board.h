// The large board the benchmarks measure: members, characters, posts with Korean bodies,
// threaded comments and recommendations, written straight into a board file.
//
// SeedBoard fills an open board (schema and migration already applied, no posts yet) with
// deterministic content: the same size always gives the same rows, so two runs (or two
// builds) measure the same board. Posts are about 800 bytes of Korean text with a few
// ASCII words; one post carries exactly kCommentsOnMeasuredPost comments (replies
// included); the search word (three Hangul syllables) is planted in a fixed share of the
// posts and appears nowhere else. Everything is written in one transaction.
//
// Owns nothing. Not thread-safe; run it on one thread against a board nobody else uses.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "database/database.h"

namespace chorwell::bench {

inline constexpr int kCommentsOnMeasuredPost = 30;
// Three syllables, planted in about one post in a hundred.
inline constexpr const char* kSearchWord = "도서관";

struct SeedSize {
  std::int64_t posts = 100'000;
  std::int64_t comments = 300'000;  // replies included
  std::int64_t characters = 200;
  std::int64_t members = 50;
  std::int64_t pinned = 20;
  std::int64_t recommendations = 20'000;
};

// What the benchmarks need to know about the seeded board.
struct SeedFacts {
  std::int64_t measuredPostID = 0;  // the post with kCommentsOnMeasuredPost comments
  std::int64_t searchMatches = 0;   // posts whose title or content holds kSearchWord
};

Result<SeedFacts> SeedBoard(Database& db, const SeedSize& size);

// Reads the facts of a board seeded earlier (the measured post is the one with the most
// comments; the search matches are counted by a plain scan).
Result<SeedFacts> ReadSeedFacts(Database& db);

}  // namespace chorwell::bench
