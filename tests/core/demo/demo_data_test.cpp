// Demo data: properties of the generated weather, consumption, production and battery curves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "core/model/aggregation.h"
#include "core/demo/demo_data.h"
#include "core/demo/demo_data_profiles.h"
#include "test_support.h"

using namespace kv;

namespace {

// Fixture whose zone the expected numbers depend on: day() stamps are local midnights, and the
// 23-hour and 25-hour days of 2021 used below exist on those dates because the zone changes its
// clocks on 28 March and 31 October.
class DemoData : public ::testing::Test {
 protected:
  // Berlin for the test, the zone before it afterwards (other tests run in the zone of the run).
  kvtest::ZoneScope berlin_{"Europe/Berlin"};
};

// Fills in one device and returns a reference into inst.inverters. Callers keep that reference
// while they add further devices, so the container has to leave its elements in place on
// insertion. The key doubles as the device's index, and sub-meters name their parent by it; parent
// is narrowed to eight bits, so a key above 255 could not be referred to.
Inverter& addDevice(Installation& inst, int key, int function, int power, int meterKind = 0,
                    const std::string& name = {}, int parent = 0) {
  Inverter& d = inst.inverters[key];
  d.deviceFunction = function;
  d.connectedPdc = power;
  d.meterKind = meterKind;
  d.name = name;
  d.parentMeter = static_cast<uint8_t>(parent);
  d.index = key;
  return d;
}

// Monthly weights of a central European site (relative irradiance).
constexpr MonthWeights kCentralEurope = {25, 40, 70, 90, 100, 100, 100, 95, 75, 50, 30, 20};

Stamp day(int y, int m, int d) { return makeStamp(y, m, d); }
// The last second of the day, so day(y, m, d) to endOf(y, m, d) is a range of exactly one day.
Stamp endOf(int y, int m, int d) { return createEndStamp(makeStamp(y, m, d), PeriodDay); }

// The clear-day value of the slot at `offset` seconds after midnight.
float clearCeiling(Stamp offset) {
  // Interpolates linearly between the clear-day values of two hours, with k counting five-minute
  // slots from 0 to 11. Offset 39600 (11:00) gives h = 11, k = 0 and so the table's 12.9; at
  // 11:30, k = 6 gives the midpoint of hours 11 and 12. The last slot of a normal day already
  // reads hour 24, and on the 25-hour day h itself reaches 24.
  int h = offset / 3600, k = (offset % 3600) / 300;
  return HourlyProfile(4, h) + k * (HourlyProfile(4, h + 1) - HourlyProfile(4, h)) / 12.0f;
}

// isfinite rejects infinities as well as NaN, so a division by zero shows up here whichever of the
// two it produces.
bool allFinite(const MinuteData& r) {
  for (float f : {r.pac, r.pdc[0], r.pdc[1], r.pdc[2], r.temperature(), r.value18(), r.value19(), r.channel35(),
                  r.channel36(), r.channel37(), r.channel38()})
    if (!std::isfinite(f)) return false;
  return true;
}

// The last minute record of each day of a device, by day key.
std::map<Stamp, uint32_t> lastEdayPerDay(const Inverter& device) {
  // The records are walked in time order, so each assignment overwrites the earlier one of the
  // same day and the day's final running total is what remains.
  std::map<Stamp, uint32_t> out;
  for (const auto& [t, r] : device.data.minutes) out[createStartStamp(t, PeriodDay)] = r.eday;
  return out;
}

}  // namespace

// ---- weather ------------------------------------------------------------------------------------

TEST_F(DemoData, ClearSmoothDayStaysUnderTheCeilingAndSumsToAboutHundred) {
  struct Case {
    Stamp day;
    size_t slots;
  };
  // The slot counts follow from the length of the local day: 23 hours * 12 = 276 on 28 March, 25
  // hours * 12 = 300 on 31 October.
  const Case cases[] = {{day(2021, 6, 15), 288}, {day(2021, 3, 28), 276}, {day(2021, 10, 31), 300},
                        {day(2022, 1, 4), 288}};
  for (const Case& c : cases) {
    // The curve is random, so the bounds have to hold for many seeds and not just for one lucky
    // draw.
    for (uint32_t seed = 1; seed <= 25; ++seed) {
      SCOPED_TRACE(formatStamp(c.day, FormatDateLong) + " seed " + std::to_string(seed));
      DemoRandom rng(seed);
      MinuteSeries weather;
      fillWeatherDay(c.day, 4, 0, weather, rng);
      ASSERT_EQ(weather.size(), c.slots);
      // Stamps count elapsed seconds, so they must advance by exactly 300 even across the clock
      // change, with no gap or repeated hour.
      Stamp expected = c.day;
      for (const auto& [t, r] : weather) {
        ASSERT_EQ(t, expected);
        ASSERT_EQ(r.timeStamp, t);
        expected += 300;
        const Stamp offset = t - c.day;
        EXPECT_GE(r.pac, 0.0f);
        EXPECT_LE(r.pac, clearCeiling(offset) + 1e-4f) << "at " << offset;
        EXPECT_EQ(r.weatherType(), 4);
      }
      // The running total in the last slot is the day's sum. The clear table adds up to 100, and
      // interpolating between its hours keeps that sum because the table is zero at both ends of
      // the day: the differences between neighbouring hours cancel out. Hence 100 is the upper
      // bound, and the lower one leaves 10 for random dips.
      const uint32_t total = std::prev(weather.end())->second.eday;
      EXPECT_GE(total, 90u);
      EXPECT_LE(total, 100u);
    }
  }
}

