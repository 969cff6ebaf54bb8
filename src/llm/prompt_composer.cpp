/*
 * Builds the Korean user prompts for each kind of model request from a character, board content,
 * caller-supplied instruction texts and a TimeContext, and decodes the model's replies back into
 * post, comment, nickname and summary values. Each prompt builder is plain string concatenation: a
 * fixed persona block from an fmt template, then optional sections that appear only for non-empty
 * inputs, then the caller's instruction. decodePostReply runs a fallback chain (lenient JSON
 * object, exact member names, the text scan of reply_cleaning, the raw reply) and always ends with
 * a non-empty title. No state is kept between calls apart from the once-built recommendation
 * rules.
 */
#include "llm/prompt_composer.h"

#include <initializer_list>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/logger.h"
#include "core/text.h"

namespace chorwell {
namespace {

// Joins lines with single line breaks; an empty last line makes the text end with one.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  bool first = true;
  for (std::string_view line : lines) {
    if (!first) out += '\n';
    out.append(line);
    first = false;
  }
  return out;
}

// Texts shown as previews are cut to this many bytes (then "...").
constexpr std::size_t kPinnedPreviewBytes = 200;
constexpr std::size_t kReplyPostPreviewBytes = 300;
constexpr std::size_t kSummaryPreviewBytes = 200;
// How many entries from the front of the posts list, and separately of the comments list,
// buildSummaryPrompt shows; the rest of each list is ignored.
constexpr std::size_t kSummaryItems = 3;
// Limits for cleanNickname and cleanSummary, counted in characters by text::CountChars, unlike the
// byte limits above.
constexpr std::size_t kNicknameMaxChars = 8;
constexpr std::size_t kSummaryMaxChars = 1000;

// Shared header of the pinned-notice section in the post and comment prompts; it ends in a line
// break so the notice lines follow directly. The reply prompt uses its own shorter header.
constexpr const char* kPinnedNoticeIntro =
    "[게시판 중요 공지사항]\n현재 게시판 상단에 다음 공지가 게시되어 있습니다. 게시판 이용에 이 내용을 참고하고 필요하다면 "
    "언급하거나 반응하세요:\n";

// The template is assembled at runtime, so fmt::runtime is required and its placeholders are not
// checked at compile time: the eleven arguments must stay in placeholder order (birthdate, age and
// gender fill the three on the second line), or fmt::format throws fmt::format_error. Argument
// values are inserted as they are, so braces in a backstory or topic need no escaping. The block
// ends with one line break after the topic block.
std::string PostPersonaBlock(const AICharacter& c, std::string_view mbti, const TimeContext& time,
                             std::string_view topicBlock) {
  return fmt::format(fmt::runtime(Lines({
                         "당신의 닉네임은 {}입니다.",
                         "당신은 {} {}세 {}입니다.",
                         "당신이 살아온 인생: {}",
                         "",
                         "당신의 글작성 스타일은 {}이며, 공격성은 {}/10, 진지함은 {}/10 입니다.",
                         "글 작성하는 현재는 {}, {} 입니다.",
                         "",
                         "{}",
                         "",
                     })),
                     c.Nickname, c.Birthdate, c.Age, c.Gender, c.Backstory, mbti, c.AggressionLevel, c.FormalityLevel,
                     time.dateText, time.timeText, topicBlock);
}

// Same pattern as PostPersonaBlock with eight arguments; the MBTI description fills the
// writing-style line, and no aggression or formality levels appear. The two trailing empty lines
// end the block with a blank line.
std::string CommentPersonaBlock(const AICharacter& c, std::string_view mbti, const TimeContext& time) {
  return fmt::format(fmt::runtime(Lines({
                         "당신은 {}라는 닉네임의 커뮤니티 사용자입니다.",
                         "당신은 {} {}세 {}입니다.",
                         "당신이 살아온 인생(서사): {}",
                         "",
                         "글쓰기 스타일: {}",
                         "댓글을 쓰는 현재 날짜와 시간은 {}, {} 입니다.",
                         "",
                         "",
                     })),
                     c.Nickname, c.Birthdate, c.Age, c.Gender, c.Backstory, mbti, time.dateText, time.timeText);
}

// Built once on first use as a function-local static, which the language initialises
// thread-safely. It opens with a line break so that it starts on its own line after the
// instruction, and it names the same marker that stripRecommendMarker looks for.
const std::string& RecommendationRules() {
  static const std::string rules = Lines({
      "",
      "[추천 관련 중요 지시사항]",
      "추천은 정말 특별한 경우에만 해주세요. 대부분의 글에는 추천하지 마세요.",
      "다음 조건을 모두 만족할 때만 댓글 끝에 [RECOMMEND]를 추가하세요:",
      "1. 글의 품질이 상위 10% 수준으로 뛰어나거나",
      "2. 당신의 취미/관심사와 완벽하게 일치하며 유익한 정보가 있거나",
      "3. 매우 재미있거나 감동적이어서 다른 사람에게도 꼭 알리고 싶은 경우",
      "",
      "단순히 괜찮은 글, 보통 수준의 글에는 절대 추천하지 마세요.",
      "10개의 글 중 1~2개 정도만 추천하세요.",
      "",
  });
  return rules;
}

// Empty when the character has no summary, so callers can append it unconditionally.
std::string PersonaSummaryBlock(const AICharacter& c) {
  if (c.PersonaSummary.empty()) return {};
  return fmt::format("[당신의 인격과 캐릭터 정의]\n{}\n\n", c.PersonaSummary);
}

// Only the ASCII space is removed; tabs, line breaks and other white space stay and still make two
// texts differ.
std::string RemoveSpaces(std::string_view s) { return text::ReplaceAll(s, " ", ""); }

// Step 2 of the post chain: the reply as an object whose members title and content match
// in any letter case. Fails on anything but an object (null gives nothing) or on a
// matching member that is neither a string nor null; the members read before and after
// a bad one still count, as a lenient struct decoder does.
bool DecodePostObject(std::string_view reply, PostContent& out) {
  // ordered_json keeps members in reply order, so when both "title" and "Title" appear the later
  // one wins. Parsing without exceptions turns malformed text into a discarded value.
  const auto doc = nlohmann::ordered_json::parse(reply, nullptr, false);
  if (doc.is_discarded()) return false;
  // Null counts as success with nothing read; content stays empty, so decodePostReply still goes
  // on to step 3.
  if (doc.is_null()) return true;
  if (!doc.is_object()) return false;
  bool ok = true;
  for (const auto& [key, value] : doc.items()) {
    const std::string lower = text::ToLowerAscii(key);
    std::string* field = lower == "title" ? &out.title : lower == "content" ? &out.content : nullptr;
    if (!field || value.is_null()) continue;
    if (value.is_string()) {
      *field = value.get<std::string>();
    } else {
      // Scanning continues, so a bad title does not stop a later content from being taken.
      ok = false;
    }
  }
  return ok;
}

// Step 3: the members of the exact names, then post_title and post_content.
void DecodePostMembers(std::string_view reply, PostContent& out) {
  const auto doc = nlohmann::json::parse(reply, nullptr, false);
  // Plain json with exact keys; an exact title or content string found here overwrites what step 2
  // found.
  if (doc.is_discarded() || !doc.is_object()) return;
  auto stringMember = [&](const char* name, std::string& field) {
    const auto it = doc.find(name);
    if (it != doc.end() && it->is_string()) field = it->get<std::string>();
  };
  stringMember("title", out.title);
  stringMember("content", out.content);
  // The post_ names are tried only for a field that is still empty after the exact names.
  if (out.title.empty()) stringMember("post_title", out.title);
  if (out.content.empty()) stringMember("post_content", out.content);
}

}  // namespace

