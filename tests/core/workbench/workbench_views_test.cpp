// The workbench lists as data: column texts, plausibility marks and colours.
#include <gtest/gtest.h>

#include "core/base/load_summary.h"
#include "core/formats/backup_v3_reader.h"
#include "core/workbench/workbench_views.h"
#include "test_support.h"
#include "workbench_fixture.h"

using namespace kv;
using kvtest::addDay;
using kvtest::addInverter;
using kvtest::addMinute;
using kvtest::addMonth;
using kvtest::addYear;
using kvtest::day;

namespace {

// Builds small installations in memory, turns them into list rows and compares the texts, keys,
// marks and colours of those rows. Data runs one way: samples, days, months and years are added to
// an inverter, a view is built from them, and each row then holds finished strings and an optional
// background. The tests of marks run through tables of cases, with the other records chosen so
// that no unrelated mark gets in the way. One test imports a backup from disk instead, and the
// last one searches finished views for typed dates.
class WorkbenchViews : public ::testing::Test {
 protected:
  // Berlin for the test, the zone before it afterwards (other tests run in the zone of the run).
  kvtest::ZoneScope berlin_{"Europe/Berlin"};
};

// Ten logged days 1 to 10 June 2017 with their month and year records, 1000 W installed.
Installation regularInstallation() {
  // Ten days of 5000 add up to the 50000 of the month and the year record, so nothing deviates,
  // and each day stays below the ceiling of 11 x 1000 = 11000. A test can then change one value
  // and get just the mark it is after.
  Installation inst;
  Inverter& inv = addInverter(inst, 0, 1000);
  for (int d = 1; d <= 10; ++d) addDay(inv, day(2017, 6, d), 5000);
  addMonth(inv, day(2017, 6, 1), 50000);
  addYear(inv, day(2017, 1, 1), 50000);
  return inst;
}

}  // namespace

TEST_F(WorkbenchViews, InstallationAndInverterColumns) {
  InstallationMap map;
  Installation& a = map[0];
  a.name = "/data/config.dat";
  // The four counts fill columns 2 to 5 in this order.
  a.deviceCounts = {2, 1, 0, 1};
  map[3].name = "/data/base_vars.js";
  ListView v = buildInstallationView(map);
  ASSERT_EQ(v.rows.size(), 2u);
  EXPECT_EQ(v.rows[0].columns, (std::vector<std::string>{"0", "/data/config.dat", "2", "1", "0", "1"}));
  // The second row carries key 3, since keys may have gaps and the row number cannot stand in for
  // them.
  EXPECT_EQ(v.rows[1].key, 3);
  EXPECT_EQ(v.rows[1].columns[0], "3");

  Installation inst;
  // The type column shows the type configured on the interface first and the inverter's own type
  // in brackets when the two differ. Interface type 1 with inverter type 2 gives "WR_SMA
  // (WR_KACO)".
  inst.interfaceType[0] = 1;  // WR_SMA configured on interface 0
  Inverter& kaco = addInverter(inst, 0, 5000);
  kaco.inverterType = 2;  // identified by its alternative serial
  kaco.serial = "S-1";
  kaco.serialAlt = "ALT-1";
  kaco.stringCount = 2;
  Inverter& sma = addInverter(inst, 1, 3000);
  sma.inverterType = 1;
  sma.serial = "S-2";
  // Index 11 names no valid interface. The list must say so instead of reading a type from there,
  // while the inverter's own type still appears in brackets.
  sma.interfaceIndex = 11;
  ListView inv = buildInverterView(inst);
  ASSERT_EQ(inv.rows.size(), 2u);
  EXPECT_EQ(inv.rows[0].columns[0], "0");
  EXPECT_EQ(inv.rows[0].columns[1], "WR0");
  EXPECT_EQ(inv.rows[0].columns[3], "WR_SMA (WR_KACO)");
  EXPECT_EQ(inv.rows[0].columns[4], "ALT-1");
  EXPECT_EQ(inv.rows[0].columns[5], "2");
  EXPECT_EQ(inv.rows[1].columns[2], "<invalid iface>");
  EXPECT_EQ(inv.rows[1].columns[3], "<invalid iface> (WR_SMA)");
  EXPECT_EQ(inv.rows[1].columns[4], "S-2");

  // With this flag set the type column reads "N.A." for both inverters, whatever their interfaces
  // say.
  inst.smallLoggerConfig = true;
  for (const auto& row : buildInverterView(inst).rows) EXPECT_EQ(row.columns[3], "N.A.");
}