TEST_F(DemoData, NightHoursAreFlatForEveryTypeAndStyle) {
  for (int type = 1; type <= 6; ++type) {
    for (int style = 0; style <= 3; ++style) {
      SCOPED_TRACE("type " + std::to_string(type) + " style " + std::to_string(style));
      // Gives each combination its own seed: style stays below 10, so type * 10 + style cannot
      // collide.
      DemoRandom rng(static_cast<uint32_t>(type * 10 + style));
      for (Stamp d : {day(2021, 7, 1), day(2021, 3, 28), day(2021, 10, 31)}) {
        MinuteSeries weather;
        fillWeatherDay(d, type, style, weather, rng);
        uint32_t previousEday = 0;
        for (const auto& [t, r] : weather) {
          // Hours elapsed since midnight, not clock hours; after a clock change the two differ by
          // one. The tables are zero outside hours 7 to 19 and interpolation lets light begin in
          // hour 6, so the limits of 5 and 21 leave room for that shift.
          const int hour = (t - d) / 3600;
          ASSERT_TRUE(std::isfinite(r.pac));
          EXPECT_GE(r.pac, 0.0f);
          if (hour < 5 || hour > 21) {
            EXPECT_EQ(r.pac, 0.0f) << "hour " << hour;
          }
          // Equal totals are allowed: nothing is added at night, and a small gain can vanish in
          // the whole-number total.
          EXPECT_GE(r.eday, previousEday);
          previousEday = r.eday;
          EXPECT_EQ(r.weatherType(), type);
        }
      }
    }
  }
}

TEST_F(DemoData, SunnyDaysFollowTheMonthWeights) {
  struct Case {
    float mf;
    double sunny;
  };
  for (const Case& c : {Case{1.0f, 0.8}, Case{0.0f, 0.3}, Case{0.5f, 0.55}}) {
    SCOPED_TRACE(c.mf);
    DemoRandom rng(11);
    int sunny = 0, types[7] = {};
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
      int type = drawWeatherType(c.mf, rng);
      ASSERT_GE(type, 1);
      ASSERT_LE(type, 6);
      ++types[type];
      // Types 4 to 6 count as sunny; the comparison adds 0 or 1.
      sunny += type >= 4;
    }
    // With 20000 draws the standard error is at most about 0.0035, so 0.015 is more than four of
    // them. A much smaller n would need a wider tolerance.
    EXPECT_NEAR(double(sunny) / n, c.sunny, 0.015);
    // No type may be starved. The tightest case is mf = 1, where the dull types 1 to 3 share 0.2
    // of the draws: an even split gives about 1333 each, against the required 1000.
    for (int t = 1; t <= 6; ++t) EXPECT_GT(types[t], n / 20);
  }

  // All twelve weights equal: every month has the summer's chance of a sunny day.
  MonthWeights equal;
  // The value 7 is arbitrary, since a month is weighed against the largest weight: 7 / 7 = 1 in
  // every month, which leads to the 0.8 expected below.
  equal.fill(7);
  DemoRandom rng(5);
  int sunny = 0, days = 0;
  for (int month = 1; month <= 12; ++month) {
    for (int i = 0; i < 300; ++i) {
      MinuteSeries weather;
      GenerateWeatherDay(day(2021, month, 10), weather, equal, rng);
      // One type holds for a whole day, so the first slot is enough to classify it.
      sunny += weather.begin()->second.weatherType() >= 4;
      ++days;
    }
  }
  EXPECT_NEAR(double(sunny) / days, 0.8, 0.03);
}

