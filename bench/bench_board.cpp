/*
 * Builds the benchmarks' board in a fresh temporary folder, either from a copy of the file named
 * in CHORWELL_BENCH_BOARD, whose facts are read back, or from a new schema seeded with a smaller
 * size. It then opens the services over that database and loads the embedded templates into a
 * shared presentation. SharedBoard keeps one function-static instance, and VisitorContext builds
 * page contexts from it.
 */
#include "bench/bench_board.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/time.h"
#include "web/board_views.h"
#include "web/web_server.h"

namespace chorwell::bench {
namespace {

// Prints the reason and exits with status 1, because none of the benchmarks can run without the
// board.
[[noreturn]] void Die(const std::string& what) {
  std::cerr << "bench board: " << what << "\n";
  std::exit(1);
}

}  // namespace

BenchBoard::BenchBoard() {
  // mkdtemp rewrites the trailing six X characters in place, so the pattern must live in a
  // writable buffer; pattern.data() gives one.
  std::string pattern = (std::filesystem::temp_directory_path() / "chorwell-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Die("cannot make a temporary folder");
  tempDir = pattern;
  const auto path = tempDir / "default.db";
  const char* existing = std::getenv("CHORWELL_BENCH_BOARD");
  if (existing != nullptr && *existing != '\0') {
    std::error_code ec;
    // The target lives in the just-made folder, so it cannot exist yet; failures come back through
    // ec rather than as exceptions.
    std::filesystem::copy_file(existing, path, ec);
    if (ec) Die(std::string("cannot copy ") + existing + ": " + ec.message());
    db.SetDBPath(path.string());
    if (auto st = db.Connect(); !st) Die(st.error().message);
    auto read = ReadSeedFacts(db);
    if (!read) Die(read.error().message);
    facts = *read;
  } else {
    db.SetDBPath(path.string());
    if (auto st = db.Connect(); !st) Die(st.error().message);
    // Only the freshly seeded board gets the schema here; a copied board is used as it stands.
    if (auto st = db.ExecuteSchema(SchemaScript()); !st) Die(st.error().message);
    SeedSize size;
    size.posts = 10'000;
    size.comments = 30'000;
    size.recommendations = 2'000;
    auto seeded = SeedBoard(db, size);
    if (!seeded) Die(seeded.error().message);
    facts = *seeded;
  }
  // Users is built first because the post and comment services take it; the destructor resets them
  // in the reverse order, and only then closes the database.
  users = std::make_unique<UserService>(db);
  characters = std::make_unique<CharacterService>(db);
  posts = std::make_unique<PostService>(db, *users);
  comments = std::make_unique<CommentService>(db, *users);

  auto templates = TemplateSet::LoadEmbedded();
  if (!templates) Die(templates.error().message);
  auto presentationNow = std::make_shared<Presentation>();
  presentationNow->templates = std::move(*templates);
  presentationNow->zone = BoardTimeZone::Resolve("Asia/Seoul");
  presentation = std::move(presentationNow);
}

BenchBoard::~BenchBoard() {
  comments.reset();
  posts.reset();
  characters.reset();
  users.reset();
  (void)db.Close();
  std::error_code ec;
  std::filesystem::remove_all(tempDir, ec);
}

BenchBoard& SharedBoard() {
  // A function-local static is built once, on first call, and destroyed at program exit, which
  // removes the temporary folder.
  static BenchBoard board;
  return board;
}

PageContext VisitorContext(const BenchBoard& board, DeviceType device) {
  PageContext ctx;
  ctx.config.Title = kDefaultBoardTitle;
  ctx.config.Footer = kDefaultBoardFooter;
  ctx.config.Theme = "blue";
  ctx.config.Font = "sans";
  ctx.config.Timezone = "Asia/Seoul";
  ctx.registrationOpen = true;
  ctx.device = device;
  ctx.presentation = board.presentation;
  // The time is read on each call, so every rendered page is stamped with the moment it was built.
  ctx.now = SystemClock().Now();
  AddCommonData(ctx, FontFaceFor(ctx.config.Font));
  return ctx;
}

}  // namespace chorwell::bench
