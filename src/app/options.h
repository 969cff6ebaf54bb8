// The command line: -mode, -shell and -dir, in the usual single- or double-dash forms
// ("-mode x", "-mode=x", "--mode x"). Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace chorwell {

struct Options {
  std::string mode = "main";   // only "char_manager" selects the character manager
  std::string shell = "auto";  // auto, window or browser
  std::string dir;             // program directory; empty: the executable's directory
};

struct OptionsResult {
  std::optional<Options> options;  // set when the command line is valid
  bool helpRequested = false;      // -h / -help: usage, exit 0
  std::string error;               // what was wrong, when neither of the above
};

OptionsResult ParseOptions(const std::vector<std::string>& args);
std::string UsageText(const std::string& program);

}  // namespace chorwell
