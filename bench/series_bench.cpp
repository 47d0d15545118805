// The cost of the series container for minute samples: in-order fill, find-or-create, day range
// walks and erasing, at the sizes a 3-year installation brings.
#include <benchmark/benchmark.h>

#include "core/model/inverter.h"

using namespace kv;

namespace {

// Times MinuteSeries on its own, with samples 300 s apart from this stamp on. 315360 samples are
// three years of 365 days, 288 a day; the walk and erase benchmarks stay within the first 1000
// days and so always meet data.
constexpr Stamp kStart = 1483225200;  // 1 January 2017, 00:00 in Berlin
constexpr int kStep = 300;

MinuteSeries filled(int n) {
  MinuteSeries s;
  auto hint = s.end();
  for (int i = 0; i < n; ++i) {
    // The keys ascend, so end() is the right hint for each new sample.
    hint = s.emplace_hint(s.end(), kStart + i * kStep, MinuteData{});
    hint->second.pac = static_cast<float>(i % 5000);
  }
  return s;
}

void BM_FillInOrder(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    MinuteSeries s;
    for (int i = 0; i < n; ++i) s[kStart + i * kStep].pac = 1.f;
    benchmark::DoNotOptimize(s.size());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FillInOrder)->Arg(100000)->Arg(315360)->Unit(benchmark::kMillisecond);

void BM_FindOrCreateExisting(benchmark::State& state) {
  MinuteSeries s = filled(315360);
  uint32_t x = 12345;
  for (auto _ : state) {
    x = x * 1103515245u + 12345u;
    // The index stays below 315360, so the key always exists and nothing is inserted.
    benchmark::DoNotOptimize(s[kStart + static_cast<int>(x % 315360u) * kStep].pac);
  }
}
BENCHMARK(BM_FindOrCreateExisting);

void BM_DayRangeWalk(benchmark::State& state) {
  MinuteSeries s = filled(315360);
  int day = 0;
  for (auto _ : state) {
    const Stamp start = kStart + (day++ % 1000) * 86400;
    float sum = 0;
    forEachInRange(s, start, start + 86399, [&](const MinuteData& m) { sum += m.pac; });
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_DayRangeWalk);

void BM_EraseDays(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Erasing uses the series up, so each pass needs a full one, built off the clock.
    MinuteSeries s = filled(315360);
    state.ResumeTiming();
    for (int d = 0; d < 1000; d += 2) {
      const Stamp start = kStart + d * 86400;
      // Removes 288 samples; midnight of the next day stays.
      s.erase(s.lower_bound(start), s.upper_bound(start + 86399));
    }
    benchmark::DoNotOptimize(s.size());
  }
}
BENCHMARK(BM_EraseDays)->Unit(benchmark::kMillisecond);

}  // namespace
