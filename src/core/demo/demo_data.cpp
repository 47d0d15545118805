// Demo data over a range of days: weather, consumption and production per day, then the
// recomputation of day, month and year values.
#include "core/demo/demo_data.h"

#include <algorithm>
#include <cstdint>

#include "core/model/aggregation.h"
#include "core/model/day_range_question.h"
#include "core/demo/demo_data_internal.h"
#include "core/base/log.h"
#include "core/base/text.h"

namespace kv {

// Lies between 0 and 1: a weight of 50 beside a largest weight of 100 gives 0.5. The all-zero case
// returns early to avoid dividing by zero.
float monthFactor(const MonthWeights& weights, Stamp day) {
  const uint8_t largest = *std::max_element(weights.begin(), weights.end());
  if (largest == 0) return 1.0f;
  const int month = localTime(day).tm_mon;
  return static_cast<float>(weights[month]) / static_cast<float>(largest);
}

int generateDemoDays(Installation& inst, Stamp start, Stamp end, DemoRandom& rng) {
  if (end < start) return 0;
  end = createEndStamp(end, PeriodDay);  // any moment of the last day counts for the whole day
  // Starts empty for each run and is passed by reference from day to day, so the days must be
  // generated in order.
  float batteryWh = 0;
  int days = 0;
  int64_t t = start;
  for (;;) {
    const Stamp day = createStartStamp(static_cast<Stamp>(t), PeriodDay);
    // The three discarded draws are part of the random sequence; removing them would change all
    // the data a seed gives.
    for (int i = 0; i < 3; ++i) rng.next();

    MinuteSeries weather;
    GenerateWeatherDay(day, weather, inst.monthWeights, rng);
    const int64_t totalPower = demoTotalPower(inst);

    // Each consumption meter after the sub-meters that belong to it; the map gathers the
    // sub-meters of the day.
    MinuteSeries consumption;
    for (auto& [key, meter] : inst.inverters) {
      if (meter.deviceFunction != FunctionMeter ||
          (meter.meterKind != MeterConsumption && meter.meterKind != MeterConsumption2))
        continue;
      for (auto& [subKey, sub] : inst.inverters) {
        (void)subKey;
        if (sub.deviceFunction == FunctionMeter && sub.meterKind == MeterPartOf && sub.parentMeter == key)
          GenerateConsumptionDay(sub, day, weather, inst.monthWeights, consumption, rng);
      }
      GenerateConsumptionDay(meter, day, weather, inst.monthWeights, consumption, rng);
    }

    // A pass of its own, because the producers are given the consumption map, which is complete
    // only after every consumption meter has run.
    for (auto& [key, device] : inst.inverters) {
      (void)key;
      if (isDemoProducer(device))
        GenerateProductionDay(device, day, weather, consumption, totalPower, inst.monthWeights, batteryWh, rng);
    }
    ++days;

    // 25 hours on is always inside the next day, whatever the length of this one.
    const int64_t probe = t + 90000;
    // From midnight of a 24-hour day the probe is 01:00 on the next day. The INT32_MAX test must
    // come before the cast to Stamp, which is why t and probe have 64 bits.
    if (probe > end || probe > INT32_MAX) break;
    const Stamp next = createStartStamp(static_cast<Stamp>(probe), PeriodDay);
    // Guards against an endless loop should the day start not move forward.
    if (next <= day) break;
    t = next;
  }
  return days;
}

int GenerateDemoData(Installation& inst, Stamp start, Stamp end, DemoRandom& rng) {
  int days = generateDemoDays(inst, start, end, rng);
  // Runs once after the last day, since it works on the whole installation, and also when no day
  // was generated.
  allFromMinutes(inst);
  return days;
}

bool isDemoDateText(const std::string& text) { return isDayDateText(text); }

// Does not check the texts; askDemoRange has passed both through isDemoDateText before.
DemoRange demoRangeFromTexts(const std::string& startText, const std::string& endText) {
  DemoRange range;
  range.start = createStartStamp(parseDateText(startText, 1), PeriodDay);
  range.end = createEndStamp(parseDateText(endText, 1), PeriodDay);
  return range;
}

std::optional<DemoRange> askDemoRange(Prompts& prompts) {
  auto days = askDayRange(prompts, "Startdatum für Daten eingeben (im Format dd.mm.yy)",
                          "Enddatum für Daten eingeben (im Format dd.mm.yy)");
  if (!days) return std::nullopt;
  return DemoRange{days->start, days->end};
}

}  // namespace kv
