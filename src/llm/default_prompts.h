// The built-in texts that steer the AI characters: the eight editable prompt keys with
// their export headers and default texts, and the sixteen default MBTI descriptions.
//
// Everything here is constant data built once and never modified, so it is safe to read
// from any thread.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace chorwell {

// Keys of the editable prompt texts.
inline constexpr const char* kPromptNicknameGen = "nickname_gen";
inline constexpr const char* kPromptSystemRole = "system_role";
inline constexpr const char* kPromptTopicHints = "topic_hints";
inline constexpr const char* kPromptPostInstruction = "post_instruction";
inline constexpr const char* kPromptJobKeywords = "job_keywords";
inline constexpr const char* kPromptCommentInstruction = "comment_instruction";
inline constexpr const char* kPromptReplyInstruction = "reply_instruction";
inline constexpr const char* kPromptSummaryInstruction = "summary_instruction";

struct PromptKeyInfo {
  const char* key;
  const char* exportHeader;  // e.g. "[시스템 롤]"
};

// The eight keys in export order.
const std::array<PromptKeyInfo, 8>& PromptKeys();

// The built-in text of a key; empty for a key without a default.
std::string DefaultPrompt(std::string_view key);

// The sixteen MBTI types in the order of the character generation list (ISTJ first).
const std::array<const char*, 16>& MBTITypeOrder();

// The sixteen default descriptions, by upper-case type.
const std::map<std::string, std::string>& DefaultMBTIDescriptions();

// The description used when a type has neither an override nor a default.
inline constexpr const char* kGenericMBTIDescription = "다양한 성격의 일반 사용자입니다.";

}  // namespace chorwell
