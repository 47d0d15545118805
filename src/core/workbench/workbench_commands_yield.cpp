// Commands that repair day values by hand: spreading a month or a day yield over days, taking a
// set-aside value back, overwriting a date range with a typed-in yield, swapping two devices.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <iterator>
#include <optional>
#include <vector>

#include "core/model/aggregation.h"
#include "core/model/calendar.h"
#include "core/model/day_range_question.h"
#include "core/base/log.h"
#include "core/workbench/workbench_commands.h"
#include "core/workbench/workbench_yield.h"

namespace kv {

// Splits a yield into equal whole Wh per day plus a remainder: 10 Wh over 3 days gives per = 3 and
// rem = 1. Without a positive number of days the default split is returned, which avoids a
// division by zero.
YieldSplit splitYield(uint32_t yield, int days) {
  YieldSplit split;
  if (days <= 0) return split;
  const float y = static_cast<float>(yield);
  const float quotient = y / static_cast<float>(days);
  split.per = truncToU32(std::floor(quotient));
  const uint32_t product = split.per * static_cast<uint32_t>(days);
  // The remainder is signed because it is worked out in single precision: for large yields the
  // rounded quotient can be slightly too high, and the difference then falls below zero.
  const float difference = y - static_cast<float>(product);
  split.rem = static_cast<int64_t>(difference);
  return split;
}

// The first day written carries the remainder, so 10 Wh over 3 days becomes 4, 3, 3 and the sum is
// kept.
uint32_t YieldSplit::share(int dayIndex) const {
  if (dayIndex != 0) return per;
  const int64_t first = static_cast<int64_t>(per) + rem;
  // A negative remainder could push the first share below zero, and converting that to unsigned
  // would give a huge yield, so it ends at 0.
  return first < 0 ? 0 : static_cast<uint32_t>(first);
}

// Sets a day's yield, creating the record if it is missing. The stamp must be the day's local
// midnight, since it is both the key and the source of the calendar fields.
void writeDay(DaySeries& days, Stamp day, uint32_t eday) {
  DayData& d = days[day];
  const std::tm tm = localTime(day);
  d.eday = eday;
  // The peak power is cleared, because a yield set by hand or by spreading has no measured peak
  // that belongs to it.
  d.pacMax = 0;
  d.day = static_cast<uint16_t>(tm.tm_mday);
  d.month = static_cast<uint16_t>(tm.tm_mon + 1);
  d.year = static_cast<uint16_t>(tm.tm_year + 1900 - 2000);
}

namespace {

// The yield of a day to spread: its value, or the set-aside value when it has none.
uint32_t gapYield(InverterData& data, Stamp day) {
  uint32_t y = data.days[day].eday;
  // The set-aside value is used only if the day itself shows 0. If both are 0 the result is 0,
  // which the callers treat as nothing to distribute.
  if (y == 0) y = data.suspiciousDays[day].eday;
  return y;
}

}  // namespace

// Overwrites each day of the selected months with an even share of the month's energy. With 100 Wh
// and 30 days the share is 3 and the remainder 10, so the 1st gets 13 Wh and the other days 3 Wh
// each.
void DistributeMonthToDays(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: Distribute yield from month to days");
  Installation* inst = wb.requireInstallationAndInverters();
  if (!inst) return;
  if (!wb.prompts.confirm("WARNING", "ATTENTION: Apply yield distribution for all selected inverters and months?!"))
    return;
  const auto keys = wb.selectedInverterKeys();
  for (const auto& [row, text] : wb.selectedRowTexts(WorkbenchList::Months)) {
    const Stamp month = parseDateText(text, DateMonthYear);
    const std::tm tm = localTime(month);
    // Both arguments are in the form of std::tm, the month counted from 0 and the year from 1900.
    const int n = daysInMonth(tm.tm_mon, tm.tm_year);
    const Stamp s = createStartStamp(month, PeriodMonth);
    const Stamp e = createEndStamp(month, PeriodMonth);
    KV_LOG_MSG("Distributing Month %d with %d days, s=%u e=%u", row, n, static_cast<unsigned>(s),
               static_cast<unsigned>(e));
    for (int32_t key : keys) {
      InverterData& data = inst->inverters[key].data;
      // The split is made once per inverter and month. The month record itself is only read, so
      // its energy stays what it was.
      const YieldSplit split = splitYield(data.months[month].energy, n);
      Stamp t = s;
      for (int d = 0; d < n; ++d) {
        t = createStartStamp(t, PeriodDay);
        writeDay(data.days, t, split.share(d));
        t += 90000;  // 25 h: the next start of day is the following midnight, across DST too
      }
    }
  }
  wb.RefreshSeriesViews();
}


void DistributeGapForward(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: Distribute Yield Forward");
  Installation* inst = wb.requireInstallationAndInverters();
  if (!inst || wb.selectedDayRow < 0) return;
  const auto keys = wb.selectedInverterKeys();
  for (const auto& [row, text] : wb.selectedRowTexts(WorkbenchList::Days)) {
    (void)row;
    const Stamp start = parseDateText(text, DateDayMonthYear);
    for (int32_t key : keys) {
      InverterData& data = inst->inverters[key].data;
      data.days[start];
      auto next = data.days.upper_bound(start);
      if (next == data.days.end()) {
        KV_LOG_MSG("Next Day not found!");
        continue;
      }
      const Stamp following = next->first;
      KV_LOG_MSG("Start Day is %s - %u", formatStamp(start, FormatDateTimeLong).c_str(), static_cast<unsigned>(start));
      KV_LOG_MSG("Next Day is %s - %u", formatStamp(following, FormatDateTimeLong).c_str(),
                 static_cast<unsigned>(following));
      // Rounded to the nearest whole day, in single precision as the logger tools do it.
      const float a = static_cast<float>(createStartStamp(following, PeriodDay));
      const float diff = a - static_cast<float>(createStartStamp(start, PeriodDay));
      const int n = static_cast<int>(std::ceil(diff / 86400.0f - 0.5f));
      KV_LOG_MSG("Number of days is %d", n);
      const uint32_t y = gapYield(data, start);
      if (y == 0) {
        KV_LOG_MSG("Error distributing yield: yield was zero!!!");
        break;  // the rest of this day row is left
      }
      if (n <= 0) continue;
      const YieldSplit split = splitYield(y, n);
      Stamp t = start;
      for (int d = 0; d < n; ++d) {
        t = createStartStamp(t, PeriodDay);
        KV_LOG_MSG("Distributing to %s, %u", formatStamp(t, FormatDateTimeLong).c_str(), static_cast<unsigned>(t));
        writeDay(data.days, t, split.share(d));
        t += 90000;
      }
    }
  }
  wb.RefreshSeriesViews();
}

void DistributeGapBackward(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: Distribute Yield Backward");
  Installation* inst = wb.requireInstallationAndInverters();
  if (!inst || wb.selectedDayRow < 0) return;
  const auto keys = wb.selectedInverterKeys();
  for (const auto& [row, text] : wb.selectedRowTexts(WorkbenchList::Days)) {
    (void)row;
    const Stamp start = parseDateText(text, DateDayMonthYear);
    for (int32_t key : keys) {
      InverterData& data = inst->inverters[key].data;
      auto at = data.days.emplace(start, DayData{}).first;
      if (at == data.days.begin()) {
        KV_LOG_MSG("Next Day not found!");
        continue;
      }
      const Stamp previous = std::prev(at)->first;
      const int n = static_cast<int>((static_cast<int64_t>(start) - previous) / 86400);
      const uint32_t y = gapYield(data, start);
      if (y == 0) {
        KV_LOG_MSG("Error distributing yield: yield was zero!!!");
        break;
      }
      if (n <= 0) continue;
      const YieldSplit split = splitYield(y, n);
      Stamp t = start;
      for (int d = 0; d < n; ++d) {
        t = createStartStamp(t, PeriodDay);
        writeDay(data.days, t, split.share(d));
        t -= 82800;  // 23 h: the next start of day is the previous midnight
      }
    }
  }
  wb.RefreshSeriesViews();
}

// Moves a set-aside value back into the day records, replacing yield and peak power there. Devices
// without a set-aside value for the day keep their yield.
void AcceptSuspiciousYield(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: Accept Error-Yield");
  Installation* inst = wb.requireInstallationAndInverters();
  if (!inst || wb.selectedDayRow < 0) return;
  const auto keys = wb.selectedInverterKeys();
  for (const auto& [row, text] : wb.selectedRowTexts(WorkbenchList::Days)) {
    (void)row;
    const Stamp day = parseDateText(text, DateDayMonthYear);
    for (int32_t key : keys) {
      InverterData& data = inst->inverters[key].data;
      DayData& d = data.days[day];
      auto s = data.suspiciousDays.find(day);
      if (s == data.suspiciousDays.end()) continue;
      d.eday = s->second.eday;
      d.pacMax = s->second.pacMax;
      // Erasing comes last, because s points into the record the two values are copied from. Once
      // moved, the value is no longer offered as a set-aside one.
      data.suspiciousDays.erase(s);
    }
  }
  wb.RefreshSeriesViews();
}

namespace {

struct CorrectionRange {
  long energyKwh = 0;
  Stamp start = 0;
  Stamp end = 0;
  std::vector<Stamp> days;  // the local midnight of every day of the range
};

// Asks for the yield and the date range; nothing when a question is cancelled or left empty, a
// date is no date or the range ends before it starts.
std::optional<CorrectionRange> askCorrection(Workbench& wb, const char* message) {
  auto value = wb.prompts.askNumber("Bitte Ertrag eingeben", "Ertrag", message, 0, 0, 2139062143);
  KV_LOG_MSG("Selected Value is %ld", value ? *value : -1L);
  if (!value) return std::nullopt;
  auto days = askDayRange(wb.prompts, "Startdatum für Korrektur eingeben (im Format dd.mm.yy)",
                          "Enddatum für Korrektur eingeben (im Format dd.mm.yy)");
  if (!days) return std::nullopt;

  CorrectionRange range;
  range.energyKwh = *value;
  range.start = days->start;
  range.end = days->end;
  KV_LOG_MSG("Correcting Data from <%s,%d> to <%s,%d>", days->startText.c_str(), range.start, days->endText.c_str(),
             range.end);
  // One entry per calendar day: stepping to the next local midnight, so a 25-hour day is not
  // counted twice.
  for (Stamp t = range.start; t <= range.end; t = createStartStamp(t + 90000, PeriodDay)) {
    KV_LOG_MSG("Correcting <%s,%d>", formatStamp(t, FormatDateLong).c_str(), t);
    range.days.push_back(t);
    if (t > INT32_MAX - 90000) break;
  }
  return range;
}

}  // namespace

void CorrectSelectedInverters(Workbench& wb) {
  Installation* inst = wb.requireInstallationAndInverters();
  if (!inst) return;
  auto range = askCorrection(wb, "Bitte Ertrag in kWh für gewählte Wechselrichter eingeben.");
  if (!range) return;
  const int n = static_cast<int>(range->days.size());
  const auto keys = wb.selectedInverterKeys();
  if (n > 0) {
    const float perDay = static_cast<float>(range->energyKwh) * 1000.0f / static_cast<float>(n);
    KV_LOG_MSG("Energy per day is %.2f Wh, ndays=%d", static_cast<double>(perDay), n);
    float weights = 0;
    for (int32_t key : keys) weights += static_cast<float>(inst->inverters[key].connectedPdc);
    for (Stamp t : range->days) {
      const Stamp day = parseDateText(formatStamp(t, FormatDateLong), DateDayMonthYear);
      for (int32_t key : keys) {
        Inverter& inv = inst->inverters[key];
        KV_LOG_MSG("Data Correction for inv %d ", key);
        const float share = static_cast<float>(inv.connectedPdc) / weights * perDay;
        float v;
        if (inv.pacCorrection != 0) {
          KV_LOG_MSG("connectedPdc: %d, gesleistung: %f , PacKorrektur: %d", inv.connectedPdc,
                     static_cast<double>(weights), inv.pacCorrection);
          v = static_cast<float>(share * (0.001 * inv.pacCorrection));
        } else {
          v = share;
        }
        writeDay(inv.data.days, day, truncToU32(v));
        if (inv.pacCorrection != 0)
          KV_LOG_MSG("Data Correction (Pac-Corrected) for inv %d was %d", key,
                     static_cast<int>(inv.data.days[day].eday));
      }
    }
  }
  wb.RefreshSeriesViews();
}

void CorrectAllInverters(Workbench& wb) {
  Installation* inst = wb.requireInstallation();
  if (!inst) return;
  auto range = askCorrection(wb, "Bitte Ertrag in kWh für alle Wechselrichter eingeben.");
  if (!range) return;
  const int n = static_cast<int>(range->days.size());
  std::vector<Inverter*> weighted;
  for (auto& [key, inv] : inst->inverters) {
    (void)key;
    if (inv.deviceFunction == FunctionInverter || (inv.deviceFunction == FunctionMeter && inv.meterKind == 0))
      weighted.push_back(&inv);
  }
  if (n > 0) {
    const float perDay = static_cast<float>(range->energyKwh) / static_cast<float>(n);  // kWh
    float weights = 0;
    for (Inverter* inv : weighted) weights += static_cast<float>(inv->connectedPdc);
    for (Stamp t : range->days) {
      const Stamp day = parseDateText(formatStamp(t, FormatDateLong), DateDayMonthYear);
      for (Inverter* inv : weighted) {
        // The per-mille factor divides here: the typed yield is what the logger should have seen.
        // The quotient is truncated in double precision, without a detour through float (which
        // would turn 1999.9999... into 2000).
        const float share = static_cast<float>(inv->connectedPdc) / weights * perDay * 1000.0f;
        const double v = inv->pacCorrection != 0 ? share / (inv->pacCorrection * 0.001) : share;
        writeDay(inv->data.days, day, truncToU32(v));
      }
    }
  }
  wb.RefreshSeriesViews();
}

// Exchanges the recorded series of two devices chosen by their key, for instance when their data
// was filed under each other's number.
void SwapInverterSeries(Workbench& wb) {
  Installation* inst = wb.requireInstallation();
  if (!inst) return;
  const long n = static_cast<long>(inst->inverters.size());
  auto a = wb.prompts.askNumber("Bitte Index eingeben", "Wechselrichter 1 Index", "Wechselrichterindex 1 wählen", 0, 0,
                                n - 1);
  auto b = wb.prompts.askNumber("Bitte Index eingeben", "Wechselrichter 2 Index", "Wechselrichterindex 2 wählen", 0, 0,
                                n - 1);
  // Both questions are always put; cancelling either one leaves the data as it is.
  if (!a || !b) return;
  auto first = inst->inverters.find(static_cast<int32_t>(*a));
  auto second = inst->inverters.find(static_cast<int32_t>(*b));
  if (first == inst->inverters.end() || second == inst->inverters.end()) {
    // Device keys can have gaps: a number without a device swaps nothing and adds no device.
    wb.prompts.message("Achtung", "Wechselrichter nicht vorhanden", PromptIcon::Error);
    return;
  }
  // Only the data member changes places. Name, connectedPdc, correction and function stay with
  // their device. Choosing the same device twice changes nothing.
  if (first != second) std::swap(first->second.data, second->second.data);
  wb.RefreshDataViews();
}

}  // namespace kv
