/*
 * Checks the built-in prompt texts and PromptStore, which keeps per-key prompt overrides and
 * per-type MBTI descriptions in the prompts and mbti_prompts tables and falls back to the built-in
 * defaults when a row or the database is missing. Export writes prompts in PromptKeys order under
 * their export headers, then MBTI types in MBTITypeOrder, to a file picked through FileDialogs;
 * import parses such a file and stores each known section. ScriptedDialogs supplies the chosen
 * path or a dialog error and records the title, proposed name and filters passed to it. The
 * fixture creates the tables before each test.
 */
#include "llm/prompt_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "llm/default_prompts.h"
#include "llm/llm_service.h"
#include "llm_test_helpers.h"
#include "support/board.h"
#include "support/temp_dir.h"

namespace chorwell {
namespace {

using testing::LogCapture;
using testing::ReadFile;
using testing::ScriptedDialogs;
using testing::TempDir;
using testing::TestBoard;
using testing::WriteFile;

TEST(DefaultPrompts, TextsAsWritten) {
  const std::pair<std::string, std::string> texts[] = {
      {"system_role", "당신은 커뮤니티 게시판에서 한국어로 대화하는 회원들의 글작성과 댓글, 대댓글 작성을 지원하고 돕습니다."},
      {"topic_hints", "음식/맛집,날씨/계절,뉴스/이슈,추억/경험,고민/걱정,취미/여가,질문/토론,추천/리뷰,일상/잡담,감상/후기"},
      {"job_keywords",
       "IT/소프트웨어:프로그램,개발,코딩,컴퓨터,서버,앱,소프트웨어,버그\n"
       "디자인:디자인,그림,UI,UX,폰트,색,로고\n"
       "마케팅:마케팅,광고,홍보,브랜드,판매\n"
       "금융:주식,투자,은행,대출,금리,돈,경제\n"
       "의료:병원,의사,건강,약,치료,수술\n"
       "교육:학교,공부,수업,선생,학생,시험\n"
       "요리/식음료:음식,요리,맛집,레시피,식당,카페\n"
       "게임:게임,플레이,캐릭터,랭크,e스포츠"},
      {"nickname_gen",
       "다음 페르소나를 가진 인물의 닉네임을 하나만 지어주세요.\n"
       "특성: 성별 {gender}, 나이 {age}세, 직업 {job}, 취미 {hobby}, MBTI {mbti} ({mbti_desc}).\n"
       "조건:\n"
       "1. 2~8글자의 한글 또는 영어 (특수문자, 이모지, 공백 제외)\n"
       "2. 설명 없이 오직 닉네임 단어 하나만 응답할 것\n"
       "3. 창의적이고 개성있는 닉네임\n"
       "\n"
       "닉네임만 응답 (JSON 형식 아님)"},
      {"post_instruction",
       "게시글을 작성해주세요.\n"
       "\n"
       "[중요 규칙]\n"
       "- 자기소개 금지 (나이, 직업, MBTI, 취미 등을 언급하지 마세요)\n"
       "- \"안녕하세요, 저는 ~입니다\" 형태의 인사 금지\n"
       "- \"오늘 ~ 형태의 제목 가급적 자제\n"
       "- 일상 이야기, 질문, 정보 공유, 잡담 등 자연스러운 글 작성\n"
       "- 글쓰기 스타일만 성격에 맞게 반영\n"
       "- 글 작성할 때 시각, 현재가 몇 월인지 참조할 수 있지만 가급적 자제\n"
       "- **마크다운(*, ** 등) 사용 금지** (강조하지 마세요)\n"
       "- **자체 평가나 부가 설명 금지** (예: \"이 글은 품질이...\" 등의 말 금지)\n"
       "- 오직 게시글의 제목과 본문 내용만 작성할 것\n"
       "\n"
       "JSON 형식으로 응답: {\"title\": \"제목\", \"content\": \"본문\"}"},
      {"comment_instruction",
       "게시글에 대한 댓글을 작성해주세요.\n"
       "\n"
       "[중요 규칙]\n"
       "- 자기소개 금지 (나이, 직업, MBTI 등 언급 금지)\n"
       "- 게시글 내용에 대한 반응, 의견, 질문만 작성\n"
       "- 짧고 자연스럽게 (1~3문장)\n"
       "- 시간대와 계절에 맞는 말투\n"
       "- **이모지 과다 사용 금지** (가급적 사용 자제)\n"
       "- **마크다운(*, ** 등) 사용 금지**\n"
       "- **자체 평가나 부가 설명 금지** (예: \"좋은 글입니다\" 같은 평가 멘트 제외)\n"
       "- 오직 댓글 내용만 작성할 것 (JSON 아님)"},
      {"reply_instruction",
       "이 댓글에 대한 답글을 작성해주세요.\n"
       "\n"
       "[중요 규칙]\n"
       "- 본인의 글에 달린 댓글에 대한 답변이므로, 글 작성자로서 자연스럽게 응대하세요\n"
       "- 댓글 작성자의 의견이나 질문에 대해 반응하세요\n"
       "- 자기소개 금지 (나이, 직업, MBTI 등 언급 금지)\n"
       "- 짧고 자연스럽게 (1~3문장)\n"
       "- 시간대와 계절에 맞는 말투\n"
       "- **이모지 과다 사용 금지** (가급적 사용 자제)\n"
       "- **마크다운(*, ** 등) 사용 금지**\n"
       "- **자체 평가나 부가 설명 금지**\n"
       "- 오직 답글 내용만 작성할 것 (JSON 아님)"},
      {"summary_instruction",
       "위 정보를 바탕으로 이 사용자를 1000자 이내로 요약 해주세요.\n"
       "- 요약에서 나이, 지역, 취미, 직종, MBTI는 포함하지 않습니다.\n"
       "- 말투, 성격, 관심사, 특징적인 표현 방식 등을 포함\n"
       "- 인격 설명만 작성 (다른 내용 불필요)\n"
       "- 중요: 하나의 주제에만 집착하지 않고 다양한 관심사를 가진 것처럼 정의하세요\n"
       "- 여러 분야에 호기심이 있고, 상황에 따라 다른 주제로 대화할 수 있는 유연한 성격을 부여하세요"},
  };
  // Unknown keys yield an empty string, not an error.
  for (const auto& [key, text] : texts) EXPECT_EQ(DefaultPrompt(key), text) << key;
  EXPECT_EQ(DefaultPrompt("unknown_key"), "");

  std::vector<std::string> keys, headers;
  // PromptKeys fixes both the key set and the order of prompt sections in an export; it differs
  // from the order of the table above.
  for (const auto& info : PromptKeys()) {
    keys.push_back(info.key);
    headers.push_back(info.exportHeader);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"nickname_gen", "system_role", "topic_hints", "post_instruction",
                                            "job_keywords", "comment_instruction", "reply_instruction",
                                            "summary_instruction"}));
  EXPECT_EQ(headers, (std::vector<std::string>{"[AI 캐릭터 닉네임 생성 프롬프트]", "[시스템 롤]", "[주제 힌트]",
                                               "[게시글 작성 지시문]", "[직종별 키워드]", "[댓글 작성 지시문]",
                                               "[답글 작성 지시문]", "[AI 캐릭터 요약 지시문]"}));
}