TEST_F(DemoData, MonthFactor) {
  MonthWeights w{};
  // The factor is the month's weight divided by the largest one: 50 / 200 = 0.25 for January and
  // 200 / 200 = 1 for July. The dates at the edges of their months make sure that the month alone
  // picks the weight, which is indexed from 0.
  w[0] = 50;
  w[6] = 200;
  EXPECT_FLOAT_EQ(monthFactor(w, day(2021, 1, 31)), 0.25f);
  EXPECT_FLOAT_EQ(monthFactor(w, day(2021, 7, 1)), 1.0f);
  EXPECT_FLOAT_EQ(monthFactor(w, day(2021, 2, 1)), 0.0f);
  MonthWeights none{};
  EXPECT_FLOAT_EQ(monthFactor(none, day(2021, 5, 5)), 1.0f);  // no weights: every month alike
}

// ---- consumption ------------------------------------------------------------------------------

TEST_F(DemoData, HouseholdMeterDrawsItsProfile) {
  // The name selects the load profile, and its upper or lower case must not matter.
  for (const char* name : {"Haushalt", "HAUSHALT", "haushalt"}) {
    SCOPED_TRACE(name);
    Installation inst;
    inst.monthWeights = kCentralEurope;
    addDevice(inst, 0, FunctionMeter, 1000, MeterConsumption, name);
    DemoRandom rng;
    ASSERT_EQ(generateDemoDays(inst, day(2021, 6, 15), endOf(2021, 6, 15), rng), 1);
    const MinuteSeries& m = inst.inverters[0].data.minutes;
    ASSERT_EQ(m.size(), 288u);
    EXPECT_EQ(m.begin()->first, day(2021, 6, 15));
    // The profile is scaled per mille of the connected power, so a 1000 W meter shows the table
    // unchanged: 38 W in the first slot and 1955 Wh for the day.
    EXPECT_EQ(m.begin()->second.pac, 38.0f);
    EXPECT_EQ(std::prev(m.end())->second.eday, 1955u);
  }
  // 2.5 kW: per mille in integer arithmetic, 38 * 2500 / 1000 = 95.
  Installation inst;
  addDevice(inst, 0, FunctionMeter, 2500, MeterConsumption, "Haushalt");
  DemoRandom rng;
  generateDemoDays(inst, day(2021, 6, 15), endOf(2021, 6, 15), rng);
  EXPECT_EQ(inst.inverters[0].data.minutes.begin()->second.pac, 95.0f);
}

TEST_F(DemoData, MetersGatherTheirSubMeters) {
  Installation inst;
  inst.monthWeights = kCentralEurope;
  addDevice(inst, 3, FunctionMeter, 1000, MeterConsumption, "Haushalt");
  addDevice(inst, 4, FunctionMeter, 3000, MeterConsumption2, "Werkstatt");
  // This meter gets 3000 W but no load of its own in the sums checked below; it shows sub-meters
  // only, including numbers 5 and 6, which name meter 3 as their parent.
  addDevice(inst, 5, FunctionMeter, 2000, MeterPartOf, "Heizung", 3);
  addDevice(inst, 6, FunctionMeter, 800, MeterPartOf, "Licht", 3);
  addDevice(inst, 7, FunctionMeter, 1500, MeterPartOf, "Maschinen", 4);
  addDevice(inst, 8, FunctionMeter, 1500, MeterPartOf, "Verwaist", 9);  // its parent does not exist
  DemoRandom rng;
  generateDemoDays(inst, day(2021, 1, 12), endOf(2021, 1, 13), rng);

  // Share of the heating load by season: 0.5 in the brightest month, rising to 1 for a month of
  // weight 0. January weighs 25 of 100, so f = 0.75 * 0.5 + 0.5 = 0.875, and the first slot's 70 W
  // become 61.25 W before the random part. Both days lie in January, so one factor serves for
  // both.
  const float f = (1 - monthFactor(kCentralEurope, day(2021, 1, 12))) * 0.5f + 0.5f;
  auto& household = inst.inverters[3].data.minutes;
  auto& workshop = inst.inverters[4].data.minutes;
  auto& heating = inst.inverters[5].data.minutes;
  auto& light = inst.inverters[6].data.minutes;
  auto& machines = inst.inverters[7].data.minutes;
  EXPECT_TRUE(inst.inverters[8].data.minutes.empty());
  ASSERT_EQ(household.size(), 576u);
  for (const auto& [t, h] : household) {
    // Index into the load tables. It stays below 288 because neither day has a clock change; a
    // 25-hour day would run past the end of the tables.
    const int slot = ((t - createStartStamp(t, PeriodDay)) / 300);
    const float own = static_cast<float>(kHouseholdLoad[slot]);
    const MinuteData& heat = heating.at(t);
    // The heating sub-meter: its profile in dark-month proportion plus up to 49 W.
    EXPECT_GE(heat.pac, kHeatingLoad[slot] * f - 1e-3f);
    EXPECT_LE(heat.pac, kHeatingLoad[slot] * f + 49 + 1e-3f);
    // Another load: base, meal time or peak share of its power.
    EXPECT_GE(light.at(t).pac, 800 * 0.10f * f - 1e-3f);
    // The lower bound carries the seasonal factor and the upper one does not, as f is at most 1.
    // In numbers, the 800 W load has to lie between 70 W and 632 W.
    EXPECT_LE(light.at(t).pac, 800 * 0.79f + 1e-3f);
    // Kind 2 shows its own load plus its sub-meters; kind 8 shows every sub-meter so far.
    EXPECT_NEAR(h.pac, own + heat.pac + light.at(t).pac, 1e-2);
    EXPECT_NEAR(workshop.at(t).pac, heat.pac + light.at(t).pac + machines.at(t).pac, 1e-2);
  }
}

