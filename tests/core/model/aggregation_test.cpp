// Day values from minute samples, installation totals, and months and years from days.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "core/model/aggregation.h"
#include "core/model/calendar.h"
#include "test_support.h"

using namespace kv;

namespace {

// Checks how minute samples turn into day values and how days roll up into months and years, by
// filling an Inverter or Installation in memory and comparing the results with figures worked out
// by hand. The zone is fixed because makeStamp reads local time, so the day borders and the keys
// of days, months and years depend on it. The queries on one inverter's day come first, then the
// roll-up from days, then the whole chain that starts at the minutes.
struct Berlin : ::testing::Test {
  // Berlin for the test, the zone before it afterwards (other tests run in the zone of the run).
  kvtest::ZoneScope berlin_{"Europe/Berlin"};
};

// The stamp is stored in the sample as well as used as its map key, so callers pass the same value
// twice. Fields other than the power keep their defaults.
MinuteData sample(Stamp t, float pac) {
  MinuteData m;
  m.timeStamp = t;
  m.pac = pac;
  return m;
}

}  // namespace

using Aggregation = Berlin;

// Each sample's power is held until the next sample, so 1000 W over 300 s gives 83.33 Wh and the
// last sample adds nothing. A power must be below 4 x 5000 = 20000 W to count.
TEST_F(Aggregation, EdayFromPacIsLeftSumWithinLimits) {
  struct Case {
    const char* what;
    float first, second, third;
    int32_t pdc;
    double expected;
  };
  const Case cases[] = {
      {"1000 W held 5 minutes; the last sample starts no step", 1000, 2000, -1, 5000, 1000.0 * 300 / 3600},
      {"a previous value of 20000 W (over 4 x pdc) adds nothing", 20000, 1000, 0, 5000, 1000.0 * 300 / 3600},
      {"exactly 4 x pdc is not below the limit", 20000, 0, -1, 5000, 0},
      {"connectedPdc 0 gives 0", 1000, 2000, -1, 0, 0},
  };
  const Stamp t0 = makeStamp(2017, 7, 5, 10, 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Inverter inv;
    inv.connectedPdc = c.pdc;
    inv.data.minutes[t0] = sample(t0, c.first);
    inv.data.minutes[t0 + 300] = sample(t0 + 300, c.second);
    // A negative third power means there is no third sample, so the second one becomes the last.
    if (c.third >= 0) inv.data.minutes[t0 + 600] = sample(t0 + 600, c.third);
    // The query stamp lies 5 s after the first sample: it only selects the day and does not cut
    // off earlier samples.
    EXPECT_NEAR(edayFromPac(inv, t0 + 5), c.expected, 1e-6);
  }
}

TEST_F(Aggregation, DayQueriesSeeOnlyTheirOwnDay) {
  Inverter inv;
  inv.connectedPdc = 5000;
  const Stamp day = makeStamp(2017, 3, 26);  // daylight saving starts: 23 hours
  const Stamp next = makeStamp(2017, 3, 27);
  inv.data.minutes[day - 1] = sample(day - 1, 4000);       // 23:59:59 of the day before
  inv.data.minutes[day] = sample(day, 100);
  inv.data.minutes[next - 1] = sample(next - 1, 300);      // 23:59:59 of the same day
  // 4500 W is under the 20000 W limit, so only the day border can keep it out of the maximum of
  // 300.
  inv.data.minutes[next] = sample(next, 4500);
  inv.data.minutes[day].eday = 79999;  // below 16 x 5000
  inv.data.minutes[next - 1].eday = 80000;  // not below
  EXPECT_EQ(countMinutesOfDay(inv, day + 3600), 2);
  EXPECT_DOUBLE_EQ(pacMaxOfDay(inv, day + 3600), 300);
  EXPECT_DOUBLE_EQ(edayFromCounter(inv, day + 3600), 79999);
  // One step of 82799 s at 100 W gives about 2299.97 Wh. The 300 W sample closes the day, and the
  // next midnight must not give it a further second.
  EXPECT_NEAR(edayFromPac(inv, day), 100.0 * (next - 1 - day) / 3600, 1e-6);
  EXPECT_EQ((next - 1 - day), 23 * 3600 - 1);
}

TEST_F(Aggregation, PacMaxIgnoresValuesAtOrAboveFourTimesPdc) {
  Inverter inv;
  inv.connectedPdc = 5000;
  const Stamp t0 = makeStamp(2017, 7, 5, 12, 0, 0);
  inv.data.minutes[t0] = sample(t0, 20000);
  inv.data.minutes[t0 + 60] = sample(t0 + 60, 19999);
  inv.data.minutes[t0 + 120] = sample(t0 + 120, 3000);
  EXPECT_DOUBLE_EQ(pacMaxOfDay(inv, t0), 19999);
}

TEST_F(Aggregation, ChannelIntegralsHaveNoLimits) {
  Inverter inv;  // connectedPdc 0
  const Stamp t0 = makeStamp(2017, 7, 5, 12, 0, 0);
  inv.data.minutes[t0].timeStamp = t0;
  inv.data.minutes[t0].setChannel35(3600);
  inv.data.minutes[t0].setChannel36(7200);
  // This sample only ends the 60 s step: 3600 x 60 / 3600 = 60, and 7200 gives 120.
  inv.data.minutes[t0 + 60].timeStamp = t0 + 60;
  EXPECT_DOUBLE_EQ(channel35EnergyOfDay(inv, t0), 60);
  EXPECT_DOUBLE_EQ(channel36EnergyOfDay(inv, t0), 120);
}

