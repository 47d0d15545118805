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

class Workbench;

// Up to this many day records (days times devices) a command changes without asking.
inline constexpr size_t kDayRecordsWithoutQuestion = 31;

// Before a command overwrites or deletes more day records than that: "365 Tage von 2
// Wechselrichtern werden überschrieben (je 27,4 Wh). Fortfahren?" (the yield per day only when
// whPerDay >= 0). True when there are few enough records or the user agreed.
bool confirmDayRecords(Workbench& wb, size_t days, size_t devices, bool deleting, double whPerDay = -1);

}  // namespace kv