// Paths, names and serials come from files as they stand: a line break, an escape sequence or a
// C1 control in them is shown escaped, Windows-1252 letters as the letters they are.
TEST_F(WorkbenchViews, NamesFromFilesAreShownEscaped) {
  InstallationMap map;
  // The bytes c2 9b are the UTF-8 form of the control character U+009B, so they come out as the
  // single escape \x9b and not as two.
  map[0].name = "/data/a\nb\x1b[31m\xc2\x9b.dat";
  EXPECT_EQ(buildInstallationView(map).rows[0].columns[1], "/data/a\\nb\\x1b[31m\\x9b.dat");

  Installation inst;
  Inverter& inv = addInverter(inst, 0, 5000);
  // The literal is split before the d because a hex escape takes in all hex digits that follow,
  // and \xfcd would be one number. Byte fc is a u with two dots and byte 80 the euro sign in
  // Windows-1252, so both are converted to UTF-8, while 1b and 07 are escaped.
  inv.name = "S\xfc" "d \x80\x1b]0;x\x07";
  inv.serial = "SN\r1";
  const ListView v = buildInverterView(inst);
  EXPECT_EQ(v.rows[0].columns[1], "S\xc3\xbc" "d \xe2\x82\xac\\x1b]0;x\\x07");
  EXPECT_EQ(v.rows[0].columns[4], "SN\\r1");
}

TEST_F(WorkbenchViews, InverterRowsStandAtTheirIndexAndCarryTheirKeys) {
  Installation inst;
  // Keys and indices are swapped on purpose: key 0 has index 1 and key 1 has index 0. Row 0 must
  // therefore show index 0 but carry key 1, or a click on it would reach the other inverter.
  addInverter(inst, 0, 1000).index = 1;
  addInverter(inst, 1, 1000).index = 0;
  ListView v = buildInverterView(inst);
  ASSERT_EQ(v.rows.size(), 2u);
  EXPECT_EQ(v.rows[0].key, 1);
  EXPECT_EQ(v.rows[0].columns[0], "0");
  EXPECT_EQ(v.rows[1].key, 0);
}

TEST_F(WorkbenchViews, MinuteViewSummariesAndColours) {
  Installation inst;
  Inverter& inv = addInverter(inst, 0, 5000);
  // 3 July: counter and power agree.
  addMinute(inv, makeStamp(2017, 7, 3, 10, 0, 0), 1000, 0);
  // Each sample's power is held until the next sample: 1000 W for 5 minutes is 83.3 and 2000 W for
  // 10 minutes is 333.3, together 416.7, shown as 416. The counter's 420 is close enough to leave
  // the row unmarked.
  addMinute(inv, makeStamp(2017, 7, 3, 10, 5, 0), 2000, 100);
  addMinute(inv, makeStamp(2017, 7, 3, 10, 15, 0), 0, 420);
  // 4 July: no power all day, the counter rises to 5000.
  addMinute(inv, makeStamp(2017, 7, 4, 10, 0, 0), 0, 1000);
  addMinute(inv, makeStamp(2017, 7, 4, 18, 0, 0), 0, 5000);
  // 5 July: counter 1000 against 416 from the power; a 20000 W sample counts nowhere.
  addMinute(inv, makeStamp(2017, 7, 5, 10, 0, 0), 1000, 0);
  addMinute(inv, makeStamp(2017, 7, 5, 10, 5, 0), 2000, 100);
  // Held for 5 minutes, 20000 W would add 1666 and become the day's peak. It is left out of both,
  // so the row still says 416 and 2000, but the sample is included in the row's count of 4.
  addMinute(inv, makeStamp(2017, 7, 5, 10, 15, 0), 20000, 1000);
  addMinute(inv, makeStamp(2017, 7, 5, 10, 20, 0), 0, 1000);

  // The newest day comes first here, unlike in the day list, which starts with the oldest. The
  // columns are date, number of samples, last counter value, energy from the power and highest
  // power.
  ListView v = buildMinuteView(inv);
  ASSERT_EQ(v.rows.size(), 3u);
  EXPECT_EQ(v.rows[0].columns, (std::vector<std::string>{"05.07.2017", "4", "1000", "416", "2000"}));
  EXPECT_EQ(v.rows[0].background, kColourRed);
  EXPECT_EQ(v.rows[0].key, day(2017, 7, 5));
  EXPECT_EQ(v.rows[1].columns, (std::vector<std::string>{"04.07.2017", "2", "5000", "0", "0"}));
  // A day whose power is zero throughout gets yellow, although its counter is further from the
  // power than on the red day.
  EXPECT_EQ(v.rows[1].background, kColourYellow);
  EXPECT_EQ(v.rows[2].columns, (std::vector<std::string>{"03.07.2017", "3", "420", "416", "2000"}));
  EXPECT_FALSE(v.rows[2].background);
}