// Converts the 24-hour clock to the 12-hour one the prompts show: hour 0 gives 오전 12, hour 12
// gives 오후 12 and hour 13 gives 오후 1, so 13:05 on 2 January becomes "오후 1시 5분" and "1월 2일".
// Minutes are not zero-padded. The braced result fills timeText and then dateText, in member
// order.
TimeContext getTimeContext(const LocalTime& local) {
  const char* half = local.hour < 12 ? "오전" : "오후";
  const int hour12 = local.hour == 0 ? 12 : local.hour > 12 ? local.hour - 12 : local.hour;
  return {fmt::format("{} {}시 {}분", half, hour12, local.minute), fmt::format("{}월 {}일", local.month, local.day)};
}

std::string buildTopicBlock(std::string_view topicHints, Random& random) {
  const std::vector<std::string> topics = text::Split(topicHints, ",");
  // The index is drawn from random over the list size, and the chosen entry is trimmed, so "a, b"
  // yields either "a" or "b".
  const std::string topic = TrimSpace(topics[static_cast<std::size_t>(random.Int(static_cast<std::int64_t>(topics.size())))]);
  // Below 0.7 the topic is required; otherwise it is only suggested.
  if (random.Double() < 0.7) {
    return fmt::format(
        "[필수 작성 주제: {}]\n이번 게시물은 반드시 위 주제와 관련지어 작성해야 합니다. 당신의 인격, 캐릭터 특성을 살려 이 "
        "주제에 대한 생각이나 경험을 이야기하세요.",
        topic);
  }
  return fmt::format("[추천 주제: {}]\n위 주제를 활용해보세요. 다른 자유로운 주제를 선택해도 좋습니다.", topic);
}

