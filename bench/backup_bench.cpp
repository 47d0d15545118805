// Backup import, allFromMinutes and the V3 export on the file made by kv_gen_backup, and the
// import of that installation's V3 export (kalmovik_backup_bench_v3.dat, made by bench/run).
// The folder is named by KV_BENCH_BACKUP_DIR (bench/run sets it); without it these are skipped.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/aggregation.h"
#include "core/formats/backup_reader.h"
#include "core/formats/backup_v3_reader.h"
#include "core/formats/backup_writer.h"
#include "core/formats/config_reader.h"
#include "core/base/log.h"
#include "core/base/text.h"

namespace {

// Times the import of large backups, the recomputation from minutes and the V3 export. The import
// benchmarks build a new Installation in their timed loop; the other two share the one from
// loaded(), so whichever runs first triggers the load, before its timed loop starts. The path
// helpers turn benchDir() straight into a std::string, which must not be built from null, so a
// benchmark has to test the variable before it uses them.
const char* benchDir() { return std::getenv("KV_BENCH_BACKUP_DIR"); }

std::string backupPath() { return std::string(benchDir()) + "/kalmovik_backup_bench.dat"; }

// Returns 0 when stat fails, so a missing file and an empty one look the same to the caller.
int64_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// Linux reports ru_maxrss in KiB, hence the factor 1024. It is the high-water mark of the whole
// process and never falls, so a benchmark that runs later also shows the peak of those before it.
double peakRssBytes() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) * 1024.0;
}

// The configuration comes first, because the backup is imported into the installation it has set
// up; if it fails, && leaves the backup unread.
bool load(kv::Installation& inst) {
  kv::ScriptedPrompts prompts;
  return kv::SetupFromConfigDAT(inst, std::string(benchDir()) + "/config.dat", prompts) &&
         kv::ImportFromBackupDAT(inst, backupPath(), prompts);
}

// The installation used by the benchmarks after the import, loaded once per process.
kv::Installation& loaded() {
  static std::unique_ptr<kv::Installation> inst = [] {
    auto p = std::make_unique<kv::Installation>();
    load(*p);
    return p;
  }();
  return *inst;
}

