#pragma once
// The one source of randomness of the demo-data generator. By default it repeats the C library's
// rand() sequence of an unseeded program (seed 1), so a run is repeatable, but it keeps a state of
// its own: other users of rand() do not disturb it, and a test or kvtool can choose the seed.
#include <array>
#include <cstdint>

namespace kv {

class DemoRandom {
 public:
  // Largest value of next(): the generator hands out 0 ... 32767.
  static constexpr int kMax = 32767;

  explicit DemoRandom(uint32_t seed = 1) { reseed(seed); }

  // Starts the sequence that srand(seed) starts (seed 0 counts as 1).
  void reseed(uint32_t seed);

  // The next value of the C library's sequence, 0 ... 2^31 - 1.
  int32_t raw();
  // The next value in 0 ... 32767 (the top 15 bits of raw()).
  int next() { return raw() >> 16; }
  // next() modulo n (n > 0).
  int below(int n) { return next() % n; }
  // next() / 32767: a fraction in [0, 1].
  double fraction() { return static_cast<double>(next()) / kMax; }

 private:
  // Additive lagged generator x[i] = x[i-31] + x[i-3] (mod 2^32) over a ring of 31 words.
  std::array<uint32_t, 31> ring_{};
  int pos_ = 0;
};

// The process's one demo generator, seeded once with 1 when first used: each demo-data run
// continues where the previous run of the same process stopped, so a second run gives other data.
// Used from one thread at a time (the commands run one after the other).
DemoRandom& processDemoRandom();

}  // namespace kv
