// The producing devices of a demo day: AC power from the weather, module temperature, further
// channels, DC string voltages and powers, the feed-in limit and the storage battery.
#include <algorithm>
#include <optional>

#include "core/demo/demo_data.h"
#include "core/demo/demo_data_internal.h"
#include "core/demo/demo_data_profiles.h"

namespace kv {

namespace {

using demo::kHour;
using demo::kSlot;

// String voltages are computed for a reference device of this power.
constexpr double kReferencePower = 450.0;
// Redraws of the value19 walk before it keeps its value.
constexpr int kMaxWalkTries = 1000;

// Module temperature after one slot: slow cooling towards the ambient A without production, warming
// with the relative power and a faster pull towards A with it. A month without weight has no
// ambient temperature (A = 0) and keeps its temperature.
float nextTemperature(float previous, float pac, double mf, double power, double ambient) {
  if (pac == 0) {
    if (ambient <= 0) return previous;
    return static_cast<float>(previous * (1 - (previous - ambient) / (ambient * 150)));
  }
  double t = previous;
  if (power > 0 && mf > 0) t += (mf * pac / (power / 13)) * (1 - previous / (mf * 2 * power));
  if (ambient > 0) t = t * (1 - (t - ambient) / (ambient * 12));
  return static_cast<float>(t);
}

// DC voltages of the three strings for AC power `pac` of a device of installed power `power` (> 0),
// scaled to the reference device. Around sunrise and sunset the voltage ramps with the time.
std::array<uint16_t, 3> stringVoltages(double pac, double power, Stamp slotOffset, int weatherType,
                                       DemoRandom& rng) {
  std::array<uint16_t, 3> udc{};
  const double P = static_cast<int32_t>(kReferencePower / power * power);  // 450, or 449 by rounding
  const double p = pac * kReferencePower / power;
  if (!(p > 0)) return udc;
  const double headroom = (P - p) / P;
  // Above the installed power the headroom turns negative; keep the jitter's range at least 1.
  const int jitterRange = std::max(1, static_cast<int>(headroom * 20 + 2));
  const int jitter = rng.below(jitterRange);
  const int hour = slotOffset / kHour;
  const int x = slotOffset - kHour * hour;  // seconds into the hour
  for (int k = 0; k < 3; ++k) {
    const int b = rng.below(2);
    double bracket;
    if (HourlyProfile(weatherType, hour) == 0 && x <= 1800) {
      bracket = (0.7 + 0.3 * x / 1800.0) * (80 + rng.below(20));  // sunrise
    } else if (HourlyProfile(weatherType, hour + 1) == 0 && x >= 1800) {
      bracket = (0.7 + 0.3 * (kHour - x) / 1800.0) * (80 + rng.below(20));  // sunset
    } else {
      bracket = (p / P) * 10 + jitter + b + 90;
    }
    udc[k] = demo::truncU16((headroom * 0.2 + 0.8) * (P / 13 * 0.9 * bracket * 12.9 / 100));
  }
  return udc;
}

}  // namespace

DemoBattery::DemoBattery(float& energyWh) : energy_(energyWh), discharging_(soc() > kLowSocPercent) {}

DemoBattery::Step DemoBattery::step(float production, float consumption) {
  Step out;
  const float socNow = soc();
  bool evaluateDischarge = discharging_ || socNow >= kHighSocPercent;
  if (!evaluateDischarge) {
    if (production > consumption) {
      // Never more than the free capacity, so the stored energy stays within the battery.
      float room = std::max(0.0f, (kCapacityWh - energy_) * 12.0f);
      out.charge = std::min({production - consumption, kMaxPowerW, room});
    } else if (socNow > kLowSocPercent && production < consumption) {
      evaluateDischarge = true;
    }
  }
  if (evaluateDischarge) {
    if (socNow <= kLowSocPercent) {
      discharging_ = false;
    } else if (consumption > production) {
      out.discharge = std::min(consumption - production, kMaxPowerW);
      discharging_ = true;
    } else {
      discharging_ = false;
    }
  }
  energy_ += out.charge / 12.0f - out.discharge / 12.0f;
  out.soc = soc();
  return out;
}

float feedInLimit(float pac, uint32_t pacBeforeLimit, int32_t connectedPdc, int64_t totalPower, float consumption) {
  const double power = std::max(0, connectedPdc);
  if (!(pac > 0.7 * power)) return pac;
  const double share = totalPower > 0 ? power / static_cast<double>(totalPower) : 0.0;
  return static_cast<float>(std::min<double>(pacBeforeLimit, 0.7 * power + share * consumption));
}

bool isDemoProducer(const Inverter& device) {
  switch (device.deviceFunction) {
    case FunctionInverter:
    case FunctionSpecial:
    case FunctionInverterExt:
      return true;
    case FunctionMeter:
      return device.meterKind == 0;
    default:
      return false;
  }
}

int64_t demoTotalPower(const Installation& inst) {
  int64_t total = 0;
  for (const auto& [key, device] : inst.inverters) {
    (void)key;
    if (device.deviceFunction == FunctionInverter || device.deviceFunction == FunctionInverterExt ||
        (device.deviceFunction == FunctionMeter && device.meterKind == 0))
      total += device.connectedPdc;
  }
  return total;
}

void GenerateProductionDay(Inverter& device, Stamp day, MinuteSeries& weather, MinuteSeries& consumption,
                           int64_t totalPower, const MonthWeights& weights, float& batteryWh, DemoRandom& rng) {
  const Stamp s = createStartStamp(day, PeriodDay);
  const Stamp e = createEndStamp(day, PeriodDay);
  const double mf = monthFactor(weights, day);
  const int function = device.deviceFunction;
  // A negative installed power is as good as none.
  const double power = std::max(0, device.connectedPdc);
  const float ambientStart = static_cast<float>(mf * 52 * 0.1);

  const bool walkValue19 = device.subKind == 2 || device.subKind == 3;
  const bool followValue18 = device.subKind == 1 || device.subKind == 3;
  int walkProfile = 0;
  if (walkValue19) {
    static constexpr int kProfiles[3] = {1, 3, 4};
    walkProfile = kProfiles[rng.below(3)];
  }
  std::optional<DemoBattery> battery;
  if (function == FunctionInverterExt) battery.emplace(batteryWh);

  float energy = 0, temperature = 0, value18 = 0, value19 = 0;
  demo::SlotCursor weatherSlots(weather, s);
  demo::SlotCursor deviceSlots(device.data.minutes, s);
  for (Stamp t = s; t < e; t += kSlot) {
    const int i = (t - s) / kSlot;
    const MinuteData& w = weatherSlots.at(t);
    MinuteData& r = deviceSlots.at(t);
    r = w;

    // AC power from the relative irradiance (12.9 at a clear noon gives about 84 %).
    double pac = function == FunctionSpecial ? w.pac * 65.38461538461539 : power / 13 * 0.85 * w.pac;

    const float previous = temperature;
    if (i == 0) {
      temperature = 2 * ambientStart;
    } else {
      const double ambient = mf * DayTemperatureShape(i) * 60;
      temperature = nextTemperature(previous, static_cast<float>(pac), mf, power, ambient);
    }
    r.setTemperature(temperature);

    if (function == FunctionSpecial) pac = ((temperature - 25) * 0.0035 + 1) * pac;
    if (walkValue19) {
      if (i == 0) {
        value19 = 5 * HourlyProfile(walkProfile, 7 + rng.below(10));
      } else {
        for (int tries = 0; tries < kMaxWalkTries; ++tries) {
          const int h = 7 + rng.below(10);
          const float sigma = rng.fraction() > 0.5 ? -1.0f : 1.0f;
          const float next = value19 + sigma * (HourlyProfile(walkProfile, h) - HourlyProfile(walkProfile, h - 1));
          if (next >= 0) {
            value19 = next;
            break;
          }
        }
      }
      r.setValue19(value19);
    }
    if (followValue18) {
      value18 = i == 0 ? 2.5f * ambientStart - 2 : value18 + 0.5f * (temperature - previous);
      r.setValue18(value18);
    }

    pac *= mf;

    if ((function == FunctionInverter || function == FunctionInverterExt) && power > 0)
      r.udc = stringVoltages(pac, power, t - s, r.weatherType(), rng);
    else if (function == FunctionInverter || function == FunctionInverterExt)
      r.udc = {};

    if (function == FunctionInverter) {
      // Noise that grows at low power, then the feed-in limit.
      std::array<double, 3> F{1.0, 1.0, 1.0};
      for (double& factor : F) {
        const int n = rng.below(100);
        if (power > 0) {
          const double headroom = (power - pac) / power;
          factor = 1 + (n - 50) / 2500.0 * headroom * headroom;
        }
      }
      pac = pac * (F[0] + F[1] + F[2]) / 3;
      r.setPacBeforeLimit(demo::truncU32(pac));
      if (pac > 0.7 * power)
        pac = feedInLimit(static_cast<float>(pac), r.pacBeforeLimit(), device.connectedPdc, totalPower,
                          consumption[t].pac);

      // DC power of the strings: AC power over the efficiency, split by the strings' peak power.
      const float efficiency = InverterEfficiency(power > 0 ? pac / power : 0.0);
      const double R = efficiency == 0 ? 1.04 : 1 / efficiency;
      r.pdc = {};
      if (device.stringCount <= 1) {
        r.pdc[0] = static_cast<float>(R * pac * F[0]);
      } else if (power > 0) {
        const int strings = std::min(device.stringCount, 3);
        for (int k = 0; k < strings; ++k)
          r.pdc[k] = static_cast<float>(device.stringPower[k] * R / power * pac * F[k]);
      }
    }

    if (battery) {
      const DemoBattery::Step b = battery->step(static_cast<float>(pac), consumption[t].pac);
      r.setChannel35(b.charge);
      r.setChannel36(b.discharge);
      r.setChannel37(b.soc);
      r.setChannel38(b.soc * 0.12f + 180);
    }

    r.pac = static_cast<float>(pac);
    energy += r.pac / 12.0f;
    r.eday = demo::truncU32(energy);
  }
}

}  // namespace kv

