#include "core/formats/backup_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "core/base/file_writer.h"
#include "core/base/log.h"
#include "core/base/worker_pool.h"
#include "core/model/tables.h"

namespace kv {
namespace {

// Every key of one series over all devices, each with the record of the first device (in key
// order) that has it.
template <class Record>
std::vector<std::pair<Stamp, const Record*>> unionOfKeys(const std::vector<Series<Record>*>& all) {
  // Merges the sorted keys of one device at a time into the sorted result. {1, 3} and {1, 2} give
  // {1, 2, 3}, with key 1 still pointing to the first device's record. The pointers lead into the
  // series and hold only until one of them changes.
  std::vector<std::pair<Stamp, const Record*>> keys, merged, mine;
  for (const auto* series : all) {
    mine.clear();
    mine.reserve(series->size());
    for (const auto& [k, r] : *series) mine.emplace_back(k, &r);
    merged.clear();
    merged.reserve(keys.size() + mine.size());
    auto a = keys.begin(), b = mine.begin();
    while (a != keys.end() || b != mine.end()) {
      if (b == mine.end() || (a != keys.end() && a->first < b->first)) merged.push_back(*a++);
      else if (a == keys.end() || b->first < a->first) merged.push_back(*b++);
      else {
        merged.push_back(*a++);  // the earlier device keeps the key
        ++b;
      }
    }
    keys.swap(merged);
  }
  return keys;
}

template <class Record, class Make>
void padSeries(const std::vector<Series<Record>*>& all, Make make) {
  // With fewer than two devices the union is the device's own series, so nothing can be missing.
  if (all.size() < 2) return;
  const auto keys = unionOfKeys(all);
  // Every padding record is made before any series changes: inserting moves the records that
  // `keys` points to.
  std::vector<std::vector<std::pair<Stamp, Record>>> missing(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const auto& series = *all[i];
    // A series holds no key outside the union, so equal sizes mean that it is complete.
    if (series.size() == keys.size()) continue;
    // Series and union are both sorted, so one iterator moving forward finds all gaps in a single
    // pass.
    auto it = series.begin();
    for (const auto& [key, source] : keys) {
      while (it != series.end() && it->first < key) ++it;
      if (it == series.end() || it->first != key) missing[i].emplace_back(key, make(key, *source));
    }
  }
  for (size_t i = 0; i < all.size(); ++i) all[i]->insertOrAssignAll(std::move(missing[i]));
}

// An empty month or year. The date parts are copied from a record with the same stamp instead of
// being worked out from the stamp again.
template <class Period>
Period paddedPeriod(Stamp key, const Period& source) {
  Period p;
  p.energy = 0;
  p.timeStamp = key;
  p.day = source.day;
  p.month = source.month;
  p.year = source.year;
  return p;
}

// The text being written: lines formatted one after another into one reused buffer (numbers with
// std::to_chars straight into it), handed to the file in blocks of about 1 MiB.
class Line {
 public:
  // Without a file (`out` null) the text stays until taken with view() and reset().
  explicit Line(TextFileWriter* out) : out_(out) { buf_.resize(kBlock + kSlack); }
  Line& text(std::string_view s) {
    room(s.size());
    std::memcpy(buf_.data() + used_, s.data(), s.size());
    used_ += s.size();
    return *this;
  }
  Line& num(int64_t v) {
    room(24);
    used_ = static_cast<size_t>(std::to_chars(buf_.data() + used_, buf_.data() + buf_.size(), v).ptr - buf_.data());
    return *this;
  }
  // Powers and temperatures: truncated toward zero.
  Line& real(double v) {
    if (!std::isfinite(v)) return num(0);
    v = std::trunc(v);
    if (v >= 9.2e18) return num(std::numeric_limits<int64_t>::max());
    if (v <= -9.2e18) return num(std::numeric_limits<int64_t>::min());
    return num(static_cast<int64_t>(v));
  }
  Line& pair(int64_t channel, int64_t value) {
    room(50);
    buf_[used_++] = ';';
    num(channel);
    buf_[used_++] = ';';
    return num(value);
  }
  Line& realPair(int64_t channel, double value) { return text(";").num(channel).text(";").real(value); }
  Line& stamp(Stamp t, int kind) {
    stamp_.clear();
    appendStamp(stamp_, clock_.at(t), kind);
    return text(stamp_);
  }
  // Ends the line (CR LF); a full block goes to the file.
  void end() {
    text("\r\n");
    if (out_ && used_ >= kBlock) flush();
  }
  // Hands what is buffered to the file.
  void flush() {
    if (out_) out_->write(view());
    used_ = 0;
  }
  std::string_view view() const { return std::string_view(buf_.data(), used_); }
  void reset() { used_ = 0; }