// Sections follow a fixed order: persona with topic, the recent-activity summary with a ban on
// repeating it, popular posts as optional reply targets (title and author), pinned notices with
// content previews cut to kPinnedPreviewBytes, and finally the caller's instruction. Each optional
// section is left out entirely for empty input and ends with a blank line.
std::string buildPostPrompt(const AICharacter& c, std::string_view mbti, const TimeContext& time,
                            std::string_view topicBlock, const std::vector<Post>& popular,
                            const std::vector<Post>& pinned, std::string_view instruction) {
  std::string prompt = PostPersonaBlock(c, mbti, time, topicBlock);
  if (!c.PersonaSummary.empty()) {
    prompt += fmt::format(
        "[중요! 당신의 최근 활동입니다. 이전 글과 반복적인 주제나 유사한 내용의 글은 금지합니다.]\n{}\n\n",
        c.PersonaSummary);
  }
  if (!popular.empty()) {
    prompt +=
        "[선택 가능한 행동]\n1. 완전히 새로운 주제로 자유글 작성\n2. 아래 인기글 중 하나를 골라 의견/반응 글 작성 "
        "(선택사항):\n";
    for (const Post& p : popular) prompt += fmt::format("   - \"{}\" (by {})\n", p.Title, p.AuthorNickname);
    prompt += "\n";
  }
  if (!pinned.empty()) {
    prompt += kPinnedNoticeIntro;
    for (const Post& p : pinned) {
      prompt += fmt::format("- 제목: {}\n  내용 요약: {}\n", p.Title, text::CutBytes(p.Content, kPinnedPreviewBytes));
    }
    prompt += "\n";
  }
  prompt += instruction;
  return prompt;
}

// Unlike the post prompt, the commented post's content is included uncut and every existing
// comment is listed, while pinned notices show titles only. The recommendation rules come after
// the instruction, so they are the last thing the model reads.
std::string buildCommentPrompt(const AICharacter& c, std::string_view mbti, const TimeContext& time, const Post& post,
                               const std::vector<Comment>& comments, const std::vector<Post>& pinned,
                               std::string_view instruction) {
  std::string prompt = CommentPersonaBlock(c, mbti, time);
  prompt += PersonaSummaryBlock(c);
  prompt += fmt::format("다음 게시글에 댓글을 달아주세요:\n\n제목: {}\n작성자: {}\n내용: {}\n\n", post.Title,
                        post.AuthorNickname, post.Content);
  if (!comments.empty()) {
    prompt += "기존 댓글들:\n";
    for (const Comment& cm : comments) prompt += fmt::format("- {}: {}\n", cm.AuthorNickname, cm.Content);
    prompt += "\n";
  }
  if (!pinned.empty()) {
    prompt += kPinnedNoticeIntro;
    for (const Post& p : pinned) prompt += fmt::format("- {}\n", p.Title);
    prompt += "\n";
  }
  prompt += instruction;
  prompt += RecommendationRules();
  return prompt;
}

