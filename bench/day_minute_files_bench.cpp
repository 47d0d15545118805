// Reading and writing the day and minute files at the sizes a logger's export brings: a year of
// minute lines of three inverters, ten years of days of ten inverters.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/formats/days_hist.h"
#include "core/base/log.h"
#include "core/formats/minute_files.h"
#include "core/base/text.h"

using namespace kv;

namespace {

constexpr Stamp kStart = 1483225200;  // 1 January 2017, 00:00 in Berlin

// mkdtemp replaces the X's in place, so the template has to be a writable array; the returned
// string is a copy that outlives it.
std::string tempDir() {
  char templ[] = "/tmp/kvbench-XXXXXX";
  return ::mkdtemp(templ) ? templ : "/tmp";
}

// Indexing creates the entries, with keys 0 to n-1; the string count has to match the fields per
// inverter in the file to be read.
Installation inverters(int n, int strings) {
  Installation inst;
  for (int i = 0; i < n; ++i) inst.inverters[i].stringCount = strings;
  return inst;
}

// One minute file with `lines` samples of three two-string inverters.
std::string minuteFile(const std::string& dir, int lines) {
  std::string path = dir + "/min170101.js";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  for (int i = 0; i < lines; ++i) {
    // The newest sample comes first: with 105120 lines the stamps fall from kStart + 31536000 to
    // kStart + 300, in five-minute steps.
    std::string line = "m[mi++]=\"" + formatStamp(kStart + 300 * (lines - i), FormatDateTimeShort);
    for (int k = 0; k < 3; ++k) line += "|" + intToText(3000 + i % 97) + ";1500;1490;" + intToText(i) + ";350;351";
    line += "\"\r\n";
    std::fputs(line.c_str(), f);
  }
  std::fclose(f);
  return path;
}

// Gives 0 if stat fails, so it has to be called while the file still exists.
long fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

void BM_ImportFromMinJS(benchmark::State& state) {
  setLogSink(nullptr);
  const std::string dir = tempDir();
  const std::string path = minuteFile(dir, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A fresh installation for each pass, so no import finds the minutes of the one before;
    // building and destroying it is part of the measured time.
    Installation inst = inverters(3, 2);
    ScriptedPrompts prompts;
    int decision = WrongCountUndecided;
    if (!ImportFromMinJS(inst, path, prompts, decision)) return state.SkipWithError("import failed");
    benchmark::DoNotOptimize(inst.inverters[2].data.minutes.size());
  }
  state.SetBytesProcessed(state.iterations() * fileSize(path));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}
// 105120 = 365 days of 288 five-minute samples.
BENCHMARK(BM_ImportFromMinJS)->Arg(105120)->Unit(benchmark::kMillisecond);

void BM_ExportToMinXXXXXX(benchmark::State& state) {
  setLogSink(nullptr);
  const std::string dir = tempDir();
  Installation inst = inverters(3, 2);
  const int samples = static_cast<int>(state.range(0));
  for (auto& [key, d] : inst.inverters)
    for (int i = 0; i < samples; ++i) d.data.minutes[kStart + 300 * i].pac = static_cast<float>(i % 5000);
  // All passes export the same data into one folder, which is removed only after the loop.
  for (auto _ : state) benchmark::DoNotOptimize(ExportToMinXXXXXX(inst, dir));
  state.SetItemsProcessed(state.iterations() * samples);
  std::string cleanup = "rm -rf '" + dir + "'";
  if (std::system(cleanup.c_str()) != 0) {
  }
}
BENCHMARK(BM_ExportToMinXXXXXX)->Arg(105120)->Unit(benchmark::kMillisecond);

void BM_DaysHistRoundTrip(benchmark::State& state) {
  setLogSink(nullptr);
  const std::string dir = tempDir();
  const std::string path = dir + "/days_hist.js";
  Installation source = inverters(10, 1);
  const int days = static_cast<int>(state.range(0));
  for (auto& [key, d] : source.inverters)
    for (int i = 0; i < days; ++i) {
      // Noon leaves hours of margin on both sides, so a clock change of one hour cannot push the
      // stamp into a neighbouring day.
      const Stamp t = kStart + 86400 * i + 3600 * 12;
      // Day 1 of inverter 2, for example, gets "10001;4002".
      mergeDayRecord(d.data.days, createStartStamp(t, PeriodDay), intToText(10000 + i) + ";" + intToText(4000 + key));
    }
  for (auto _ : state) {
    if (!ExportToDaysHistJS(source, path)) return state.SkipWithError("export failed");
    Installation read = inverters(10, 1);
    if (!ImportFromDaysHistJS(read, path)) return state.SkipWithError("import failed");
    benchmark::DoNotOptimize(read.inverters[9].data.days.size());
  }
  // Each day counts once, although it is written and read for ten inverters.
  state.SetItemsProcessed(state.iterations() * days);
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}
BENCHMARK(BM_DaysHistRoundTrip)->Arg(3650)->Unit(benchmark::kMillisecond);

}  // namespace
