// The weather of a demo day: relative irradiance per 5-minute slot, from the hourly profile of the
// day's weather type with a random walk between the full hours.
#include <algorithm>

#include "core/demo/demo_data.h"
#include "core/demo/demo_data_internal.h"
#include "core/demo/demo_data_profiles.h"

namespace kv {

namespace {

using demo::kHour;
using demo::kSlot;

// Parameters of one random step: with `mainPercent` % probability the step is
// mainBase + rand() % mainSpan percent of the slope, otherwise altBase + rand() % altSpan percent
// with the slope's sign flipped (and kept flipped for later tries).
struct StepRule {
  int mainPercent;
  int mainBase;
  int mainSpan;
  int altBase;
  int altSpan;
};

constexpr StepRule kSmooth{81, 90, 90, 50, 10};     // style 0, and the step after a peak
constexpr StepRule kRough{71, 80, 220, 50, 150};    // style 1
constexpr StepRule kAfterDip{81, 50, 130, 60, 30};  // style 2 after 9 o'clock

constexpr int kMaxTries = 100;

// The walk through the slots of one hour h of the day.
class HourWalk {
 public:
  HourWalk(MinuteSeries& weather, Stamp hourStart, int type, int hour, float& energy, DemoRandom& rng)
      : weather_(weather), hourStart_(hourStart), hour_(hour), energy_(energy), rng_(rng) {
    line0_ = HourlyProfile(type, hour);
    slope_ = HourlyProfile(type, hour + 1) - line0_;
    clear0_ = HourlyProfile(4, hour);
    clearSlope_ = HourlyProfile(4, hour + 1) - clear0_;
  }

  // The clear-day value of slot k of the hour (k may run past 11 into the next hour).
  float ceiling(int k) const { return std::max(0.0f, clear0_ + k * clearSlope_ / 12.0f); }
  // The weather type's own line at slot j.
  float line(int j) const { return std::max(0.0f, line0_ + slope_ * j / 12.0f); }

  // Writes slot k: `eday` is the energy before the slot, which then adds its own twelfth.
  void store(int k, float value) {
    Stamp t = hourStart_ + kSlot * k;
    MinuteData& r = weather_[t];
    r = MinuteData{};
    r.timeStamp = t;
    r.pac = value;
    r.eday = demo::truncU32(energy_);
    energy_ += value / 12.0f;
  }

  // Up to 100 tries of a step from p; accepted when it stays between 0 and the ceiling of slot k.
  float step(float p, int k, const StepRule& rule) {
    float g = slope_;
    float d = 0;
    bool accepted = false;
    for (int tries = 0; tries < kMaxTries && !accepted; ++tries) {
      int q;
      if (rng_.below(100) < rule.mainPercent) {
        q = rule.mainBase + rng_.below(rule.mainSpan);
      } else {
        q = rule.altBase + rng_.below(rule.altSpan);
        g = -g;
      }
      d = q * (g / 12.0f) / 100.0f + p;
      accepted = d >= 0 && d <= ceiling(k);
    }
    return settle(d, k, accepted);
  }

  // Style 2 before 10 o'clock: a step of 50 to 149 % of the slope, no flips.
  float gentleStep(float p, int k) {
    float d = 0;
    bool accepted = false;
    for (int tries = 0; tries < kMaxTries && !accepted; ++tries) {
      d = p + (slope_ / 12.0f) * (50 + rng_.below(100)) / 100.0f;
      accepted = d >= 0 && d <= ceiling(k);
    }
    return settle(d, k, accepted);
  }

  float settle(float d, int k, bool accepted) const {
    if (d < 0) d = 0;
    if (!accepted || d > ceiling(k)) return ceiling(k);
    return d;
  }

  // A dip of depth a below p starting at slot k: m - 1 falling slots, the bottom, m - 1 rising
  // slots and one slot back on the type's line. Returns the slot after it; p becomes its value.
  int dip(int k, float& p, float a, int m) {
    float cur = p;
    for (int i = 0; i < m - 1; ++i) {
      cur -= (a / (m + 1)) * (50 + rng_.below(100)) / 100.0f;
      store(k++, cur);
    }
    cur = p - a;
    store(k++, cur);
    for (int i = 0; i < m - 1; ++i) {
      cur += (a / (m + 1)) * (50 + rng_.below(100)) / 100.0f;
      cur = std::min(cur, ceiling(k));
      store(k++, cur);
    }
    cur = line(k);
    store(k++, cur);
    p = cur;
    return k;
  }

