// The workbench on the 3-year, 10-inverter installation made by kv_gen_backup: building the four
// series lists of one inverter, and command 2023 (everything from the minutes).
// The folder is named by KV_BENCH_BACKUP_DIR (bench/run sets it); without it these are skipped.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/formats/backup_reader.h"
#include "core/formats/backup_writer.h"
#include "core/formats/minute_files.h"
#include "core/formats/config_reader.h"
#include "core/base/log.h"
#include "core/base/worker_pool.h"
#include "core/base/prompts.h"
#include "core/workbench/workbench.h"
#include "core/workbench/chart.h"
#include "core/workbench/chart_svg.h"
#include "core/workbench/findings.h"
#include "core/workbench/workbench_commands.h"
#include "core/workbench/workbench_views.h"

namespace {

const char* benchDir() { return std::getenv("KV_BENCH_BACKUP_DIR"); }

// The imported installation, loaded once per process.
const kv::Installation* imported() {
  static std::unique_ptr<kv::Installation> inst = []() -> std::unique_ptr<kv::Installation> {
    auto p = std::make_unique<kv::Installation>();
    kv::ScriptedPrompts prompts;
    const std::string dir = benchDir();
    if (!kv::SetupFromConfigDAT(*p, dir + "/config.dat", prompts) ||
        !kv::ImportFromBackupDAT(*p, dir + "/kalmovik_backup_bench.dat", prompts))
      return nullptr;
    return p;
  }();
  return inst.get();
}

// A workbench holding the installation, with installation 0 and inverter 0 selected.
struct Bench {
  kv::ScriptedPrompts prompts;
  kv::Workbench wb{prompts};
  explicit Bench(const kv::Installation& inst) {
    wb.console = nullptr;
    wb.installations.emplace(0, inst);
    wb.RefreshInstallationView();
    wb.OnSelect(kv::WorkbenchList::Installations, 0);
    wb.setSelectedRows(kv::WorkbenchList::Inverters, {0});
    wb.selectedInverter = wb.view(kv::WorkbenchList::Inverters).rows[0].key;
  }
};

void BM_WorkbenchSeriesViews(benchmark::State& state) {
  if (!benchDir()) return state.SkipWithError("KV_BENCH_BACKUP_DIR is not set");
  kv::setLogLevel(kv::LogError);
  const kv::Installation* inst = imported();
  if (!inst) return state.SkipWithError("import failed");
  Bench b(*inst);
  size_t rows = 0;
  for (auto _ : state) {
    b.wb.RefreshSeriesViews();
    rows = 0;
    for (auto list : {kv::WorkbenchList::Minutes, kv::WorkbenchList::Days, kv::WorkbenchList::Months,
                      kv::WorkbenchList::Years})
      rows += b.wb.view(list).rows.size();
    benchmark::DoNotOptimize(rows);
  }
  const kv::Inverter& inv = inst->inverters.begin()->second;
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["minute_records"] = static_cast<double>(inv.data.minutes.size());
}
BENCHMARK(BM_WorkbenchSeriesViews)->Unit(benchmark::kMillisecond)->Iterations(5);

// Each list on its own, to see where the time goes.
void BM_WorkbenchSingleView(benchmark::State& state) {
  if (!benchDir()) return state.SkipWithError("KV_BENCH_BACKUP_DIR is not set");
  kv::setLogLevel(kv::LogError);
  const kv::Installation* inst = imported();
  if (!inst) return state.SkipWithError("import failed");
  const kv::Inverter& inv = inst->inverters.begin()->second;
  for (auto _ : state) {
    kv::ListView v;
    switch (state.range(0)) {
      case 0: v = kv::buildMinuteView(inv); break;
      case 1: v = kv::buildDayView(*inst, inv); break;
      case 2: v = kv::buildMonthView(inv); break;
      default: v = kv::buildYearView(inv); break;
    }
    benchmark::DoNotOptimize(v.rows.data());
  }
  static const char* names[] = {"minutes", "days", "months", "years"};
  state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_WorkbenchSingleView)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(5);

// Command 2023 through the dispatcher (with its undo step and journal entry), confirmed; it ends by
// rebuilding the four lists. Argument 0 calls the command function alone, without undo.
void BM_WorkbenchRecomputeAllFromMinutes(benchmark::State& state) {
  if (!benchDir()) return state.SkipWithError("KV_BENCH_BACKUP_DIR is not set");
  kv::setLogLevel(kv::LogError);
  const kv::Installation* inst = imported();
  if (!inst) return state.SkipWithError("import failed");
  for (auto _ : state) {
    state.PauseTiming();  // the copy of the installation stays out of the figure
    auto b = std::make_unique<Bench>(*inst);
    b->prompts.queue(kv::PromptAnswer::ok());
    b->prompts.queue(kv::PromptAnswer::ok());  // the question before a big change
    state.ResumeTiming();
    if (state.range(0))
      b->wb.OnPopupClick(2023);
    else
      kv::RecomputeAllFromMinutes(b->wb);
    benchmark::DoNotOptimize(b->wb.view(kv::WorkbenchList::Days).rows.size());
    state.PauseTiming();
    state.counters["undo_bytes"] = static_cast<double>(b->wb.undoStack.bytes());
    b.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WorkbenchRecomputeAllFromMinutes)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(2);

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when it cannot be read.
size_t procStatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::strtoull(line.c_str() + prefix.size(), nullptr, 10) * 1024;
  return 0;
}

// Command 2010 given a file whose name no rule classifies (a saved backup renamed by hand): it
// takes nothing, so it must cost nothing, no copy of the installation. The counter peak_growth is
// the peak RSS during the command (the peak reset before it) minus the RSS before it.
void BM_WorkbenchNoOpImport(benchmark::State& state) {
  if (!benchDir()) return state.SkipWithError("KV_BENCH_BACKUP_DIR is not set");
  kv::setLogLevel(kv::LogError);
  const kv::Installation* inst = imported();
  if (!inst) return state.SkipWithError("import failed");
  Bench b(*inst);
  const std::string renamed = std::string(benchDir()) + "/mueller_repariert.dat";
  { std::ofstream(renamed) << "#Pos-List\n"; }
  size_t growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the peak (VmHWM) to the RSS now
    const size_t before = procStatusBytes("VmRSS");
    b.prompts.queue(kv::PromptAnswer::withFiles({renamed}));
    state.ResumeTiming();
    b.wb.OnPopupClick(2010);
    state.PauseTiming();
    const size_t peak = procStatusBytes("VmHWM");
    if (peak > before) growth = std::max(growth, peak - before);
    state.ResumeTiming();
  }
  if (b.prompts.unanswered()) return state.SkipWithError("a question was not answered");
  state.counters["peak_growth"] = static_cast<double>(growth);
  state.counters["steps"] = static_cast<double>(b.wb.undoStack.size());
}
BENCHMARK(BM_WorkbenchNoOpImport)->Unit(benchmark::kMillisecond)->Iterations(20);

