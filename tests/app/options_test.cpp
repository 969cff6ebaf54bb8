/*
 * Checks the command-line parser: single and double dashes and "--name=value" are accepted, and
 * mode, shell and dir default to "main", "auto" and empty. An unknown flag, a flag with no value,
 * a shell outside the known ones and a positional word are each refused with an error text, and
 * "-h" only sets a flag.
 */
#include "app/options.h"

#include <gtest/gtest.h>

namespace chorwell {
namespace {

TEST(Options, AcceptedForms) {
  struct Case {
    std::vector<std::string> args;
    std::string mode, shell, dir;
  } cases[] = {
      {{}, "main", "auto", ""},
      {{"-mode", "char_manager"}, "char_manager", "auto", ""},
      {{"--mode=whatever", "-shell", "browser", "-dir", "/tmp/x"}, "whatever", "browser", "/tmp/x"},
  };
  for (const auto& c : cases) {
    // Each case expects parsed options and checks all three fields.
    const auto r = ParseOptions(c.args);
    ASSERT_TRUE(r.options.has_value());
    EXPECT_EQ(r.options->mode, c.mode);
    EXPECT_EQ(r.options->shell, c.shell);
    EXPECT_EQ(r.options->dir, c.dir);
  }
}

TEST(Options, RefusedForms) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-nosuchoption"}, {"-mode"}, {"-shell", "tv"}, {"stray"}}) {
    const auto r = ParseOptions(args);
    // The first argument names the failing case in the message.
    EXPECT_FALSE(r.options.has_value()) << args[0];
    EXPECT_FALSE(r.error.empty());
  }
  EXPECT_TRUE(ParseOptions({"-h"}).helpRequested);
  // The usage text lists the mode choices.
  EXPECT_NE(UsageText("chorwell").find("Application mode: main or char_manager"), std::string::npos);
}

}  // namespace
}  // namespace chorwell
