// Commands that derive one series from another, create empty month and year entries, build a
// total meter's series and delete records.
#include <cstdint>
#include <iterator>

#include "core/model/aggregation.h"
#include "core/model/calendar.h"
#include "core/base/log.h"
#include "core/workbench/workbench_commands.h"
#include "core/workbench/workbench_yield.h"

namespace kv {

namespace {

// Both transfer commands end here; fromPac chooses whether the day's yield is taken from the power
// values or from the counter readings. The day record's eday and pacMax are then set from the
// minute records of that day. Several selected rows of one day just repeat the same result,
// because the minute records are only read.
void transferMinuteYield(Workbench& wb, bool fromPac) {
  KV_LOG_MSG("OnPopupClick: Transferring Yield from mins to Days");
  Installation* inst = wb.requireInstallationAndInverters();
  if (!inst) return;
  const auto keys = wb.selectedInverterKeys();
  for (const auto& [row, text] : wb.selectedRowTexts(WorkbenchList::Minutes)) {
    (void)row;
    const Stamp day = parseDateText(text, DateDayMonthYear);
    for (int32_t key : keys) {
      Inverter& inv = inst->inverters[key];
      const double e = fromPac ? edayFromPac(inv, day) : edayFromCounter(inv, day);
      // The value passes through float before it is cut to a whole number, so 1234.9 is stored as
      // 1234, and numbers above 16777216 may lose their last digits.
      const uint32_t eday = truncToU32(static_cast<float>(e));
      const uint32_t pacMax = truncToU32(static_cast<float>(pacMaxOfDay(inv, day)));
      auto found = inv.data.days.find(day);
      if (found == inv.data.days.end()) {
        DayData d;
        const std::tm tm = localTime(day);
        d.timeStamp = day;
        d.day = static_cast<uint16_t>(tm.tm_mday);
        d.month = static_cast<uint16_t>(tm.tm_mon + 1);
        // Years are stored as an offset from 2000: for 2024 tm_year is 124, and 124 + 1900 - 2000
        // gives 24.
        d.year = static_cast<uint16_t>(tm.tm_year + 1900 - 2000);
        d.eday = eday;
        d.pacMax = pacMax;
        inv.data.days.emplace(day, d);
      } else {
        // An existing day keeps its other fields; only yield and peak power are replaced.
        found->second.eday = eday;
        found->second.pacMax = pacMax;
      }
    }
  }
  wb.RefreshMinuteView();
  wb.RefreshDayView();
}

// The minute records of the day of every selected minute row, for every selected inverter.
template <class Fn>
void forSelectedMinuteDays(Workbench& wb, Installation& inst, Fn&& fn) {
  // The keys are limited to inverters the installation has, so the [] lookup below finds existing
  // devices and adds none.
  const auto keys = wb.selectedInverterKeys();
  for (const auto& [row, text] : wb.selectedRowTexts(WorkbenchList::Minutes)) {
    (void)row;
    const Stamp day = parseDateText(text, DateDayMonthYear);
    // One selected minute stands for its whole day. With several rows of the same day fn runs
    // again on that day, so fn must give the same result when repeated, as the three callers here
    // do.
    const Stamp s = createStartStamp(day, PeriodDay);
    const Stamp e = createEndStamp(day, PeriodDay);
    for (int32_t key : keys) fn(inst.inverters[key].data.minutes, s, e);
  }
}

// Erases the records of the selected rows' periods (days, months or years).
template <class Series>
void deleteRows(Workbench& wb, Installation& inst, WorkbenchList list, int kind, Series InverterData::*series) {
  // The series is passed as a member pointer, so one body serves days, months and years. The text
  // of the row, read as a date of the given kind, must yield exactly the stamp the record is
  // stored under; an inverter without that record is left as it is.
  const auto keys = wb.selectedInverterKeys();
  for (const auto& [row, text] : wb.selectedRowTexts(list)) {
    KV_LOG_MSG("Deleting Item %ld.", static_cast<long>(row));
    KV_LOG_MSG("%s", text.c_str());
    const Stamp key = parseDateText(text, kind);
    KV_LOG_MSG("Rawtime is %lu", static_cast<unsigned long>(static_cast<uint32_t>(key)));
    for (int32_t k : keys) (inst.inverters[k].data.*series).erase(key);
  }
}

// A zero-energy record for the month or year starting at key. For March 2024 it holds day 1, month
// 3, year 24; a year record gets month 1.
template <class Period>
Period emptyPeriod(Stamp key, bool isYear) {
  Period rec;
  const std::tm tm = localTime(key);
  rec.energy = 0;
  rec.day = 1;
  rec.month = isYear ? 1 : static_cast<uint16_t>(tm.tm_mon + 1);
  rec.year = static_cast<uint16_t>(tm.tm_year + 1900 - 2000);
  return rec;
}

}  // namespace

void TransferMinuteYieldFromCounter(Workbench& wb) { transferMinuteYield(wb, false); }
void TransferMinuteYieldFromPac(Workbench& wb) { transferMinuteYield(wb, true); }

// Rebuilds the running day yield by holding each power value until the next record. A power of
// 1200 followed by a record 300 seconds later adds 300 / 3600 * 1200 = 100. The last record's own
// power adds nothing, as no interval follows it.
void ComputeEdayFromPac(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: Calculating Eday from Pac");
  Installation* inst = wb.requireInstallationAndInverters();
  if (!inst) return;
  forSelectedMinuteDays(wb, *inst, [](MinuteSeries& minutes, Stamp s, Stamp e) {
    float energy = 0;
    float power = 0;
    Stamp previous = 0;
    bool first = true;
    for (auto it = minutes.lower_bound(s); it != minutes.end() && it->first <= e; ++it) {
      MinuteData& r = it->second;
      // The day's first record has no predecessor to measure an interval from, so the count starts
      // there at 0.
      if (first) {
        r.eday = 0;
        first = false;
      } else {
        energy = energy + static_cast<float>(it->first - previous) / 3600.0f * power;
        // Only the stored value is cut; the float total keeps its fraction. With steps of 2.5 the
        // records read 2, 5, 7 instead of 2, 4, 6.
        r.eday = truncToU32(energy);
      }
      power = r.pac;
      previous = it->first;
    }
  });
  wb.RefreshMinuteView();
}

// The reverse of the yield calculation: power is the rise in eday divided by the hours since the
// previous record. A rise from 100 to 150 within 300 seconds gives 50 / (300 / 3600) = 600, stored
// at the later record. The first record of the day gets 0.
void ComputePacFromEday(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: Calculating Pac from Eday");
  Installation* inst = wb.requireInstallationAndInverters();
  if (!inst) return;
  forSelectedMinuteDays(wb, *inst, [](MinuteSeries& minutes, Stamp s, Stamp e) {
    float previousEnergy = 0;
    Stamp previous = 0;
    bool first = true;
    for (auto it = minutes.lower_bound(s); it != minutes.end() && it->first <= e; ++it) {
      MinuteData& r = it->second;
      const float x = static_cast<float>(r.eday);
      if (first) {
        r.pac = 0;
        first = false;
      } else {
        // A falling counter, say from 150 to 20, would give negative power. Raising no difference
        // here yields 0, and counting goes on from 20.
        if (previousEnergy > x) {
          KV_LOG_MSG("Negativer Ertrag in Minutendaten!");
          previousEnergy = x;
        }
        // Stamps are unique keys in ascending order, so the interval is above zero and the
        // division is defined.
        r.pac = (x - previousEnergy) / (static_cast<float>(it->first - previous) / 3600.0f);
      }
      previousEnergy = x;
      previous = it->first;
    }
  });
  wb.RefreshMinuteView();
}

void DeleteMinuteData(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: Deleting Minute-Data for Inv %d", wb.selectedInverter);
  Installation* inst = wb.requireInstallationAndInverters();
  if (!inst) return;
  forSelectedMinuteDays(wb, *inst, [](MinuteSeries& minutes, Stamp s, Stamp e) {
    // upper_bound makes the end inclusive, so a record stamped exactly at the day's end goes too,
    // matching the <= e test of the two calculations.
    minutes.erase(std::as_const(minutes).lower_bound(s), std::as_const(minutes).upper_bound(e));
  });
  wb.RefreshMinuteView();
}

// Only the day records go. Month and year sums that included them keep their values until they are
// computed again.
void DeleteDays(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: Delete day(s)");
  Installation* inst = wb.requireInstallationAndInverters();
  if (!inst || wb.selectedDayRow < 0) return;
  deleteRows(wb, *inst, WorkbenchList::Days, DateDayMonthYear, &InverterData::days);
  wb.RefreshSeriesViews();
}

void DeleteMonths(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: Delete month(s)");
  Installation* inst = wb.requireInstallationAndInverters();
  if (!inst || wb.selectedMonthRow < 0) return;
  deleteRows(wb, *inst, WorkbenchList::Months, DateMonthYear, &InverterData::months);
  wb.RefreshSeriesViews();
}

void DeleteYears(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: Delete year(s)");
  Installation* inst = wb.requireInstallationAndInverters();
  if (!inst || wb.selectedYearRow < 0) return;
  deleteRows(wb, *inst, WorkbenchList::Years, DateYear, &InverterData::years);
  wb.RefreshYearView();
}

// Creates the missing month of each selected day with energy 0; the sum is filled in by
// ComputeMonthFromDays.
void AddMonthEntries(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: Adding Month-Entries from days");
  Installation* inst = wb.requireInstallationAndInverters();
  if (!inst) return;
  const auto keys = wb.selectedInverterKeys();
  for (const auto& [row, text] : wb.selectedRowTexts(WorkbenchList::Days)) {
    (void)row;
    KV_LOG_MSG("%s", text.c_str());
    const Stamp day = parseDateText(text, DateDayMonthYear);
    KV_LOG_MSG("Rawtime is %lu date is %s", static_cast<unsigned long>(static_cast<uint32_t>(day)),
               formatStamp(day, FormatDateLong).c_str());
    const Stamp month = createStartStamp(day, PeriodMonth);
    for (int32_t key : keys) {
      MonthSeries& months = inst->inverters[key].data.months;
      // An existing month keeps its energy, and several selected days of one month create a single
      // entry.
      if (months.count(month)) continue;
      KV_LOG_MSG("Adding month-data for inv %d on date %s", key, formatStamp(month, FormatDateLong).c_str());
      months.emplace(month, emptyPeriod<MonthData>(month, false));
    }
  }
  wb.RefreshDayView();
  wb.RefreshMonthView();
  wb.RefreshYearView();
}

// Works like AddMonthEntries one level up: years already present are untouched, new ones start at
// 0.
void AddYearEntries(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: Adding Year-Entries from months");
  Installation* inst = wb.requireInstallationAndInverters();
  if (!inst) return;
  const auto keys = wb.selectedInverterKeys();
  for (const auto& [row, text] : wb.selectedRowTexts(WorkbenchList::Months)) {
    (void)row;
    KV_LOG_MSG("%s", text.c_str());
    const Stamp month = parseDateText(text, DateMonthYear);
    const Stamp year = createStartStamp(month, PeriodYear);
    for (int32_t key : keys) {
      YearSeries& years = inst->inverters[key].data.years;
      if (!years.count(year)) years.emplace(year, emptyPeriod<YearData>(year, true));
    }
  }
  wb.RefreshMonthView();
  wb.RefreshYearView();
}

// Replaces the month's energy with the sum of its days, so days of 3000 and 4500 give 7500. A
// month without day records becomes 0, even if it held a value before.
void ComputeMonthFromDays(Workbench& wb) {
  Installation* inst = wb.requireInstallationAndInverters();
  if (!inst) return;
  const auto keys = wb.selectedInverterKeys();
  for (const auto& [row, text] : wb.selectedRowTexts(WorkbenchList::Months)) {
    (void)row;
    KV_LOG_MSG("%s", text.c_str());
    const Stamp month = parseDateText(text, DateMonthYear);
    const Stamp s = createStartStamp(month, PeriodMonth);
    const Stamp e = createEndStamp(month, PeriodMonth);
    for (int32_t key : keys) {
      InverterData& data = inst->inverters[key].data;
      MonthData& m = data.months[month];
      float sum = 0;
      forEachInRange(data.days, s, e, [&](const DayData& d) { sum += static_cast<float>(d.eday); });
      m.energy = truncToU32(sum);
    }
  }
  wb.RefreshMonthView();
  wb.RefreshYearView();
}

// Sums the month records as they stand and does not look at the days. After a change to days,
// compute the months first, or the year takes over the old sums.
void ComputeYearFromMonths(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: Plausify Year");
  Installation* inst = wb.requireInstallationAndInverters();
  if (!inst) return;
  const auto keys = wb.selectedInverterKeys();
  for (const auto& [row, text] : wb.selectedRowTexts(WorkbenchList::Years)) {
    (void)row;
    KV_LOG_MSG("%s", text.c_str());
    const Stamp year = parseDateText(text, DateYear);
    const Stamp s = createStartStamp(year, PeriodYear);
    const Stamp e = createEndStamp(year, PeriodYear);
    for (int32_t key : keys) {
      InverterData& data = inst->inverters[key].data;
      YearData& y = data.years[year];
      uint32_t sum = 0;
      forEachInRange(data.months, s, e, [&](const MonthData& m) { sum += m.energy; });
      y.energy = sum;
    }
  }
  wb.RefreshYearView();
}

// Covers the whole installation, so no inverter needs to be selected. Declining the question
// returns before anything is changed.
void RecomputeAllFromMinutes(Workbench& wb) {
  Installation* inst = wb.requireInstallation();
  if (!inst) return;
  if (!wb.prompts.confirm("WARNING", "Achtung: Hierbei werden vorhandene Tages-/Monats-/Jahresdaten geloescht!")) return;
  allFromMinutes(*inst);
  wb.RefreshSeriesViews();
}

void RecomputeAllFromDays(Workbench& wb) {
  Installation* inst = wb.requireInstallation();
  if (!inst) return;
  if (!wb.prompts.confirm("WARNING", "Achtung: Hierbei werden vorhandene Monats-/Jahresdaten geloescht!")) return;
  monthsAndYearsFromDays(*inst);
  wb.RefreshSeriesViews();
}

// Works on the single current inverter rather than on the selected rows, and returns without a
// message when there is none.
void ComputeTotalMeterSeries(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: Calc total meter yield");
  Installation* inst = wb.currentInstallation();
  Inverter* meter = wb.currentInverter();
  if (!inst || !meter) return;
  InverterData& total = meter->data;
  // Emptied first, so that days from an earlier run are not counted twice. The loop below sums
  // days and minutes only; it creates no months or years.
  total.days.clear();
  total.months.clear();
  total.years.clear();
  for (auto& [key, dev] : inst->inverters) {
    (void)key;
    if (&dev == meter) continue;  // never adds itself
    // Inverters count towards the total, and so do meters of kind 0; other devices are passed
    // over.
    if (!(dev.deviceFunction == FunctionInverter || (dev.deviceFunction == FunctionMeter && dev.meterKind == 0)))
      continue;
    // The first device with a given day supplies the whole record, later ones add only their eday:
    // 5000 and 3000 give 8000.
    for (const auto& [t, d] : dev.data.days) {
      auto found = total.days.find(t);
      if (found != total.days.end())
        found->second.eday += d.eday;
      else
        total.days.emplace(t, d);
    }
    auto hint = total.minutes.begin();
    for (const auto& [t, m] : dev.data.minutes) {
      // lower_bound finds either the record with this stamp or the place where it belongs, so the
      // insertion can use that position as its hint.
      hint = total.minutes.lower_bound(t);
      if (hint != total.minutes.end() && hint->first == t) {
        hint->second.eday += m.eday;
        hint->second.pac += m.pac;
      } else {
        hint = total.minutes.emplace_hint(hint, t, m);
      }
    }
  }
}

}  // namespace kv
