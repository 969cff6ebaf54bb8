// The AI activity's own work per stored post: the post activity against the stand-in
// model server answering at once, so nearly all of the time measured is the activity's
// own (choosing a character, reading the context lists, composing the prompt, the request
// over loopback, cleaning the reply, storing the post and the counters). The stand-in's
// own answering is included, so the figure is an upper bound.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

#include "ai/activities.h"
#include "ai/activity_model.h"
#include "bench/bench_board.h"
#include "core/logger.h"
#include "llm/llm_service.h"
#include "support/canned_replies.h"
#include "support/fake_llm_server.h"

namespace chorwell::bench {
namespace {

class CountingNotifier final : public ActivityNotifier {
 public:
  void NewPost() override { ++posts; }
  void NewComment() override {}
  std::atomic<std::int64_t> posts{0};
};

class QuietLog final : public LogWriter {
 public:
  void Write(std::string_view) override {}
};

void BM_AIPostActivity(benchmark::State& state) {
  BenchBoard& board = SharedBoard();
  SetLogWriter(std::make_shared<QuietLog>());
  testing::FakeLLMServer server;
  if (!server.ok()) {
    state.SkipWithError("stand-in server did not start");
    return;
  }
  auto canned = std::make_shared<testing::CannedResponder>(7u);
  server.SetResponder([canned](const testing::RecordedRequest& request) { return (*canned)(request); });
  LLMConfig config = DefaultLLMServiceConfig();
  config.Host = "127.0.0.1";
  config.Port = server.portText();
  config.Model1 = "stand-in";
  LLMService llm(config);
  llm.SetLogPrompts(false);
  LLMActivityModel model(llm);
  CountingNotifier notifier;
  RealTimeWaiter waiter;
  Activities activities(*board.characters, *board.posts, *board.comments, model, notifier, waiter);

  for (auto _ : state) activities.createRandomPost();
  state.counters["stored"] = static_cast<double>(notifier.posts.load());
  if (notifier.posts.load() == 0) state.SkipWithError("no post was stored");
  SetLogWriter(nullptr);
}
BENCHMARK(BM_AIPostActivity)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace chorwell::bench
