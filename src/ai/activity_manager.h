// ActivityManager: makes the AI characters live on the board.
//
// While it runs, four threads each repeat one kind of activity at randomised intervals:
// the post loop writes posts (rate delay with postsPerHour), the comment loop writes
// comments and may recommend (rate delay with commentsPerHour), the browsing loop counts
// a view and does character upkeep (60..119 s), and the reply loop answers comments on the
// characters' posts (10..29 minutes). Each loop first waits its first delay; every wait
// ends early when Stop signals. An activity that has begun runs to its end. After each
// stored post or comment the matching callback is called (on the activity's thread).
//
// Owns the four threads, the activities, the rates and the callbacks; holds references
// to the character, post and comment services and to the language-model client. A waiter and a
// source of random generators (one per thread) can be injected so tests play hours of
// activity without waiting.
//
// Thread-safety: every public method may be called from any thread. One read-write lock
// guards the running flag, the threads' stop signal, the rates and the callbacks; it is
// held only for those short reads and writes, never during an activity or a wait, and
// Stop releases it before it waits for the threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "ai/activities.h"
#include "ai/activity_model.h"
#include "ai/activity_timing.h"
#include "core/error.h"
#include "core/random.h"
#include "llm/llm_service.h"
#include "services/character_service.h"
#include "services/comment_service.h"
#include "services/post_service.h"

namespace chorwell {

inline constexpr std::int64_t kDefaultPostsPerHour = 5;
inline constexpr std::int64_t kDefaultCommentsPerHour = 10;

// Makes the random source of one activity thread.
using RandomSource = std::function<std::unique_ptr<Random>()>;

struct ActivityOptions {
  // Null: real time. Borrowed; must outlive the manager.
  ActivityWaiter* waiter = nullptr;
  // Empty: a clock-seeded generator per thread.
  RandomSource randomSource;
};

class ActivityManager final : private ActivityNotifier {
 public:
  // The program's form: the activities write through the language-model client (which
  // must outlive the manager).
  ActivityManager(CharacterService& characters, PostService& posts, CommentService& comments, LLMService& llm,
                  ActivityOptions options = {});
  // With another model (borrowed; must outlive the manager).
  ActivityManager(CharacterService& characters, PostService& posts, CommentService& comments, ActivityModel& model,
                  ActivityOptions options = {});
  // Stops the activity (waiting for the threads) if it runs.
  ~ActivityManager() override;
  ActivityManager(const ActivityManager&) = delete;
  ActivityManager& operator=(const ActivityManager&) = delete;

  // The next wait of each rated loop uses the new rates.
  void SetActivityRate(std::int64_t postsPerHour, std::int64_t commentsPerHour);
  // (posts per hour, comments per hour).
  std::pair<std::int64_t, std::int64_t> ActivityRate() const;
  // Either callback may be empty.
  void SetCallbacks(std::function<void()> onNewPost, std::function<void()> onNewComment);

  // Starts the four loops and logs "AI 활동 시작됨"; does nothing when already running.
  Status Start();
  // Signals the loops, waits until all four have ended, then logs "AI 활동 정지됨";
  // does nothing when not running.
  void Stop();
  bool IsRunning() const;

  // The activities the loops run (tests drive them one by one).
  Activities& activities() { return activities_; }

 private:
  void runLoop(ActivityLoop loop, std::stop_token stop);
  void runActivity(ActivityLoop loop, Random& random);
  std::chrono::nanoseconds delayAfterActivity(ActivityLoop loop, Random& random) const;
  void NewPost() override;
  void NewComment() override;

  std::unique_ptr<ActivityModel> ownModel_;  // the LLMService form's model
  RealTimeWaiter realTimeWaiter_;
  ActivityWaiter& waiter_;
  RandomSource randomSource_;
  Activities activities_;

  mutable std::shared_mutex mu_;  // guards everything below
  bool running_ = false;
  std::int64_t postsPerHour_ = kDefaultPostsPerHour;
  std::int64_t commentsPerHour_ = kDefaultCommentsPerHour;
  std::function<void()> onNewPost_;
  std::function<void()> onNewComment_;
  // The running loops; each has its own stop source, all signalled together by Stop.
  std::vector<std::jthread> threads_;
};

}  // namespace chorwell