// ---- production ---------------------------------------------------------------------------------

TEST_F(DemoData, FeedInLimit) {
  // The cases pin the rule that output above 70 % of the installed power is cut to that 70 % plus
  // the inverter's share of the consumption, and not raised above `before`. With 500 W consumed
  // and 1000 of 10000 W installed, that is 700 + 500 * 1000 / 10000 = 750. With 5000 W the limit
  // would be 1200, so the 800 W stay.
  struct Case {
    float pac;
    uint32_t before;
    int32_t power;
    int64_t total;
    float consumption;
    float expected;
  };
  const Case cases[] = {
      {600, 600, 1000, 10000, 0, 600},          // at or below 70 %: unchanged
      {700, 700, 1000, 10000, 5000, 700},       // exactly 70 %
      {800, 800, 1000, 10000, 0, 700},          // no consumption: 70 %
      {800, 800, 1000, 10000, 500, 750},        // plus a tenth of 500 W
      {800, 800, 1000, 10000, 5000, 800},       // never above what it would deliver
      {900, 900, 1000, 0, 5000, 700},           // no installed total: no share
      {900, 900, 0, 10000, 5000, 0},            // no installed power: nothing may be fed in
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pac);
    EXPECT_FLOAT_EQ(feedInLimit(c.pac, c.before, c.power, c.total, c.consumption), c.expected);
  }
}

TEST_F(DemoData, BatteryController) {
  // The battery works on the caller's variable, so the charge outlives the DemoBattery object,
  // while the charging or discharging state is chosen anew from the level at construction. A step
  // lasts five minutes, so watts divided by 12 give the watt-hours moved. Full is 6000 Wh.
  float energy = 0;
  {
    DemoBattery b(energy);  // empty: charging
    EXPECT_FALSE(b.discharging());
    auto s = b.step(1000, 200);  // surplus 800 W
    EXPECT_FLOAT_EQ(s.charge, 800);
    EXPECT_FLOAT_EQ(s.discharge, 0);
    EXPECT_FLOAT_EQ(energy, 800.0f / 12);
    s = b.step(9000, 0);  // at most 4000 W
    EXPECT_FLOAT_EQ(s.charge, 4000);
    // The two charges add up to 66.7 + 333.3 = 400 Wh, about 6.7 %, which is too low to serve the
    // 500 W demand.
    s = b.step(0, 500);  // too empty to discharge
    EXPECT_FLOAT_EQ(s.discharge, 0);
  }
  energy = 3000;  // 50 %: the day starts discharging
  {
    DemoBattery b(energy);
    EXPECT_TRUE(b.discharging());
    // The demand left over is 5900 W, so the same 4000 W cap applies in this direction too.
    auto s = b.step(100, 6000);
    EXPECT_FLOAT_EQ(s.discharge, 4000);
    EXPECT_FLOAT_EQ(s.charge, 0);
    s = b.step(2000, 500);  // production above consumption: back to charging, nothing moves
    EXPECT_FALSE(b.discharging());
    EXPECT_FLOAT_EQ(s.charge + s.discharge, 0);
    s = b.step(2000, 500);  // now it charges
    EXPECT_FLOAT_EQ(s.charge, 1500);
    // Unlike the change from discharging to charging, which costs an idle step, this change takes
    // effect within the same step.
    s = b.step(0, 700);  // charging state, production below consumption: discharge
    EXPECT_FLOAT_EQ(s.discharge, 700);
    EXPECT_TRUE(b.discharging());
  }
  energy = 5990;  // nearly full: a surplus may only fill the battery
  {
    DemoBattery b(energy);
    auto s = b.step(0, 0);
    EXPECT_FLOAT_EQ(s.charge, 0);
    b.step(0, 100);
  }
  energy = 5930;  // 98.8 %
  {
    // A separate copy, so the battery changes e and leaves energy at its starting value.
    float e = energy;
    DemoBattery b(e);
    b.step(0, 0);  // leaves the discharging state
    // The slot could take 4000 / 12 = 333 Wh, but only 70 Wh fit. The reported power is worked
    // back from what was stored, 70 * 12 = 840 W, so power and level stay consistent.
    auto s = b.step(4000, 0);
    EXPECT_LE(s.soc, 100.0f);
    EXPECT_FLOAT_EQ(e, 6000.0f);
    EXPECT_FLOAT_EQ(s.charge, 70 * 12);
  }
  energy = 540;  // 9 %: too empty to discharge
  {
    DemoBattery b(energy);
    EXPECT_FALSE(b.discharging());
    auto s = b.step(0, 3000);
    EXPECT_FLOAT_EQ(s.discharge, 0);
  }
}