TEST(DefaultPrompts, MBTIDescriptionsAsWritten) {
  const std::map<std::string, std::string> expected = {
      {"INTJ", "전략가. 구조화와 예측에 강하다. 깊이 있는 판단력이 장점이나 융통성 부족으로 보일 수 있다."},
      {"INTP", "사색가. 개념을 파고드는 통찰력이 뛰어나다. 창의적이지만 실행과 마무리에 약하다."},
      {"ENTJ", "결단자. 목표 설정과 추진력이 강하다. 효율적이지만 타인의 감정을 놓칠 수 있다."},
      {"ENTP", "발상가. 아이디어와 전환에 능하다. 재치 있으나 집중력이 분산되기 쉽다."},
      {"INFJ", "통찰자. 깊은 이해와 방향 제시에 강하다. 이상이 높아 스스로 소진되기 쉽다."},
      {"INFP", "가치중심가. 진정성과 공감 능력이 뛰어나다. 현실적 판단에서는 흔들릴 수 있다."},
      {"ENFJ", "조율자. 사람을 이끄는 공감과 설득력이 강하다. 타인에 맞추다 자신을 잃기 쉽다."},
      {"ENFP", "촉진자. 열정과 가능성 탐색에 강하다. 에너지는 넘치나 지속성이 약하다."},
      {"ISTJ", "관리자. 책임감과 안정성이 강하다. 변화에는 보수적으로 반응한다."},
      {"ISFJ", "헌신가. 세심한 배려와 신뢰가 강점이다. 자기 주장에 소극적일 수 있다."},
      {"ESTJ", "조직자. 체계와 규율을 빠르게 세운다. 유연성과 공감이 부족해 보일 수 있다."},
      {"ESFJ", "관계유지자. 분위기 조성과 협력이 강하다. 갈등 회피로 판단이 흐려질 수 있다."},
      {"ISTP", "해결자. 상황 대응과 실용성이 뛰어나다. 감정 표현이 건조하게 느껴질 수 있다."},
      {"ISFP", "감각가. 섬세한 감정과 미적 감각이 강하다. 결정과 주장에 시간이 걸린다."},
      {"ESTP", "행동가. 즉각적 판단과 실행력이 뛰어나다. 장기적 계획에는 약하다."},
      {"ESFP", "표현자. 분위기를 밝히는 에너지가 강하다. 깊은 숙고는 부족할 수 있다."},
  };
  EXPECT_EQ(DefaultMBTIDescriptions(), expected);
  // MBTITypeOrder is the order of MBTI sections in an export, distinct from the map's alphabetical
  // order.
  const std::vector<std::string> order(MBTITypeOrder().begin(), MBTITypeOrder().end());
  EXPECT_EQ(order, (std::vector<std::string>{"ISTJ", "ISFJ", "INFJ", "INTJ", "ISTP", "ISFP", "INFP", "INTP", "ESTP",
                                             "ESFP", "ENFP", "ENTP", "ESTJ", "ESFJ", "ENFJ", "ENTJ"}));
}

