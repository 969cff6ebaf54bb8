// Micro benchmarks of the board's hot paths: the list and post queries, the view models
// and templates of the list and post pages in both families, and counting a view.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_board.h"
#include "web/board_views.h"
#include "web/render.h"

namespace chorwell::bench {
namespace {

void Check(bool ok, benchmark::State& state, const char* what) {
  if (!ok) state.SkipWithError(what);
}

// GetPosts of one list page (page in range(0)), as the board list asks for it.
void BM_BoardListQuery(benchmark::State& state) {
  BenchBoard& board = SharedBoard();
  for (auto _ : state) {
    auto list = board.posts->GetPosts(state.range(0), 20, "", "");
    Check(list.has_value() && !list->Posts.empty(), state, "list failed");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_BoardListQuery)->Arg(1)->Arg(500)->Unit(benchmark::kMicrosecond);

// The first page of a title+content search for the three-syllable word.
void BM_SearchQuery(benchmark::State& state) {
  BenchBoard& board = SharedBoard();
  for (auto _ : state) {
    auto list = board.posts->GetPosts(1, 20, "title_content", kSearchWord);
    Check(list.has_value() && list->TotalCount == board.facts.searchMatches, state, "search failed");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_SearchQuery)->Unit(benchmark::kMicrosecond);

// The post page's reads: the post and its comment tree.
void BM_PostPageQuery(benchmark::State& state) {
  BenchBoard& board = SharedBoard();
  for (auto _ : state) {
    auto post = board.posts->GetPost(board.facts.measuredPostID);
    auto comments = board.comments->GetComments(board.facts.measuredPostID);
    Check(post.has_value() && comments.has_value(), state, "post failed");
    benchmark::DoNotOptimize(post);
    benchmark::DoNotOptimize(comments);
  }
}
BENCHMARK(BM_PostPageQuery)->Unit(benchmark::kMicrosecond);

// View model and template of the first list page; the classic family includes the
// conversion to EUC-KR.
void BM_RenderBoard(benchmark::State& state) {
  BenchBoard& board = SharedBoard();
  const auto device = state.range(0) == 0 ? DeviceType::Unified : DeviceType::Old;
  auto list = board.posts->GetPosts(1, 20, "", "");
  if (!list) {
    state.SkipWithError("list failed");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    PageContext ctx = VisitorContext(board, device);
    AddBoardListData(ctx.data, *list, 1, "", "", ctx);
    RenderedPage page = RenderPage(*board.presentation->templates, "board.html", ctx.data);
    Check(page.status == 200, state, "render failed");
    bytes = page.body.size();
    benchmark::DoNotOptimize(page);
  }
  state.SetLabel(std::string(device == DeviceType::Old ? "classic " : "unified ") + std::to_string(bytes) + " bytes");
}
BENCHMARK(BM_RenderBoard)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// View model and template of the post page with its 30 comments.
void BM_RenderPost(benchmark::State& state) {
  BenchBoard& board = SharedBoard();
  const auto device = state.range(0) == 0 ? DeviceType::Unified : DeviceType::Old;
  auto post = board.posts->GetPost(board.facts.measuredPostID);
  auto comments = board.comments->GetComments(board.facts.measuredPostID);
  if (!post || !comments) {
    state.SkipWithError("post failed");
    return;
  }
  for (auto _ : state) {
    PageContext ctx = VisitorContext(board, device);
    AddPostPageData(ctx.data, *post, *comments, Recommenders{}, ctx);
    RenderedPage page = RenderPage(*board.presentation->templates, "post.html", ctx.data);
    Check(page.status == 200, state, "render failed");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_RenderPost)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Counting one view: a map increment, no database work.
void BM_CountView(benchmark::State& state) {
  BenchBoard& board = SharedBoard();
  for (auto _ : state) board.posts->IncrementViewCount(board.facts.measuredPostID);
}
BENCHMARK(BM_CountView);

}  // namespace
}  // namespace chorwell::bench
