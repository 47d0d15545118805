// Demo data for one year of an installation with 10 inverters, a battery inverter, 2 consumption
// meters and 3 sub-meters, with and without the recomputation of day, month and year values.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "core/model/aggregation.h"
#include "core/demo/demo_data.h"

using namespace kv;

namespace {

// Builds an installation of sixteen devices and times the generation of a year of data for it.
// Both benchmarks go through runYear and differ only in the flag that picks the generator, so the
// gap between their figures is the cost of the recomputation. Each pass gets a new installation
// and a new DemoRandom, made while the clock is stopped.
std::unique_ptr<Installation> demoInstallation() {
  auto inst = std::make_unique<Installation>();
  inst->monthWeights = {25, 40, 70, 90, 100, 100, 100, 95, 75, 50, 30, 20};
  auto add = [&](int key, int function, int power, int meterKind, const char* name, int parent) {
    Inverter& d = inst->inverters[key];
    d.index = key;
    d.deviceFunction = function;
    d.connectedPdc = power;
    d.meterKind = meterKind;
    d.name = name;
    d.parentMeter = static_cast<uint8_t>(parent);
    d.stringCount = 1;
  };
  for (int i = 0; i < 10; ++i) add(i, FunctionInverter, 1000, 0, "Dach", 0);
  add(10, FunctionInverterExt, 5000, 0, "Batterie", 0);
  add(11, FunctionMeter, 1000, MeterConsumption, "Haushalt", 0);
  add(12, FunctionMeter, 3000, MeterConsumption2, "Werkstatt", 0);
  // The last argument is the key of the meter above: 13 belongs to 11, and 14 and 15 belong to 12.
  add(13, FunctionMeter, 2000, MeterPartOf, "Heizung", 11);
  add(14, FunctionMeter, 1500, MeterPartOf, "Maschinen", 12);
  add(15, FunctionMeter, 1500, MeterPartOf, "Licht", 12);
  return inst;
}

void runYear(benchmark::State& state, bool recompute) {
  // The zone must be set before the stamps below are made from calendar dates; tzset makes the C
  // library take up the new value.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  const Stamp from = makeStamp(2021, 1, 1);
  // The end stamp of 31 December, so that the last day is generated in full.
  const Stamp to = createEndStamp(makeStamp(2021, 12, 31), PeriodDay);
  size_t records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto inst = demoInstallation();
    DemoRandom rng;
    state.ResumeTiming();
    int days = recompute ? GenerateDemoData(*inst, from, to, rng) : generateDemoDays(*inst, from, to, rng);
    benchmark::DoNotOptimize(days);
    state.PauseTiming();
    records = 0;
    for (const auto& [key, d] : inst->inverters) records += d.data.minutes.size();
    inst.reset();  // freeing the series is not part of the figure
    state.ResumeTiming();
  }
  state.counters["minute_records"] = static_cast<double>(records);
}

void BM_DemoYear(benchmark::State& state) { runYear(state, true); }
void BM_DemoYearWithoutRecompute(benchmark::State& state) { runYear(state, false); }

}  // namespace

// UseRealTime bases the reported rates on wall time instead of the CPU time of the main thread.
BENCHMARK(BM_DemoYear)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DemoYearWithoutRecompute)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
