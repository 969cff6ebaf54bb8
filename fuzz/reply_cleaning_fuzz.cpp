// Fuzz target: the cleaning of language-model replies and the post scan of a reply that
// is not clean JSON (llm/reply_cleaning), with the comment, nickname and summary clean-ups
// built on them (llm/prompt_composer). The input is one reply text.
#include <cstddef>
#include <cstdint>

#include "core/text.h"
#include "fuzz_support.h"
#include "llm/prompt_composer.h"
#include "llm/reply_cleaning.h"

using namespace chorwell;
using fuzz::Check;

namespace {

bool HasAny(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

void CheckSanitize(std::string_view reply) {
  const std::string clean = sanitizeLLMResponse(reply);
  // Every rule removes or shortens; none adds.
  Check(clean.size() <= reply.size(), "sanitizeLLMResponse grew the text", clean);
}

void CheckTrim(std::string_view reply) {
  const std::string once = TrimSpace(reply);
  Check(TrimSpace(once) == once, "TrimSpace is not idempotent", once);
  Check(once.size() <= reply.size(), "TrimSpace grew the text", once);
}

void CheckArtifacts(std::string_view reply) {
  const std::string once = cleanJSONArtifacts(reply);
  Check(cleanJSONArtifacts(once) == once, "cleanJSONArtifacts is not idempotent", once);
}

void CheckExtract(std::string_view reply) {
  const PostContent post = extractPostContent(reply);
  // The title is the run up to the closing quote on its own line.
  Check(!HasAny(post.title, "\"\n"), "extracted title holds a quote or a line break", post.title);
}

void CheckKeywords(std::string_view reply) {
  for (const auto& [category, keywords] : ParseJobKeywords(reply)) {
    Check(!HasAny(category, ":\n"), "keyword category holds a colon or a line break", category);
    for (const std::string& k : keywords) Check(!HasAny(k, ",\n"), "keyword holds a comma or a line break", k);
  }
}

void CheckNickname(std::string_view reply) {
  const auto nickname = cleanNickname(reply);
  if (!nickname) return;
  Check(nickname->size() >= 2, "nickname shorter than two bytes", *nickname);
  Check(text::CountChars(*nickname) <= 8, "nickname longer than eight characters", *nickname);
  Check(!HasAny(*nickname, "\"'.\n "), "nickname keeps a removed character", *nickname);
}

void CheckSummary(std::string_view reply) {
  const std::string summary = cleanSummary(reply);
  Check(text::CountChars(summary) <= 1000, "summary longer than 1000 characters", summary);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply = fuzz::AsText(data, size);
  CheckSanitize(reply);
  CheckTrim(reply);
  CheckArtifacts(reply);
  CheckExtract(reply);
  CheckKeywords(reply);
  CheckNickname(reply);
  CheckSummary(reply);
  (void)stripRecommendMarker(reply);
  return 0;
}
