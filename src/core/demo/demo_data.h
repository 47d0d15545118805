#pragma once
// Demo data: synthetic but plausible minute data for every device of an installation over a range
// of days. Each day gets a random weather pattern (relative irradiance per 5-minute slot), the
// consumption meters draw household, heating or other loads, and the inverters produce from the
// weather with module temperature, DC strings, a storage battery and a feed-in limit. At the end
// day, month and year values are recomputed from the minutes.
//
// All randomness comes from one DemoRandom; with the same seed a run gives the same data.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/calendar.h"
#include "core/demo/demo_data_random.h"
#include "core/model/installation.h"
#include "core/base/prompts.h"

namespace kv {

using MonthWeights = std::array<uint8_t, 12>;

// Month factor of a day: the weight of its month relative to the largest weight. With every
// weight 0 all months count as equal (1).
float monthFactor(const MonthWeights& weights, Stamp day);

// --- weather ---------------------------------------------------------------------------------

// Weather type of a day: sunny (4, 5, 6) with probability 0.5 * mf + 0.3, otherwise cloudy (1, 2, 3).
int drawWeatherType(float mf, DemoRandom& rng);

// Fills `weather` with the slots of the day starting at `day` (local midnight) for the given
// weather type (1 ... 6) and noise style (0 smooth, 1 rough, 2 passing clouds, 3 sun breaking
// through): `pac` = relative irradiance, `eday` = its running integral, `weatherType` = type.
void fillWeatherDay(Stamp day, int type, int style, MinuteSeries& weather, DemoRandom& rng);

// Draws style and type for the day and fills the weather map.
void GenerateWeatherDay(Stamp day, MinuteSeries& weather, const MonthWeights& weights, DemoRandom& rng);

// --- consumption ------------------------------------------------------------------------------

// Fills the minutes of the meter for the day and merges them with the consumption map: a
// sub-meter (kind 6) adds itself to the map, a meter of kind 2 adds the map to its own load, a
// meter of kind 8 takes the map's values.
void GenerateConsumptionDay(Inverter& meter, Stamp day, MinuteSeries& weather, const MonthWeights& weights,
                            MinuteSeries& consumption, DemoRandom& rng);

// --- production ---------------------------------------------------------------------------------

// Storage battery of the demo installation: 6000 Wh, at most 4000 W either way, driven by a
// two-state controller that charges from surplus production and discharges into consumption.
// The stored energy is kept by the caller from day to day; one controller lives for one day.
class DemoBattery {
 public:
  static constexpr float kCapacityWh = 6000.0f;
  static constexpr float kMaxPowerW = 4000.0f;
  static constexpr float kLowSocPercent = 9.0f;
  static constexpr float kHighSocPercent = 99.0f;

  struct Step {
    float charge = 0;     // W
    float discharge = 0;  // W
    float soc = 0;        // state of charge after the slot, %
  };

  // Starts a day: discharging when the state of charge is above 9 %, else charging.
  explicit DemoBattery(float& energyWh);
  // One 5-minute slot with the given production and consumption (W).
  Step step(float production, float consumption);
  float soc() const { return energy_ / kCapacityWh * 100.0f; }
  bool discharging() const { return discharging_; }

 private:
  float& energy_;
  bool discharging_;
};

// AC power an inverter may feed in: up to 70 % of its installed power plus its share of the
// installation's consumption at that moment; `pacBeforeLimit` is the power it would deliver.
float feedInLimit(float pac, uint32_t pacBeforeLimit, int32_t connectedPdc, int64_t totalPower, float consumption);

// Producing devices: inverters (function 0 and 5), function-1 devices, and meters of kind 0.
bool isDemoProducer(const Inverter& device);
// Installed power of the installation: inverters (function 0 and 5) and meters of kind 0.
int64_t demoTotalPower(const Installation& inst);

// Fills the minutes of a producing device for the day. `batteryWh` is the battery's stored
// energy, carried from day to day (used by devices of function 5).
void GenerateProductionDay(Inverter& device, Stamp day, MinuteSeries& weather, MinuteSeries& consumption,
                           int64_t totalPower, const MonthWeights& weights, float& batteryWh, DemoRandom& rng);

// The clear-day ceiling of a producing inverter (function 0 or 5 with installed power) for the
// day of `day`: per 5-minute slot from midnight, its stamp and the AC power (W) that a cloudless
// day of the generator gives there, before the small noise and the feed-in limit. Empty for
// devices that have no such ceiling.
std::vector<std::pair<Stamp, float>> clearDayCeiling(const Installation& inst, const Inverter& device, Stamp day);

// --- whole runs -------------------------------------------------------------------------------

// Generates every day from the day of `start` to the day of `end` (nothing when end < start);
// returns the number of days generated. Day, month and year values are left as they are.
int generateDemoDays(Installation& inst, Stamp start, Stamp end, DemoRandom& rng);

// generateDemoDays, then every day, month and year value recomputed from the minutes.
int GenerateDemoData(Installation& inst, Stamp start, Stamp end, DemoRandom& rng);

// The date range the user asks for: from the start of the first day to the last second of the
// last day.
struct DemoRange {
  Stamp start = 0;
  Stamp end = 0;
};

// A calendar date DD.MM.YY or DD.MM.YYYY (day and month may have one digit, blanks around it are
// allowed) that a stamp can hold.
bool isDemoDateText(const std::string& text);

// The range of two DD.MM.YY texts.
DemoRange demoRangeFromTexts(const std::string& startText, const std::string& endText);

// Asks for the start and end date ("Input Text"); nothing when a question is cancelled or
// answered with an empty text, or when an answer is not a date (said in a message box, since a
// misread date could start a range of decades).
std::optional<DemoRange> askDemoRange(Prompts& prompts);

}  // namespace kv
