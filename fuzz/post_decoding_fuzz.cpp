// Fuzz target: the post JSON decoding chain. A chat-completions reply body goes through
// ReadChatReply (the reply's JSON shape, error object, first choice, reply cleaning) and
// the text it gives through decodePostReply (JSON in any letter case, post_title and
// post_content, the scan of extractPostContent, the fallbacks), as a generated post does.
// The input is also decoded as the model's text directly, so the engine need not wrap
// every post it tries in the reply's JSON.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "llm/llm_service.h"
#include "llm/prompt_composer.h"
#include "llm/reply_cleaning.h"

using namespace chorwell;
using fuzz::Check;

namespace {

void CheckPost(std::string_view reply) {
  const PostContent post = decodePostReply(reply);
  Check(!post.title.empty(), "post without a title", reply);
  Check(TrimSpace(post.title) == post.title, "post title not trimmed", post.title);
  Check(cleanJSONArtifacts(post.content) == post.content, "post body keeps JSON debris", post.content);
}

void CheckReplyBody(const std::string& body) {
  const auto text = ReadChatReply(body);
  if (!text) {
    const std::string& message = text.error().message;
    Check(message.starts_with("응답 파싱 실패: ") || message.starts_with("LLM 오류: ") ||
              message == "LLM 응답이 비어있습니다",
          "unexpected reply error", message);
    return;
  }
  CheckPost(*text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(fuzz::AsText(data, size));
  CheckReplyBody(input);
  CheckPost(input);
  return 0;
}