TEST_F(WorkbenchViews, RegulationRangeNeedsEightDays) {
  struct Case {
    int consecutive;
    bool isolatedMarked;
  };
  // The lone day in May brings the last case to eight days in total, yet no range applies. What
  // counts is eight days in a row, not eight days logged.
  for (const Case& c : {Case{10, true}, Case{8, true}, Case{7, false}}) {
    SCOPED_TRACE(c.consecutive);
    Installation inst;
    Inverter& inv = addInverter(inst, 0, 1000);
    for (int d = 1; d <= c.consecutive; ++d) addDay(inv, day(2017, 6, d), 5000);
    addDay(inv, day(2017, 5, 1), 5000);
    // Both months get a record because a day without one would be marked "Monatswert fehlt" and
    // hide what is tested here.
    addMonth(inv, day(2017, 5, 1), 5000);
    addMonth(inv, day(2017, 6, 1), 5000);
    const RegulationRange range = regulationRange(inv.data.days);
    EXPECT_EQ(range.applies(), c.consecutive >= 8);
    ListView v = buildDayView(inst, inv);
    const ListRow& isolated = v.rows.front();
    EXPECT_EQ(isolated.columns[1], "01.05.2017");
    EXPECT_EQ(isolated.columns[3], c.isolatedMarked ? "Datum ausserhalb Regelbereich" : "");
    EXPECT_EQ(isolated.background.has_value(), c.isolatedMarked);
    if (c.isolatedMarked) {
      EXPECT_EQ(isolated.background, kColourMagenta);
      EXPECT_EQ(range.start, day(2017, 6, 1));
      EXPECT_EQ(range.end, day(2017, 6, c.consecutive));
    }
    // The days inside the range stay unmarked in all three cases, and so do the seven days that
    // are too few to form one.
    for (size_t i = 1; i < v.rows.size(); ++i) EXPECT_EQ(v.rows[i].columns[3], "");
  }
}

