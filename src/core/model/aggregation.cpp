/*
 * Derives day, month and year records from minute samples and answers questions about single days
 * from the same walk over the ordered series. Power becomes energy by letting each sample's power
 * hold until the next sample; the sums are in W*s and become Wh when divided by 3600.
 * allFromMinutes runs the whole chain in a fixed order: minute totals, day records, then months
 * and years, each step reading what the previous one stored. The device minutes are its only
 * input; everything derived is cleared first.
 */
#include "core/model/aggregation.h"

#include <cmath>
#include <utility>
#include <limits>

#include "core/base/log.h"

namespace kv {

// Both ends are handled before the cast, which is undefined for a double outside the target range.
uint32_t truncToU32(double value) {
  if (!(value > 0)) return 0;  // also NaN
  if (value >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

namespace {

// Everything the day queries of one device need, from one walk over the day.
struct DaySums {
  int count = 0;
  double edayPac = 0;     // W*s
  // The highest counter reading below the limit, not a sum; edayMax is the same without the limit.
  double edayCounter = 0;
  double pacMax = 0;
  double channel35 = 0;   // W*s
  double channel36 = 0;   // W*s
  uint32_t edayMax = 0;   // no limit
  double pacAll = 0;      // W*s, no limits
};

// 16 x connectedPdc compared unsigned, as the counter check has always done it.
uint64_t counterLimit(int32_t connectedPdc) {
  // Computed in 64 bits, so 5000 gives 80000 and large values do not wrap. A negative value wraps
  // to 32 bits instead: -1 gives 4294967280, which hardly limits anything.
  if (connectedPdc >= 0) return 16ull * static_cast<uint64_t>(connectedPdc);
  return static_cast<uint32_t>(static_cast<int64_t>(connectedPdc) * 16);
}

DaySums sumDay(const Inverter& device, Stamp dayStart, Stamp dayEnd) {
  DaySums s;
  // For 5000 the limit is 20000. With 0 no positive power and no counter reading passes, so only
  // the count and the figures without limits are filled.
  const double pacLimit = 4.0 * device.connectedPdc;
  const uint64_t edayLimit = counterLimit(device.connectedPdc);
  const MinuteData* prev = nullptr;
  const auto& minutes = device.data.minutes;
  for (auto it = minutes.lower_bound(dayStart); it != minutes.end() && it->first <= dayEnd; ++it) {
    const MinuteData& r = it->second;
    ++s.count;
    if (r.eday < edayLimit && r.eday > s.edayCounter) s.edayCounter = r.eday;
    if (r.pac < pacLimit && r.pac > s.pacMax) s.pacMax = r.pac;
    if (r.eday > s.edayMax) s.edayMax = r.eday;
    // The first sample has no interval before it, and the last one's own power adds nothing. 3000
    // W at 12:00 followed by a sample at 12:05 adds 3000 * 300 = 900000 W*s, or 250 Wh.
    if (prev) {
      const double dt = static_cast<double>(it->first) - prev->timeStamp;
      if (prev->pac > 0 && prev->pac < pacLimit) s.edayPac += static_cast<double>(prev->pac) * dt;
      s.pacAll += static_cast<double>(prev->pac) * dt;
      s.channel35 += static_cast<double>(prev->channel35()) * dt;
      s.channel36 += static_cast<double>(prev->channel36()) * dt;
    }
    prev = &r;
  }
  return s;
}

DaySums sumDayOf(const Inverter& device, Stamp t) {
  return sumDay(device, createStartStamp(t, PeriodDay), createEndStamp(t, PeriodDay));
}

struct TotalSums {
  double selfConsumption = 0;  // W*s
  double channel35Int = 0;     // W*s
};

// Integrates in the same way as sumDay, but over the totals and without plausibility limits.
TotalSums sumTotalsDay(const InverterData& totals, Stamp dayStart, Stamp dayEnd) {
  TotalSums s;
  const MinuteData* prev = nullptr;
  for (auto it = totals.minutes.lower_bound(dayStart); it != totals.minutes.end() && it->first <= dayEnd; ++it) {
    if (prev) {
      const double dt = static_cast<double>(it->first) - prev->timeStamp;
      s.selfConsumption += static_cast<double>(prev->selfConsumption()) * dt;
      s.channel35Int += static_cast<double>(prev->channel35Int()) * dt;
    }
    prev = &it->second;
  }
  return s;
}

// The start of the period containing a stamp, remembering the last period's range so that a
// walk in key order converts only once per period.
class PeriodCache {
 public:
  explicit PeriodCache(int period) : period_(period) {}
  Stamp startOf(Stamp t) {
    if (!valid_ || t < start_ || t > end_) {
      start_ = createStartStamp(t, period_);
      end_ = createEndStamp(t, period_);
      valid_ = true;
      if (t < start_ || t > end_) valid_ = false;  // odd stamp: never cache a range it lies outside
    }
    return start_;
  }

 private:
  int period_;
  bool valid_ = false;
  Stamp start_ = 0;
  Stamp end_ = 0;
};

template <class Period>
Period& periodRecord(Series<Period>& series, Stamp key, bool isYear) {
  // An existing record is returned with its sums; only a new one is initialised, so several days
  // add up in it.
  auto it = series.find(key);
  if (it != series.end()) return it->second;
  Period& rec = series[key];
  const std::tm tm = localTime(key);
  rec.energy = 0;
  rec.timeStamp = key;
  rec.day = 1;
  rec.month = isYear ? 1 : static_cast<uint16_t>(tm.tm_mon + 1);
  // Years are counted from 2000: tm_year 117 is 2017 and gives 17.
  rec.year = static_cast<uint16_t>(tm.tm_year + 1900 - 2000);
  return rec;
}

void periodsFromDays(InverterData& data, bool withTotals) {
  data.months.clear();
  data.years.clear();
  PeriodCache monthCache(PeriodMonth), yearCache(PeriodYear);
  for (const auto& [key, d] : data.days) {
    // The two records live in different series, so creating the year cannot move the month.
    MonthData& m = periodRecord(data.months, monthCache.startOf(key), false);
    YearData& y = periodRecord(data.years, yearCache.startOf(key), true);
    for (PeriodData* p : {static_cast<PeriodData*>(&m), static_cast<PeriodData*>(&y)}) {
      p->energy += d.eday;
      p->channel35Energy += d.channel35Energy;
      p->channel36Energy += d.channel36Energy;
      if (withTotals) {
        // W*s to whole kWh, rounded down for each day before adding: 5400000 W*s is 1.5 kWh and
        // adds 1.
        p->selfConsumptionKwh += d.selfConsumptionWs / 3600000u;
        p->channel35IntKwh += d.channel35IntWs / 3600000u;
      }
    }
  }
}

void fillDate(DayData& d, Stamp key) {
  const std::tm tm = localTime(key);
  d.timeStamp = key;
  d.day = static_cast<uint16_t>(tm.tm_mday);
  d.month = static_cast<uint16_t>(tm.tm_mon + 1);
  d.year = static_cast<uint16_t>(tm.tm_year + 1900 - 2000);
}

}  // namespace

int countMinutesOfDay(const Inverter& device, Stamp t) { return sumDayOf(device, t).count; }
double edayFromPac(const Inverter& device, Stamp t) { return sumDayOf(device, t).edayPac / 3600.0; }
double edayFromCounter(const Inverter& device, Stamp t) { return sumDayOf(device, t).edayCounter; }
double pacMaxOfDay(const Inverter& device, Stamp t) { return sumDayOf(device, t).pacMax; }
// One walk over the day for all figures, where each of the single queries walks it again.
DayFigures dayFiguresOf(const Inverter& device, Stamp t) {
  const DaySums s = sumDayOf(device, t);
  return {s.count, s.edayPac / 3600.0, s.edayCounter, s.pacMax, s.edayMax, s.pacAll / 3600.0};
}
double channel35EnergyOfDay(const Inverter& device, Stamp t) { return sumDayOf(device, t).channel35 / 3600.0; }
double channel36EnergyOfDay(const Inverter& device, Stamp t) { return sumDayOf(device, t).channel36 / 3600.0; }

// The result stays in W*s. It reads the minute totals, which must already be built.
double getSconsFromMins(const Installation& installation, Stamp t) {
  double scons =
      sumTotalsDay(installation.totals, createStartStamp(t, PeriodDay), createEndStamp(t, PeriodDay)).selfConsumption;
  KV_LOG_MSG(" scons was = %f", scons);
  return scons;
}

double channel35IntOfDay(const Installation& installation, Stamp t) {
  return sumTotalsDay(installation.totals, createStartStamp(t, PeriodDay), createEndStamp(t, PeriodDay)).channel35Int;
}

// Rebuilds months and years from the day records alone; self-consumption is summed only for the
// totals.
void monthsAndYearsFromDays(Installation& installation) {
  for (auto& [key, device] : installation.inverters) {
    (void)key;
    periodsFromDays(device.data, false);
  }
  periodsFromDays(installation.totals, true);
}

void allFromMinutes(Installation& installation) {
  InverterData& totals = installation.totals;
  for (auto& [key, device] : installation.inverters) {
    (void)key;
    device.data.days.clear();
    device.data.months.clear();
    device.data.years.clear();
  }
  totals.minutes.clear();
  totals.days.clear();
  totals.months.clear();
  totals.years.clear();

  // Minute totals: one ordered merge per device.
  for (const auto& [key, device] : installation.inverters) {
    (void)key;
    // A device that is neither still contributes its stamps to the totals, but no values.
    const bool producer = device.deviceFunction == FunctionInverter || device.deviceFunction == FunctionInverterExt;
    const bool consumer = device.deviceFunction == FunctionMeter &&
                          (device.meterKind == MeterConsumption || device.meterKind == MeterConsumption2);
    // Both series are in time order, so `out` only moves forward and each device needs a single
    // pass.
    auto out = totals.minutes.begin();
    for (const auto& [stamp, r] : device.data.minutes) {
      while (out != totals.minutes.end() && out->first < stamp) ++out;
      if (out == totals.minutes.end() || out->first != stamp) {
        out = totals.minutes.emplace_hint(out, stamp, MinuteData{});
        out->second.timeStamp = stamp;
      }
      MinuteData& total = out->second;
      if (producer) {
        total.pac += r.pac;
        total.setChannel35(total.channel35() + r.channel35());
      } else if (consumer) {
        // Added as double, so that an overflow stops at the maximum and a negative result at 0
        // instead of wrapping.
        total.setConsumption(truncToU32(static_cast<double>(total.consumption()) + r.pac));
      }
    }
  }
  for (auto& [stamp, total] : totals.minutes) {
    (void)stamp;
    // The smaller of production and consumption: 3000 against 500 gives 500, 300 against 500 gives
    // 300. This needs the sums of all devices, hence a separate loop.
    total.setSelfConsumption(total.pac >= static_cast<float>(total.consumption()) ? total.consumption() : truncToU32(total.pac));
    total.setChannel35Int(truncToU32(total.channel35()));
  }

  // Day records: computed once per device and day, walking that day's minutes only.
  for (auto& [key, device] : installation.inverters) {
    (void)key;
    Stamp dayStart = 0, dayEnd = -1;
    bool haveDay = false;
    for (const auto& [stamp, r] : std::as_const(device.data.minutes)) {
      (void)r;
      if (haveDay && stamp >= dayStart && stamp <= dayEnd) continue;
      const Stamp d = createStartStamp(stamp, PeriodDay);
      dayStart = d;
      dayEnd = createEndStamp(stamp, PeriodDay);
      // A stamp outside its own computed day is not remembered, so the next one is converted
      // again; the lookups below then keep a day from being computed twice.
      haveDay = stamp >= dayStart && stamp <= dayEnd;
      if (device.data.days.find(d) == device.data.days.end()) {
        const DaySums s = sumDay(device, d, createEndStamp(d, PeriodDay));
        DayData& day = device.data.days[d];
        fillDate(day, d);
        day.eday = truncToU32(s.edayCounter);
        day.pacMax = truncToU32(s.pacMax);
        day.channel35Energy = truncToU32(s.channel35 / 3600.0);
        day.channel36Energy = truncToU32(s.channel36 / 3600.0);
      }
      // The first device with this day creates the total record. That is enough, since the minute
      // totals already cover all devices.
      if (totals.days.find(d) == totals.days.end()) {
        DayData day;
        fillDate(day, d);
        day.selfConsumptionWs = truncToU32(getSconsFromMins(installation, d));
        day.channel35IntWs = truncToU32(channel35IntOfDay(installation, d));
        totals.days[d] = day;
      }
    }
  }
  // Comes last because it reads the day records made above.
  monthsAndYearsFromDays(installation);
}

}  // namespace kv