TEST_F(DemoData, InvertersBatteryAndTemperaturesArePlausible) {
  Installation inst;
  inst.monthWeights = kCentralEurope;
  Inverter& inv = addDevice(inst, 0, FunctionInverter, 5000);
  inv.stringCount = 1;
  Inverter& split = addDevice(inst, 1, FunctionInverter, 4000);
  split.stringCount = 2;
  split.stringPower = {2500, 1500, 0};
  Inverter& three = addDevice(inst, 2, FunctionInverter, 3000);
  three.stringCount = 3;
  three.stringPower = {1000, 1000, 1000};
  addDevice(inst, 3, FunctionInverterExt, 6000);  // inverter with the battery
  addDevice(inst, 4, FunctionMeter, 4000, MeterConsumption, "Haushalt");
  addDevice(inst, 5, FunctionMeter, 2000, MeterPartOf, "Heizung", 4);
  Inverter& special = addDevice(inst, 6, FunctionSpecial, 2000);
  special.subKind = 3;
  DemoRandom rng;
  // 11 days of April, 31 of May and 30 of June make 72. No clock change falls into the range,
  // which is why 288 slots per day can be expected below.
  ASSERT_EQ(generateDemoDays(inst, day(2021, 4, 20), endOf(2021, 6, 30), rng), 72);

  // The connected power is an input that the generator must leave as it was set; the limits
  // checked below are measured against it.
  EXPECT_EQ(inst.inverters[0].connectedPdc, 5000);
  EXPECT_EQ(inst.inverters[1].connectedPdc, 4000);
  EXPECT_EQ(inst.inverters[2].connectedPdc, 3000);
  EXPECT_EQ(inst.inverters[3].connectedPdc, 6000);

  for (int key : {0, 1, 2}) {
    SCOPED_TRACE(key);
    const Inverter& d = inst.inverters[key];
    ASSERT_EQ(d.data.minutes.size(), 72u * 288);
    bool sawLimit = false;
    for (const auto& [t, r] : d.data.minutes) {
      ASSERT_TRUE(allFinite(r));
      const int hour = (t - createStartStamp(t, PeriodDay)) / 3600;
      EXPECT_GE(r.pac, 0.0f);
      EXPECT_LE(r.pac, d.connectedPdc);
      // The watt of slack here and in the next line keeps rounding from being taken for a cut by
      // the feed-in limit.
      EXPECT_LE(r.pac, r.pacBeforeLimit() + 1.0f);
      sawLimit |= r.pac + 1 < r.pacBeforeLimit();
      if (hour < 5 || hour > 21) {
        EXPECT_EQ(r.pac, 0.0f);
      }
      if (r.pac == 0) {
        EXPECT_EQ(r.udc[0], 0);
      } else {
        // Every voltage entry is checked, also those of strings the device does not have: as soon
        // as there is output, they too must lie in the working range.
        for (uint16_t u : r.udc) {
          EXPECT_GE(u, 200);
          EXPECT_LE(u, 460);
        }
        // DC power covers the AC power and the inverter's losses.
        float dc = r.pdc[0] + r.pdc[1] + r.pdc[2];
        // An efficiency of 0.935 to 0.966 means DC power of about 1.035 to 1.07 times the AC
        // power. The wider bounds, and the extra watt, absorb rounding at low output.
        EXPECT_GT(dc, r.pac * 0.99f);
        EXPECT_LT(dc, r.pac * 1.1f + 1);
      }
      EXPECT_GT(r.temperature(), -1.0f);
      EXPECT_LT(r.temperature(), 90.0f);
    }
    EXPECT_TRUE(sawLimit) << "a sunny spring noon should reach the feed-in limit";
  }
  // Strings share the DC power by their peak power (up to the noise of low power).
  for (const auto& [t, r] : inst.inverters[1].data.minutes) {
    if (r.pac > 2000) {
      EXPECT_NEAR(r.pdc[0] / r.pdc[1], 2500.0 / 1500.0, 0.03);
      EXPECT_EQ(r.pdc[2], 0.0f);
    }
  }

  const Inverter& battery = inst.inverters[3];
  // Starting from 0 demands an empty battery before the first slot. The value is not reset at
  // midnight, so the check also proves that the charge carries over from one day to the next.
  float previousSoc = 0;
  bool charged = false, discharged = false;
  for (const auto& [t, r] : battery.data.minutes) {
    ASSERT_TRUE(allFinite(r));
    EXPECT_GE(r.channel35(), 0.0f);
    EXPECT_LE(r.channel35(), 4000.0f);
    EXPECT_GE(r.channel36(), 0.0f);
    EXPECT_LE(r.channel36(), 4000.0f);
    EXPECT_FALSE(r.channel35() > 0 && r.channel36() > 0);
    EXPECT_GE(r.channel37(), 0.0f);
    EXPECT_LE(r.channel37(), 100.0f);
    // A linear function of the state of charge, from 180 when empty to 192 when full.
    EXPECT_FLOAT_EQ(r.channel38(), r.channel37() * 0.12f + 180);
    // The state of charge moves by the slot's energy.
    EXPECT_NEAR(r.channel37() - previousSoc, (r.channel35() - r.channel36()) / 12 / 6000 * 100, 1e-2);
    previousSoc = r.channel37();
    charged |= r.channel35() > 0;
    discharged |= r.channel36() > 0;
  }
  EXPECT_TRUE(charged && discharged);

  bool value19 = false;
  for (const auto& [t, r] : inst.inverters[6].data.minutes) {
    ASSERT_TRUE(allFinite(r));
    EXPECT_GE(r.value19(), 0.0f);
    // Without this flag a curve of nothing but zeros would pass.
    value19 |= r.value19() > 0;
  }
  EXPECT_TRUE(value19);
}

