/*
 * Draws the loops' delays from the caller's Random and waits them out on the steady clock. Each
 * RealTimeWaiter::Wait builds its own mutex and condition, so the waiter shares no state between
 * the activity threads.
 */
#include "ai/activity_timing.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace chorwell {

namespace {
// One hour in nanoseconds, divided by the rate in RateDelay.
constexpr std::int64_t kHourNanos = 3'600'000'000'000;
}

std::string_view ActivityLoopName(ActivityLoop loop) {
  switch (loop) {
    case ActivityLoop::kPost: return "post";
    case ActivityLoop::kComment: return "comment";
    case ActivityLoop::kBrowsing: return "browsing";
    case ActivityLoop::kReply: return "reply";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

std::chrono::nanoseconds UniformSeconds(std::int64_t lo, std::int64_t hi, Random& random) {
  // random.Int(n) yields 0 to n - 1; for 1 and 30 that is 1 + (0..29), so 1..30 seconds.
  return std::chrono::seconds(lo + random.Int(hi - lo + 1));
}

std::chrono::nanoseconds FirstDelay(ActivityLoop loop, Random& random) {
  switch (loop) {
    case ActivityLoop::kPost: return UniformSeconds(1, 30, random);
    case ActivityLoop::kComment:
    case ActivityLoop::kBrowsing: return UniformSeconds(5, 59, random);
    case ActivityLoop::kReply: return UniformSeconds(30, 119, random);
  }
  return {};
}

std::chrono::nanoseconds RateDelay(std::int64_t perHour, Random& random) {
  // Example: 5 posts per hour gives an interval of 720 s and half 360 s, so the delay runs from
  // 540 s to just under 900 s.
  const std::int64_t divisor = perHour > 0 ? perHour : 1;
  const std::int64_t interval = kHourNanos / divisor;
  const std::int64_t half = interval / 2;
  const std::int64_t jitter = half > 0 ? random.Int(half) : 0;
  return std::chrono::nanoseconds(interval - interval / 4 + jitter);
}

std::chrono::nanoseconds FixedDelay(ActivityLoop loop, Random& random) {
  if (loop == ActivityLoop::kReply) return std::chrono::minutes(10 + random.Int(20));
  return UniformSeconds(60, 119, random);
}

bool RealTimeWaiter::Wait(ActivityLoop, std::chrono::nanoseconds delay, std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any woken;
  std::unique_lock lock(mu);
  // Nothing ever notifies this condition: only the stop request or the time-out ends it.
  woken.wait_for(lock, stop, delay, [] { return false; });
  // A stop arriving just as the time runs out still reports false, so the loop ends instead of
  // starting another activity.
  return !stop.stop_requested();
}

// sleep_for ignores the stop signal, as the Pause contract allows.
void RealTimeWaiter::Pause(std::chrono::nanoseconds delay) { std::this_thread::sleep_for(delay); }

}  // namespace chorwell