TEST_F(Aggregation, MonthsAndYearsFromDaysIsIdempotentAndDividesPerDay) {
  Installation inst;
  Inverter& inv = inst.inverters[0];
  // The three days straddle New Year, giving two months and two years, with two of the days in
  // December.
  const Stamp d1 = makeStamp(2016, 12, 30), d2 = makeStamp(2016, 12, 31), d3 = makeStamp(2017, 1, 1);
  for (Stamp d : {d1, d2, d3}) {
    inv.data.days[d].timeStamp = d;
    inv.data.days[d].eday = 1000;
    inv.data.days[d].channel35Energy = 5;
    inst.totals.days[d].timeStamp = d;
    // One short of a kWh (3600000 Ws). Dividing each day first gives 0 + 0, whereas dividing
    // December's sum of 7199998 would give 1.
    inst.totals.days[d].selfConsumptionWs = 3599999;
    inst.totals.days[d].channel35IntWs = 3600000;
  }
  monthsAndYearsFromDays(inst);
  // Copies, not references, so the second run cannot change what it is compared with. A run that
  // added to existing months would turn 2000 into 4000.
  const auto months = inv.data.months;
  const auto years = inv.data.years;
  monthsAndYearsFromDays(inst);
  ASSERT_EQ(inv.data.months.size(), 2u);
  ASSERT_EQ(inv.data.years.size(), 2u);
  const Stamp dec = makeStamp(2016, 12, 1), y16 = makeStamp(2016, 1, 1);
  EXPECT_EQ(inv.data.months.at(dec).energy, 2000u);
  EXPECT_EQ(inv.data.months.at(dec).channel35Energy, 10u);
  EXPECT_EQ(inv.data.months.at(dec).month, 12);
  EXPECT_EQ(inv.data.months.at(dec).year, 16);
  EXPECT_EQ(inv.data.months.at(dec).day, 1);
  EXPECT_EQ(inv.data.years.at(y16).energy, 2000u);  // 31 December belongs to its year
  EXPECT_EQ(inv.data.years.at(y16).month, 1);
  for (const auto& [k, m] : months) EXPECT_EQ(inv.data.months.at(k).energy, m.energy);
  for (const auto& [k, y] : years) EXPECT_EQ(inv.data.years.at(k).energy, y.energy);
  EXPECT_EQ(inst.totals.months.at(dec).selfConsumptionKwh, 0u);  // 3599999 / 3600000 per day
  EXPECT_EQ(inst.totals.months.at(dec).channel35IntKwh, 2u);
}

TEST_F(Aggregation, AllFromMinutesBuildsTotalsDaysAndPeriods) {
  Installation inst;
  Inverter& a = inst.inverters[0];
  Inverter& b = inst.inverters[1];
  Inverter& meter = inst.inverters[2];
  Inverter& total = inst.inverters[3];
  a.connectedPdc = b.connectedPdc = 5000;
  meter.deviceFunction = FunctionMeter;
  meter.meterKind = MeterConsumption;
  total.deviceFunction = FunctionMeter;
  total.meterKind = MeterTotal;
  const Stamp t0 = makeStamp(2017, 7, 5, 12, 0, 0);
  for (Stamp t : {t0, t0 + 300}) {
    a.data.minutes[t] = sample(t, 600);
    b.data.minutes[t] = sample(t, 400);
    meter.data.minutes[t] = sample(t, 1500);
    // The total meter's 9999 must show up in neither the summed power (600 + 400) nor the
    // consumption (1500).
    total.data.minutes[t] = sample(t, 9999);
  }
  a.data.minutes[t0].eday = 1234;
  a.data.minutes[t0].setChannel35(10.7f);
  // A device with day records but no minutes loses them.
  Inverter& idle = inst.inverters[4];
  idle.data.days[makeStamp(2017, 7, 1)].eday = 99;
  a.data.suspiciousDays[makeStamp(2017, 7, 1)].eday = 7;

  allFromMinutes(inst);

  const MinuteData& m = inst.totals.minutes.at(t0);
  EXPECT_FLOAT_EQ(m.pac, 1000);
  EXPECT_EQ(m.consumption(), 1500u);
  // Consumption of 1500 exceeds the 1000 produced, so all the production counts as self-consumed.
  EXPECT_EQ(m.selfConsumption(), 1000u);
  EXPECT_EQ(m.channel35Int(), 10u);
  EXPECT_EQ(inst.totals.minutes.size(), 2u);

  const Stamp day = makeStamp(2017, 7, 5);
  ASSERT_EQ(a.data.days.count(day), 1u);
  // The counter value wins: integrating 600 W over 300 s would give only 50.
  EXPECT_EQ(a.data.days.at(day).eday, 1234u);
  EXPECT_EQ(a.data.days.at(day).pacMax, 600u);
  EXPECT_EQ(a.data.days.at(day).day, 5);
  EXPECT_EQ(a.data.days.at(day).month, 7);
  EXPECT_EQ(a.data.days.at(day).year, 17);
  EXPECT_TRUE(idle.data.days.empty());
  EXPECT_EQ(a.data.suspiciousDays.size(), 1u);
  EXPECT_EQ(inst.totals.days.at(day).selfConsumptionWs, 1000u * 300);
  EXPECT_EQ(a.data.months.at(makeStamp(2017, 7, 1)).energy, 1234u);
  EXPECT_EQ(inst.totals.years.count(makeStamp(2017, 1, 1)), 1u);
}

// Converting a negative, too large or NaN double straight to an unsigned integer is undefined in
// C++, so these inputs need fixed results: 0, the 32-bit maximum and 0.
TEST_F(Aggregation, TruncationSaturates) {
  EXPECT_EQ(truncToU32(-5.0), 0u);
  EXPECT_EQ(truncToU32(1e12), 4294967295u);
  EXPECT_EQ(truncToU32(12.9), 12u);
  EXPECT_EQ(truncToU32(std::nan("")), 0u);
}
