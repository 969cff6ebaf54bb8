// What the fuzz targets share: quiet logging, splitting an input into fields, invariant
// checks that stop the run like a crash, and a scratch board file for the parsers that
// store what they read.
//
// The scratch board is created once per process in a fresh folder under the temporary
// directory (TMPDIR) and removed with it when the process ends normally. A fuzz target
// runs one input at a time, so none of this is meant for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_dialogs.h"

namespace chorwell {
class Database;
}

namespace chorwell::fuzz {

// Sends the program log nowhere (the parsers log what they reject; at thousands of runs a
// second that would only slow the engine down). Safe to call more than once.
void QuietLog();

// The input as text.
inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The first count-1 lines of the input as fields, the rest of it (line breaks included)
// as the last field; missing fields are empty. Always exactly count fields.
std::vector<std::string_view> Fields(std::string_view input, std::size_t count);

// Stops the run with a report when an invariant does not hold; the engine then keeps the
// input as a finding.
void Check(bool holds, std::string_view what, std::string_view detail = {});

// The scratch board: a board file with the schema applied, created on first use.
Database& ScratchBoard();
// A path in the scratch board's folder.
std::string ScratchPath(const std::string& name);

// Writes text to a file, replacing it.
void WriteWholeFile(const std::string& path, std::string_view text);

// File dialogs that always choose the same path.
class FixedDialogs final : public FileDialogs {
 public:
  explicit FixedDialogs(std::string path) : path_(std::move(path)) {}
  Result<std::string> OpenFile(const std::string&, const std::vector<FileFilter>&) override { return path_; }
  Result<std::string> SaveFile(const std::string&, const std::string&, const std::vector<FileFilter>&) override {
    return path_;
  }

 private:
  std::string path_;
};

}  // namespace chorwell::fuzz