namespace kv {

std::vector<std::pair<Stamp, float>> clearDayCeiling(const Installation& inst, const Inverter& device, Stamp day) {
  std::vector<std::pair<Stamp, float>> ceiling;
  const bool inverter = device.deviceFunction == FunctionInverter || device.deviceFunction == FunctionInverterExt;
  if (!inverter || device.connectedPdc <= 0) return ceiling;
  const Stamp s = createStartStamp(day, PeriodDay);
  const Stamp e = createEndStamp(day, PeriodDay);
  // As the production: installed power / 13 * 0.85 per unit of irradiance, times the month factor;
  // the irradiance of a clear day runs straight from one full hour's value to the next.
  const double scale = device.connectedPdc / 13.0 * 0.85 * monthFactor(inst.monthWeights, day);
  ceiling.reserve(static_cast<size_t>((int64_t(e) - s + 1) / kSlot));
  for (int64_t t = s; t < e; t += kSlot) {
    const int elapsed = static_cast<int>(t - s);
    const int hour = elapsed / kHour;
    const int k = (elapsed % kHour) / kSlot;
    const float here = HourlyProfile(4, hour);
    const float clear = std::max(0.0f, here + k * (HourlyProfile(4, hour + 1) - here) / 12.0f);
    ceiling.emplace_back(static_cast<Stamp>(t), static_cast<float>(scale * clear));
  }
  return ceiling;
}

}  // namespace kv