 private:
  static constexpr size_t kBlock = 1 << 20;
  static constexpr size_t kSlack = 64 * 1024;
  void room(size_t n) {
    if (used_ + n > buf_.size()) buf_.resize(std::max(buf_.size() * 2, used_ + n));
  }

  TextFileWriter* out_;
  std::vector<char> buf_;
  size_t used_ = 0;
  std::string stamp_;
  LocalClock clock_;  // a day's stamps come together
};

// Minute lines formatted together by one thread.
constexpr size_t kMinuteBlock = 1024;

// A result of -1 becomes 65535 in 16 bits, the number the reader takes as "no channel".
uint16_t newChannel(int32_t oldCode) { return static_cast<uint16_t>(map_old_channel(oldCode)); }

void minuteGroup(Line& l, const Inverter& inv, const MinuteData& r, bool raw) {
  if (raw && !r.rawChannels.empty()) {
    l.text(";").num(static_cast<int64_t>(r.rawChannels.size()));
    for (const auto& [code, value] : r.rawChannels) l.pair(newChannel(code), value);
    return;
  }
  const int32_t fn = inv.deviceFunction;
  if (fn == FunctionSpecial) {
    const bool v18 = inv.subKind == 1 || inv.subKind == 3;
    const bool v19 = inv.subKind == 2 || inv.subKind == 3;
    l.text(";").num(3 + (v18 ? 1 : 0) + (v19 ? 1 : 0));
    l.realPair(15, r.pac).realPair(20, r.temperature());
    if (v18) l.realPair(21, r.value18());
    if (v19) l.realPair(17, r.value19());
    l.pair(16, r.eday);
    return;
  }
  // A device whose logger stores powers divided by ten gets them so, as in its own files (and
  // in the raw pairs); the readers multiply them again.
  const float scale = inv.valuesTimesTen ? 10.f : 1.f;
  if (fn == FunctionMeter) {
    l.text(";2").realPair(1, r.pac / scale).pair(7, r.eday);
    return;
  }
  const int32_t s = inv.stringCount == 0 ? 1 : inv.stringCount;
  const int t = inv.hasTemperature ? 1 : 0;
  const int strings = std::clamp(s, 1, 3);
  // The count follows the configured strings; the pairs stop at the three the record holds.
  const int64_t count = (fn == FunctionInverterExt ? 6 : 2) + t + 2 * int64_t{strings};
  l.text(";").num(count);
  l.realPair(1, r.pac / scale).realPair(261, r.pdc[0] / scale);
  if (s > 1) l.realPair(517, r.pdc[1] / scale);
  if (s > 2) l.realPair(773, r.pdc[2] / scale);
  l.pair(7, r.eday).pair(268, r.udc[0]);
  if (s > 1) l.pair(524, r.udc[1]);
  if (s > 2) l.pair(780, r.udc[2]);
  if (t) l.realPair(6, r.temperature());
  if (fn == FunctionInverterExt)
    l.realPair(25, r.channel35()).realPair(26, r.channel36()).realPair(27, r.channel37()).realPair(28, r.channel38());
}

}  // namespace

// Gives every device the same stamps in all four series. Pointers to the series are collected, so
// the padding lands in the installation itself.
void padSeriesForExport(Installation& inst) {
  std::vector<YearSeries*> years;
  std::vector<MonthSeries*> months;
  std::vector<DaySeries*> days;
  std::vector<MinuteSeries*> minutes;
  for (auto& [key, inv] : inst.inverters) {
    (void)key;
    years.push_back(&inv.data.years);
    months.push_back(&inv.data.months);
    days.push_back(&inv.data.days);
    minutes.push_back(&inv.data.minutes);
  }
  padSeries(years, [](Stamp k, const YearData& s) { return paddedPeriod(k, s); });
  padSeries(months, [](Stamp k, const MonthData& s) { return paddedPeriod(k, s); });
  padSeries(days, [](Stamp k, const DayData& s) {
    DayData d;
    d.timeStamp = k;
    d.day = s.day;
    d.month = s.month;
    d.year = s.year;
    return d;
  });
  // Minute records take only the stamp, so the source record isn't needed.
  padSeries(minutes, [](Stamp k, const MinuteData&) {
    MinuteData m;
    m.timeStamp = k;
    return m;
  });
}

FileOutcome ExportToBackupV3DAT(Installation& inst, const std::string& path, bool exportMinutes, bool rawMinutes,
                                int32_t reference, int32_t days, std::time_t now) {
  KV_LOG_MSG("Exporting to <%s> in V3 format", path.c_str());
  padSeriesForExport(inst);
  TextFileWriter out(path);
  if (!out.ok()) {
    KV_LOG_MSG("Error opening File!");
    return FileOutcome::failed(out.error());
  }
  const int32_t n = static_cast<int32_t>(inst.inverters.size());
  Line l(&out);
  auto emit = [&]() { l.end(); };

  l.text("# Kalmo-VikGrand - Complete statistic data as of ").stamp(static_cast<Stamp>(now), FormatDateTimeLong);
  emit();
  l.text("8;3");
  emit();
  l.text("10;0;1;978307200;").num(n);
  emit();
  KV_LOG_MSG("Exporting inv list");
  std::vector<Inverter*> devices;
  devices.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    KV_LOG_MSG("Exporting inv %d", i);
    Inverter& inv = inst.inverters[i];
    devices.push_back(&inv);
    l.text("10;0;2;").num(i).text(";0;").num(inv.inverterType).text(";").num(inv.deviceFunction).text(";");
    l.num(inv.meterKind).text(";").num(inv.stringCount).text(";").text(inv.identity());
    emit();
    l.text("10;0;3;").num(i);
    for (uint16_t c : inv.channels) l.text(";").num(newChannel(c));
    emit();
  }
  l.text("10;0;2;").num(n).text(";0;0;42;0;0;0");
  emit();
  l.text("10;0;3;").num(n).text(";9;6;24;280");
  emit();
  l.text("#MIN");
  emit();

