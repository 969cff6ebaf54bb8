// Micro benchmarks of text work: a classic page converted to EUC-KR, and the cleaning of
// a long language-model reply.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_board.h"
#include "llm/reply_cleaning.h"
#include "web/board_views.h"
#include "web/euckr.h"

namespace chorwell::bench {
namespace {

// The classic board page, rendered to UTF-8 once, then converted per iteration.
void BM_EucKrPage(benchmark::State& state) {
  BenchBoard& board = SharedBoard();
  auto list = board.posts->GetPosts(1, 20, "", "");
  if (!list) {
    state.SkipWithError("list failed");
    return;
  }
  PageContext ctx = VisitorContext(board, DeviceType::Old);
  AddBoardListData(ctx.data, *list, 1, "", "", ctx);
  auto html = board.presentation->templates->Render("classic/board.html", ctx.data);
  if (!html) {
    state.SkipWithError("render failed");
    return;
  }
  for (auto _ : state) {
    auto converted = convertToEUCKR(*html);
    if (!converted) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(converted);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html->size()));
}
BENCHMARK(BM_EucKrPage)->Unit(benchmark::kMicrosecond);

// A reply of about 6 KB as models write them: a fenced JSON object with a long body,
// emphasis, escapes, emoji and trailing chatter.
std::string LongReply() {
  std::string body;
  for (int i = 0; i < 40; ++i) {
    body += "오늘은 **정말** 오랜만에 동네 공원을 천천히 걸었어요. 바람이 시원했고 😀 하늘이 맑았습니다.\\n";
  }
  return "```json\n{\"title\": \"주말 산책 이야기\", \"content\": \"" + body +
         "\"}\n```\n\n---\n이 글은 모델이 덧붙인 설명입니다. {\"extra\": true}";
}

void BM_ReplyCleaning(benchmark::State& state) {
  const std::string reply = LongReply();
  for (auto _ : state) {
    PostContent post = extractPostContent(sanitizeLLMResponse(reply));
    benchmark::DoNotOptimize(post);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_ReplyCleaning)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace chorwell::bench
