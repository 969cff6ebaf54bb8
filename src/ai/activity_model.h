// ActivityModel: the language-model work the AI activity needs, as one small interface.
//
// The activities ask it for a post, a comment (with the wish to recommend), a reply to a
// comment, a nickname, a backstory and an activity summary for a character, and for the
// editable job-keyword table the commenter choice scores with. LLMActivityModel
// forwards every call to LLMService; tests put a scripted model in its place to reach
// each branch of the activities without a server.
//
// Owns nothing. Implementations must be safe to call from the four activity threads at
// once.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "llm/llm_service.h"
#include "llm/prompt_composer.h"
#include "llm/reply_cleaning.h"
#include "models/records.h"

namespace chorwell {

// Job category -> the keywords that make a post fit it.
using JobKeywords = std::map<std::string, std::vector<std::string>>;

class ActivityModel {
 public:
  virtual ~ActivityModel() = default;

  virtual Result<PostContent> GeneratePostContent(const AICharacter& character, const std::vector<Post>& popularPosts,
                                                    const std::vector<Post>& pinnedPosts) = 0;
  virtual Result<CommentContent> GenerateCommentContent(const AICharacter& character, const Post& post,
                                                          const std::vector<Comment>& existingComments,
                                                          const std::vector<Post>& pinnedPosts) = 0;
  virtual Result<std::string> GenerateReplyContent(const AICharacter& character, const Post& post,
                                                   const Comment& comment, const std::vector<Post>& pinnedPosts) = 0;
  virtual Result<std::string> GenerateNickname(const AICharacter& character,
                                               const std::vector<std::string>& avoidNicknames) = 0;
  virtual Result<std::string> GenerateBackstory(const AICharacter& character) = 0;
  virtual Result<std::string> GenerateActivitySummary(const AICharacter& character,
                                                      const std::vector<Post>& recentPosts,
                                                      const std::vector<Comment>& recentComments) = 0;
  virtual JobKeywords GetJobKeywordsMap() = 0;
};

// The program's model: every call goes to LLMService unchanged (prompt composition, the
// one request lock, reply cleaning). The service must outlive it.
class LLMActivityModel final : public ActivityModel {
 public:
  explicit LLMActivityModel(LLMService& llm) : llm_(llm) {}

  Result<PostContent> GeneratePostContent(const AICharacter& character, const std::vector<Post>& popularPosts,
                                          const std::vector<Post>& pinnedPosts) override {
    return llm_.GeneratePostContent(character, popularPosts, pinnedPosts);
  }
  Result<CommentContent> GenerateCommentContent(const AICharacter& character, const Post& post,
                                                const std::vector<Comment>& existingComments,
                                                const std::vector<Post>& pinnedPosts) override {
    return llm_.GenerateCommentContent(character, post, existingComments, pinnedPosts);
  }
  Result<std::string> GenerateReplyContent(const AICharacter& character, const Post& post, const Comment& comment,
                                           const std::vector<Post>& pinnedPosts) override {
    return llm_.GenerateReplyContent(character, post, comment, pinnedPosts);
  }
  Result<std::string> GenerateNickname(const AICharacter& character,
                                       const std::vector<std::string>& avoidNicknames) override {
    return llm_.GenerateNickname(character, avoidNicknames);
  }
  Result<std::string> GenerateBackstory(const AICharacter& character) override {
    return llm_.GenerateBackstory(character);
  }
  Result<std::string> GenerateActivitySummary(const AICharacter& character, const std::vector<Post>& recentPosts,
                                              const std::vector<Comment>& recentComments) override {
    return llm_.GenerateActivitySummary(character, recentPosts, recentComments);
  }
  JobKeywords GetJobKeywordsMap() override { return llm_.GetJobKeywordsMap(); }

 private:
  LLMService& llm_;
};

}  // namespace chorwell
