// The floor for the backup import: the least a program must do to read the minute lines of a
// backup and keep them as the toolkit keeps them. The file is mapped into memory (no copy of it); the minute section
// is split at line boundaries into one slice per thread (one for each core the process may run on,
// or the count given); each thread reads its lines with std::from_chars into series of its own, one
// per device (the first slice's are the devices' own); then the later slices' records go into the
// devices' series in file order, the devices shared out among the threads, each slice's series
// given back as soon as it is stored. No checks beyond what keeps it from reading past a line, no
// log, no notes.
//   kv_floor_loop BACKUP [THREADS]
// Prints "floor: SECONDS s, THREADS threads, RECORDS records".
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/worker_pool.h"
#include "core/model/calendar.h"
#include "core/model/inverter.h"

namespace {

using Records = kv::MinuteSeries;

struct Cursor {
  const char* p;
  const char* end;
  int32_t number() {
    int32_t v = 0;
    const auto r = std::from_chars(p, end, v);
    p = r.ptr < end ? r.ptr + 1 : end;  // past the ";"
    return v;
  }
  int two() {  // two digits and the character after them
    const int v = (p[0] - '0') * 10 + (p[1] - '0');
    p += 3;
    return v;
  }
};

// One slice of minute lines into records per device position.
void readSlice(const char* begin, const char* end, std::vector<Records>& out) {
  int lastDay = -1, lastMonth = -1, lastYear = -1;
  kv::Stamp midnight = 0;
  for (const char* line = begin; line < end;) {
    const char* eol = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    if (!eol) eol = end;
    Cursor c{line, eol};
    line = eol + 1;
    if (eol - c.p < 24 || c.number() != 2 || c.number() != 0) continue;
    const int day = c.two(), month = c.two(), year = c.two(), hour = c.two(), minute = c.two(), second = c.two();
    if (day != lastDay || month != lastMonth || year != lastYear) {
      midnight = kv::makeStamp(2000 + year, month, day);
      lastDay = day, lastMonth = month, lastYear = year;
    }
    const kv::Stamp t = midnight + hour * 3600 + minute * 60 + second;
    const int32_t groups = c.number();
    if (out.size() < static_cast<size_t>(groups)) out.resize(static_cast<size_t>(groups));
    for (int32_t g = 0; g < groups && c.p < eol; ++g) {
      kv::MinuteData& rec = out[static_cast<size_t>(g)].insert_or_assign(t, kv::MinuteData{}).first->second;
      rec.timeStamp = t;
      const int32_t pairs = c.number();
      for (int32_t k = 0; k < pairs && c.p < eol; ++k) {
        const int32_t code = c.number();
        const int32_t value = c.number();
        rec.rawChannels.emplace_back(code, value);
        switch (code) {
          case 0: rec.pac = static_cast<float>(value); break;
          case 1: case 2: case 3: rec.pdc[static_cast<size_t>(code - 1)] = static_cast<float>(value); break;
          case 4: rec.eday = static_cast<uint32_t>(value); break;
          case 12: case 13: case 14: rec.udc[static_cast<size_t>(code - 12)] = static_cast<uint16_t>(value); break;
          default: break;
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kv_floor_loop BACKUP [THREADS]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const size_t threads = static_cast<size_t>(argc > 2 ? std::max(1, std::atoi(argv[2])) : kv::usableCores());
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  void* mapped = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
  if (mapped == MAP_FAILED) {
    std::perror(argv[1]);
    return 1;
  }
  ::madvise(mapped, size, MADV_WILLNEED);
  ::close(fd);
  const std::string_view text(static_cast<const char*>(mapped), size);
  size_t from = text.find("\n#MIN\n");
  if (from == std::string_view::npos) return 1;
  from += 6;
  size_t to = text.find("\n#", from);
  to = to == std::string_view::npos ? size : to + 1;

  // Slices at line boundaries.
  std::vector<const char*> cuts{text.data() + from};
  for (size_t s = 1; s < threads; ++s) {
    size_t at = from + (to - from) * s / threads;
    at = text.find('\n', at);
    cuts.push_back(text.data() + (at == std::string_view::npos || at >= to ? to : at + 1));
  }
  cuts.push_back(text.data() + to);
  std::vector<std::vector<Records>> read(threads);
  kv::WorkerPool pool;
  pool.run(threads, [&](size_t s) { readSlice(cuts[s], cuts[s + 1], read[s]); });

  // Each device's records into its series, slice after slice.
  size_t devices = 0;
  for (const auto& r : read) devices = std::max(devices, r.size());
  std::map<int32_t, kv::Inverter> inverters;
  for (size_t d = 0; d < devices; ++d) inverters[static_cast<int32_t>(d)];
  std::vector<kv::Inverter*> byPosition;
  for (auto& [key, inv] : inverters) byPosition.push_back(&inv);
  pool.run(std::min(threads, std::max<size_t>(devices, 1)), [&](size_t side) {
    for (size_t d = side; d < devices; d += threads)
      for (auto& slice : read) {
        if (d >= slice.size()) continue;
        kv::MinuteSeries& series = byPosition[d]->data.minutes;
        if (series.empty()) series = std::move(slice[d]);
        else
          for (auto& [stamp, rec] : slice[d]) series.insert_or_assign(stamp, std::move(rec));
        slice[d].clear();
      }
  });
  size_t records = 0;
  for (const auto& [key, inv] : inverters) records += inv.data.minutes.size();
  read.clear();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("floor: %.3f s, %zu threads, %zu records\n", seconds, threads, records);
  return records > 0 ? 0 : 1;
}
