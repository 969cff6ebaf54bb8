/*
 * Checks that App's startup connects its language-model service to the settings and prompt tables
 * already in the board file, that prompt export and import go through the FileDialogs the shell
 * provides, and that the page's bound methods reach the same prompt calls. The first two tests
 * drive App directly on a board prepared beforehand; the last goes through the Desktop fixture's
 * JSON binding table. Standard output is captured during startup because log lines reach it
 * through the window writer.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "llm/default_prompts.h"
#include "support/board.h"
#include "desktop_fixture.h"
#include "support/fake_llm_server.h"

namespace chorwell {
namespace {

using testing::FakeLLMServer;
using testing::FakeReply;
using testing::TempDir;

// Both dialogs answer with the same fixed path, whatever title, name or filters are asked for, so
// export and import meet at one file.
class AnswerDialogs final : public FileDialogs {
 public:
  std::string path;
  Result<std::string> OpenFile(const std::string&, const std::vector<FileFilter>&) override { return path; }
  Result<std::string> SaveFile(const std::string&, const std::string&, const std::vector<FileFilter>&) override {
    return path;
  }
};

// Builds the schema first so that the settings table exists before the given SQL runs, and all of
// this happens before App opens the file.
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
  // The stored port is the fake server's, so a request from the started client lands on that
  // server and can be inspected.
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
  // The stored 'false' is reported at startup as OFF.
  EXPECT_NE(console.find(" [LLM] 프롬프트 전체 로그 출력: OFF\n"), std::string::npos) << console;

  // The prompt tables exist and the client reads them on every request.
  EXPECT_EQ(app.GetPrompt("system_role"), DefaultPrompt("system_role"));
  // Saving the role must change the very next request, which shows that the client reads the
  // prompt store on each request rather than once at startup.
  ASSERT_TRUE(app.SavePrompt("system_role", "저장된 역할"));
  ASSERT_TRUE(app.SaveMBTIDescription("INTJ", "저장된 설명"));
  EXPECT_EQ(llm->getMBTIDescWithDefault("INTJ"), "저장된 설명");
  server.Enqueue(FakeReply::Content("응답"));
  // selectModel(1) picks Model1, which the request body must show as "stored-model".
  ASSERT_EQ(llm->sendRequest("p", llm->selectModel(1)).value_or(""), "응답");
  const auto body = server.requests().back().Json();
  EXPECT_EQ(body["model"], "stored-model");
  // The system message starts with the saved role, then a blank line, then the system note.
  EXPECT_TRUE(body["messages"][0]["content"].get<std::string>().starts_with("저장된 역할\n\n[System Note: "));

  // After a reset, the description read back must equal the built-in default again.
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

  auto noDialogs = app.ExportPromptSettings();  // no dialogs: nothing asked, nothing written
  ASSERT_FALSE(noDialogs);
  // The error text is exact, and the Desktop test below expects the same text.
  EXPECT_EQ(noDialogs.error().message, "파일 대화 상자를 사용할 수 없습니다");
  AnswerDialogs dialogs;
  dialogs.path = (dir / "prompts.txt").string();
  app.setFileDialogs(&dialogs);
  ASSERT_TRUE(app.SavePrompt("topic_hints", "산책,요리"));
  // Export answers with the path the dialog chose.
  EXPECT_EQ(app.ExportPromptSettings().value_or(""), dialogs.path);
  // The reset wipes the saved value, so only a file that really holds "산책,요리" can bring it back on
  // import.
  ASSERT_TRUE(app.ResetPrompt("topic_hints"));
  EXPECT_EQ(app.ImportPromptSettings().value_or(""), dialogs.path);
  EXPECT_EQ(app.GetPrompt("topic_hints"), "산책,요리");
  app.shutdown();
}

TEST(LLMWiring, PromptMethodsAreBoundForThePage) {
  testing::Desktop d;
  // Arguments go in as a JSON array text; methods that give no value answer null.
  EXPECT_EQ(d.Ok("GetPrompt", R"(["system_role"])"), DefaultPrompt("system_role"));
  EXPECT_TRUE(d.Ok("SavePrompt", R"(["system_role", "페이지에서 바꾼 역할"])").is_null());
  EXPECT_EQ(d.Ok("GetPrompt", R"(["system_role"])"), "페이지에서 바꾼 역할");
  EXPECT_TRUE(d.Ok("ResetPrompt", R"(["system_role"])").is_null());
  EXPECT_EQ(d.Ok("GetPrompt", R"(["system_role"])"), DefaultPrompt("system_role"));

  EXPECT_TRUE(d.Ok("SaveMBTIDescription", R"(["INTJ", "페이지 설명"])").is_null());
  const Json all = d.Ok("GetMBTIDescriptions");
  // All sixteen descriptions come back in one object, keyed by type.
  EXPECT_EQ(all.size(), 16u);
  EXPECT_EQ(all["INTJ"], "페이지 설명");
  EXPECT_TRUE(d.Ok("ResetMBTIDescription", R"(["INTJ"])").is_null());
  EXPECT_EQ(d.Ok("GetMBTIDescriptions")["INTJ"], DefaultMBTIDescriptions().at("INTJ"));
  // The Desktop fixture sets no dialogs, so export fails with the same text as the direct call.
  EXPECT_EQ(d.Err("ExportPromptSettings"), "파일 대화 상자를 사용할 수 없습니다");

  // A new board gets its own prompt tables.
  d.Ok("CreateNewDatabase", R"(["second"])");
  // The switch takes the file name with ".db", although the board was created by its bare name.
  d.Ok("SwitchDatabase", R"(["second.db"])");
  // Both prompt tables must exist in the new board before a save into it can work.
  EXPECT_EQ(d.QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('prompts', 'mbti_prompts')"), 2);
  EXPECT_TRUE(d.Ok("SavePrompt", R"(["topic_hints", "둘째 보드"])").is_null());
}

}  // namespace
}  // namespace chorwell
