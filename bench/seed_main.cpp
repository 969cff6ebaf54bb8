// chorwell-bench-seed: writes the large measured board.
//
//   chorwell-bench-seed --dir DIR [--posts N] [--comments N] [--empty]
//
// Creates DIR/default.db with the schema and migration of this build and fills it with
// the deterministic content of bench/seed_board.h (--empty: schema only). Refuses to
// touch an existing file. Prints what the load script needs as key=value lines:
// measured_post, search_word, search_matches.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "bench/seed_board.h"
#include "core/text.h"
#include "database/database.h"

namespace {

using namespace chorwell;

int Usage() {
  std::cerr << "usage: chorwell-bench-seed --dir DIR [--posts N] [--comments N] [--empty]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir;
  bench::SeedSize size;
  bool empty = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--dir" && hasValue) {
      dir = argv[++i];
    } else if (arg == "--posts" && hasValue) {
      if (!text::ParseInt(argv[++i], size.posts) || size.posts < 1) return Usage();
    } else if (arg == "--comments" && hasValue) {
      if (!text::ParseInt(argv[++i], size.comments) || size.comments < 0) return Usage();
    } else if (arg == "--empty") {
      empty = true;
    } else {
      return Usage();
    }
  }
  if (dir.empty()) return Usage();

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const auto path = dir / "default.db";
  if (std::filesystem::exists(path)) {
    std::cerr << path.string() << " exists already\n";
    return 1;
  }
  Database db;
  db.SetDBPath(path.string());
  if (auto st = db.Connect(); !st) {
    std::cerr << "cannot open board: " << st.error().message << "\n";
    return 1;
  }
  if (auto st = db.ExecuteSchema(SchemaScript()); !st) {
    std::cerr << "cannot create schema: " << st.error().message << "\n";
    return 1;
  }
  if (empty) return 0;
  auto facts = bench::SeedBoard(db, size);
  if (!facts) {
    std::cerr << "cannot seed: " << facts.error().message << "\n";
    return 1;
  }
  std::cout << "measured_post=" << facts->measuredPostID << "\n"
            << "search_word=" << bench::kSearchWord << "\n"
            << "search_matches=" << facts->searchMatches << "\n";
  return 0;
}
