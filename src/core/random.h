// The random source behind every random choice of the program.
//
// Random is an interface so tests can script exact draws; DefaultRandom is a
// clock-seeded generator guarded by its own mutex, safe to share between threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

namespace chorwell {

class Random {
 public:
  virtual ~Random() = default;
  // Uniform integer in [0, n); n must be positive.
  virtual std::int64_t Int(std::int64_t n) = 0;
  // Uniform number in [0, 1).
  virtual double Double() = 0;

  // Fisher-Yates shuffle drawing from Int.
  template <class T>
  void Shuffle(std::vector<T>& items) {
    for (std::size_t i = items.size(); i > 1; --i) {
      const auto j = static_cast<std::size_t>(Int(static_cast<std::int64_t>(i)));
      std::swap(items[i - 1], items[j]);
    }
  }
};

class DefaultRandom final : public Random {
 public:
  DefaultRandom();
  explicit DefaultRandom(std::uint64_t seed) : engine_(seed) {}
  std::int64_t Int(std::int64_t n) override;
  double Double() override;

 private:
  std::mutex mu_;
  std::mt19937_64 engine_;
};

}  // namespace chorwell
