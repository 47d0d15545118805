// The installation model: defaults, deep copies, series access and device counting.
#include <gtest/gtest.h>

#include "core/model/installation.h"

using namespace kv;

// Pins what a freshly created inverter and installation hold before a configuration is read. The
// interface index starts at -1, not 0, because 0 is a valid interface.
TEST(Model, DefaultInverter) {
  Installation inst;
  Inverter& inv = inst.inverters[3];  // find-or-create
  EXPECT_EQ(inv.interfaceIndex, -1);
  EXPECT_EQ(inv.pacCorrection, 1000);
  EXPECT_EQ(inv.connectedPdc, 0);
  EXPECT_EQ(inv.deviceFunction, 0);
  EXPECT_EQ(inv.inverterType, 0);
  EXPECT_FALSE(inv.hasTemperature);
  EXPECT_TRUE(inv.serial.empty());
  EXPECT_TRUE(inv.data.minutes.empty());
  EXPECT_FALSE(inst.configLoaded);
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(inst.deviceCounts, (std::array<int32_t, 4>{0, 0, 0, 0}));
}

// Records made by operator[] must start zeroed, since callers may add to a field without setting
// it first.
TEST(Model, FindOrCreateGivesZeroRecord) {
  Inverter inv;
  DayData& d = inv.data.days[123456];
  EXPECT_EQ(d.eday, 0u);
  EXPECT_EQ(d.pacMax, 0u);
  EXPECT_EQ(d.timeStamp, 0);
  EXPECT_EQ(d.day, 0);
  EXPECT_EQ(d.month, 0);
  EXPECT_EQ(d.year, 0);
  MinuteData& m = inv.data.minutes[5];
  EXPECT_EQ(m.pac, 0.f);
  EXPECT_TRUE(m.rawChannels.empty());
}

TEST(Model, CopiesAreDeep) {
  Installation source;
  Inverter& inv = source.inverters[0];
  inv.data.days[100].eday = 5000;
  inv.data.minutes[60].rawChannels.push_back({0, 1234});
  source.totals.months[0].energy = 7;

  Installation copy = source;
  copy.inverters[0].data.days[100].eday = 1;
  copy.inverters[0].data.minutes[60].rawChannels = {{0, 1}};
  copy.totals.months[0].energy = 8;
  copy.inverters[1].name = "new";

  // Reads go through at(), which throws on a missing key; operator[] would create a zero record
  // and change the source under test.
  EXPECT_EQ(source.inverters.at(0).data.days.at(100).eday, 5000u);
  EXPECT_EQ(source.inverters.at(0).data.minutes.at(60).rawChannels[0].second, 1234);
  EXPECT_EQ(source.totals.months.at(0).energy, 7u);
  EXPECT_EQ(source.inverters.size(), 1u);

  Installation assigned;
  // Assignment is checked apart from copy construction, and this time the source changes while the
  // copy must hold.
  assigned = source;
  source.inverters[0].data.days.clear();
  EXPECT_EQ(assigned.inverters.at(0).data.days.at(100).eday, 5000u);
}

TEST(Model, IdentityByAltSerialForSevenTypes) {
  // The loop runs past both ends of the list, so a type wrongly added to the seven fails as surely
  // as a missing one.
  for (int type = -1; type < 200; ++type) {
    bool alt = type == 2 || type == 16 || type == 18 || type == 19 || type == 21 || type == 66 || type == 69;
    EXPECT_EQ(Inverter::typeUsesAltSerial(type), alt) << type;
  }
  Inverter diehl;
  diehl.inverterType = 19;
  diehl.serial = "S";
  diehl.serialAlt = "A";
  EXPECT_EQ(diehl.identity(), "A");
  diehl.inverterType = 1;
  EXPECT_EQ(diehl.identity(), "S");
}

TEST(Model, RangeWalkTakesClosedRange) {
  DaySeries days;
  // Each eday equals its key, so the sum shows which records were visited: 20 + 30 = 50, while
  // leaving out either bound would give 30 or 20.
  for (Stamp k : {10, 20, 30, 40}) days[k].eday = static_cast<uint32_t>(k);
  uint32_t sum = 0;
  forEachInRange(days, 20, 30, [&](DayData& d) { sum += d.eday; });
  EXPECT_EQ(sum, 50u);
  sum = 0;
  forEachInRange(days, 41, 100, [&](DayData& d) { sum += d.eday; });
  EXPECT_EQ(sum, 0u);
}

TEST(Model, CountingDevices) {
  struct Dev { int function; int meterKind; };
  Installation inst;
  const Dev devs[] = {{0, 0}, {0, 0}, {2, 0}, {1, 0}, {2, 2}, {2, 2}, {2, 1}, {2, 8}, {5, 0}, {2, 6}};
  int key = 0;
  for (const auto& d : devs) {
    inst.inverters[key].deviceFunction = d.function;
    // The key advances only here, after both fields of the same inverter are set.
    inst.inverters[key++].meterKind = d.meterKind;
  }
  inst.countDevicesAsConfigured();
  EXPECT_EQ(inst.deviceCounts, (std::array<int32_t, 4>{3, 1, 2, 1}));
  inst.countDevicesAsBackup();  // function 0 or 2 count as inverters, function 1 apart
  // Eight devices have function 0 or 2 and one has function 1; the device with function 5 is
  // counted nowhere. The last two slots drop from 2 and 1 to 0, so a recount replaces the old
  // counts.
  EXPECT_EQ(inst.deviceCounts, (std::array<int32_t, 4>{8, 1, 0, 0}));
  EXPECT_TRUE(inst.hasTotalMeter());
  // Key 6 is the only device with meterKind 1; the other meter kinds left behind do not make a
  // total meter.
  inst.inverters.erase(6);
  EXPECT_FALSE(inst.hasTotalMeter());
}
