/*
 * Holds the built-in tables of the prompt texts: the default text of each prompt key, a label for
 * each of those keys, the sixteen MBTI codes in a fixed order, and a short description of each
 * code. Every table is a function-local static, built on its first call and then returned by
 * reference, so all callers share one copy. DefaultPrompt is the lookup into the default texts.
 * The nickname prompt holds placeholders in braces, such as {gender} and {age}, which nothing in
 * this file fills.
 */
#include "llm/default_prompts.h"

#include <initializer_list>

namespace chorwell {
namespace {

// Joins lines with single line breaks (no trailing line break).
std::string Lines(std::initializer_list<std::string_view> lines) {
  // The first flag puts a line break before every line but the first, so Lines({"a", "", "b"})
  // gives "a\n\nb": an empty element yields a blank line, and nothing trails the last line.
  std::string out;
  bool first = true;
  for (std::string_view line : lines) {
    if (!first) out += '\n';
    out.append(line);
    first = false;
  }
  return out;
}

// The transparent comparator std::less<> lets find take a string_view directly, as DefaultPrompt
// does, without building a std::string for each lookup.
const std::map<std::string, std::string, std::less<>>& DefaultPrompts() {
  // The job keywords take one line per field in the form "field:word,word,...", and the topic
  // hints are a single comma-separated line. The post instruction asks for a JSON reply with
  // "title" and "content", while the comment and reply instructions ask for plain text.
  static const std::map<std::string, std::string, std::less<>> prompts = {
      {kPromptSystemRole,
       "당신은 커뮤니티 게시판에서 한국어로 대화하는 회원들의 글작성과 댓글, 대댓글 작성을 지원하고 돕습니다."},
      {kPromptTopicHints, "음식/맛집,날씨/계절,뉴스/이슈,추억/경험,고민/걱정,취미/여가,질문/토론,추천/리뷰,일상/잡담,감상/후기"},
      {kPromptJobKeywords, Lines({
                               "IT/소프트웨어:프로그램,개발,코딩,컴퓨터,서버,앱,소프트웨어,버그",
                               "디자인:디자인,그림,UI,UX,폰트,색,로고",
                               "마케팅:마케팅,광고,홍보,브랜드,판매",
                               "금융:주식,투자,은행,대출,금리,돈,경제",
                               "의료:병원,의사,건강,약,치료,수술",
                               "교육:학교,공부,수업,선생,학생,시험",
                               "요리/식음료:음식,요리,맛집,레시피,식당,카페",
                               "게임:게임,플레이,캐릭터,랭크,e스포츠",
                           })},
      {kPromptNicknameGen, Lines({
                               "다음 페르소나를 가진 인물의 닉네임을 하나만 지어주세요.",
                               "특성: 성별 {gender}, 나이 {age}세, 직업 {job}, 취미 {hobby}, MBTI {mbti} ({mbti_desc}).",
                               "조건:",
                               "1. 2~8글자의 한글 또는 영어 (특수문자, 이모지, 공백 제외)",
                               "2. 설명 없이 오직 닉네임 단어 하나만 응답할 것",
                               "3. 창의적이고 개성있는 닉네임",
                               "",
                               "닉네임만 응답 (JSON 형식 아님)",
                           })},
      {kPromptPostInstruction, Lines({
                                   "게시글을 작성해주세요.",
                                   "",
                                   "[중요 규칙]",
                                   "- 자기소개 금지 (나이, 직업, MBTI, 취미 등을 언급하지 마세요)",
                                   "- \"안녕하세요, 저는 ~입니다\" 형태의 인사 금지",
                                   "- \"오늘 ~ 형태의 제목 가급적 자제",
                                   "- 일상 이야기, 질문, 정보 공유, 잡담 등 자연스러운 글 작성",
                                   "- 글쓰기 스타일만 성격에 맞게 반영",
                                   "- 글 작성할 때 시각, 현재가 몇 월인지 참조할 수 있지만 가급적 자제",
                                   "- **마크다운(*, ** 등) 사용 금지** (강조하지 마세요)",
                                   "- **자체 평가나 부가 설명 금지** (예: \"이 글은 품질이...\" 등의 말 금지)",
                                   "- 오직 게시글의 제목과 본문 내용만 작성할 것",
                                   "",
                                   "JSON 형식으로 응답: {\"title\": \"제목\", \"content\": \"본문\"}",
                               })},
      {kPromptCommentInstruction, Lines({
                                      "게시글에 대한 댓글을 작성해주세요.",
                                      "",
                                      "[중요 규칙]",
                                      "- 자기소개 금지 (나이, 직업, MBTI 등 언급 금지)",
                                      "- 게시글 내용에 대한 반응, 의견, 질문만 작성",
                                      "- 짧고 자연스럽게 (1~3문장)",
                                      "- 시간대와 계절에 맞는 말투",
                                      "- **이모지 과다 사용 금지** (가급적 사용 자제)",
                                      "- **마크다운(*, ** 등) 사용 금지**",
                                      "- **자체 평가나 부가 설명 금지** (예: \"좋은 글입니다\" 같은 평가 멘트 제외)",
                                      "- 오직 댓글 내용만 작성할 것 (JSON 아님)",
                                  })},
      {kPromptReplyInstruction, Lines({
                                    "이 댓글에 대한 답글을 작성해주세요.",
                                    "",
                                    "[중요 규칙]",
                                    "- 본인의 글에 달린 댓글에 대한 답변이므로, 글 작성자로서 자연스럽게 응대하세요",
                                    "- 댓글 작성자의 의견이나 질문에 대해 반응하세요",
                                    "- 자기소개 금지 (나이, 직업, MBTI 등 언급 금지)",
                                    "- 짧고 자연스럽게 (1~3문장)",
                                    "- 시간대와 계절에 맞는 말투",
                                    "- **이모지 과다 사용 금지** (가급적 사용 자제)",
                                    "- **마크다운(*, ** 등) 사용 금지**",
                                    "- **자체 평가나 부가 설명 금지**",
                                    "- 오직 답글 내용만 작성할 것 (JSON 아님)",
                                })},
      {kPromptSummaryInstruction,
       Lines({
           "위 정보를 바탕으로 이 사용자를 1000자 이내로 요약 해주세요.",
           "- 요약에서 나이, 지역, 취미, 직종, MBTI는 포함하지 않습니다.",
           "- 말투, 성격, 관심사, 특징적인 표현 방식 등을 포함",
           "- 인격 설명만 작성 (다른 내용 불필요)",
           "- 중요: 하나의 주제에만 집착하지 않고 다양한 관심사를 가진 것처럼 정의하세요",
           "- 여러 분야에 호기심이 있고, 상황에 따라 다른 주제로 대화할 수 있는 유연한 성격을 부여하세요",
       })},
  };
  return prompts;
}

}  // namespace

// Lists the same eight keys as the default texts, each with a bracketed label. They come in the
// order written here, not in the map's sorted key order.
const std::array<PromptKeyInfo, 8>& PromptKeys() {
  static const std::array<PromptKeyInfo, 8> keys = {{
      {kPromptNicknameGen, "[AI 캐릭터 닉네임 생성 프롬프트]"},
      {kPromptSystemRole, "[시스템 롤]"},
      {kPromptTopicHints, "[주제 힌트]"},
      {kPromptPostInstruction, "[게시글 작성 지시문]"},
      {kPromptJobKeywords, "[직종별 키워드]"},
      {kPromptCommentInstruction, "[댓글 작성 지시문]"},
      {kPromptReplyInstruction, "[답글 작성 지시문]"},
      {kPromptSummaryInstruction, "[AI 캐릭터 요약 지시문]"},
  }};
  return keys;
}

// Returns a copy of the text. A key with no default gives an empty string, not an error.
std::string DefaultPrompt(std::string_view key) {
  const auto& prompts = DefaultPrompts();
  const auto it = prompts.find(key);
  return it == prompts.end() ? std::string() : it->second;
}

const std::array<const char*, 16>& MBTITypeOrder() {
  static const std::array<const char*, 16> types = {"ISTJ", "ISFJ", "INFJ", "INTJ", "ISTP", "ISFP", "INFP", "INTP",
                                                    "ESTP", "ESFP", "ENFP", "ENTP", "ESTJ", "ESFJ", "ENFJ", "ENTJ"};
  return types;
}

// Holds the same sixteen codes as MBTITypeOrder, but iterating the map gives them sorted
// alphabetically, so a caller needing the fixed order walks MBTITypeOrder and looks each code up
// here.
const std::map<std::string, std::string>& DefaultMBTIDescriptions() {
  static const std::map<std::string, std::string> descriptions = {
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
  return descriptions;
}

}  // namespace chorwell
