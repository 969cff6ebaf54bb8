/*
 * Tests the logging functions and the lookup of embedded resources. Log formats its arguments into
 * brace placeholders and, like LogLine, writes a line that starts with the local date and time.
 * LogCapture collects those lines as they are written, and SetLogWriter swaps the sink that
 * receives them. Resources are found by path; ListDir returns the names in a folder, or an error
 * whose message names the folder it could not open.
 */
#include "core/logger.h"

#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/resources.h"
#include "support/board.h"

namespace chorwell {
namespace {

TEST(Logger, EveryLineCarriesTheLocalDatePrefixAndOneNewline) {
  testing::LogCapture capture;
  Log("[INFO] {} 번째", 1);
  LogLine("두 번째");
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  const std::regex prefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  EXPECT_TRUE(std::regex_search(lines[0], prefix)) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" [INFO] 1 번째\n")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" 두 번째\n"));
}

TEST(Logger, ConcurrentCallsNeverInterleaveLines) {
  testing::LogCapture capture;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) Log("thread {} line {}", t, i);
    });
  // Clearing the vector destroys each jthread, which joins it, so all 800 lines (4 threads × 200)
  // are written before the capture is read.
  threads.clear();
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 800u);
  for (const auto& l : lines) EXPECT_EQ(std::count(l.begin(), l.end(), '\n'), 1) << l;
}

class ThrowingWriter final : public LogWriter {
 public:
  void Write(std::string_view) override { throw std::runtime_error("window gone"); }
};

TEST(Logger, AFailingWriterNeverFailsTheCaller) {
  SetLogWriter(std::make_shared<ThrowingWriter>());
  EXPECT_NO_THROW(Log("still fine"));
  // Passing nullptr keeps the throwing writer from staying installed for later tests in the same
  // process.
  SetLogWriter(nullptr);
}

TEST(Resources, EmbeddedFilesAreFoundAndListed) {
  const auto schema = resources::Find("database/schema.sql");
  ASSERT_TRUE(schema.has_value());
  EXPECT_NE(schema->find("CREATE TABLE IF NOT EXISTS users"), std::string_view::npos);
  EXPECT_FALSE(resources::Find("database/none.sql").has_value());

  const auto listed = resources::ListDir("database");
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, std::vector<std::string>{"schema.sql"});
  const auto missing = resources::ListDir("avarta/robot");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "open avarta/robot: file does not exist");
}

}  // namespace
}  // namespace chorwell
