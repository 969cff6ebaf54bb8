/*
 * Parses command-line arguments into Options in one pass. A flag takes its value after "=" or from
 * the next argument. The first problem ends parsing with an error and help ends it at once. Only
 * the shell value is checked against a fixed set, after all flags are read.
 */
#include "app/options.h"

namespace chorwell {

std::string UsageText(const std::string& program) {
  return "Usage of " + program +
         ":\n"
         "  -dir string\n"
         "    \tprogram directory holding the board files and last_db.txt (default: the executable's directory)\n"
         "  -mode string\n"
         "    \tApplication mode: main or char_manager (default \"main\")\n"
         "  -shell string\n"
         "    \tdesktop shell: auto, window or browser (default \"auto\")\n";
}

OptionsResult ParseOptions(const std::vector<std::string>& args) {
  OptionsResult result;
  Options opts;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // "--" ends parsing; anything after it is ignored.
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') {
      result.error = "unexpected argument: " + arg;
      return result;
    }
    // One or two leading dashes are dropped: "--dir=x" becomes "dir=x".
    arg.erase(0, arg[1] == '-' ? 2 : 1);
    std::optional<std::string> value;
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    if (arg == "h" || arg == "help") {
      result.helpRequested = true;
      return result;
    }
    // A repeated flag overwrites the earlier one: "-mode a -mode b" gives b.
    std::string* target = arg == "mode" ? &opts.mode : arg == "shell" ? &opts.shell : arg == "dir" ? &opts.dir : nullptr;
    if (!target) {
      result.error = "flag provided but not defined: -" + arg;
      return result;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        result.error = "flag needs an argument: -" + arg;
        return result;
      }
      // The next argument is taken even if it looks like a flag: "-dir -mode" sets dir to "-mode".
      value = args[++i];
    }
    *target = *value;
  }
  if (opts.shell != "auto" && opts.shell != "window" && opts.shell != "browser") {
    result.error = "invalid value \"" + opts.shell + "\" for flag -shell: use auto, window or browser";
    return result;
  }
  result.options = opts;
  return result;
}

}  // namespace chorwell
