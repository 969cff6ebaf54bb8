// Language-model settings through the desktop API.
#include <gtest/gtest.h>

#include "app/desktop_fixture.h"
#include "llm/llm_service.h"
#include "support/fake_llm_server.h"

namespace chorwell {
namespace {

using testing::Desktop;

// None of the ten arguments is 120, yet both the stored and the applied client timeout are
// expected to be 120 seconds. The temperature 0.7 is stored as text with six decimals, and
// GetLLMConfig gives the port back as a string but the timeout as a number.
TEST(LLMControl, SaveAppliesAndStoresTheTenValues) {
  Desktop d;
  EXPECT_TRUE(d.Ok("SaveLLMConfig", R"(["127.0.0.1", "4321", "m1", "m2", "", 7, 12, 900, 0.7, 0])").is_null());
  EXPECT_EQ(d.Setting("timeout"), "120");
  EXPECT_EQ(d.Setting("temperature"), "0.700000");
  EXPECT_EQ(d.Setting("llm_model_1"), "m1");
  EXPECT_EQ(d.Setting("posts_per_hour"), "7");
  EXPECT_EQ(d.Setting("max_tokens"), "900");
  EXPECT_EQ(d.app().llmService()->ClientTimeout(), std::chrono::seconds(120));
  const Json config = d.Ok("GetLLMConfig");
  EXPECT_EQ(config["port"], "4321");
  EXPECT_EQ(config["model2"], "m2");
  EXPECT_EQ(config["timeout"], 120);
  EXPECT_DOUBLE_EQ(config["temperature"].get<double>(), 0.7);
}

TEST(LLMControl, PromptLoggingSwitchIsStored) {
  Desktop d;
  // A fresh board has prompt logging on, and each switch is written to settings as the text "true"
  // or "false".
  EXPECT_EQ(d.Ok("GetLogPrompts"), true);
  d.Ok("SetLogPrompts", "[false]");
  EXPECT_EQ(d.Ok("GetLogPrompts"), false);
  EXPECT_EQ(d.Setting("log_prompts"), "false");
  d.Ok("SetLogPrompts", "[true]");
  EXPECT_EQ(d.Setting("log_prompts"), "true");
}

// The port is read before Refuse, so the second call goes to a port that no longer answers and
// must come back as a non-empty error; a successful test answers null.
TEST(LLMControl, ConnectionTestPassesTheServiceResultThrough) {
  Desktop d;
  testing::FakeLLMServer server;
  ASSERT_TRUE(server.ok());
  server.Enqueue(testing::FakeReply::Content("안녕하세요"));
  EXPECT_TRUE(d.Ok("TestLLMConnection", Json::array({server.host(), server.portText(), "m"}).dump()).is_null());
  const int closedPort = server.port();
  server.Refuse();
  EXPECT_FALSE(d.Err("TestLLMConnection", Json::array({"127.0.0.1", std::to_string(closedPort), "m"}).dump()).empty());
}

}  // namespace
}  // namespace chorwell
