// Timing of the AI activity: the four loops, their delays, and the waiter they wait on.
//
// FirstDelay, RateDelay and FixedDelay draw the delays of the activity loops (first delay
// after Start, the rate delay of the post and comment loops, the fixed ranges of the
// browsing and reply loops). ActivityWaiter is the one place where the activity lets time
// pass: a cancellable wait between activities and the short pause between nickname
// attempts. RealTimeWaiter waits on the steady clock; tests inject a waiter that plays
// virtual time, so hours of activity pass in moments.
//
// Owns nothing. The delay functions are pure apart from their draws. A waiter is shared by
// the four activity threads and must be safe to call from all of them at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string_view>

#include "core/random.h"

namespace chorwell {

enum class ActivityLoop { kPost, kComment, kBrowsing, kReply };
inline constexpr ActivityLoop kActivityLoops[] = {ActivityLoop::kPost, ActivityLoop::kComment,
                                                  ActivityLoop::kBrowsing, ActivityLoop::kReply};

std::string_view ActivityLoopName(ActivityLoop loop);

// A whole number of seconds drawn uniformly from lo to hi inclusive.
std::chrono::nanoseconds UniformSeconds(std::int64_t lo, std::int64_t hi, Random& random);

// The wait before a loop's first activity: post 1..30 s, comment and browsing 5..59 s,
// reply 30..119 s.
std::chrono::nanoseconds FirstDelay(ActivityLoop loop, Random& random);

// The wait after an activity of a rated loop: with I = one hour / rate (rate 1 when not
// positive), I - I/4 + J where J is uniform in [0, I/2); so in [0.75 I, 1.25 I).
std::chrono::nanoseconds RateDelay(std::int64_t perHour, Random& random);

// The wait after an activity of the browsing loop (60..119 s) or the reply loop (10..29
// whole minutes). Not used for the rated loops.
std::chrono::nanoseconds FixedDelay(ActivityLoop loop, Random& random);

class ActivityWaiter {
 public:
  virtual ~ActivityWaiter() = default;
  // Waits until the delay has passed or stop is requested, whichever comes first. True
  // when the delay ran out; false when stop was (or already had been) requested.
  virtual bool Wait(ActivityLoop loop, std::chrono::nanoseconds delay, std::stop_token stop) = 0;
  // A short pause inside an activity; the stop signal does not cut it short.
  virtual void Pause(std::chrono::nanoseconds delay) = 0;
};

// Waits on the steady clock; a wait wakes at once when stop is requested.
class RealTimeWaiter final : public ActivityWaiter {
 public:
  bool Wait(ActivityLoop loop, std::chrono::nanoseconds delay, std::stop_token stop) override;
  void Pause(std::chrono::nanoseconds delay) override;
};

}  // namespace chorwell
