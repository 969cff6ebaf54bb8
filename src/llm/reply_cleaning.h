// Cleaning of language-model replies: the generic clean-up applied to every reply
// (sanitizeLLMResponse), the removal of trailing JSON debris from post bodies
// (cleanJSONArtifacts), the title/body scan of a post reply that is not clean JSON
// (extractPostContent), and the parser of the job-keyword table.
//
// The input comes from outside the program, so every function here runs in time linear
// in its input with hand-written scanners (no backtracking regex) and accepts any bytes,
// including invalid UTF-8, without failing. Pure functions; safe from any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace chorwell {

// Title and body of a generated post.
struct PostContent {
  std::string title;
  std::string content;
};

// White space at both ends removed: ASCII white space and the Unicode space characters
// (U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view TrimSpaceView(std::string_view s);
std::string TrimSpace(std::string_view s);

std::string sanitizeLLMResponse(std::string_view reply);
std::string cleanJSONArtifacts(std::string_view text);
PostContent extractPostContent(std::string_view reply);

// "category: keyword, keyword" lines; see LLMService::GetJobKeywordsMap.
std::map<std::string, std::vector<std::string>> ParseJobKeywords(std::string_view text);

}  // namespace chorwell
