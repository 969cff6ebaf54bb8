// The board the micro benchmarks use: a copy of the file named by CHORWELL_BENCH_BOARD (a
// board written by chorwell-bench-seed), or else a smaller board seeded when the program
// starts (10,000 posts, 30,000 comments); either way in a temporary folder, so the
// benchmarks that write (the AI activity) change nothing outside it. Also the page
// context the render benchmarks build views with.
//
// One per benchmark program, built on first use; read by one benchmark thread at a time.
#pragma once

#include <filesystem>
#include <memory>

#include "bench/seed_board.h"
#include "database/database.h"
#include "services/character_service.h"
#include "services/comment_service.h"
#include "services/post_service.h"
#include "services/user_service.h"
#include "web/page_context.h"
#include "web/themes.h"

namespace chorwell::bench {

struct BenchBoard {
  BenchBoard();
  ~BenchBoard();

  std::filesystem::path tempDir;
  Database db;
  std::unique_ptr<UserService> users;
  std::unique_ptr<CharacterService> characters;
  std::unique_ptr<PostService> posts;
  std::unique_ptr<CommentService> comments;
  SeedFacts facts;
  std::shared_ptr<const Presentation> presentation;
};

// The program's one board; aborts the program when it cannot be opened or seeded.
BenchBoard& SharedBoard();

// A page context as the web server builds it for an anonymous visitor with the given
// browser family, common data included.
PageContext VisitorContext(const BenchBoard& board, DeviceType device);

}  // namespace chorwell::bench
