/*
 * DefaultRandom locks mu_ for every draw, because one mt19937_64 must not be advanced from two
 * threads at once.
 */
#include "core/random.h"

#include <chrono>

namespace chorwell {

DefaultRandom::DefaultRandom()
    : engine_(static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count())) {}

std::int64_t DefaultRandom::Int(std::int64_t n) {
  // An n of 1 or less returns 0 without drawing, so a distribution over the empty range [0, n - 1]
  // is never built.
  if (n <= 1) return 0;
  std::lock_guard lock(mu_);
  return std::uniform_int_distribution<std::int64_t>(0, n - 1)(engine_);
}

double DefaultRandom::Double() {
  std::lock_guard lock(mu_);
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine_);
}

}  // namespace chorwell