// The memory a loaded installation takes: a fresh workbench opens the configuration and the
// backup, then the same files again as a second installation. Counters, each over the backup's
// size: rss_first and rss_second the RSS each load added (what stays), peak_first and peak_second
// the peak during each load (the peak reset before it) over the RSS before it.
void BM_WorkbenchTwoInstallations(benchmark::State& state) {
  if (!benchDir()) return state.SkipWithError("KV_BENCH_BACKUP_DIR is not set");
  kv::setLogLevel(kv::LogError);
  const std::string dir = benchDir();
  const std::vector<std::string> files = {dir + "/config.dat", dir + "/kalmovik_backup_bench.dat"};
  struct stat st {};
  if (::stat(files[1].c_str(), &st) != 0) return state.SkipWithError("no backup file");
  const double size = static_cast<double>(st.st_size);
  double rss[2] = {0, 0}, peak[2] = {0, 0};
  size_t loaded = 0;
  for (auto _ : state) {
    kv::ScriptedPrompts prompts;
    kv::Workbench wb{prompts};
    wb.console = nullptr;
    for (int k = 0; k < 2; ++k) {
      { std::ofstream("/proc/self/clear_refs") << "5"; }
      const double before = static_cast<double>(procStatusBytes("VmRSS"));
      if (wb.openFiles(files).notTaken.size() != 0) return state.SkipWithError("a file was not taken");
      rss[k] = (static_cast<double>(procStatusBytes("VmRSS")) - before) / size;
      peak[k] = (static_cast<double>(procStatusBytes("VmHWM")) - before) / size;
    }
    loaded = wb.installations.size();
  }
  state.counters["installations"] = static_cast<double>(loaded);
  state.counters["rss_first"] = rss[0];
  state.counters["rss_second"] = rss[1];
  state.counters["peak_first"] = peak[0];
  state.counters["peak_second"] = peak[1];
}
BENCHMARK(BM_WorkbenchTwoInstallations)->Unit(benchmark::kMillisecond)->Iterations(1);

