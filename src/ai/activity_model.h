// ActivityModel: the language-model work the AI activity needs, as one small interface.
//
// The activities ask it for a post, a comment (with the wish to recommend), a reply to a
// comment, a nickname, a backstory and an activity summary for a character, and for the
// editable job-keyword table the commenter choice scores with. The program's
// implementation forwards every call to LLMService; tests put a scripted model in its
// place to reach each branch of the activities without a server.
//
// Owns nothing. Implementations must be safe to call from the four activity threads at
// once.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "models/records.h"

namespace chorwell {

// Job category -> the keywords that make a post fit it.
using JobKeywords = std::map<std::string, std::vector<std::string>>;

struct GeneratedPost {
  std::string title;
  std::string body;
};

struct GeneratedComment {
  std::string text;
  bool wantsRecommend = false;
};

class ActivityModel {
 public:
  virtual ~ActivityModel() = default;

  virtual Result<GeneratedPost> GeneratePostContent(const AICharacter& character, const std::vector<Post>& popularPosts,
                                                    const std::vector<Post>& pinnedPosts) = 0;
  virtual Result<GeneratedComment> GenerateCommentContent(const AICharacter& character, const Post& post,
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

}  // namespace chorwell
