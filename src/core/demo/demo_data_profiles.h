#pragma once
// Fixed shapes of the demo-data generator: relative irradiance per hour and weather type, the
// day-long load profiles of a household and of a heating system, the ambient-temperature shape of
// a day and the efficiency curve of an inverter.
#include <array>
#include <cstdint>

namespace kv {

// Number of 5-minute slots in a 24-hour day.
inline constexpr int kSlotsPerDay = 288;

// Relative irradiance of hour 0 ... 23 for weather type 1 ... 6, in percent of a clear day's
// energy (type 4 sums to 100). Other types and hours (hour 24 of a 25-hour day included) give 0.
float HourlyProfile(int type, int hour);

// Household load per 5-minute slot from midnight, per mille of the meter's installed power.
extern const std::array<uint16_t, kSlotsPerDay> kHouseholdLoad;
// Heating load per 5-minute slot from midnight, W: a base load broken by burner runs.
extern const std::array<uint16_t, kSlotsPerDay> kHeatingLoad;

// Shape of the ambient temperature over slot 0 ... 287 (noon = 144): 0.05 at night, 0.3 at noon.
double DayTemperatureShape(int slot);

// Efficiency of an inverter at the power ratio x = pac / installed power (about 0.94 to 0.96 for
// x in 0 ... 1), rounded to single precision.
float InverterEfficiency(double x);

}  // namespace kv
