#pragma once
// The rows of the workbench lists, built from the model with their plausibility marks. Pure
// functions: they read the model and change nothing.
#include <cstdint>

#include "core/installation.h"
#include "core/workbench.h"

namespace kv {

// Installation list: key, name (the configuration file's path), the four device counts.
ListView buildInstallationView(const InstallationMap& installations);
// Inverter list: index, name, interface, type text, identity string, string count. A row is put
// at the position of the inverter's index (or at the end when the list is shorter).
ListView buildInverterView(const Installation& installation);

// Minute list: one row per day with samples, newest first: day, count, yield from the counter,
// yield from the power, largest power; yellow when exactly one yield is 0, red when they differ
// by more than 30 %.
ListView buildMinuteView(const Inverter& inverter);

// First and last day of regular logging (runs of 8 days at most 90000 s apart); both 0 when
// there is no such run.
struct RegulationRange {
  Stamp start = 0;
  Stamp end = 0;
  bool applies() const { return start != 0 && end != 0; }
};
RegulationRange regulationRange(const DaySeries& days);

// Day list: row, day, yield (with the set-aside value in parentheses), mark, day-curve check.
ListView buildDayView(const Installation& installation, const Inverter& inverter);
// Month list: row, month (M.YYYY), energy, mark; grey as a whole when a month passes every check.
ListView buildMonthView(const Inverter& inverter);
// Year list: row, year, energy, mark; grey as a whole when a year passes the check.
ListView buildYearView(const Inverter& inverter);

}  // namespace kv