TEST_F(DemoData, DevicesWithoutPowerOrWeightsGiveNoNaN) {
  // The first set has no weights at all, so there is no largest weight to divide by. The second
  // has 50 for June and 100 for July, the two months the range below touches.
  const MonthWeights weightSets[] = {MonthWeights{}, MonthWeights{0, 0, 0, 0, 0, 50, 100, 0, 0, 0, 0, 0}};
  for (const MonthWeights& weights : weightSets) {
    Installation inst;
    inst.monthWeights = weights;
    addDevice(inst, 0, FunctionInverter, 0).stringCount = 2;
    addDevice(inst, 1, FunctionInverterExt, 0);
    addDevice(inst, 2, FunctionSpecial, 0).subKind = 3;
    addDevice(inst, 3, FunctionMeter, 0, 0);
    addDevice(inst, 4, FunctionMeter, 0, MeterConsumption, "Haushalt");
    addDevice(inst, 5, FunctionMeter, 0, MeterPartOf, "Heizung", 4);
    addDevice(inst, 6, FunctionMeter, 0, MeterConsumption2, "Stall");
    addDevice(inst, 7, FunctionInverter, 1500).stringCount = 3;  // with power, in months of weight 0
    // A negative power must not turn into a huge unsigned energy; the limit on the day values
    // below would catch that.
    addDevice(inst, 8, FunctionInverter, -300);
    DemoRandom rng;
    ASSERT_EQ(GenerateDemoData(inst, day(2021, 6, 29), endOf(2021, 7, 2), rng), 4);
    for (const auto& [key, d] : inst.inverters) {
      SCOPED_TRACE(key);
      EXPECT_FALSE(d.data.minutes.empty());
      for (const auto& [t, r] : d.data.minutes) ASSERT_TRUE(allFinite(r)) << formatStamp(t, FormatDateTimeLong);
      // Sixteen hours at 1500 W, the largest power in this installation, make 24000 Wh.
      for (const auto& [t, dd] : d.data.days) EXPECT_LE(dd.eday, 16u * 1500);
    }
    EXPECT_EQ(inst.inverters[0].data.minutes.rbegin()->second.eday, 0u);
  }
}

TEST_F(DemoData, RepeatableForOneSeedDifferentForAnother) {
  auto build = [](uint32_t seed) {
    Installation inst;
    inst.monthWeights = kCentralEurope;
    addDevice(inst, 0, FunctionInverter, 3000);
    addDevice(inst, 1, FunctionMeter, 3000, MeterConsumption, "Kueche");
    DemoRandom rng(seed);
    generateDemoDays(inst, day(2021, 5, 1), endOf(2021, 5, 7), rng);
    return inst;
  };
  auto same = [](const Installation& a, const Installation& b) {
    for (int key : {0, 1}) {
      const auto& x = a.inverters.at(key).data.minutes;
      const auto& y = b.inverters.at(key).data.minutes;
      // The loop below tests only the end of x, so unequal sizes have to be ruled out first or j
      // would run past the end of y.
      if (x.size() != y.size()) return false;
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i->first != j->first || i->second.pac != j->second.pac || i->second.udc != j->second.udc) return false;
    }
    return true;
  };
  // Each call builds a fresh installation, so equal results can come only from the seed and not
  // from records left behind by an earlier run.
  Installation a = build(1), b = build(1), c = build(2);
  EXPECT_TRUE(same(a, b));
  EXPECT_FALSE(same(a, c));
  // Other users of the library's generator do not change the outcome.
  std::srand(12345);
  (void)std::rand();
  EXPECT_TRUE(same(a, build(1)));
}

