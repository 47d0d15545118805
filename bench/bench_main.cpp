// Main of the micro-benchmarks: the local time zone fixed for the run as in the programs
// themselves, so a run with TZ unset measures what users get.
#include <benchmark/benchmark.h>

#include "core/model/calendar.h"

int main(int argc, char** argv) {
  kv::pinLocalTimeZone();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