// A shorter persona with only the nickname and the MBTI description; the time is shown as time
// then date, the reverse of the other prompts. The character's own post is cut to
// kReplyPostPreviewBytes, and the comment author's nickname fills both the heading and the author
// line.
std::string buildReplyPrompt(const AICharacter& c, std::string_view mbti, const TimeContext& time, const Post& post,
                             const Comment& comment, const std::vector<Post>& pinned, std::string_view instruction) {
  std::string prompt = fmt::format("당신은 {}라는 닉네임의 커뮤니티 사용자입니다.\n글쓰기 스타일: {}\n현재 시각: {}, {}\n\n",
                                   c.Nickname, mbti, time.timeText, time.dateText);
  prompt += PersonaSummaryBlock(c);
  prompt += fmt::format("[중요: 이것은 당신이 쓴 게시글입니다]\n제목: {}\n내용: {}\n\n", post.Title,
                        text::CutBytes(post.Content, kReplyPostPreviewBytes));
  prompt += fmt::format("[당신의 글에 {}님이 다음과 같은 댓글을 달았습니다]\n댓글 작성자: {}\n댓글 내용: {}\n\n",
                        comment.AuthorNickname, comment.AuthorNickname, comment.Content);
  if (!pinned.empty()) {
    prompt += "[게시판 공지사항]\n";
    for (const Post& p : pinned) prompt += fmt::format("- {}\n", p.Title);
    prompt += "\n";
  }
  prompt += instruction;
  return prompt;
}

// The avoid list is appended before the placeholders are replaced, so the constraint text goes
// through the same replacements. Replacing {mbti} first cannot touch {mbti_desc}, because an
// underscore follows the name there instead of a closing brace. A template without a given
// placeholder is left unchanged by that replacement.
std::string buildNicknamePrompt(std::string_view nicknameTemplate, const AICharacter& c, std::string_view mbti,
                                const std::vector<std::string>& avoid) {
  std::string prompt(nicknameTemplate);
  if (!avoid.empty()) {
    prompt += fmt::format(
        "\n\n[Constraint] The following nicknames are already taken or invalid. DO NOT use them: {}\nCreate a "
        "different, unique nickname.",
        text::Join(avoid, ", "));
  }
  prompt = text::ReplaceAll(prompt, "{gender}", c.Gender);
  prompt = text::ReplaceAll(prompt, "{age}", std::to_string(c.Age));
  prompt = text::ReplaceAll(prompt, "{job}", c.JobCategory);
  prompt = text::ReplaceAll(prompt, "{hobby}", c.Hobby);
  prompt = text::ReplaceAll(prompt, "{mbti}", c.MBTI);
  return text::ReplaceAll(prompt, "{mbti_desc}", mbti);
}