TEST_F(DemoData, RangesAcrossDaylightSavingChanges) {
  struct Case {
    // Days have to be counted by date and not by dividing seconds: 27 to 29 March lasts only 71
    // hours, which is 852 slots and less than three times 24 hours.
    Stamp from, to;
    int days;
    size_t minutes;
  };
  const Case cases[] = {
      {day(2021, 3, 27), endOf(2021, 3, 29), 3, 288 + 276 + 288},
      {day(2021, 10, 30), endOf(2021, 10, 31), 2, 288 + 300},
      {day(2021, 12, 31), endOf(2022, 1, 1), 2, 576},
      {day(2021, 5, 5), endOf(2021, 5, 5), 1, 288},
      // The end is the last second of its day, but any moment of the last day counts.
      {day(2021, 5, 5), day(2021, 5, 6) + 60, 2, 576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(formatStamp(c.from, FormatDateLong));
    Installation inst;
    addDevice(inst, 0, FunctionInverter, 2000);
    DemoRandom rng;
    EXPECT_EQ(generateDemoDays(inst, c.from, c.to, rng), c.days);
    EXPECT_EQ(inst.inverters[0].data.minutes.size(), c.minutes);
  }
}

TEST_F(DemoData, EndBeforeStartGeneratesNothingButRecomputes) {
  Installation inst;
  Inverter& inv = addDevice(inst, 0, FunctionInverter, 2000);
  // One hand-made record at 10:00, the only source from which the totals can be rebuilt.
  MinuteData& a = inv.data.minutes[day(2021, 5, 5) + 36000];
  a.timeStamp = day(2021, 5, 5) + 36000;
  a.pac = 1000;
  a.eday = 4000;
  inv.data.days[day(2021, 5, 1)].eday = 777;  // a stale day without minutes
  DemoRandom rng;
  // The reversed range adds no minutes, yet the day, month and year totals are still rebuilt from
  // the existing ones. That drops the day of 1 May and leaves the month at 4000; with the stale
  // day it would be 4777.
  EXPECT_EQ(GenerateDemoData(inst, day(2021, 6, 2), endOf(2021, 6, 1), rng), 0);
  EXPECT_EQ(inv.data.minutes.size(), 1u);
  EXPECT_EQ(inv.data.days.count(day(2021, 5, 1)), 0u);
  ASSERT_EQ(inv.data.days.count(day(2021, 5, 5)), 1u);
  EXPECT_EQ(inv.data.days[day(2021, 5, 5)].eday, 4000u);
  EXPECT_EQ(inv.data.months.begin()->second.energy, 4000u);
}

TEST_F(DemoData, GeneratedYearIsRealisticAndConsistent) {
  Installation inst;
  inst.monthWeights = kCentralEurope;
  addDevice(inst, 0, FunctionInverter, 10000).stringCount = 1;  // 10 kWp
  addDevice(inst, 1, FunctionMeter, 1000, MeterConsumption, "Haushalt");
  addDevice(inst, 2, FunctionMeter, 3000, MeterPartOf, "Heizung", 1);
  addDevice(inst, 3, FunctionInverterExt, 3000);
  DemoRandom rng;
  ASSERT_EQ(GenerateDemoData(inst, day(2021, 1, 1), endOf(2021, 12, 31), rng), 365);

  const Inverter& pv = inst.inverters[0];
  ASSERT_EQ(pv.data.days.size(), 365u);
  ASSERT_EQ(pv.data.months.size(), 12u);
  ASSERT_EQ(pv.data.years.size(), 1u);
  double monthly[12] = {};
  // Watt-hours divided by the 10000 W peak power are kWh per kWp: 10,000,000 Wh would give 1000.
  // Months count from 1, the array from 0.
  for (const auto& [key, m] : pv.data.months) monthly[m.month - 1] = m.energy / 10000.0;
  double year = pv.data.years.begin()->second.energy / 10000.0;
  std::printf("specific yield kWh/kWp:");
  for (double m : monthly) std::printf(" %.1f", m);
  std::printf(" year %.1f\n", year);
  EXPECT_GE(year, 800);
  EXPECT_LE(year, 1300);
  // Index 5 is June and 11 is December, so this tests the seasonal swing, and the limits on July
  // and January below test its level.
  EXPECT_GT(monthly[5], 3 * monthly[11]);
  EXPECT_GT(monthly[6], 100);
  EXPECT_LT(monthly[0], 50);

  // Day values from the minutes, within what the day view accepts, and months and years that
  // agree with them.
  for (const auto& [key, d] : inst.inverters) {
    SCOPED_TRACE(key);
    std::map<Stamp, uint32_t> last = lastEdayPerDay(d);
    uint64_t sum = 0;
    for (const auto& [t, dd] : d.data.days) {
      // A day without minutes would read as 0 from the map, so a total without records behind it
      // fails here unless it is 0 itself.
      EXPECT_EQ(dd.eday, last[t]);
      // Eleven hours at full connected power. The sums are kept in 64 bits so that adding up a
      // year cannot wrap around.
      EXPECT_LE(uint64_t(dd.eday), 11ull * d.connectedPdc);
      sum += dd.eday;
    }
    uint64_t months = 0;
    for (const auto& [t, m] : d.data.months) months += m.energy;
    // Exact equality is right here, as whole watt-hours are added without rounding on the way from
    // days to months and years.
    EXPECT_EQ(months, sum);
    EXPECT_EQ(uint64_t(d.data.years.begin()->second.energy), sum);
  }
}

// ---- the date questions -------------------------------------------------------------------------

TEST_F(DemoData, AskRange) {
  {
    // Each block has its own ScriptedPrompts, because the questions and messages it records are
    // counted. The first answer has a two-digit year and the second a four-digit one; both forms
    // are accepted.
    ScriptedPrompts prompts;
    prompts.queue(PromptAnswer::withText("01.06.21"));
    prompts.queue(PromptAnswer::withText("03.06.2021"));
    auto range = askDemoRange(prompts);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->start, day(2021, 6, 1));
    EXPECT_EQ(range->end, endOf(2021, 6, 3));
    auto questions = prompts.questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].caption, "Input Text");
    EXPECT_EQ(questions[0].text, "Startdatum für Daten eingeben (im Format dd.mm.yy)");
    EXPECT_EQ(questions[1].text, "Enddatum für Daten eingeben (im Format dd.mm.yy)");
  }
  {
    ScriptedPrompts prompts;  // an empty start ends it without the second question
    prompts.queue(PromptAnswer::withText(""));
    // Queued although it should not be used: if the second question were asked, it would get a
    // valid answer and the checks below would fail.
    prompts.queue(PromptAnswer::withText("03.06.21"));
    EXPECT_FALSE(askDemoRange(prompts));
    EXPECT_EQ(prompts.questions().size(), 1u);
  }
  {
    ScriptedPrompts prompts;
    prompts.queue(PromptAnswer::withText("01.06.21"));
    prompts.queue(PromptAnswer::cancel());
    EXPECT_FALSE(askDemoRange(prompts));
  }
  {
    ScriptedPrompts prompts;  // a text that is no date ends it with a message
    prompts.queue(PromptAnswer::withText("1.6"));
    prompts.queue(PromptAnswer::withText("03.06.21"));
    EXPECT_FALSE(askDemoRange(prompts));
    // The start is checked before the end is asked for, so a typing error is reported after one
    // question.
    EXPECT_EQ(prompts.questions().size(), 1u);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages()[0].caption, "Achtung");
    EXPECT_EQ(prompts.messages()[0].text, "Kein gültiges Datum (im Format dd.mm.yy): 1.6");
  }
  {
    ScriptedPrompts prompts;  // an end before the start is refused, as every range question does
    prompts.queue(PromptAnswer::withText("03.06.21"));
    prompts.queue(PromptAnswer::withText("01.06.21"));
    EXPECT_FALSE(askDemoRange(prompts));
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages()[0].text, "Das Enddatum liegt vor dem Startdatum: 01.06.21 < 03.06.21");
  }
}

TEST_F(DemoData, DateTexts) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Day and month may have one digit and blanks around the text are ignored, but the year needs
  // two or four digits and the date must exist: 29 February passes for 24 and 96 and fails for 21.
  const Case cases[] = {
      {"01.06.21", true},   {"1.6.21", true},     {"01.06.2021", true}, {" 01.06.21 ", true},
      {"29.02.24", true},   {"29.02.96", true},   {"29.02.21", false},  {"31.04.21", false},
      {"00.01.21", false},  {"01.13.21", false},  {"01.06", false},     {"01.06.021", false},
      {"01.06.21x", false}, {"a.b.c", false},     {"", false},          {"01..21", false},
      {"01.06.2040", false},  // beyond what a stamp holds
  };
  for (const Case& c : cases) EXPECT_EQ(isDemoDateText(c.text), c.valid) << c.text;
  // The two-digit year 96 means 1996, while 21 in the questions above means 2021, so the change of
  // century lies between the two.
  EXPECT_EQ(demoRangeFromTexts("29.02.96", "01.03.96").start, day(1996, 2, 29));
}
