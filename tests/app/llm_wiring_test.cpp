#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "llm/default_prompts.h"
#include "support/board.h"
#include "support/fake_llm_server.h"

namespace chorwell {
namespace {

using testing::FakeLLMServer;
using testing::FakeReply;
using testing::TempDir;

class AnswerDialogs final : public FileDialogs {
 public:
  std::string path;
  Result<std::string> OpenFile(const std::string&, const std::vector<FileFilter>&) override { return path; }
  Result<std::string> SaveFile(const std::string&, const std::string&, const std::vector<FileFilter>&) override {
    return path;
  }
};

void StoreSettings(const std::filesystem::path& file, const std::string& sql) {
  Database db;
  db.SetDBPath(file.string());
  ASSERT_TRUE(db.Connect());
  ASSERT_TRUE(db.ExecuteSchema(SchemaScript()));
  ASSERT_TRUE(WithConnection(db, [&](Connection& c) -> Status {
    c.Exec(sql);
    return Ok();
  }));
}

TEST(LLMWiring, StartupConnectsTheClientToTheSettingsAndThePromptStore) {
  FakeLLMServer server;
  TempDir dir;
  StoreSettings(dir / "default.db", "INSERT OR REPLACE INTO settings VALUES ('llm_host', '127.0.0.1'), ('llm_port', '" +
                                        server.portText() + "'), ('llm_model_1', 'stored-model'), ('log_prompts', 'false');");
  Database db;
  App app("main", dir.path(), db);
  ::testing::internal::CaptureStdout();
  app.startup(nullptr);
  const std::string console = ::testing::internal::GetCapturedStdout();  // the window writer's copy

  LLMService* llm = app.llmService();
  ASSERT_NE(llm, nullptr);
  EXPECT_EQ(llm->GetConfig().Model1, "stored-model");
  EXPECT_FALSE(llm->GetLogPrompts());
  EXPECT_NE(console.find(" [LLM] 프롬프트 전체 로그 출력: OFF\n"), std::string::npos) << console;

  // The prompt tables exist and the client reads them on every request.
  EXPECT_EQ(app.GetPrompt("system_role"), DefaultPrompt("system_role"));
  ASSERT_TRUE(app.SavePrompt("system_role", "저장된 역할"));
  ASSERT_TRUE(app.SaveMBTIDescription("INTJ", "저장된 설명"));
  EXPECT_EQ(llm->getMBTIDescWithDefault("INTJ"), "저장된 설명");
  server.Enqueue(FakeReply::Content("응답"));
  ASSERT_EQ(llm->sendRequest("p", llm->selectModel(1)).value_or(""), "응답");
  const auto body = server.requests().back().Json();
  EXPECT_EQ(body["model"], "stored-model");
  EXPECT_TRUE(body["messages"][0]["content"].get<std::string>().starts_with("저장된 역할\n\n[System Note: "));

  ASSERT_TRUE(app.ResetPrompt("system_role"));
  ASSERT_TRUE(app.ResetMBTIDescription("INTJ"));
  EXPECT_EQ(app.GetMBTIDescriptions().at("INTJ"), DefaultMBTIDescriptions().at("INTJ"));
  app.shutdown();
}

TEST(LLMWiring, ExportAndImportGoThroughTheShellDialogs) {
  TempDir dir;
  Database db;
  App app("main", dir.path(), db);
  ::testing::internal::CaptureStdout();
  app.startup(nullptr);
  ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(app.ExportPromptSettings().value_or("?"), "");  // no dialogs: nothing asked, nothing written
  AnswerDialogs dialogs;
  dialogs.path = (dir / "prompts.txt").string();
  app.SetFileDialogs(&dialogs);
  ASSERT_TRUE(app.SavePrompt("topic_hints", "산책,요리"));
  EXPECT_EQ(app.ExportPromptSettings().value_or(""), dialogs.path);
  ASSERT_TRUE(app.ResetPrompt("topic_hints"));
  EXPECT_EQ(app.ImportPromptSettings().value_or(""), dialogs.path);
  EXPECT_EQ(app.GetPrompt("topic_hints"), "산책,요리");
  app.shutdown();
}

}  // namespace
}  // namespace chorwell