  // A peak of height a above p starting at slot k: m rising slots, the top, m falling slots and
  // one slot back on the type's line. Returns the slot after it; p becomes its value.
  int peak(int k, float& p, float a, int m) {
    float cur = p;
    for (int i = 0; i < m; ++i) {
      cur += (a / (m + 2)) * (50 + rng_.below(100)) / 100.0f;
      store(k++, cur);
    }
    cur = p + a;
    store(k++, cur);
    for (int i = 0; i < m; ++i) {
      cur -= (a / (m + 2)) * (50 + rng_.below(100)) / 100.0f;
      cur = std::min(cur, ceiling(k));
      store(k++, cur);
    }
    cur = line(k);
    store(k++, cur);
    p = cur;
    return k;
  }

  // Slots 1 ... 11 of the hour, from the value p of the full hour.
  void run(int style, float p) {
    int k = 1;
    while (k <= 11) {
      float value;
      switch (style) {
        case 0:
          value = step(p, k, kSmooth);
          break;
        case 1:
          value = step(p, k, kRough);
          break;
        case 2:
          if (hour_ <= 9) {
            value = gentleStep(p, k);
          } else {
            if (k != 1 && rng_.below(100) > 50) {
              float a = (100 + rng_.below(800)) / 100.0f;
              if (p - a > 0) k = dip(k, p, a, rng_.below(5));
            }
            value = step(p, k, kAfterDip);
          }
          break;
        default:
          if (k != 1 && hour_ >= 9 && hour_ <= 16 && rng_.below(100) >= 31) {
            float a = (100 + rng_.below(600)) / 100.0f;
            if (p + a < ceiling(k)) k = peak(k, p, a, rng_.below(3));
          }
          value = step(p, k, kSmooth);
          break;
      }
      store(k++, value);
      p = value;
    }
  }

 private:
  MinuteSeries& weather_;
  Stamp hourStart_;
  int hour_;
  float& energy_;
  DemoRandom& rng_;
  float line0_ = 0, slope_ = 0, clear0_ = 0, clearSlope_ = 0;
};

}  // namespace

int drawWeatherType(float mf, DemoRandom& rng) {
  if (rng.fraction() < 0.5 * mf + 0.3) return 4 + rng.below(3);
  return 1 + rng.below(3);
}

void fillWeatherDay(Stamp day, int type, int style, MinuteSeries& weather, DemoRandom& rng) {
  const Stamp s = createStartStamp(day, PeriodDay);
  const Stamp e = createEndStamp(day, PeriodDay);
  float energy = 0;
  for (int h = 0; int64_t(s) + int64_t(kHour) * h < e; ++h) {
    const Stamp hourStart = s + kHour * h;
    const float v = HourlyProfile(type, h);
    MinuteData& first = weather[hourStart];
    first = MinuteData{};
    first.timeStamp = hourStart;
    first.pac = v;
    energy += v / 12.0f;
    first.eday = demo::truncU32(energy);
    if (h >= 5 && h <= 21) {
      HourWalk(weather, hourStart, type, h, energy, rng).run(style, v);
    } else {
      for (int k = 1; k <= 11; ++k) {
        Stamp t = hourStart + kSlot * k;
        MinuteData& r = weather[t];
        r = MinuteData{};
        r.timeStamp = t;
        r.eday = demo::truncU32(energy);
      }
    }
  }
  // A walk never runs past the last hour, but keep the map to the day whatever happens.
  weather.erase(weather.upper_bound(e), weather.end());
  forEachInRange(weather, s, e, [type](MinuteData& r) { r.setWeatherType(type); });
}

void GenerateWeatherDay(Stamp day, MinuteSeries& weather, const MonthWeights& weights, DemoRandom& rng) {
  const float mf = monthFactor(weights, day);
  const int style = rng.below(4);
  const int type = drawWeatherType(mf, rng);
  fillWeatherDay(day, type, style, weather, rng);
}

}  // namespace kv
