#pragma once
// Deriving coarser series from finer ones: day values of a device from its minute samples, the
// installation's minute totals from its devices, and month and year values from day values.
// Every day query walks only the minute records of its own day.
#include <cstdint>

#include "core/model/installation.h"

namespace kv {

// Per device, for the day that contains `t`.
int countMinutesOfDay(const Inverter& device, Stamp t);
// Wh: left sum of pac; a step counts only when the previous pac is > 0 and < 4 x connectedPdc.
double edayFromPac(const Inverter& device, Stamp t);
// The largest eday of the day below 16 x connectedPdc; 0 when none.
double edayFromCounter(const Inverter& device, Stamp t);
// The largest pac of the day below 4 x connectedPdc; 0 when none.
double pacMaxOfDay(const Inverter& device, Stamp t);
// Wh: left sums of channel35 / channel36, no limits.
double channel35EnergyOfDay(const Inverter& device, Stamp t);
double channel36EnergyOfDay(const Inverter& device, Stamp t);

// The four figures above from one walk over the day (the minute list shows them side by side),
// with the largest eday and the pac integral without any limit (the day list's curve check).
struct DayFigures {
  int count = 0;
  double edayFromPac = 0;      // Wh
  double edayFromCounter = 0;
  double pacMax = 0;
  uint32_t edayMax = 0;
  double pacEnergy = 0;        // Wh
};
DayFigures dayFiguresOf(const Inverter& device, Stamp t);

// Per installation, on its totals minutes, for the day that contains `t`; both in W*s.
double getSconsFromMins(const Installation& installation, Stamp t);
double channel35IntOfDay(const Installation& installation, Stamp t);

// Rebuilds every month and year record (devices and totals) from the day records.
void monthsAndYearsFromDays(Installation& installation);
// Rebuilds the totals' minutes, every day record and then every month and year record from the
// devices' minute samples. Devices keep their minutes and suspicious days.
void allFromMinutes(Installation& installation);

// A float or double value as an unsigned 32-bit integer: truncated toward zero, negative and NaN
// give 0, values beyond the range give the largest value.
uint32_t truncToU32(double value);

}  // namespace kv