TEST_F(WorkbenchViews, DayMarks) {
  struct Case {
    const char* name;
    uint32_t eday;
    std::optional<uint32_t> suspicious;
    bool monthRecord;
    std::string yieldText;
    std::string mark;
    std::optional<Colour> colour;
  };
  // The ceiling is 11 x 1000 = 11000, and the value itself is still allowed: 11000 passes and
  // 11001 is marked. For a day that was set aside, the bracketed figure is the one tested, so
  // 400000 turns red although the day's own yield is 0.
  const std::vector<Case> cases = {
      {"plain", 5000, {}, true, "5000", "", {}},
      {"exactly 11 x G", 11000, {}, true, "11000", "", {}},
      {"above 11 x G", 11001, {}, true, "11001", "Ertrag zu Hoch", kColourRed},
      {"set aside, plausible", 0, 5000, true, "0 (5000)", "Manuelle Datenkorrektur?", kColourLightRed},
      {"set aside, far too high", 0, 400000, true, "0 (400000)", "Ertrag zu Hoch", kColourRed},
      {"month missing", 5000, {}, false, "5000", "Monatswert fehlt", kColourTealGrey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst = regularInstallation();
    Inverter& inv = inst.inverters[0];
    // This replaces the 5 June that regularInstallation already logged, so the list keeps its ten
    // rows and that day stays at row 4. The month record remains at 50000; the day list looks for
    // its presence and does not compare the sum.
    addDay(inv, day(2017, 6, 5), c.eday);
    if (c.suspicious) inv.data.suspiciousDays[day(2017, 6, 5)].eday = *c.suspicious;
    if (!c.monthRecord) inv.data.months.clear();
    ListView v = buildDayView(inst, inv);
    ASSERT_EQ(v.rows.size(), 10u);
    const ListRow& r = v.rows[4];
    EXPECT_EQ(r.columns[0], "4");
    EXPECT_EQ(r.columns[1], "05.06.2017");
    EXPECT_EQ(r.columns[2], c.yieldText);
    EXPECT_EQ(r.columns[3], c.mark);
    EXPECT_EQ(r.background, c.colour);
    EXPECT_EQ(r.columns[4], "");  // no minute samples
  }
}

TEST_F(WorkbenchViews, TotalMeterAgainstInverters) {
  struct Case {
    uint32_t meter;
    uint32_t inverters;
    std::string mark;
  };
  // The deviation is taken relative to the inverters: (1000 - 1200) / 1200 is -16.6667 % and (1000
  // - 800) / 800 is +25 %. A meter 11.1 % above the inverters, 1000 against 900, is still
  // unmarked. A zero on one side has its own text, as a percentage would be meaningless or divide
  // by zero, and two zeros agree.
  const std::vector<Case> cases = {
      {1000, 1100, ""},
      {1000, 900, ""},
      {1000, 1200, "Abweichung Gesamtzaehler -16.6667%"},
      {1000, 800, "Abweichung Gesamtzaehler +25%"},
      {0, 500, "Abweichung Gesamtzaehler ist 0"},
      {1000, 0, "Abweichung WR-Ertrag ist 0"},
      {0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.meter) + " / " + std::to_string(c.inverters));
    Installation inst;
    Inverter& a = addInverter(inst, 0, 1000);
    Inverter& b = addInverter(inst, 1, 1000);
    addInverter(inst, 2, 1000, FunctionSpecial);  // not summed
    Inverter& meter = addInverter(inst, 3, 100000, FunctionMeter, MeterTotal);
    const Stamp t = day(2017, 6, 5);
    // The second inverter gets the remainder, so both together give exactly the case's figure,
    // even for an odd one.
    addDay(a, t, c.inverters / 2);
    addDay(b, t, c.inverters - c.inverters / 2);
    // If this device were summed, its 100000 would swamp the figures and change the marks expected
    // above.
    addDay(inst.inverters[2], t, 100000);
    addDay(meter, t, c.meter);
    // The value 1 does not matter; the record just has to exist to keep "Monatswert fehlt" away.
    addMonth(meter, day(2017, 6, 1), 1);
    ListView v = buildDayView(inst, meter);
    ASSERT_EQ(v.rows.size(), 1u);
    EXPECT_EQ(v.rows[0].columns[3], c.mark);
    EXPECT_EQ(v.rows[0].background.has_value(), !c.mark.empty());
    if (!c.mark.empty()) {
      EXPECT_EQ(*v.rows[0].background, kColourLightYellow);
    }
  }
}

