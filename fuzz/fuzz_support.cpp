/*
 * Shared helpers for the fuzz targets: a log writer that drops every line, a splitter that cuts
 * input into newline-separated fields, an invariant check that prints and aborts, and a scratch
 * board built on first use. The scratch folder and its database live in one function-local static,
 * so the first call to ScratchBoard or ScratchPath creates the folder under the temporary
 * directory, connects, and applies the schema. Setup failures go through Check, so a broken
 * scratch board aborts the run instead of letting targets run against it.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "core/logger.h"
#include "database/database.h"

namespace chorwell::fuzz {
namespace {

class NullWriter final : public LogWriter {
 public:
  void Write(std::string_view) override {}
};

// The folder and the board in it; the folder goes when the process ends normally.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "chorwell-fuzz-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the buffer in place, so the rewritten pattern is the real
    // folder name kept in dir_.
    if (mkdtemp(pattern.data()) == nullptr) Check(false, "scratch folder", pattern);
    dir_ = pattern;
    db_.SetDBPath((dir_ / "board.db").string());
    const Status connected = db_.Connect();
    Check(connected.has_value(), "scratch board", connected ? "" : connected.error().message);
    const Status schema = db_.ExecuteSchema(SchemaScript());
    Check(schema.has_value(), "scratch schema", schema ? "" : schema.error().message);
  }
  ~Scratch() {
    (void)db_.Close();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor at exit.
    std::filesystem::remove_all(dir_, ec);
  }
  Database& db() { return db_; }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
  Database db_;
};

Scratch& TheScratch() {
  // This is built on first call and destroyed at normal exit; std::abort from Check skips static
  // destructors, so the folder and board are left behind after a finding.
  static Scratch scratch;
  return scratch;
}

}  // namespace

void QuietLog() { SetLogWriter(std::make_shared<NullWriter>()); }

std::vector<std::string_view> Fields(std::string_view input, std::size_t count) {
  std::vector<std::string_view> fields;
  fields.reserve(count);
  // The loop stops one short of count so the last field keeps the rest of the input. With count 3,
  // "a\nb\nc\nd" gives "a", "b", "c\nd", and "a" gives "a", "", "".
  while (fields.size() + 1 < count) {
    const std::size_t nl = input.find('\n');
    if (nl == std::string_view::npos) {
      fields.push_back(input);
      input = {};
    } else {
      fields.push_back(input.substr(0, nl));
      input.remove_prefix(nl + 1);
    }
  }
  fields.push_back(input);
  return fields;
}

void Check(bool holds, std::string_view what, std::string_view detail) {
  if (holds) return;
  // The %.*s with explicit lengths is needed because a string_view need not end in a NUL.
  std::fprintf(stderr, "invariant broken: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

Database& ScratchBoard() { return TheScratch().db(); }

std::string ScratchPath(const std::string& name) { return TheScratch().path(name); }

void WriteWholeFile(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // The stream state is checked after the write, so a failure to open or to write both abort.
  Check(static_cast<bool>(out), "write scratch file", path);
}

}  // namespace chorwell::fuzz
