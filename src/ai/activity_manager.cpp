/*
 * Runs the four activity loops on jthreads and links them to Activities. Each thread makes its own
 * Random through randomSource_, waits its first delay on the shared waiter, then alternates one
 * activity with one wait until a wait reports stop. The manager is also the Activities' notifier:
 * stored posts and comments come back through NewPost and NewComment, which call the callbacks set
 * by SetCallbacks. mu_ is taken only to read or write the flag, rates, callbacks and thread list.
 */
#include "ai/activity_manager.h"

#include <mutex>
#include <system_error>

#include "core/logger.h"

namespace chorwell {

namespace {
// An empty source is replaced by one that makes a fresh DefaultRandom on every call, so each
// thread still gets its own generator.
RandomSource OrClockSeeded(RandomSource source) {
  if (source) return source;
  return [] { return std::make_unique<DefaultRandom>(); };
}
}  // namespace

// Members start in declaration order, so ownModel_ and realTimeWaiter_ exist before waiter_ and
// activities_ take references to them.
ActivityManager::ActivityManager(CharacterService& characters, PostService& posts, CommentService& comments,
                                 LLMService& llm, ActivityOptions options)
    : ownModel_(std::make_unique<LLMActivityModel>(llm)),
      waiter_(options.waiter ? *options.waiter : realTimeWaiter_),
      randomSource_(OrClockSeeded(std::move(options.randomSource))),
      activities_(characters, posts, comments, *ownModel_, *this, waiter_) {}

// ownModel_ stays null here; the borrowed model is used instead.
ActivityManager::ActivityManager(CharacterService& characters, PostService& posts, CommentService& comments,
                                 ActivityModel& model, ActivityOptions options)
    : waiter_(options.waiter ? *options.waiter : realTimeWaiter_),
      randomSource_(OrClockSeeded(std::move(options.randomSource))),
      activities_(characters, posts, comments, model, *this, waiter_) {}

// Joins the threads before the members they use (activities_, waiter_, the random source) are
// destroyed.
ActivityManager::~ActivityManager() { Stop(); }

void ActivityManager::SetActivityRate(std::int64_t postsPerHour, std::int64_t commentsPerHour) {
  std::unique_lock lock(mu_);
  postsPerHour_ = postsPerHour;
  commentsPerHour_ = commentsPerHour;
}

std::pair<std::int64_t, std::int64_t> ActivityManager::ActivityRate() const {
  std::shared_lock lock(mu_);
  return {postsPerHour_, commentsPerHour_};
}

void ActivityManager::SetCallbacks(std::function<void()> onNewPost, std::function<void()> onNewComment) {
  std::unique_lock lock(mu_);
  onNewPost_ = std::move(onNewPost);
  onNewComment_ = std::move(onNewComment);
}

Status ActivityManager::Start() {
  {
    std::unique_lock lock(mu_);
    // running_ is set only after every thread has started, so a failed start leaves it false and
    // Start can be tried again.
    if (running_) return Ok();
    try {
      threads_.reserve(std::size(kActivityLoops));
      for (ActivityLoop loop : kActivityLoops)
        threads_.emplace_back([this, loop](std::stop_token stop) { runLoop(loop, std::move(stop)); });
    } catch (const std::system_error& e) {
      // Threads that did start end at once: none of them has passed its first delay.
      for (auto& t : threads_) t.request_stop();
      std::vector<std::jthread> started = std::move(threads_);
      threads_.clear();
      // The lock is released before clearing, because destroying the started jthreads joins them.
      lock.unlock();
      started.clear();
      return Fail(std::string("스레드 시작 실패: ") + e.what());
    }
    running_ = true;
  }
  Log("AI 활동 시작됨");
  return Ok();
}

void ActivityManager::Stop() {
  std::vector<std::jthread> stopping;
  {
    std::unique_lock lock(mu_);
    if (!running_) return;
    for (auto& t : threads_) t.request_stop();
    // The threads are moved out under the lock, so a Start that follows sees an empty list.
    stopping = std::move(threads_);
    threads_.clear();
    running_ = false;
  }
  // Joining without the lock: a loop finishing its activity may still read the rates or
  // the callbacks.
  for (auto& t : stopping) t.join();
  Log("AI 활동 정지됨");
}

bool ActivityManager::IsRunning() const {
  std::shared_lock lock(mu_);
  return running_;
}

void ActivityManager::runLoop(ActivityLoop loop, std::stop_token stop) {
  const std::unique_ptr<Random> random = randomSource_();
  // A stop during the first delay ends the thread before any activity runs.
  if (!waiter_.Wait(loop, FirstDelay(loop, *random), stop)) return;
  while (true) {
    // Stop does not interrupt the activity; the request is seen only by the next wait.
    runActivity(loop, *random);
    if (!waiter_.Wait(loop, delayAfterActivity(loop, *random), stop)) return;
  }
}

void ActivityManager::runActivity(ActivityLoop loop, Random& random) {
  switch (loop) {
    case ActivityLoop::kPost: activities_.createRandomPost(); break;
    case ActivityLoop::kComment: activities_.createRandomComment(random); break;
    case ActivityLoop::kBrowsing: activities_.browseRandomPost(random); break;
    case ActivityLoop::kReply: activities_.respondToComments(random); break;
  }
}

std::chrono::nanoseconds ActivityManager::delayAfterActivity(ActivityLoop loop, Random& random) const {
  if (loop == ActivityLoop::kPost || loop == ActivityLoop::kComment) {
    // The rates are read again for every wait, which is how SetActivityRate reaches loops already
    // running.
    const auto [posts, comments] = ActivityRate();
    return RateDelay(loop == ActivityLoop::kPost ? posts : comments, random);
  }
  return FixedDelay(loop, random);
}

void ActivityManager::NewPost() {
  std::function<void()> callback;
  {
    std::shared_lock lock(mu_);
    // The callback is copied and then called without the lock, so it may call SetCallbacks or
    // other locking methods without deadlocking on mu_.
    callback = onNewPost_;
  }
  if (callback) callback();
}

void ActivityManager::NewComment() {
  std::function<void()> callback;
  {
    std::shared_lock lock(mu_);
    callback = onNewComment_;
  }
  if (callback) callback();
}

}  // namespace chorwell