TEST_F(WorkbenchViews, DayCurveCheck) {
  struct Case {
    uint32_t dayValue;
    std::string text;
  };
  // Samples: 1000 W for an hour, then 2000 W for an hour; the counter ends at 2900.
  const std::vector<Case> cases = {
      {2900, "TK OK (2900 / 3000)"},      // counter within 10 %
      {3300, "TKpac OK (2900 / 3000)"},   // counter 12 % off, power integral within 10 %
      {5000, "TK present (2900 / 3000)"}, // neither
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Installation inst = regularInstallation();
    Inverter& inv = inst.inverters[0];
    // The power gives 1000 + 2000 = 3000 and the counter 2900. Against a day value of 3300 the
    // counter is 400 or 12.1 % off, but the power just 300 or 9.1 %, hence "TKpac". Against 5000
    // both are too far off.
    addDay(inv, day(2017, 6, 5), c.dayValue);
    addMinute(inv, makeStamp(2017, 6, 5, 10, 0, 0), 1000, 0);
    addMinute(inv, makeStamp(2017, 6, 5, 11, 0, 0), 2000, 1000);
    addMinute(inv, makeStamp(2017, 6, 5, 12, 0, 0), 0, 2900);
    ListView v = buildDayView(inst, inv);
    EXPECT_EQ(v.rows[4].columns[4], c.text);
    EXPECT_EQ(v.rows[3].columns[4], "");  // a day without samples
    // The same from the figures the minute list was built from.
    const auto minutes = minuteDays(inv);
    ASSERT_EQ(minutes.size(), 1u);
    // A caller that already has the minute figures may pass them in; the day list must come out
    // the same as when it works them out itself.
    EXPECT_EQ(buildDayView(inst, inv, &minutes).rows[4].columns[4], c.text);
    EXPECT_EQ(buildMinuteView(minutes).rows[0].columns, buildMinuteView(inv).rows[0].columns);
  }
}

