#pragma once
// Arithmetic shared by the yield-distribution commands.
#include <cstddef>
#include <cstdint>

#include "core/model/inverter.h"

namespace kv {

// A yield split over n days in single precision: every day gets `per`, the first day also `rem`.
struct YieldSplit {
  uint32_t per = 0;
  int64_t rem = 0;
  // The share of day number dayIndex (0 = the first day written).
  uint32_t share(int dayIndex) const;
};
YieldSplit splitYield(uint32_t yield, int days);

// Writes a day: find-or-create the record under `day`, set its yield, clear its largest power and
// set its date fields from the local date of `day`; every other field keeps its value.
void writeDay(DaySeries& days, Stamp day, uint32_t eday);

}  // namespace kv
