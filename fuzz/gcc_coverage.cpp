// Coverage for libFuzzer from GCC's instrumentation.
//
// GCC's -fsanitize-coverage=trace-pc calls __sanitizer_cov_trace_pc() at the start of every
// basic block; libFuzzer reads coverage from 8-bit counters that clang's instrumentation
// registers. This file bridges the two: each call bumps the counter of a slot chosen by
// hashing the caller's address, and the counters (with a table of one pseudo address per
// slot, which is what "cov:" counts) are registered with libFuzzer before main. Distinct
// blocks rarely share a slot at this table size. The comparison callbacks of trace-cmp
// are libFuzzer's own, except the floating-point ones it does not define.
//
// Nothing here may be instrumented itself, or every block would recurse into it.
#include <cstddef>
#include <cstdint>

namespace {

constexpr unsigned kSlotBits = 18;
constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

alignas(64) unsigned char gCounters[kSlots];

struct PcEntry {
  std::uintptr_t pc;
  std::uintptr_t flags;
};
PcEntry gPcTable[kSlots];

}  // namespace

extern "C" {

void __sanitizer_cov_8bit_counters_init(unsigned char* begin, unsigned char* end);
void __sanitizer_cov_pcs_init(const std::uintptr_t* begin, const std::uintptr_t* end);

__attribute__((no_sanitize_coverage, no_sanitize_address, no_sanitize_undefined)) void
__sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::size_t slot = static_cast<std::size_t>((pc * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits));
  ++gCounters[slot];
}

__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}

}  // extern "C"

namespace {

__attribute__((constructor, no_sanitize_coverage)) void RegisterCounters() {
  for (std::size_t i = 0; i < kSlots; ++i) gPcTable[i] = PcEntry{i + 1, 0};
  __sanitizer_cov_8bit_counters_init(gCounters, gCounters + kSlots);
  __sanitizer_cov_pcs_init(&gPcTable[0].pc, &gPcTable[0].pc + 2 * kSlots);
}

}  // namespace