TEST_F(WorkbenchViews, MonthMarks) {
  struct Case {
    const char* name;
    uint32_t monthValue;
    bool suspiciousDay;
    bool daysPresent;
    bool yearRecord;
    std::string mark;
    std::optional<Colour> colour;
    bool grey;
  };
  // The 30 days sum to 30000, so 30200 is 0.7 % off, 30400 is 1.3 % and 33500 more than 10 %. A
  // set-aside day turns that last deviation into a question about a manual correction. A month
  // value of 0 counts as missing data when there are no days, and as a deviation when there are.
  const std::vector<Case> cases = {
      {"within 1 %", 30200, false, true, true, "", {}, true},
      {"above 1 %", 30400, false, true, true, "Abweichung zu Tagesdaten >1%", kColourYellow, false},
      {"above 10 %", 33500, false, true, true, "Abweichung zu Tagesdaten >10%", kColourRed, false},
      {"above 10 % with a set-aside day", 33500, true, true, true, "Manuelle Datenkorrektur?", kColourLightRed, false},
      {"no data at all", 0, false, false, true, "Keine Ertragsdaten ", kColourPaleRed, false},
      {"days but no month value", 0, false, true, true, "Abweichung zu Tagesdaten >10%", kColourRed, false},
      {"year missing", 30000, false, true, false, "Jahreswert fehlt", kColourTealGrey, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    Inverter& inv = addInverter(inst, 0, 5000);
    if (c.daysPresent)
      for (int d = 1; d <= 30; ++d) addDay(inv, day(2017, 6, d), 1000);
    if (c.suspiciousDay) inv.data.suspiciousDays[day(2017, 6, 3)].eday = 100;
    addMonth(inv, day(2017, 6, 1), c.monthValue);
    if (c.yearRecord) addYear(inv, day(2017, 1, 1), c.monthValue);
    ListView v = buildMonthView(inv);
    ASSERT_EQ(v.rows.size(), 1u);
    EXPECT_EQ(v.rows[0].columns[0], "0");
    EXPECT_EQ(v.rows[0].columns[1], "6.2017");
    EXPECT_EQ(v.rows[0].columns[2], std::to_string(c.monthValue));
    EXPECT_EQ(v.rows[0].columns[3], c.mark);
    EXPECT_EQ(v.rows[0].background, c.colour);
    // The whole list turns grey just in the case whose row has no mark, so grey tells at a glance
    // that nothing stands out.
    EXPECT_EQ(v.wholeListColour.has_value(), c.grey);
    if (c.grey) {
      EXPECT_EQ(*v.wholeListColour, kColourListGrey);
    }
  }
}

TEST_F(WorkbenchViews, YearMarks) {
  struct Case {
    uint32_t yearValue;
    std::string mark;
    std::optional<Colour> colour;
  };
  // The months of 2017 sum to 60000, so 61000 is about 1.7 % off and 70000 about 16.7 %. Counting
  // January 2018 as well would give 159999 and mark every case.
  for (const Case& c : {Case{60000, "", {}}, Case{61000, "Abweichung zu Monatsdaten >1%", kColourYellow},
                        Case{70000, "Abweichung zu Monatsdaten >10%", kColourRed}}) {
    SCOPED_TRACE(c.yearValue);
    Installation inst;
    Inverter& inv = addInverter(inst, 0, 5000);
    addMonth(inv, day(2017, 1, 1), 10000);
    addMonth(inv, day(2017, 12, 1), 50000);
    addMonth(inv, day(2018, 1, 1), 99999);  // another year
    addYear(inv, day(2017, 1, 1), c.yearValue);
    ListView v = buildYearView(inv);
    ASSERT_EQ(v.rows.size(), 1u);
    EXPECT_EQ(v.rows[0].columns, (std::vector<std::string>{"0", "2017", std::to_string(c.yearValue), c.mark}));
    EXPECT_EQ(v.rows[0].background, c.colour);
    EXPECT_EQ(v.wholeListColour.has_value(), c.mark.empty());
  }
}

TEST_F(WorkbenchViews, EmptySeriesGiveEmptyLists) {
  Installation inst;
  Inverter& inv = addInverter(inst, 0, 5000);
  EXPECT_TRUE(buildMinuteView(inv).rows.empty());
  EXPECT_TRUE(buildDayView(inst, inv).rows.empty());
  EXPECT_TRUE(buildMonthView(inv).rows.empty());
  ListView years = buildYearView(inv);
  EXPECT_TRUE(years.rows.empty());
  // A list without rows has no mark either, but it must not turn grey as if its data had been
  // compared.
  EXPECT_FALSE(years.wholeListColour);
}

// A saved backup opened without its configuration: what only a configuration says (names,
// interfaces, installed power) is shown as unknown, and the yield ceiling is not checked; the
// same devices with a configuration are checked as always.
TEST_F(WorkbenchViews, BackupAloneShowsUnknownValuesAndNoYieldCeiling) {
  kvtest::TempDir dir;
  const std::string path = dir.file("kalmovik_backup.dat");
  kvtest::writeFile(path,
                    "# Kalmo-VikGrand - Complete statistic data as of 05.07.2017 13:04:09\n8;3\n10;0;1;978307200;2\n"
                    "10;0;2;0;0;1;0;0;2;SMA-1\n10;0;3;0;1;261\n10;0;2;1;0;1;5;0;1;SMA-2\n10;0;3;1;1\n"
                    "10;0;2;2;0;0;42;0;0;0\n#MIN\n#\n"
                    "2;1;05.06.17;3;3;7;50000;30;0;31;0;3;7;200;30;0;31;0;2;8;0;29;0\n#\n"
                    "2;2;01.06.17;3;3;7;50000;30;0;31;0;3;7;200;30;0;31;0;2;264;0;285;0\n#\n#Event\n9;\n");
  Installation inst;
  ScriptedPrompts prompts;
  LoadSummary summary;
  {
    // The summary collects messages while this scope lives, so the import has to run inside the
    // block and the lines are read after it.
    LoadSummaryScope scope(summary);
    ASSERT_TRUE(ImportFromBackupV3DAT(inst, path, prompts));
  }
  ASSERT_EQ(summary.lines().size(), 1u) << summary.text();
  EXPECT_EQ(summary.lines()[0],
            "no configuration loaded: names, interfaces and the yield ceiling are unknown; load config.dat first");
  const ListView inverters = buildInverterView(inst);
  ASSERT_EQ(inverters.rows.size(), 2u);
  for (const ListRow& row : inverters.rows) {
    // A dash stands for what the backup cannot tell. The type and the serial are in the backup and
    // are shown.
    EXPECT_EQ(row.columns[1], "\u2014");
    EXPECT_EQ(row.columns[2], "\u2014");
    EXPECT_EQ(row.columns[3], "WR_SMA");
  }
  EXPECT_EQ(inverters.rows[1].columns[4], "SMA-2");
  for (int key : {0, 1}) {
    SCOPED_TRACE(key);
    const ListView days = buildDayView(inst, inst.inverters.at(key));
    ASSERT_EQ(days.rows.size(), 1u);
    // Without the installed power there is no ceiling to compare with. The row says so in its mark
    // but gets no colour, because nothing was found to be wrong.
    EXPECT_EQ(days.rows[0].columns[3], "Leistung unbekannt");
    EXPECT_FALSE(days.rows[0].background.has_value());
  }

  // With the installed power from a configuration the ceiling applies again (11 x 1000 W).
  Installation configured = inst;
  // The changes go to a copy of the imported installation. With the flag and 1000 W set, the
  // ceiling becomes 11000, which the day of inverter 0 exceeds and that of inverter 1 does not.
  configured.configLoaded = true;
  for (auto& [key, inv] : configured.inverters) {
    inv.connectedPdc = 1000;
    inv.interfaceIndex = 0;
    inv.name = "WR" + std::to_string(key);
  }
  EXPECT_EQ(buildInverterView(configured).rows[0].columns[1], "WR0");
  EXPECT_EQ(buildDayView(configured, configured.inverters.at(0)).rows[0].columns[3], "Ertrag zu Hoch");
  EXPECT_EQ(buildDayView(configured, configured.inverters.at(1)).rows[0].columns[3], "");
}

// A date typed in any of the lists' forms finds its row; a day typed in the month or year list
// its month or year; text that is no date, or a date no row has, none.
TEST_F(WorkbenchViews, TypedDatesFindTheirRows) {
  Installation inst = regularInstallation();
  const Inverter& inv = inst.inverters.at(0);
  const ListView days = buildDayView(inst, inv);
  const ListView months = buildMonthView(inv);
  const ListView years = buildYearView(inv);
  // A miss, -1, becomes an empty string, so a failed search shows up as a failed comparison
  // instead of an access outside the rows.
  auto dayOf = [&](int row) { return row < 0 ? std::string() : days.rows[row].columns[1]; };
  EXPECT_EQ(dayOf(rowOfTypedDate(days, WorkbenchList::Days, "4.6.17")), "04.06.2017");
  EXPECT_EQ(dayOf(rowOfTypedDate(days, WorkbenchList::Days, "10/06/2017")), "10.06.2017");
  EXPECT_EQ(dayOf(rowOfTypedDate(days, WorkbenchList::Days, " 01-06-17 ")), "01.06.2017");
  // A well-formed date without a row and text that is no date give the same -1. "6.2017" is
  // refused here because the day list needs a day, though the month list accepts it.
  for (const char* none : {"01.01.1999", "6.2017", "4.6.x", "", "12345.6.17", "1.2.3.4"})
    EXPECT_EQ(rowOfTypedDate(days, WorkbenchList::Days, none), -1) << none;
  EXPECT_EQ(rowOfTypedDate(months, WorkbenchList::Months, "6.2017"), 0);
  EXPECT_EQ(rowOfTypedDate(months, WorkbenchList::Months, "15.06.17"), 0);
  EXPECT_EQ(rowOfTypedDate(months, WorkbenchList::Months, "7.2017"), -1);
  // A two-digit year is read as 20xx, so "17" finds 2017.
  EXPECT_EQ(rowOfTypedDate(years, WorkbenchList::Years, "17"), 0);
  EXPECT_EQ(rowOfTypedDate(years, WorkbenchList::Years, "1.6.2017"), 0);
  // The view does hold 2017, but the installation list has no dates to search, so the kind of list
  // passed in decides.
  EXPECT_EQ(rowOfTypedDate(years, WorkbenchList::Installations, "2017"), -1);
}