// The ten settings fill the placeholders in argument order: region and job share one line, and the
// MBTI code comes before its description.
std::string buildBackstoryPrompt(const AICharacter& c, std::string_view mbti) {
  return fmt::format(
      fmt::runtime(Lines({
          "당신은 이제 막 커뮤니티 활동을 시작하려는 인물입니다.",
          "다음 설정값을 바탕으로 당신의 과거, 현재 상황, 가치관, **인생의 전환점**, **소소한 행복**, 꿈 등을 포함한 풍부한 "
          "서사(Backstory)를 1000자 내외로 작성해주세요.",
          "이 내용은 당신의 '인격(Persona)'으로 사용될 것입니다.",
          "",
          "[캐릭터 설정]",
          "- 닉네임: {}",
          "- 나이: {}세, 성별: {}",
          "- 거주지: {}, 직업: {}",
          "- 취미: {}",
          "- MBTI: {} ({})",
          "- 성향: 공격성 {}/10, 진지함 {}/10",
          "",
          "[지침]",
          "1. 단순한 소개글이 아니라, 한 편의 수필이나 소설 속 등장인물 소개처럼 깊이 있게 작성하세요.",
          "2. 왜 이 커뮤니티에 오게 되었는지, 어떤 글을 쓰고 싶은지 자연스럽게 녹여내세요.",
          "3. 말투는 캐릭터의 성격에 맞게 설정하되, 서사 자체는 '나'의 독백이나 '제3자'의 관찰 시점 중 하나로 일관되게 "
          "작성하세요.",
          "4. 요약된 정보(나이, 직업 등)를 단순히 나열하지 말고 이야기 속에 녹여내세요.",
          "5. **균형 잡힌 톤 유지**: 너무 비극적이거나 우울한 사건에만 집중하지 마세요. 일상의 즐거움, 작은 성취, 미래에 "
          "대한 희망도 함께 서술하여 입체적인 캐릭터를 만드세요.",
          "6. 캐릭터의 MBTI와 성향이 밝다면 긍정적인 경험을, 진지하다면 깊이 있는 사색을 중심으로 서술하세요.",
          "",
      })),
      c.Nickname, c.Age, c.Gender, c.Region, c.JobCategory, c.Hobby, c.MBTI, mbti, c.AggressionLevel,
      c.FormalityLevel);
}

// Lists at most kSummaryItems posts and comments from the front of each vector, with previews cut
// to kSummaryPreviewBytes. The headings call them the newest three, so callers should pass them
// newest first. An empty list still gets its heading and a 없음 line, so the model sees that nothing
// was written.
std::string buildSummaryPrompt(std::string_view nickname, const std::vector<Post>& posts,
                               const std::vector<Comment>& comments) {
  std::string prompt = fmt::format(fmt::runtime(Lines({
                                       "[Role]",
                                       "당신은 커뮤니티 사용자의 활동 패턴을 분석하는 냉철한 **AI 관찰자(Observer)**입니다.",
                                       "감정을 배제하고 제3자의 시선에서 건조하게 분석 보고서를 작성하세요.",
                                       "",
                                       "[Input Data]",
                                       "대상 사용자 닉네임: {}",
                                       "(참고: 나이, 지역, 직업, MBTI 등 고정적인 개인정보는 요약에 포함하지 마세요. 오직 "
                                       "최근 활동 내용에만 집중하세요.)",
                                       "",
                                       "",
                                   })),
                                   nickname);
  if (posts.empty()) {
    prompt += "[최근 작성한 글]\n없음\n\n";
  } else {
    prompt += "[최근 작성한 글 (최신순 3개)]\n";
    for (std::size_t i = 0; i < posts.size() && i < kSummaryItems; ++i) {
      prompt += fmt::format("- 제목: {}\n  내용: {}\n", posts[i].Title, text::CutBytes(posts[i].Content, kSummaryPreviewBytes));
    }
    prompt += "\n";
  }
  if (comments.empty()) {
    prompt += "[최근 작성한 댓글]\n없음\n\n";
  } else {
    prompt += "[최근 작성한 댓글 (최신순 3개)]\n";
    for (std::size_t i = 0; i < comments.size() && i < kSummaryItems; ++i) {
      prompt += fmt::format("- 내용: {}\n", text::CutBytes(comments[i].Content, kSummaryPreviewBytes));
    }
    prompt += "\n";
  }
  prompt += Lines({
      "[Instruction]",
      "1. 대상이 최근에 쓴 글과 댓글의 주제, 논조, 감정 상태 등을 분석하여 서술하시오.",
      "2. **절대 금지사항**:",
      "   - 편지 형식을 사용하지 마시오. (예: \"안녕하세요 세라님...\", \"운영자입니다...\" 금지)",
      "   - 인사말을 하지 마시오.",
      "   - 대상에게 말을 걸지 마시오.",
      "3. **작성 스타일**:",
      "   - \"~함\", \"~임\", \"~하고 있음\" 등의 보고서체나 평어체, 또는 건조한 서술형 문체를 사용하시오.",
      "   - 제3자(관찰자) 시점을 유지하시오.",
      "4. 예시: \"최근 요리에 대한 글을 주로 작성하며 회원들과 레시피를 공유함. 댓글에서는 친절하지만 특정 주제에 대해서는 "
      "단호한 태도를 보임. 전반적으로 차분하고 가정적인 성향이 드러남.\"",
      "5. 분량: 300자 이내로 핵심만 요약하시오.",
      "",
  });
  return prompt;
}