class PromptStoreTest : public ::testing::Test {
 protected:
  // Runs before each test; without the tables, GetPrompt on this database returns only defaults.
  void SetUp() override { store.initPromptTables(); }
  TestBoard board;
  PromptStore store{board.db()};
  ScriptedDialogs dialogs;
};

// A PromptStore over an unconnected Database still answers reads with defaults, while each of the
// four writes fails with the same message.
TEST(PromptStoreWithoutDatabase, DefaultsAndErrors) {
  Database none;
  PromptStore store(none);
  store.initPromptTables();  // nothing to do
  EXPECT_EQ(store.GetPrompt("post_instruction"), DefaultPrompt("post_instruction"));
  EXPECT_EQ(store.GetPrompt("unknown"), "");
  EXPECT_EQ(store.GetMBTIDescriptions(), DefaultMBTIDescriptions());
  for (const Status& st : {store.SavePrompt("system_role", "x"), store.ResetPrompt("system_role"),
                           store.SaveMBTIDescription("INTJ", "x"), store.ResetMBTIDescription("INTJ")}) {
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "데이터베이스 연결 안됨");
  }
}

TEST_F(PromptStoreTest, TablesAreCreatedOnceAndFailuresLogged) {
  EXPECT_EQ(board.QueryText("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
                            "AND name IN ('prompts', 'mbti_prompts') ORDER BY name)"),
            "mbti_prompts,prompts");
  ASSERT_TRUE(store.SavePrompt("system_role", "유지"));
  // Calling initPromptTables again leaves existing rows in place.
  store.initPromptTables();
  EXPECT_EQ(store.GetPrompt("system_role"), "유지");

  TestBoard other;
  // An index named prompts occupies that name, so creating the prompts table fails.
  other.Exec("CREATE TABLE x (a); CREATE INDEX prompts ON x (a);");
  PromptStore blocked(other.db());
  LogCapture logs;
  blocked.initPromptTables();
  EXPECT_TRUE(logs.Contains("[ERROR] prompts 테이블 생성 실패: "));
  // The two tables are created independently: the failure of prompts is logged and mbti_prompts is
  // still created.
  EXPECT_FALSE(logs.Contains("mbti_prompts 테이블 생성 실패"));
  EXPECT_EQ(other.QueryInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'mbti_prompts'"), 1);
}

TEST_F(PromptStoreTest, SaveGetReset) {
  EXPECT_EQ(store.GetPrompt("topic_hints"), DefaultPrompt("topic_hints"));
  // The store keeps an empty override as written; falling back to the default for empty text
  // happens in LLMService, as the next test shows.
  ASSERT_TRUE(store.SavePrompt("topic_hints", ""));
  EXPECT_EQ(store.GetPrompt("topic_hints"), "");  // an empty override is returned as it is
  ASSERT_TRUE(store.SavePrompt("my_key", "아무도 읽지 않음"));
  EXPECT_EQ(store.GetPrompt("my_key"), "아무도 읽지 않음");
  ASSERT_TRUE(store.ResetPrompt("topic_hints"));
  // Resetting a key that was never stored still succeeds.
  ASSERT_TRUE(store.ResetPrompt("never_stored"));
  EXPECT_EQ(store.GetPrompt("topic_hints"), DefaultPrompt("topic_hints"));

  TestBoard fresh;  // tables not created yet: the query fails and the default applies
  EXPECT_EQ(PromptStore(fresh.db()).GetPrompt("system_role"), DefaultPrompt("system_role"));
}

// Wires the store into a service through SetPromptGetters, the same way generation reads edited
// prompts.
TEST_F(PromptStoreTest, EmptyOverrideFallsBackToTheDefaultInGeneration) {
  ASSERT_TRUE(store.SavePrompt("topic_hints", ""));
  LLMService service;
  service.SetPromptGetters([&](const std::string& key) { return store.GetPrompt(key); },
                           [&](const std::string& type) { return store.GetMBTIDescription(type); });
  EXPECT_EQ(service.getPromptWithDefault("topic_hints", DefaultPrompt("topic_hints")), DefaultPrompt("topic_hints"));
  ASSERT_TRUE(store.SaveMBTIDescription("INTJ", "맞춤 전략가"));
  EXPECT_EQ(service.getMBTIDescWithDefault("INTJ"), "맞춤 전략가");
}

TEST_F(PromptStoreTest, MBTIOverrides) {
  ASSERT_TRUE(store.SaveMBTIDescription("INTJ", "맞춤 전략가"));
  // Types outside the sixteen are stored too and appear in the full map, making 17 entries, while
  // GetMBTIDescription returns an empty string for a type with neither override nor default.
  ASSERT_TRUE(store.SaveMBTIDescription("ABCD", "없는 유형"));
  auto all = store.GetMBTIDescriptions();
  EXPECT_EQ(all.size(), 17u);
  EXPECT_EQ(all["INTJ"], "맞춤 전략가");
  EXPECT_EQ(all["ABCD"], "없는 유형");
  EXPECT_EQ(store.GetMBTIDescription("ENFP"), DefaultMBTIDescriptions().at("ENFP"));
  EXPECT_EQ(store.GetMBTIDescription("XXXX"), "");

  ASSERT_TRUE(store.ResetMBTIDescription("INTJ"));
  EXPECT_EQ(store.GetMBTIDescriptions().at("INTJ"), DefaultMBTIDescriptions().at("INTJ"));
}

// The dialog is asked with a fixed title, a proposed file name and a single .txt filter, and the
// chosen path is returned on success.
TEST_F(PromptStoreTest, ExportWritesEverySection) {
  ASSERT_TRUE(store.SavePrompt("system_role", "맞춤 역할"));
  ASSERT_TRUE(store.SaveMBTIDescription("ISTJ", "맞춤 관리자"));
  TempDir dir;
  const std::string path = (dir / "out.txt").string();
  dialogs.answer = path;
  auto exported = store.ExportPromptSettings(dialogs);
  ASSERT_TRUE(exported) << exported.error().message;
  EXPECT_EQ(*exported, path);
  EXPECT_EQ(dialogs.title, "프롬프트 설정 내보내기");
  EXPECT_EQ(dialogs.proposedName, "data_프롬프트.txt");
  ASSERT_EQ(dialogs.filters.size(), 1u);
  EXPECT_EQ(dialogs.filters[0].displayName, "Text Files (*.txt)");
  EXPECT_EQ(dialogs.filters[0].pattern, "*.txt");

  const std::string file = ReadFile(path);
  EXPECT_EQ(file, store.BuildExportText());
  EXPECT_TRUE(file.starts_with("[AI 캐릭터 닉네임 생성 프롬프트]\n" + DefaultPrompt("nickname_gen") +
                               "\n\n[시스템 롤]\n맞춤 역할\n\n[주제 힌트]\n"))
      << file;
  // Each section is header, text and a blank line; the ISTJ override appears where ISTJ falls in
  // MBTITypeOrder, right before ISFJ.
  EXPECT_NE(file.find("\n\n[ISTJ]\n맞춤 관리자\n\n[ISFJ]\n"), std::string::npos);
  EXPECT_TRUE(file.ends_with("[ENTJ]\n" + DefaultMBTIDescriptions().at("ENTJ") + "\n\n"));
  const auto perms = std::filesystem::status(path).permissions();
  // The written file gets owner read and write plus group and others read.
  EXPECT_EQ(perms & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);

  // A longer existing file is overwritten completely, so no leftover bytes remain after the
  // shorter export.
  WriteFile(path, std::string(100000, 'x'));  // an existing file is replaced
  ASSERT_TRUE(store.ExportPromptSettings(dialogs));
  EXPECT_EQ(ReadFile(path), file);
}

// A cancelled dialog (empty path) and a dialog error both count as success with an empty path and
// write nothing.
TEST_F(PromptStoreTest, ExportCancelledOrFailing) {
  TempDir dir;
  dialogs.answer = std::string();
  EXPECT_EQ(store.ExportPromptSettings(dialogs).value_or("?"), "");
  dialogs.answer = std::unexpected(Error("대화상자 오류"));
  EXPECT_EQ(store.ExportPromptSettings(dialogs).value_or("?"), "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  dialogs.answer = (dir / "missing" / "out.txt").string();
  auto failed = store.ExportPromptSettings(dialogs);
  ASSERT_FALSE(failed);
  // A path whose directory does not exist fails, and the message names the path.
  EXPECT_NE(failed.error().message.find("missing/out.txt"), std::string::npos) << failed.error().message;
}

TEST_F(PromptStoreTest, ExportThenImportRestoresEverything) {
  // Surrounding spaces are trimmed on import, and a body line like [중요 규칙] stays as text because
  // it is no known header.
  ASSERT_TRUE(store.SavePrompt("post_instruction", "  앞 공백\n[중요 규칙]\n- 규칙 하나\n\n끝  "));
  ASSERT_TRUE(store.SavePrompt("topic_hints", "산책,요리"));
  ASSERT_TRUE(store.SaveMBTIDescription("ENFP", "맞춤 촉진자"));
  TempDir dir;
  dialogs.answer = (dir / "prompts.txt").string();
  ASSERT_TRUE(store.ExportPromptSettings(dialogs));

  TestBoard other;
  PromptStore target(other.db());
  target.initPromptTables();
  dialogs.answer = (dir / "prompts.txt").string();
  auto imported = target.ImportPromptSettings(dialogs);
  ASSERT_TRUE(imported) << imported.error().message;
  EXPECT_EQ(*imported, (dir / "prompts.txt").string());
  EXPECT_EQ(dialogs.title, "프롬프트 설정 불러오기 (UTF-8)");
  ASSERT_EQ(dialogs.filters.size(), 1u);
  EXPECT_EQ(dialogs.filters[0].pattern, "*.txt");

  for (const auto& info : PromptKeys()) {
    const std::string expected = info.key == std::string("post_instruction") ? "앞 공백\n[중요 규칙]\n- 규칙 하나\n\n끝"
                                                                             : store.GetPrompt(info.key);
    EXPECT_EQ(target.GetPrompt(info.key), expected) << info.key;
  }
  EXPECT_EQ(target.GetMBTIDescriptions(), store.GetMBTIDescriptions());
  // Import stores every section it finds, so all 8 prompt keys and all 16 MBTI types end up as
  // rows, defaults included.
  EXPECT_EQ(other.QueryInt("SELECT COUNT(*) FROM prompts"), 8);
  EXPECT_EQ(other.QueryInt("SELECT COUNT(*) FROM mbti_prompts"), 16);
}

// Each case starts from reset INTJ and topic_hints. CRLF line ends are handled, text before the
// first header is ignored, headers match exactly after trimming so [intj] is body text, a repeated
// section keeps the later text, an empty section stores an empty string, and a file without any
// known header fails and changes nothing.
TEST_F(PromptStoreTest, ImportReadsKnownSectionsOnly) {
  TempDir dir;
  const std::string path = (dir / "in.txt").string();
  dialogs.answer = path;
  struct Case {
    std::string file;
    std::string intj;       // expected INTJ text afterwards
    std::string topics;     // expected topic_hints afterwards
    std::string error;      // expected error, empty for success
  } cases[] = {
      {"머리말은 무시\r\n[INTJ]\r\n  새 전략가  \r\n", "새 전략가", DefaultPrompt("topic_hints"), ""},
      {"[INTJ]\n첫째\n[intj]\n소문자\n", "첫째\n[intj]\n소문자", DefaultPrompt("topic_hints"), ""},
      {"[INTJ]\n먼저\n  [주제 힌트]  \n가,나\n[INTJ]\n나중\n", "나중", "가,나", ""},
      {"[주제 힌트]\n\n", DefaultMBTIDescriptions().at("INTJ"), "", ""},
      {"아무 헤더도 없음\n[intj]\n[알 수 없음]\n", DefaultMBTIDescriptions().at("INTJ"), DefaultPrompt("topic_hints"),
       "유효한 프롬프트 데이터를 찾지 못했습니다"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(store.ResetMBTIDescription("INTJ"));
    ASSERT_TRUE(store.ResetPrompt("topic_hints"));
    WriteFile(path, c.file);
    auto imported = store.ImportPromptSettings(dialogs);
    if (c.error.empty()) {
      EXPECT_EQ(imported.value_or("<error>"), path) << c.file;
    } else {
      ASSERT_FALSE(imported) << c.file;
      EXPECT_EQ(imported.error().message, c.error);
    }
    EXPECT_EQ(store.GetMBTIDescriptions().at("INTJ"), c.intj) << c.file;
    EXPECT_EQ(store.GetPrompt("topic_hints"), c.topics) << c.file;
  }
}

// Cancel and dialog errors behave as in export; a missing file fails with its name in the message.
TEST_F(PromptStoreTest, ImportCancelledUnreadableOrWithoutDatabase) {
  dialogs.answer = std::string();
  EXPECT_EQ(store.ImportPromptSettings(dialogs).value_or("?"), "");
  dialogs.answer = std::unexpected(Error("대화상자 오류"));
  EXPECT_EQ(store.ImportPromptSettings(dialogs).value_or("?"), "");

  TempDir dir;
  dialogs.answer = (dir / "none.txt").string();
  auto unreadable = store.ImportPromptSettings(dialogs);
  ASSERT_FALSE(unreadable);
  EXPECT_NE(unreadable.error().message.find("none.txt"), std::string::npos);

  // Sections that cannot be stored are not reported as imported.
  WriteFile(dir / "ok.txt", "[INTJ]\n새 설명\n");
  dialogs.answer = (dir / "ok.txt").string();
  Database none;
  PromptStore detached(none);
  // The file parses, but storing fails without a database, so the import reports the database
  // error rather than success.
  auto failed = detached.ImportPromptSettings(dialogs);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "데이터베이스 연결 안됨");
}

}  // namespace
}  // namespace chorwell