  if (exportMinutes && n > 0) {
    const int64_t first = int64_t{reference} - int64_t{days} * 86400;
    // Read through const cursors: after the padding every device has every stamp, and a cursor
    // that could change records would make an open undo step keep every record.
    std::vector<MinuteSeries::const_iterator> cursor;
    for (Inverter* inv : devices) cursor.push_back(std::as_const(inv->data.minutes).begin());
    // Device 0's stamps drive the lines; the other devices' records are found or created in step.
    std::vector<Stamp> stamps;
    stamps.reserve(devices[0]->data.minutes.size());
    for (const auto& [t, r] : std::as_const(devices[0]->data.minutes)) {
      (void)r;
      if (t >= first) stamps.push_back(t);
    }
    // After the padding every device has every stamp of device 0: the lines are then independent
    // of each other and formatted in blocks on all usable cores, written in order.
    const MinuteSeries& lead = devices[0]->data.minutes;
    bool padded = true;
    for (Inverter* inv : devices) {
      const MinuteSeries& series = inv->data.minutes;
      padded = padded && series.size() == lead.size() &&
               std::equal(series.begin(), series.end(), lead.begin(),
                          [](const auto& a, const auto& b) { return a.first == b.first; });
    }
    const size_t threads = static_cast<size_t>(usableCores());
    if (padded && threads > 1 && stamps.size() >= 2 * kMinuteBlock) {
      // Each round the calling thread writes what the others made in the round before, while they
      // make the next blocks: the text is made while the file takes the text before it.
      const size_t makers = threads - 1;
      std::vector<Line> blocks[2];
      for (auto& round : blocks)
        for (size_t i = 0; i < makers; ++i) round.emplace_back(nullptr);
      std::vector<std::vector<MinuteSeries::const_iterator>> cursors(makers);
      WorkerPool pool;
      l.flush();
      const size_t perRound = makers * kMinuteBlock;
      const size_t rounds = (stamps.size() + perRound - 1) / perRound;
      for (size_t round = 0; round <= rounds; ++round) {
        std::vector<Line>& making = blocks[round % 2];
        std::vector<Line>& made = blocks[(round + 1) % 2];
        pool.run(threads, [&](size_t part) {
          if (part == 0) {
            for (Line& b : made) {
              out.write(b.view());
              b.reset();
            }
            return;
          }
          const size_t from = std::min(stamps.size(), round * perRound + (part - 1) * kMinuteBlock);
          const size_t to = std::min(stamps.size(), from + kMinuteBlock);
          if (from == to) return;
          auto& at = cursors[part - 1];
          at.clear();
          for (Inverter* inv : devices) at.push_back(std::as_const(inv->data.minutes).lower_bound(stamps[from]));
          Line& b = making[part - 1];
          for (size_t k = from; k < to; ++k) {
            const Stamp t = stamps[k];
            b.text("2;0;").stamp(t, FormatDateTimeShort).text(";").num(n + 1);
            for (size_t i = 0; i < devices.size(); ++i) {
              auto& it = at[i];
              while (it->first < t) ++it;  // every series holds t
              minuteGroup(b, *devices[i], it->second, rawMinutes);
            }
            b.end();
          }
        });
      }
    } else {
      for (Stamp t : stamps) {
        l.text("2;0;").stamp(t, FormatDateTimeShort).text(";").num(n + 1);
        for (size_t i = 0; i < devices.size(); ++i) {
          auto& series = devices[i]->data.minutes;
          auto& it = cursor[i];
          while (it != std::as_const(series).end() && it->first < t) ++it;
          if (it == std::as_const(series).end() || it->first != t) {
            auto made = series.emplace_hint(it, t, MinuteData{});
            made->second.timeStamp = t;
            it = made;
          }
          minuteGroup(l, *devices[i], it->second, rawMinutes);
        }
        emit();
      }
    }
  }

