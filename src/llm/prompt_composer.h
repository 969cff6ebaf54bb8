// Prompt composition: the user prompts for posts, comments, replies, nicknames,
// backstories and activity summaries, built from a character, the board's content, the
// editable texts and the local time; and the decoding of the replies (post JSON chain,
// recommendation marker, duplicate comments, nickname clean-up).
//
// Everything here is a pure function of its arguments (the editable texts and the MBTI
// description are passed in; randomness comes from the caller's Random), so each prompt
// can be checked byte for byte. Safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/random.h"
#include "core/time.h"
#include "llm/reply_cleaning.h"
#include "models/records.h"

namespace chorwell {

// The local time as the prompts show it: "오전 12시 5분" and "1월 2일".
struct TimeContext {
  std::string timeText;
  std::string dateText;
};
TimeContext getTimeContext(const LocalTime& local);

// The topic block of the post prompt: one topic of the comma-separated list, required
// (70 %) or suggested.
std::string buildTopicBlock(std::string_view topicHints, Random& random);

std::string buildPostPrompt(const AICharacter& character, std::string_view mbtiDescription, const TimeContext& time,
                            std::string_view topicBlock, const std::vector<Post>& popularPosts,
                            const std::vector<Post>& pinnedPosts, std::string_view postInstruction);

std::string buildCommentPrompt(const AICharacter& character, std::string_view mbtiDescription, const TimeContext& time,
                               const Post& post, const std::vector<Comment>& comments,
                               const std::vector<Post>& pinnedPosts, std::string_view commentInstruction);

std::string buildReplyPrompt(const AICharacter& character, std::string_view mbtiDescription, const TimeContext& time,
                             const Post& post, const Comment& comment, const std::vector<Post>& pinnedPosts,
                             std::string_view replyInstruction);

std::string buildNicknamePrompt(std::string_view nicknameTemplate, const AICharacter& character,
                                std::string_view mbtiDescription, const std::vector<std::string>& avoidNicknames);

std::string buildBackstoryPrompt(const AICharacter& character, std::string_view mbtiDescription);

std::string buildSummaryPrompt(std::string_view nickname, const std::vector<Post>& recentPosts,
                               const std::vector<Comment>& recentComments);

// Appended to the comment prompt when the first reply repeated an existing comment.
inline constexpr const char* kDuplicateCommentWarning =
    "\n\n[SYSTEM WARNING] 방금 생성한 답변은 이미 존재하는 댓글과 똑같습니다. 절대 똑같이 쓰지 말고, 완전히 다른 "
    "문장으로 다시 작성하세요.";
inline constexpr const char* kRecommendMarker = "[RECOMMEND]";
inline constexpr const char* kUntitled = "무제";
inline constexpr const char* kPostParseFailureBody = "내용 생성 중 오류가 발생했습니다.";

// Title and body of a post reply: JSON (any letter case of title/content), then the
// members post_title/post_content, then extractPostContent, then the whole reply.
PostContent decodePostReply(std::string_view reply);

// A comment reply with every recommendation marker removed, and whether it had one.
struct CommentContent {
  std::string text;
  bool wantsRecommend = false;
};
CommentContent stripRecommendMarker(std::string_view reply);

// Whether the comment repeats one of the existing comments (spaces ignored; longer texts
// also count when contained in an existing comment).
bool isDuplicateComment(std::string_view comment, const std::vector<Comment>& existing);

// The nickname in a reply: quotes, full stops, line breaks and spaces removed, at most 8
// characters; error "생성된 닉네임이 너무 짧음" below 2 bytes.
Result<std::string> cleanNickname(std::string_view reply);

// An activity summary: at most 1000 characters, trimmed.
std::string cleanSummary(std::string_view reply);

}  // namespace chorwell
