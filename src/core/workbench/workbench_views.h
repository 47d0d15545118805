#pragma once
// The rows of the workbench lists, built from the model with their plausibility marks. Pure
// functions: they read the model and change nothing.
#include <cstdint>
#include <vector>

#include "core/model/aggregation.h"
#include "core/model/installation.h"
#include "core/workbench/workbench.h"

namespace kv {

// Installation list: key, name (the configuration file's path), the four device counts.
ListView buildInstallationView(const InstallationMap& installations);
// Inverter list: index, name, interface, type text, identity string, string count. A row is put
// at the position of the inverter's index (or at the end when the list is shorter).
ListView buildInverterView(const Installation& installation);

// The figures of every day that has minute samples, oldest first (one walk over the samples).
struct MinuteDay {
  Stamp day = 0;  // start of the day
  DayFigures figures;
};
std::vector<MinuteDay> minuteDays(const Inverter& inverter);

// Minute list: one row per day with samples, newest first: day, count, yield from the counter,
// yield from the power, largest power; yellow when exactly one yield is 0, red when they differ
// by more than 30 %.
ListView buildMinuteView(const Inverter& inverter);
ListView buildMinuteView(const std::vector<MinuteDay>& days);

// First and last day of regular logging (runs of 8 days at most 90000 s apart); both 0 when
// there is no such run.
struct RegulationRange {
  Stamp start = 0;
  Stamp end = 0;
  bool applies() const { return start != 0 && end != 0; }
};
RegulationRange regulationRange(const DaySeries& days);

// Day list: row, day, yield (with the set-aside value in parentheses), mark, day-curve check.
// `minutes` (the inverter's minuteDays, when the caller has them) saves a walk over the samples.
ListView buildDayView(const Installation& installation, const Inverter& inverter,
                      const std::vector<MinuteDay>* minutes = nullptr);
// Month list: row, month (M.YYYY), energy, mark; grey as a whole when a month passes every check.
ListView buildMonthView(const Inverter& inverter);
// Year list: row, year, energy, mark; grey as a whole when a year passes the check.
ListView buildYearView(const Inverter& inverter);

// The row of a series list (minutes, days, months, years) whose date a user typed in any of the
// lists' forms ("1.6.17", "01.06.2017", "6.2017", "2017"; '/', '-' or ' ' between the parts too);
// a day typed in the month or year list finds its month or year. -1 when the text is no date or
// no row has it.
int rowOfTypedDate(const ListView& view, WorkbenchList list, std::string_view typed);

}  // namespace kv
