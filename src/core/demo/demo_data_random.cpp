#include "core/demo/demo_data_random.h"

namespace kv {

void DemoRandom::reseed(uint32_t seed) {
  if (seed == 0) seed = 1;
  // The first 31 words come from the multiplicative generator 16807 x mod (2^31 - 1), computed
  // without overflow by splitting the factor (Schrage), with the seed taken as a signed word.
  int32_t word = static_cast<int32_t>(seed);
  ring_[0] = static_cast<uint32_t>(word);
  for (int i = 1; i < 31; ++i) {
    int64_t hi = word / 127773;
    int64_t lo = word % 127773;
    int64_t next = 16807 * lo - 2836 * hi;
    if (next < 0) next += 2147483647;
    word = static_cast<int32_t>(next);
    ring_[i] = static_cast<uint32_t>(word);
  }
  // Words 31 to 33 repeat words 0 to 2, so the recurrence starts at the fourth slot; the first
  // 310 results are thrown away.
  pos_ = 3;
  for (int i = 0; i < 310; ++i) raw();
}

DemoRandom& processDemoRandom() {
  static DemoRandom generator(1);
  return generator;
}

int32_t DemoRandom::raw() {
  // ring_[pos_] holds x[i-31]; x[i-3] lies 28 slots further on.
  int lag = pos_ + 28;
  if (lag >= 31) lag -= 31;
  uint32_t value = ring_[pos_] + ring_[lag];
  ring_[pos_] = value;
  if (++pos_ == 31) pos_ = 0;
  return static_cast<int32_t>(value >> 1);
}

}  // namespace kv
