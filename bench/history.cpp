// The device history at scale: 10,000 loggers with 1,000,000 events. How long one logger's
// events take to read (the pop-up's "History...", kvtool history --mac) and how long a scan of
// 200 loggers takes to record itself.
//   kv_history_bench [--benchmark options]     (the history is built in a temporary folder once)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "net/device_history.h"
#include "net/device_record.h"

namespace {

constexpr int kLoggers = 10000;
constexpr int kScans = 100;  // every logger seen by every scan: 1,000,000 events

std::string macOf(int n) {
  char mac[16];
  std::snprintf(mac, sizeof mac, "0019A7%06X", n);
  return mac;
}

kv::DeviceRecord loggerRecord(int n, int scan) {
  kv::DeviceRecord r = kv::makeDeviceRecord();
  kv::setField(r.mac, macOf(n));
  kv::setField(r.device, "2");
  kv::setField(r.index, "0");
  kv::setField(r.ip, "10." + std::to_string(n / 250 % 250) + "." + std::to_string(n % 250) + "." +
                         std::to_string(2 + scan % 3));  // an address change now and then
  kv::setField(r.rtos, "RTX-4.73");
  kv::setField(r.serial, std::to_string(1700000 + n));
  kv::setField(r.loggerType, "KVMini");
  kv::setField(r.firmware, "3.4-58");
  kv::setField(r.firmwareDate, "26.06.17");
  r.pingState = 2;
  r.infoState = 3;
  return r;
}

struct BigHistory {
  std::string dir, path;
  size_t events = 0;
  BigHistory() {
    char templ[] = "/tmp/kv-history-bench-XXXXXX";
    dir = ::mkdtemp(templ);
    path = dir + "/history.sqlite";
    kv::DeviceHistory h(path, nullptr, "bench");
    std::vector<kv::DeviceRecord> scan;
    const auto start = std::chrono::steady_clock::now();
    for (int s = 0; s < kScans; ++s) {
      scan.clear();
      for (int n = 0; n < kLoggers; ++n) scan.push_back(loggerRecord(n, s / 40));
      h.recordScan(scan, 1700000000 + s * 86400);
    }
    auto sample = h.events(kv::historyIdentity(macOf(0), "2", "0"));
    events = sample ? sample->size() * kLoggers : 0;
    std::error_code ec;
    double bytes = 0;
    for (const char* suffix : {"", "-wal"}) {
      auto size = std::filesystem::file_size(path + suffix, ec);
      if (!ec) bytes += static_cast<double>(size);
    }
    std::fprintf(stderr, "history of %d loggers and about %zu events built in %.1f s (%.0f MB)\n", kLoggers, events,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), bytes / 1e6);
  }
  ~BigHistory() { std::filesystem::remove_all(dir); }
};

BigHistory& big() {
  static BigHistory b;
  return b;
}

// One logger's events with the history open (the desktop program keeps it open).
void BM_HistoryOneLogger(benchmark::State& state) {
  kv::DeviceHistory h(big().path, nullptr, "bench");
  h.open();
  int n = 0;
  size_t read = 0;
  for (auto _ : state) {
    auto events = h.events(kv::historyIdentity(macOf((n += 7919) % kLoggers), "2", "0"));
    read += events ? events->size() : 0;
  }
  state.counters["events_per_logger"] = static_cast<double>(read) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HistoryOneLogger)->Unit(benchmark::kMillisecond)->Iterations(200);

// The same from a closed history, as kvtool history --mac does it: open, check the schema, read.
void BM_HistoryOneLoggerCold(benchmark::State& state) {
  big();
  int n = 0;
  for (auto _ : state) {
    kv::DeviceHistory h(big().path, nullptr, "bench");
    auto events = h.events(kv::historyIdentity(macOf((n += 7919) % kLoggers), "2", "0"));
    benchmark::DoNotOptimize(events);
  }
}
BENCHMARK(BM_HistoryOneLoggerCold)->Unit(benchmark::kMillisecond)->Iterations(50);

// A scan of 200 loggers (all known, some at a new address) recorded in the big history.
void BM_HistoryRecordScan200(benchmark::State& state) {
  kv::DeviceHistory h(big().path, nullptr, "bench");
  h.open();
  std::vector<kv::DeviceRecord> scan;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scan.clear();
    for (int n = 0; n < 200; ++n) scan.push_back(loggerRecord((round * 200 + n) % kLoggers, 10 + round));
    ++round;
    state.ResumeTiming();
    h.recordScan(scan, 1800000000 + round);
  }
}
BENCHMARK(BM_HistoryRecordScan200)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