// A correction of one day of inverter 0 (command 2070), with its undo step (argument 1) or the
// command function alone (argument 0); the undo memory of one step is the counter undo_bytes.
void BM_WorkbenchOneDayCorrection(benchmark::State& state) {
  if (!benchDir()) return state.SkipWithError("KV_BENCH_BACKUP_DIR is not set");
  kv::setLogLevel(kv::LogError);
  const kv::Installation* inst = imported();
  if (!inst) return state.SkipWithError("import failed");
  auto b = std::make_unique<Bench>(*inst);
  const kv::Stamp day = b->wb.installations.at(0).inverters.begin()->second.data.days.rbegin()->first;
  const std::string longDate = kv::formatStamp(day, kv::FormatDateLong);  // DD.MM.YYYY
  const std::string date = longDate.substr(0, 6) + longDate.substr(8, 2);
  long value = 1;
  size_t stepBytes = 0;
  for (auto _ : state) {
    value = value == 1 ? 2 : 1;  // every run changes the day
    b->prompts.queue(kv::PromptAnswer::withNumber(value));
    b->prompts.queue(kv::PromptAnswer::withText(date));
    b->prompts.queue(kv::PromptAnswer::withText(date));
    if (state.range(0)) {
      const size_t before = b->wb.undoStack.bytes();
      b->wb.OnPopupClick(2070);
      stepBytes = b->wb.undoStack.bytes() - before;
    } else {
      kv::CorrectSelectedInverters(b->wb);
    }
  }
  if (b->prompts.unanswered()) return state.SkipWithError("a question was not answered");
  state.counters["undo_bytes"] = static_cast<double>(stepBytes);
  state.counters["steps"] = static_cast<double>(b->wb.undoStack.size());
}
BENCHMARK(BM_WorkbenchOneDayCorrection)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(20);

// Building and drawing (as SVG text, 900 x 450) the chart of inverter 0: range 0 the day of its
// newest minute sample (5-minute samples), range 1 the month of its newest day value.
void BM_WorkbenchChart(benchmark::State& state) {
  if (!benchDir()) return state.SkipWithError("KV_BENCH_BACKUP_DIR is not set");
  kv::setLogLevel(kv::LogError);
  const kv::Installation* inst = imported();
  if (!inst) return state.SkipWithError("import failed");
  const kv::Inverter& inv = inst->inverters.begin()->second;
  if (inv.data.minutes.empty() || inv.data.days.empty()) return state.SkipWithError("no minutes or days");
  const bool day = state.range(0) == 0;
  const kv::Stamp when = day ? inv.data.minutes.rbegin()->first : inv.data.days.rbegin()->first;
  size_t points = 0, bytes = 0;
  for (auto _ : state) {
    const kv::Chart chart = day ? kv::buildDayChart(*inst, inv, when) : kv::buildMonthChart(*inst, inv, when);
    const std::string svg = kv::chartSvg(chart);
    points = 0;
    for (const auto& s : chart.series) points += s.points.size();
    bytes = svg.size();
    benchmark::DoNotOptimize(svg.data());
  }
  state.SetLabel(day ? "day" : "month");
  state.counters["points"] = static_cast<double>(points);
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WorkbenchChart)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(20);

// The findings of the whole installation (every device, the whole time range), as kvtool check and
// the Findings pane compute them after every command.
void BM_WorkbenchFindings(benchmark::State& state) {
  if (!benchDir()) return state.SkipWithError("KV_BENCH_BACKUP_DIR is not set");
  kv::setLogLevel(kv::LogError);
  const kv::Installation* inst = imported();
  if (!inst) return state.SkipWithError("import failed");
  size_t found = 0;
  for (auto _ : state) {
    const std::vector<kv::Finding> list = kv::findings(*inst);
    found = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["findings"] = static_cast<double>(found);
}
BENCHMARK(BM_WorkbenchFindings)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

namespace {

// The installation with `days` days of minutes: the imported days one after the other, repeated
// (shifted by whole days) where `days` exceeds them, so that every file holds a day as the
// benchmark backup has it.
std::unique_ptr<kv::Installation> withDays(const kv::Installation& inst, int days) {
  auto out = std::make_unique<kv::Installation>(inst);
  for (auto& [key, inv] : out->inverters) {
    const auto& source = inst.inverters.at(key).data.minutes;
    inv.data.minutes.clear();
    if (source.empty()) continue;
    const kv::Stamp first = source.begin()->first - source.begin()->first % 86400;
    const kv::Stamp span = (source.rbegin()->first - first) / 86400 + 1;
    for (kv::Stamp copy = 0; copy * span < days; ++copy)
      for (const auto& [stamp, rec] : source) {
        const kv::Stamp day = (stamp - first) / 86400 + copy * span;
        if (day >= days) break;
        kv::MinuteData r = rec;
        r.timeStamp = stamp + static_cast<kv::Stamp>(copy * span * 86400);
        inv.data.minutes.insert_or_assign(r.timeStamp, r);
      }
  }
  return out;
}

// The floor for writing files: the bytes `files` hold (name, text) written as they stand into
// `dir` by plain open, write and close on every usable core, then made durable as the writers do
// (one fsync of a single file; syncfs for a folder of many). Seconds of wall time.
double writeFloor(const std::vector<std::pair<std::string, std::string>>& files, const std::string& dir) {
  const auto start = std::chrono::steady_clock::now();
  std::atomic<size_t> next{0};
  std::atomic<bool> ok{true};
  kv::WorkerPool pool;
  pool.run(std::min(files.size(), static_cast<size_t>(kv::usableCores())), [&](size_t) {
    for (size_t i; (i = next.fetch_add(1)) < files.size();) {
      const int fd = ::open((dir + "/" + files[i].first).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) return ok.store(false);
      const std::string& text = files[i].second;
      for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, std::min<size_t>(text.size() - at, 1 << 20));
        if (n <= 0) {
          ok.store(false);
          break;
        }
        at += static_cast<size_t>(n);
      }
      if (files.size() == 1 && ::fsync(fd) != 0) ok.store(false);
      ::close(fd);
    }
  });
  if (files.size() > 1) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) ok.store(false);
    if (fd >= 0) ::close(fd);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : 0;
}