void BM_BackupImport(benchmark::State& state) {
  if (!benchDir()) return state.SkipWithError("KV_BENCH_BACKUP_DIR is not set");
  kv::setLogLevel(kv::LogError);
  const int64_t size = fileSize(backupPath());
  size_t minutes = 0;
  for (auto _ : state) {
    kv::Installation inst;
    if (!load(inst)) return state.SkipWithError("import failed");
    // Reset in each pass, so the counter holds the records of one import and not a running sum.
    minutes = 0;
    for (const auto& [k, inv] : inst.inverters) minutes += inv.data.minutes.size();
    benchmark::DoNotOptimize(minutes);
    state.PauseTiming();  // the destruction stays out of the figure
    state.counters["peak_rss_per_file_size"] = peakRssBytes() / static_cast<double>(size);
    { kv::Installation gone = std::move(inst); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["minute_records"] = static_cast<double>(minutes);
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_BackupImport)->Unit(benchmark::kMillisecond)->Iterations(1);

// The V3 file read into an empty installation, as `kvtool convert --add` or the workbench do it.
void BM_BackupV3Import(benchmark::State& state) {
  if (!benchDir()) return state.SkipWithError("KV_BENCH_BACKUP_DIR is not set");
  kv::setLogLevel(kv::LogError);
  const std::string path = std::string(benchDir()) + "/kalmovik_backup_bench_v3.dat";
  const int64_t size = fileSize(path);
  // Besides a missing file, this keeps the division by size below away from zero.
  if (size == 0) return state.SkipWithError("no V3 file");
  size_t minutes = 0;
  for (auto _ : state) {
    kv::Installation inst;
    kv::ScriptedPrompts prompts;
    kv::SkippedInput skipped;
    // An import that skipped input counts as failed; otherwise the rate would be credited with
    // bytes that were not taken in.
    if (!kv::ImportFromBackupV3DAT(inst, path, prompts, &skipped) || !skipped.empty())
      return state.SkipWithError("V3 import failed");
    minutes = 0;
    for (const auto& [k, inv] : inst.inverters) minutes += inv.data.minutes.size();
    benchmark::DoNotOptimize(minutes);
    // The clock stands still while the block below moves the installation into a local that dies
    // at its closing brace.
    state.PauseTiming();
    state.counters["peak_rss_per_file_size"] = peakRssBytes() / static_cast<double>(size);
    { kv::Installation gone = std::move(inst); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["minute_records"] = static_cast<double>(minutes);
}
BENCHMARK(BM_BackupV3Import)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AllFromMinutes(benchmark::State& state) {
  if (!benchDir()) return state.SkipWithError("KV_BENCH_BACKUP_DIR is not set");
  kv::setLogLevel(kv::LogError);
  // Fetched before the loop, so a first load is not timed.
  kv::Installation& inst = loaded();
  for (auto _ : state) kv::allFromMinutes(inst);
  state.counters["days_of_device_0"] = static_cast<double>(inst.inverters[0].data.days.size());
}
// The second pass recomputes an installation that already holds the results of the first.
BENCHMARK(BM_AllFromMinutes)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExportV3RawMinutes(benchmark::State& state) {
  if (!benchDir()) return state.SkipWithError("KV_BENCH_BACKUP_DIR is not set");
  kv::setLogLevel(kv::LogError);
  kv::Installation& inst = loaded();
  const std::string out = std::string(benchDir()) + "/export_v3.dat";
  for (auto _ : state) {
    if (!kv::ExportToBackupV3DAT(inst, out, true, true, 0, 3)) return state.SkipWithError("export failed");
  }
  // The size can be read only now, since the loop itself writes the file.
  state.SetBytesProcessed(state.iterations() * fileSize(out));
}
BENCHMARK(BM_ExportV3RawMinutes)->Unit(benchmark::kMillisecond)->Iterations(2);

// The minute lines of the benchmark backup ("2;0;..."), loaded once per process.
const std::vector<std::string>& minuteLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    std::ifstream in(backupPath());
    std::string line;
    while (std::getline(in, line))
      if (line.compare(0, 4, "2;0;") == 0) out.push_back(line);
    return out;
  }();
  return lines;
}

// The number reader on the fields of every minute line: FieldCursor::nextInt (argument 0) against
// std::from_chars on the same fields, each field's end found by the number's end (argument 1).
// Both skip the date field as text; the sum of the numbers is the same.
void BM_NumberReader(benchmark::State& state) {
  if (!benchDir()) return state.SkipWithError("KV_BENCH_BACKUP_DIR is not set");
  const auto& lines = minuteLines();
  if (lines.empty()) return state.SkipWithError("no minute lines");
  size_t bytes = 0;
  for (const auto& l : lines) bytes += l.size();
  int64_t sum = 0, fields = 0;
  for (auto _ : state) {
    sum = 0;
    fields = 0;
    if (state.range(0) == 0) {
      for (const auto& l : lines) {
        kv::FieldCursor f(l);
        sum += f.nextInt();
        sum += f.nextInt();
        f.text();
        while (f.more()) {
          sum += f.nextInt();
          ++fields;
        }
      }
    } else {
      for (const auto& l : lines) {
        const char* p = l.data();
        const char* end = p + l.size();
        int32_t v = 0;
        for (int k = 0; k < 2; ++k) {
          p = std::from_chars(p, end, v).ptr + 1;
          sum += v;
        }
        p = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(end - p))) + 1;
        while (p <= end) {
          v = 0;
          p = std::from_chars(p, end, v).ptr + 1;
          sum += v;
          ++fields;
        }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["fields"] = static_cast<double>(fields);
  state.counters["sum"] = static_cast<double>(sum);
}
BENCHMARK(BM_NumberReader)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