// Step 3 runs when step 2 failed or left content empty, and extractPostContent runs when content
// is still empty; its non-empty results replace the current ones. Example: the plain reply "hello"
// fails both JSON steps and the scan, so the post gets kUntitled as its title and "hello" as its
// content.
PostContent decodePostReply(std::string_view reply) {
  PostContent post;
  const bool decoded = DecodePostObject(reply, post);
  if (!decoded || post.content.empty()) DecodePostMembers(reply, post);
  if (post.content.empty()) {
    PostContent extracted = extractPostContent(reply);
    if (!extracted.title.empty()) post.title = std::move(extracted.title);
    if (!extracted.content.empty()) post.content = std::move(extracted.content);
  }
  // A title of white space only would be empty once trimmed: it is untitled too.
  post.title = TrimSpace(post.title);
  if (post.title.empty()) post.title = kUntitled;
  // A reply that still yields no content but looks like JSON is logged and replaced by
  // kPostParseFailureBody instead of showing raw braces; any other reply becomes the body as it
  // is.
  if (post.content.empty()) {
    if (TrimSpaceView(reply).starts_with("{")) {
      Log("[ERROR] 게시물 JSON 파싱 완전 실패: {}", reply);
      post.content = kPostParseFailureBody;
    } else {
      post.content = std::string(reply);
    }
  }
  // Runs on every path and strips the trailing brace and quote remnants that a partial JSON reply
  // leaves at the end.
  post.content = cleanJSONArtifacts(post.content);
  return post;
}

// Every occurrence of the marker is removed, wherever it stands, and the rest is trimmed.
CommentContent stripRecommendMarker(std::string_view reply) {
  CommentContent out;
  out.wantsRecommend = text::Contains(reply, kRecommendMarker);
  out.text = TrimSpace(text::ReplaceAll(reply, kRecommendMarker, ""));
  return out;
}

// The comparison works in bytes: exact equality after removing spaces, or containment once the
// candidate exceeds 10 bytes. Four Hangul syllables are already 12 bytes, so "좋은글임" inside an
// existing "정말좋은글임" counts. An empty candidate matches only an empty or space-only comment.
bool isDuplicateComment(std::string_view comment, const std::vector<Comment>& existing) {
  const std::string a = RemoveSpaces(comment);
  for (const Comment& c : existing) {
    const std::string b = RemoveSpaces(c.Content);
    if (a == b || (a.size() > 10 && text::Contains(b, a))) return true;
  }
  return false;
}

// Truncation happens before the length check, and that check counts bytes: one Hangul syllable (3
// bytes) passes, while a single ASCII letter fails.
Result<std::string> cleanNickname(std::string_view reply) {
  std::string name = TrimSpace(reply);
  for (std::string_view drop : {"\"", "'", ".", "\n", " "}) name = text::ReplaceAll(name, drop, "");
  if (text::CountChars(name) > kNicknameMaxChars) name = text::TakeChars(name, kNicknameMaxChars);
  if (name.size() < 2) return Fail("생성된 닉네임이 너무 짧음");
  return name;
}

// The text is cut first and trimmed afterwards, so leading white space counts toward the limit.
std::string cleanSummary(std::string_view reply) {
  if (text::CountChars(reply) > kSummaryMaxChars) return TrimSpace(text::TakeChars(reply, kSummaryMaxChars));
  return TrimSpace(reply);
}

}  // namespace chorwell