// What a folder holds, each file's name and text.
std::vector<std::pair<std::string, std::string>> folderFiles(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
      files.emplace_back(e->d_name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    ::closedir(d);
  }
  return files;
}

// Command 2061's export (one minute file a day) of range(0) days of the 10 inverters: range(1) 0
// into a new folder, 1 over the files of an earlier run. The counter files is the files written,
// floor_ms the same files written by writeFloor into a new folder (best of three).
void BM_Workbench2061(benchmark::State& state) {
  if (!benchDir()) return state.SkipWithError("KV_BENCH_BACKUP_DIR is not set");
  kv::setLogLevel(kv::LogError);
  const kv::Installation* inst = imported();
  if (!inst) return state.SkipWithError("import failed");
  auto copy = withDays(*inst, static_cast<int>(state.range(0)));
  const std::string dir = std::string(benchDir()) + "/min-" + std::to_string(state.range(0));
  const std::string clear = "rm -rf '" + dir + "'";
  if (state.range(1) && (::mkdir(dir.c_str(), 0755) != 0 || !kv::ExportToMinXXXXXX(*copy, dir)))
    return state.SkipWithError("the first export failed");
  for (auto _ : state) {
    if (!state.range(1)) {
      state.PauseTiming();
      if (std::system(clear.c_str()) != 0 || ::mkdir(dir.c_str(), 0755) != 0) return state.SkipWithError("no folder");
      state.ResumeTiming();
    }
    if (!kv::ExportToMinXXXXXX(*copy, dir)) return state.SkipWithError("export failed");
  }
  const auto written = folderFiles(dir);
  state.counters["files"] = static_cast<double>(written.size());
  if (std::system(clear.c_str()) != 0) state.SkipWithError("cannot remove the folder");
  double floor = 0;
  for (int run = 0; run < 3; ++run) {
    if (::mkdir(dir.c_str(), 0755) != 0) return state.SkipWithError("no folder");
    const double seconds = writeFloor(written, dir);
    if (seconds > 0 && (floor == 0 || seconds < floor)) floor = seconds;
    if (std::system(clear.c_str()) != 0) return state.SkipWithError("cannot remove the folder");
  }
  state.counters["floor_ms"] = floor * 1000;
}
BENCHMARK(BM_Workbench2061)
    ->ArgsProduct({{365, 1095, 3650}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// Command 2012's save as V3 with raw minutes of the whole installation; floor_ms the same bytes
// written by writeFloor (best of three).
void BM_Workbench2012(benchmark::State& state) {
  if (!benchDir()) return state.SkipWithError("KV_BENCH_BACKUP_DIR is not set");
  kv::setLogLevel(kv::LogError);
  const kv::Installation* inst = imported();
  if (!inst) return state.SkipWithError("import failed");
  kv::Installation copy = *inst;
  const std::string out = std::string(benchDir()) + "/save_2012.dat";
  for (auto _ : state)
    if (!kv::ExportToBackupV3DAT(copy, out, true, true, 0, 3000)) return state.SkipWithError("save failed");
  struct stat st {};
  state.counters["bytes"] = ::stat(out.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0;
  std::ifstream in(out, std::ios::binary);
  const std::vector<std::pair<std::string, std::string>> same{{"floor_2012.dat", std::string(std::istreambuf_iterator<char>(in), {})}};
  std::remove(out.c_str());
  double floor = 0;
  for (int run = 0; run < 3; ++run) {
    const double seconds = writeFloor(same, benchDir());
    if (seconds > 0 && (floor == 0 || seconds < floor)) floor = seconds;
    std::remove((std::string(benchDir()) + "/floor_2012.dat").c_str());
  }
  state.counters["floor_ms"] = floor * 1000;
}
BENCHMARK(BM_Workbench2012)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