  l.text("#");
  emit();
  KV_LOG_MSG("Starting day export");
  if (n > 0) {
    std::vector<Stamp> keys;
    for (const auto& [k, d] : std::as_const(devices[0]->data.days)) keys.push_back(k);
    for (Stamp k : keys) {
      l.text("2;1;").stamp(k, FormatDateShort).text(";").num(n + 1);
      for (Inverter* inv : devices) {
        const DayData& d = inv->data.days[k];
        l.text(";3").pair(7, d.eday).pair(30, d.channel35Energy).pair(31, d.channel36Energy);
      }
      const DayData& t = inst.totals.days[k];
      l.text(";2").pair(8, t.selfConsumptionWs).pair(29, t.channel35IntWs);
      emit();
    }
  }

  auto periodLines = [&](auto member, const char* type) {
    if (n == 0) return;
    std::vector<Stamp> keys;
    for (const auto& [k, p] : std::as_const(devices[0]->data.*member)) keys.push_back(k);
    for (Stamp k : keys) {
      l.text(type).stamp(k, FormatDateShort).text(";").num(n + 1);
      for (Inverter* inv : devices) {
        const PeriodData& p = (inv->data.*member)[k];
        l.text(";3").pair(7, p.energy).pair(30, p.channel35Energy).pair(31, p.channel36Energy);
      }
      const PeriodData& t = (inst.totals.*member)[k];
      l.text(";2").pair(264, t.selfConsumptionKwh).pair(285, t.channel35IntKwh);
      emit();
    }
  };
  l.text("#");
  emit();
  KV_LOG_MSG("Starting month export");
  periodLines(&InverterData::months, "2;2;");
  l.text("#");
  emit();
  KV_LOG_MSG("Starting year export");
  periodLines(&InverterData::years, "2;3;");
  l.text("#Event");
  emit();
  l.text("9;");
  emit();
  l.flush();
  FileOutcome written = out.commit();
  if (!written) KV_LOG_MSG("Error writing File <%s>: %s", path.c_str(), written.failure().c_str());
  return written;
}

}  // namespace kv
