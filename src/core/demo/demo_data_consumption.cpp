// The consumption meters of a demo day: household and heating profiles, or a base load with meal
// times, and the sum of the sub-meters that stands for the installation's consumption.
#include <algorithm>

#include "core/demo/demo_data.h"
#include "core/demo/demo_data_internal.h"
#include "core/demo/demo_data_profiles.h"
#include "core/base/text.h"

namespace kv {

namespace {

using demo::kHour;
using demo::kSlot;

// Builds a meter's day slot by slot: the weather record is copied, its power and energy are
// replaced by a load chosen from the meter's name, and the meter kind decides how the result meets
// the shared consumption map. Sub-meters write to that map and the other kinds only read it, so a
// day's weather must be filled first, then its sub-meters run, then the meters that read the sum.
enum class LoadKind { Household, Heating, Other };

LoadKind loadKindOf(const Inverter& meter) {
  std::string name = toLowerAscii(meter.name);
  if (name == "haushalt") return LoadKind::Household;
  if (name == "heizung") return LoadKind::Heating;
  return LoadKind::Other;
}

bool isMealHour(int hour) {
  return hour == 6 || hour == 7 || hour == 12 || hour == 13 || hour == 20 || hour == 21;
}

}  // namespace

void GenerateConsumptionDay(Inverter& meter, Stamp day, MinuteSeries& weather, const MonthWeights& weights,
                            MinuteSeries& consumption, DemoRandom& rng) {
  const Stamp s = createStartStamp(day, PeriodDay);
  const Stamp e = createEndStamp(day, PeriodDay);
  const float mf = monthFactor(weights, day);
  // Runs from 0.5 in the strongest month to 1 at month factor 0; a factor of 0.4 gives 0.8.
  const float f = (1.0f - mf) * 0.5f + 0.5f;  // more consumption in dark months
  const LoadKind kind = loadKindOf(meter);
  const double power = meter.connectedPdc;
  float energy = 0;

  demo::SlotCursor weatherSlots(weather, s);
  demo::SlotCursor meterSlots(meter.data.minutes, s);
  for (Stamp t = s; t < e; t += kSlot) {
    // A 25-hour day has 300 slots, so its last hour repeats the final table entry instead of
    // reading past it.
    const int i = std::min((t - s) / kSlot, kSlotsPerDay - 1);
    const int hour = (t - s) / kHour;
    const MinuteData& w = weatherSlots.at(t);
    MinuteData& r = meterSlots.at(t);
    r = w;
    const bool cloudy = w.weatherType() <= 3;

    float pac;
    switch (kind) {
      case LoadKind::Household:
        // The 64-bit product cannot overflow, and the integer division drops fractions of a watt.
        pac = static_cast<float>(int64_t(kHouseholdLoad[i]) * meter.connectedPdc / 1000);
        break;
      case LoadKind::Heating:
        pac = kHeatingLoad[i] * f + rng.below(50);
        break;
      default:
        pac = power * (cloudy ? 15 + rng.below(5) : 10 + rng.below(5)) / 100.0 * f;
        // The fraction is drawn only when both other conditions hold, so reordering them would
        // shift the whole random sequence.
        if (meter.meterKind == MeterConsumption && isMealHour(hour) && rng.fraction() < 0.8) {
          pac = power * (cloudy ? 20 + rng.below(30) : 15 + rng.below(30)) / 100.0 * f;
          if (rng.below(20) == 19) pac = power * (60 + rng.below(20)) / 100.0;
        }
        break;
    }
    r.pac = pac;
    // Five minutes are a twelfth of an hour: 1200 W adds 100 Wh.
    energy += pac / 12.0f;
    r.eday = demo::truncU32(energy);

    switch (meter.meterKind) {
      case MeterPartOf: {
        auto it = consumption.find(t);
        if (it == consumption.end()) {
          consumption.emplace(t, r);
        } else {
          MinuteData& sum = it->second;
          sum.eday = demo::truncU32(double(sum.eday) + energy);
          sum.pac += r.pac;
          sum.setConsumption(demo::truncU32(double(sum.consumption()) + r.pac));
        }
        break;
      }
      case MeterConsumption: {
        auto it = consumption.find(t);
        if (it != consumption.end()) {
          // Only the record gets the sum; the running energy stays the meter's own, so later slots
          // don't count the sub-meters twice.
          r.eday += it->second.eday;
          r.pac += it->second.pac;
        }
        break;
      }
      case MeterConsumption2: {
        auto it = consumption.find(t);
        if (it != consumption.end()) {
          r.eday = it->second.eday;
          r.pac = it->second.pac;
        }
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace kv
