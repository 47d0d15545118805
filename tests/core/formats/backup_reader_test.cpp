// The backup reader: sections, position and serial mapping, minute groups with raw channels,
// plausibility quarantine of days, duplicates, dates, and malformed input.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/base/load_summary.h"
#include "core/formats/backup_reader.h"
#include "core/formats/backup_writer.h"
#include "core/model/calendar.h"
#include "core/formats/config_reader.h"
#include "core/base/log.h"
#include "test_support.h"

using namespace kv;

namespace {

struct BackupReader : ::testing::Test {
  // Berlin for the test, the zone before it afterwards (other tests run in the zone of the run).
  kvtest::ZoneScope berlin_{"Europe/Berlin"};

  // An installation with one configured device per given generator power, serials S0, S1, ...
  // on interface 1.
  void devices(std::initializer_list<int32_t> pdcs, bool configLoaded = true) {
    int32_t i = 0;
    for (int32_t pdc : pdcs) {
      Inverter& inv = inst.inverters[i];
      inv.index = i;
      inv.connectedPdc = pdc;
      inv.serial = "S" + std::to_string(i);
      inv.interfaceIndex = 1;
      ++i;
    }
    // With false the reader may take serials and interfaces from the file into the devices; with
    // true it leaves the configured ones alone.
    inst.configLoaded = configLoaded;
  }

  bool read(const std::string& content) {
    const std::string path = dir.file("backup_data.dat");
    kvtest::writeFile(path, content);
    return ImportFromBackupDAT(inst, path, prompts).ok();
  }

  // Returns null for a missing day without creating it, which the subscript would do. A missing
  // device throws instead, so a wrong key cannot pass as a missing day.
  const DayData* day(int32_t key, Stamp d) {
    auto& days = inst.inverters.at(key).data.days;
    auto it = days.find(d);
    return it == days.end() ? nullptr : &it->second;
  }

  kvtest::TempDir dir;
  Installation inst;
  ScriptedPrompts prompts;
  ScopedLogCapture log;
};

// Berlin is two hours ahead of UTC in July, so this is 7200 seconds before 1499212800, midnight in
// UTC.
const Stamp kJuly5 = 1499205600;  // 05.07.17 00:00 in Berlin

}  // namespace

TEST_F(BackupReader, FixtureWithConfiguration) {
  // The configuration comes first because the position list is matched against the serials of
  // devices that already exist.
  ASSERT_TRUE(SetupFromConfigDAT(inst, kvtest::dataFile("backup/config.dat"), prompts));
  ASSERT_TRUE(ImportFromBackupDAT(inst, kvtest::dataFile("backup/kalmovik_backup_sample.dat"), prompts));
  EXPECT_TRUE(prompts.messages().empty());  // the configuration was loaded: no "Achtung"
  // Position 0 of the file is the KACO device (key 1).
  const Inverter& kaco = inst.inverters.at(1);
  const Stamp t = makeStamp(2017, 7, 5, 10, 0, 0);
  ASSERT_EQ(kaco.data.minutes.count(t), 1u);
  const MinuteData& m = kaco.data.minutes.at(t);
  // The raw pairs keep the order of the file, with code 12 before code 11. They are stored in
  // addition to the fields filled from them below, such as code 0 in pac and code 4 in eday.
  EXPECT_EQ(m.rawChannels.toVector(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1000}, {1, 1100}, {4, 500}, {12, 600}, {11, 35}}));
  EXPECT_FLOAT_EQ(m.pac, 1000);
  EXPECT_FLOAT_EQ(m.pdc[0], 1100);
  EXPECT_EQ(m.eday, 500u);
  EXPECT_EQ(m.udc[0], 600);
  EXPECT_EQ(inst.inverters.at(0).data.minutes.at(t).eday, 700u);
  // The meter's last group announces one pair and has none: dropped.
  EXPECT_EQ(inst.inverters.at(2).data.minutes.size(), 2u);
  EXPECT_TRUE(log.contains("Error in backup File (@ #MIN)"));
  // The meter has no generator power: its day with values is quarantined.
  ASSERT_NE(day(2, kJuly5), nullptr);
  // The limits are multiples of the generator power, so at 0 W any positive value exceeds them.
  // The real values move to suspiciousDays, while the day itself stays in place with 0.
  EXPECT_EQ(day(2, kJuly5)->eday, 0u);
  EXPECT_EQ(inst.inverters.at(2).data.suspiciousDays.at(kJuly5).eday, 300u);
  EXPECT_EQ(inst.inverters.at(2).data.suspiciousDays.at(kJuly5).pacMax, 1500u);
  EXPECT_EQ(day(0, kJuly5)->eday, 21000u);
  EXPECT_EQ(inst.inverters.at(1).data.months.begin()->second.energy, 8100u);
  EXPECT_EQ(inst.inverters.at(2).data.months.begin()->second.energy, 0u);  // too high for 0 W
  EXPECT_EQ(inst.inverters.at(0).data.years.begin()->second.energy, 41000u);
  EXPECT_TRUE(log.contains("Inverter KACO-77 is at index 0 internal index 1"));
  EXPECT_TRUE(log.contains("import finished"));
  EXPECT_EQ(inst.deviceCounts[0], 3);
}

TEST_F(BackupReader, WithoutPositionListPositionsMapToThemselves) {
  devices({5000, 5000}, false);
  // After the date comes the number of groups, here 2, one for each position. A group is its
  // number of pairs followed by code and value: 1;0;100 is one pair that sets code 0 to 100.
  ASSERT_TRUE(read("#MIN\n2;0;05.07.17 12:00:00;2;1;0;100;1;0;200\n"));
  EXPECT_TRUE(log.contains("Datensicherung enthält keine WR-Zuordnung!!!"));
  ASSERT_EQ(prompts.messages().size(), 1u);
  EXPECT_EQ(prompts.messages()[0].caption, "Achtung");
  EXPECT_EQ(prompts.messages()[0].text, "Wechselrichter-Seriennummern und Schnittstellen wurden aus Backup übernommen!");
  // The import itself marks the configuration as loaded, since the devices now count as set up
  // from the backup.
  EXPECT_TRUE(inst.configLoaded);
  EXPECT_FLOAT_EQ(inst.inverters.at(0).data.minutes.begin()->second.pac, 100);
  EXPECT_FLOAT_EQ(inst.inverters.at(1).data.minutes.begin()->second.pac, 200);
}

TEST_F(BackupReader, NoDevicesReceiveNothing) {
  // One line for each of minutes, days, months and years, the lone # leading to the next section.
  // With no device present none of them may create one, not even device 999.
  ASSERT_TRUE(read("#MIN\n2;0;05.07.17 12:00:00;1;1;0;100\n#\n2;1;05.07.17;1;100;100\n#\n2;2;01.07.17;1;5\n#\n"
                   "2;3;01.01.17;1;5\n"));
  EXPECT_TRUE(inst.inverters.empty());
}

TEST_F(BackupReader, MinuteGroups) {
  // The numbers are the records expected in devices 0 and 1 and the raw pairs of the first record
  // in device 0.
  struct Case {
    const char* what;
    const char* line;
    size_t records0, records1;
    size_t pairs0;
  };
  // In the first case group 0 has no pairs and is stored empty, then group 1 announces 3 pairs and
  // brings 2, so only that group is lost. Groups read completely before the fault are kept.
  const Case cases[] = {
      {"three pairs announced, two given: group dropped", "2;0;05.07.17 12:00:00;2;0;3;0;1;1;2", 1, 0, 0},
      {"zero pairs store an empty sample", "2;0;05.07.17 12:00:00;2;0;0", 1, 1, 0},
      {"no pair count: the rest of the line is dropped", "2;0;05.07.17 12:00:00;2;1;0;5", 1, 0, 1},
      {"a pair cut off after its code ends the line", "2;0;05.07.17 12:00:00;2;2;0;100;0", 0, 0, 0},
      {"more groups announced than devices", "2;0;05.07.17 12:00:00;5;1;0;5;1;0;6;1;0;7;1;0;8", 1, 1, 1},
      {"second field not 0: skipped", "2;1;05.07.17 12:00:00;2;1;0;5;1;0;6", 0, 0, 0},
      {"wrong line start: skipped", "3;0;05.07.17 12:00:00;2;1;0;5;1;0;6", 0, 0, 0},
      {"a date before 1970 is suspicious", "2;0;31.12.1969 23:00:00;2;1;0;5;1;0;6", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs devices without records. The log is not cleared, so the messages can be
    // checked together after the loop.
    inst = Installation();
    devices({5000, 5000});
    ASSERT_TRUE(read(std::string("#MIN\n") + c.line + "\n"));
    EXPECT_EQ(inst.inverters.at(0).data.minutes.size(), c.records0);
    EXPECT_EQ(inst.inverters.at(1).data.minutes.size(), c.records1);
    // Groups beyond the last device are dropped without creating one, as the case with five
    // announced groups shows.
    EXPECT_EQ(inst.inverters.size(), 2u);
    // Without a record begin() would be the end of the map and must not be read.
    if (c.records0) {
      EXPECT_EQ(inst.inverters.at(0).data.minutes.begin()->second.rawChannels.size(), c.pairs0);
    }
  }
  EXPECT_TRUE(log.contains("Error in backup File (@ #MIN)"));
  EXPECT_TRUE(log.contains("Error in Backup File: Min Data wrong line start: <3;0;05.07.17 12:00:00;2;1;0;5;1;0;6>"));
  EXPECT_TRUE(log.contains("Suspicious Date found <2;0;31.12.1969 23:00:00;2;1;0;5;1;0;6>"));
}

TEST_F(BackupReader, MinuteValuesByFunction) {
  devices({5000, 5000, 5000});
  inst.inverters[0].valuesTimesTen = true;
  inst.inverters[1].deviceFunction = FunctionSpecial;
  // The codes select the fields: 0 is pac, 2 is pdc[1], 13 and 14 are udc[1] and udc[2]. The
  // special device takes pac from code 16, eday from 22 and udc[0] from 8.
  ASSERT_TRUE(read("#MIN\n"
                   "2;0;05.07.17 12:00:00;3;"
                   "6;0;123;1;10;3;30;4;999;12;70000;99;5;"
                   "4;16;321;22;55;8;230;0;777;"
                   "4;0;-5;2;-7;13;400;14;500\n"
                   "2;0;05.07.17 12:00:00;1;1;0;1\n"     // same stamp again: replaces device 0 only
                   "2;0;05.07.17 12:00:00;1;2;0;9\n"));  // cut off: the record stays as it was
  const Stamp t = makeStamp(2017, 7, 5, 12, 0, 0);
  const MinuteData& a = inst.inverters.at(0).data.minutes.at(t);
  // The second line carries 1 for code 0, and 1 * 10 = 10. The whole record is replaced, so the
  // six pairs of the first line are gone. The third line announces two pairs but has one, so it
  // changes nothing.
  EXPECT_FLOAT_EQ(a.pac, 10);  // replaced by the second line, times ten
  EXPECT_EQ(a.rawChannels.size(), 1u);
  const MinuteData& s = inst.inverters.at(1).data.minutes.at(t);
  EXPECT_FLOAT_EQ(s.pac, 321);  // code 16, not multiplied
  EXPECT_EQ(s.eday, 55u);
  EXPECT_EQ(s.udc[0], 230);
  EXPECT_EQ(s.rawChannels.size(), 4u);  // code 0 is kept only as a pair
  const MinuteData& n = inst.inverters.at(2).data.minutes.at(t);
  EXPECT_FLOAT_EQ(n.pac, -5);
  EXPECT_FLOAT_EQ(n.pdc[1], -7);
  EXPECT_EQ(n.udc[1], 400);
  EXPECT_EQ(n.udc[2], 500);
}

TEST_F(BackupReader, TimesTenScalesPowersOnly) {
  devices({5000});
  inst.inverters[0].valuesTimesTen = true;
  // The factor applies to codes 0 to 3, which are powers: 123 becomes 1230, 10 becomes 100 and 30
  // becomes 300. The energy of 999 and the voltage of 600 stay as they are.
  ASSERT_TRUE(read("#MIN\n2;0;05.07.17 12:00:00;1;5;0;123;1;10;3;30;4;999;12;600\n"));
  const MinuteData& m = inst.inverters.at(0).data.minutes.begin()->second;
  EXPECT_FLOAT_EQ(m.pac, 1230);
  EXPECT_FLOAT_EQ(m.pdc[0], 100);
  EXPECT_FLOAT_EQ(m.pdc[2], 300);
  EXPECT_EQ(m.eday, 999u);
  EXPECT_EQ(m.udc[0], 600);
}

TEST_F(BackupReader, DayPlausibilityAndDuplicates) {
  struct Case {
    const char* what;
    std::vector<const char*> lines;  // day lines for one device with connectedPdc 1000
    uint32_t eday, pacMax;
    bool suspicious;
    const char* logged;
  };
  // With 1000 W the limits are 3000 for pacMax and 20000 for eday, and only values above them are
  // suspicious. If either is too high, both are stored as 0. A second line counts only while the
  // stored eday is still 0.
  const Case cases[] = {
      {"plausible", {"2;1;05.07.17;1;5000;2000"}, 5000, 2000, false, nullptr},
      {"pacMax above 3 x pdc", {"2;1;05.07.17;1;5000;3001"}, 0, 0, true,
       "Suspicious Line found Inv. 0 PacMax : 3001<2;1;05.07.17;1;5000;3001>"},
      {"eday above 20 x pdc", {"2;1;05.07.17;1;20001;100"}, 0, 0, true,
       "Suspicious Line found Inv. 0 Eday : 20001<2;1;05.07.17;1;20001;100>"},
      {"exactly at the limits is plausible", {"2;1;05.07.17;1;20000;3000"}, 20000, 3000, false, nullptr},
      {"a second different value is not taken", {"2;1;05.07.17;1;5000;2000", "2;1;05.07.17;1;6000;2100"}, 5000,
       2000, false, "Duplicate Line found Inv. 0 Eday old: 5000 new: 6000 PACmax old: 2000 new: 2100<"},
      {"a zero first value is replaced", {"2;1;05.07.17;1;0;2000", "2;1;05.07.17;1;6000;2100"}, 6000, 2100, false,
       "Replacing Old Line!"},
      {"a suspicious first value is replaced", {"2;1;05.07.17;1;99999;2000", "2;1;05.07.17;1;6000;2100"}, 6000, 2100,
       true, "Replacing Old Line!"},
      {"a suspicious second value changes nothing", {"2;1;05.07.17;1;5000;2000", "2;1;05.07.17;1;99999;2000"}, 5000,
       2000, false, "Duplicate Suspicious Line found Inv. 0 Eday old: 5000 new: 99999 PACmax old: 2000 new: 2000<"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    inst = Installation();
    // Clears the messages of the case before, as several cases expect similar texts.
    log.sink().clear();
    devices({1000});
    // The lone # ends the minute section and opens the day section, in which the lines of the case
    // are read.
    std::string content = "#MIN\n#\n";
    for (const char* l : c.lines) content += std::string(l) + "\n";
    ASSERT_TRUE(read(content));
    const DayData* d = day(0, kJuly5);
    // Even a suspicious line leaves a day behind, so the pointer is needed in all cases and a null
    // must end the test here.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->eday, c.eday);
    EXPECT_EQ(d->pacMax, c.pacMax);
    EXPECT_EQ(d->day, 5);
    EXPECT_EQ(d->month, 7);
    EXPECT_EQ(d->year, 17);
    EXPECT_EQ(d->timeStamp, kJuly5);
    // The quarantined entry remains when a plausible line later replaces the zeros. A suspicious
    // second line, on the other hand, is only logged and not quarantined.
    EXPECT_EQ(inst.inverters.at(0).data.suspiciousDays.count(kJuly5), c.suspicious ? 1u : 0u);
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged)) << log.sink().joinedTexts();
    }
  }
}

TEST_F(BackupReader, SmallLoggerSkipsEdayCheckSumsAndChecksTypes) {
  devices({1000});
  inst.smallLoggerConfig = true;
  // The July line stands in the sums section and is skipped with it. In the month section the line
  // of type 9 is refused and June is taken. In the year section type 2 is refused and 2016 is
  // taken.
  ASSERT_TRUE(read("#MIN\n#\n2;1;05.07.17;1;99999;100\n#sums\n2;2;01.07.17;1;777\n#\n"
                   "2;9;01.07.17;1;1\n2;2;01.06.17;1;5\n#\n2;2;01.01.17;1;6\n2;3;01.01.16;1;7\n"
                   "9;1;event\n2;3;01.01.15;1;8\n"));
  // Otherwise the limit would be 20 * 1000 = 20000 and the day would hold 0.
  EXPECT_EQ(day(0, kJuly5)->eday, 99999u);  // no eday limit for small loggers
  EXPECT_TRUE(log.contains("Skipping sums for KVMini/Midi"));
  const auto& months = inst.inverters.at(0).data.months;
  // Only June is left: the 777 of the skipped sums and the line of the wrong type would both have
  // made a July.
  ASSERT_EQ(months.size(), 1u);
  EXPECT_EQ(months.begin()->second.energy, 5u);
  EXPECT_TRUE(log.contains("Error in Backup File: Month Data wrong line type: <2;9;01.07.17;1;1>"));
  const auto& years = inst.inverters.at(0).data.years;
  ASSERT_EQ(years.size(), 1u);  // type 2 refused, the line after the 9 is an event
  EXPECT_EQ(years.begin()->second.energy, 7u);
  EXPECT_TRUE(log.contains("Error in Backup File: wrong line type: <2;2;01.01.17;1;6>"));
}

TEST_F(BackupReader, MonthAndYearPlausibilityAndDuplicates) {
  devices({100});
  // For 100 W the highest accepted values are 68000 a month and 800000 a year, one more being too
  // high. The day and month in the lines do not matter: 15.07.17 is kept under 1 July and 05.05.17
  // under 1 January.
  ASSERT_TRUE(read("#MIN\n#\n#\n2;2;15.07.17;1;68000\n2;2;01.07.17;1;1\n2;2;01.08.17;1;68001\n"
                   "2;2;01.08.17;1;5\n#\n2;3;05.05.17;1;800000\n2;3;01.01.17;1;9\n2;3;01.01.16;1;800001\n"));
  const auto& months = inst.inverters.at(0).data.months;
  const Stamp july = makeStamp(2017, 7, 1), aug = makeStamp(2017, 8, 1);
  EXPECT_EQ(months.at(july).energy, 68000u);  // never replaced
  EXPECT_EQ(months.at(july).day, 1);
  EXPECT_EQ(months.at(july).timeStamp, july);
  // This differs from the days, where a stored 0 gives way to a later plausible line: the 5 in the
  // second August line is not taken.
  EXPECT_EQ(months.at(aug).energy, 0u);       // too high: stored as 0, never replaced
  EXPECT_TRUE(log.contains("Duplicate Line found Inv. 0 Emonth old: 68000 new: 1<2;2;01.07.17;1;1>"));
  EXPECT_TRUE(log.contains("Suspicious Line found Inv. 0 Emonth too high: <2;2;01.08.17;1;68001>"));
  const auto& years = inst.inverters.at(0).data.years;
  EXPECT_EQ(years.at(makeStamp(2017, 1, 1)).energy, 800000u);
  EXPECT_EQ(years.at(makeStamp(2017, 1, 1)).month, 1);
  EXPECT_EQ(years.at(makeStamp(2016, 1, 1)).energy, 0u);
  EXPECT_TRUE(log.contains("Duplicate Line found Inv. 0 Eyear old: 800000 new: 9<2;3;01.01.17;1;9>"));
  EXPECT_TRUE(log.contains("Suspicious Line found Inv. 0 Eyear too high: <2;3;01.01.16;1;800001>"));
}

TEST_F(BackupReader, DateChecksOnlyLog) {
  devices({1000});
  ASSERT_TRUE(read("#MIN\n#\n2;1;32.01.17;1;10;10\n2;1;05.13.17;1;10;10\n2;1;05.07.2099;1;10;10\n"));
  EXPECT_TRUE(log.contains("Suspicious Line found wrong Day: <2;1;32.01.17;1;10;10>"));
  EXPECT_TRUE(log.contains("Suspicious Line found wrong Month: <2;1;05.13.17;1;10;10>"));
  EXPECT_TRUE(log.contains("Suspicious Line found wrong Year: <2;1;05.07.2099;1;10;10>"));
  // The impossible date is carried over, so 32 January becomes 1 February, while the fields keep
  // the numbers from the file. In the same way month 13 of 2017 is stored under 5 January 2018.
  const DayData* d = day(0, makeStamp(2017, 2, 1));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->day, 32);
  EXPECT_EQ(d->month, 1);
  ASSERT_NE(day(0, makeStamp(2018, 1, 5)), nullptr);
  EXPECT_EQ(day(0, makeStamp(2018, 1, 5))->month, 13);
  // 2099 cannot be held by a 32-bit stamp: the line is not stored under a wrapped key.
  EXPECT_EQ(inst.inverters.at(0).data.days.size(), 2u);
}

TEST_F(BackupReader, PositionList) {
  // Without a loaded configuration the list may change devices, which the new interface of S0
  // depends on.
  devices({1000, 1000}, false);
  inst.inverters[1].inverterType = 2;  // identified by serialAlt
  inst.inverters[1].serialAlt = "ALT1";
  // A record holds 7, the position, the interface and the serial. Spaces around the serial are cut
  // off before the comparison, otherwise S0 would not be found.
  ASSERT_TRUE(read("#Pos-List\n"
                   "7;0;2;  S0  \n"   // S0 found, but on interface 1: index 0 takes interface 2
                   "7;1;1;ALT1\n"     // found by serialAlt
                   "7;5;1;NOBODY\n"   // nobody: 999
                   "#MIN\n2;0;05.07.17 12:00:00;2;1;0;10;1;0;11\n"));
  EXPECT_EQ(inst.inverters.at(0).interfaceIndex, 2);
  EXPECT_EQ(inst.inverters.at(0).serial, "S0");
  EXPECT_TRUE(log.contains("Inverter S0 is at index 0 internal index 0"));
  EXPECT_TRUE(log.contains("Inverter ALT1 is at index 1 internal index 1"));
  EXPECT_TRUE(log.contains("Inverter NOBODY is at index 5 internal not found"));
  EXPECT_TRUE(log.contains("NUmber of Inverters is 2"));
  EXPECT_FLOAT_EQ(inst.inverters.at(1).data.minutes.begin()->second.pac, 11);
  // An unknown serial in the list only maps its position to 999. The device is created later, when
  // data arrives for that position.
  EXPECT_EQ(inst.inverters.count(999), 0u);
}

TEST_F(BackupReader, UnmatchedAndUnlistedPositionsGoToDevice999) {
  devices({1000, 1000}, true);
  // The day line brings three pairs of eday and pacMax. Position 0 is mapped to 999 by its unknown
  // serial, position 1 is S1, and position 2, which the list does not name, goes to 999 as well.
  ASSERT_TRUE(read("#Pos-List\n7;0;1;NOBODY\n7;1;1;S1\n#MIN\n#\n2;1;05.07.17;3;1;1;2;2;3;3\n"));
  ASSERT_EQ(inst.inverters.count(999), 1u);  // created by the day line
  EXPECT_EQ(inst.inverters.at(999).data.days.begin()->second.eday, 0u);  // 0 W: quarantined
  // The first value for device 999 is kept in quarantine, as it exceeds the limit at 0 W. The 3
  // from position 2 arrives for the same day and does not replace it.
  EXPECT_EQ(inst.inverters.at(999).data.suspiciousDays.begin()->second.eday, 1u);
  EXPECT_EQ(inst.inverters.at(1).data.days.begin()->second.eday, 2u);
  // Position 2 is not in the list: it must not overwrite device 0.
  EXPECT_TRUE(inst.inverters.at(0).data.days.empty());
  // The message names the position in the file, 2, not device 999. The old value is 0 because the
  // quarantined day was stored as 0.
  EXPECT_TRUE(log.contains("Duplicate Suspicious Line found Inv. 2 Eday old: 0 new: 3"));
}

TEST_F(BackupReader, PositionListWithConfigurationDoesNotChangeDevices) {
  devices({1000, 1000}, true);
  ASSERT_TRUE(read("#Pos-List\n7;0;2;S0\n7;1;1;S1\n"));
  // The list gives S0 interface 2, but a loaded configuration wins. The serial alone is then not
  // enough for a match, and the position counts as not found.
  EXPECT_EQ(inst.inverters.at(0).interfaceIndex, 1);
  EXPECT_TRUE(log.contains("Inverter S0 is at index 0 internal not found"));
  EXPECT_TRUE(log.contains("Inverter S1 is at index 1 internal index 1"));
}

TEST_F(BackupReader, SerialList) {
  devices({1000});
  // The serial S9 belongs to no device. Position 0 would go to 999, but with one device in the
  // installation its data goes there.
  ASSERT_TRUE(read("#SN\n1;0; S9 \n#MIN\n2;0;05.07.17 12:00:00;1;1;0;10\n"));
  ASSERT_EQ(prompts.messages().size(), 1u);
  EXPECT_EQ(prompts.messages()[0].caption, "Message");
  EXPECT_EQ(prompts.messages()[0].text,
            "Achtung WR-Zuordnung fehlerhaft, muss nach export manuell korrigiert werden!");
  EXPECT_EQ(inst.inverters.at(0).data.minutes.size(), 1u);  // a single device takes the values
  EXPECT_EQ(inst.inverters.at(0).serial, "S0");              // serial records never change a device
  EXPECT_TRUE(log.contains("Checking inverter 0 <S0>"));
  EXPECT_TRUE(log.contains("NUmber of Invetrers is 1"));

  inst = Installation();
  devices({1000, 1000});
  // S1 stands at position 0, so the first group goes to device 1. S7 is unknown, and with two
  // devices there is no single candidate, so the second group goes to device 999.
  ASSERT_TRUE(read("#SN\n1;0;S1\n1;1;S7\n#MIN\n2;0;05.07.17 12:00:00;2;1;0;10;1;0;20\n"));
  EXPECT_TRUE(log.contains("Found inverter 1 <S1>"));
  EXPECT_FLOAT_EQ(inst.inverters.at(1).data.minutes.begin()->second.pac, 10);
  EXPECT_FLOAT_EQ(inst.inverters.at(999).data.minutes.begin()->second.pac, 20);
}

TEST_F(BackupReader, MalformedListRecordsEndTheImport) {
  devices({1000});
  // Records of the position list must begin with 7. The 8 ends the import at once, so the second
  // minute section is not reached and 6 July is missing.
  EXPECT_FALSE(read("#MIN\n2;0;05.07.17 12:00:00;1;1;0;10\n#Pos-List\n8;0;1;S0\n#MIN\n2;0;06.07.17 12:00:00;1;1;0;1\n"));
  EXPECT_EQ(inst.inverters.at(0).data.minutes.size(), 1u);  // what came before stays
  // Records of the serial list must begin with 1, and a wrong start ends the import here too.
  EXPECT_FALSE(read("#SN\n2;0;S0\n"));
  EXPECT_FALSE(ImportFromBackupDAT(inst, dir.file("missing.dat"), prompts));
}

TEST_F(BackupReader, LineEndsAndLongLines) {
  devices({1000});
  // The carriage return has to go before a line is compared, otherwise neither #MIN nor the lone #
  // would be recognised. The empty line in between does not end the section.
  ASSERT_TRUE(read("#MIN\r\n2;0;05.07.17 12:00:00;1;1;0;10\r\n\r\n#\r\n2;1;05.07.17;1;7;7\r\n"));
  EXPECT_EQ(day(0, kJuly5)->eday, 7u);
  EXPECT_EQ(inst.inverters.at(0).data.minutes.size(), 1u);

  inst = Installation();
  devices({1000});
  // The line of 70000 digits must be passed over up to its real end. If its remainder were taken
  // for new lines, the record after it could be lost or mixed up.
  std::string content = "#MIN\n2;0;05.07.17 12:00:00;1;1;0;10\n" + std::string(70000, '7') +
                        "\n2;0;05.07.17 12:05:00;1;1;0;10\n";
  EXPECT_TRUE(read(content));  // the long line is skipped, the one after it is read
  EXPECT_EQ(inst.inverters.at(0).data.minutes.size(), 2u);
}

TEST_F(BackupReader, LinesAreNeverFormats) {
  devices({1000});
  // If a line were passed on as a format string, %s would read and %n would write through
  // arguments that do not exist. The text must reach the log character by character.
  ASSERT_TRUE(read("#MIN\n%s%s%n%n;0;%s\n2;0;%n%s %s:%s;1;1;0;1\n#\n2;1;%s.%n.%d;1;%s;%n\n"));
  EXPECT_TRUE(log.contains("Min Data wrong line start: <%s%s%n%n;0;%s>"));
}

TEST_F(BackupReader, SectionsAndComments) {
  devices({1000});
  // Three lone # lines lead from minutes to days, months and years. The line #extra is a comment
  // and does not leave the section, so the year after it is stored. #Event does leave it, and the
  // day line below is no longer data.
  ASSERT_TRUE(read("preamble line\n#comment before minutes\n#MIN\n#\n#\n#\n#extra\n2;3;01.01.17;1;1\n"
                   "#Event\n2;1;05.07.17;1;5;5\n"));
  EXPECT_TRUE(log.contains("Skipping unknown line"));
  EXPECT_TRUE(log.contains("Skipping comment"));
  EXPECT_TRUE(log.contains("Reading Events"));
  EXPECT_TRUE(inst.inverters.at(0).data.days.empty());  // event lines are ignored
  EXPECT_EQ(inst.inverters.at(0).data.years.size(), 1u);
}

TEST_F(BackupReader, ExtremeNumbersNeitherCrashNorHang) {
  // Twenty times 2147483647 does not fit into 32 bits, so the plausibility limits must be computed
  // in a wider type. The second device brings a negative power.
  devices({2147483647, -5});
  inst.inverters[1].deviceFunction = FunctionSpecial;
  inst.inverters[0].valuesTimesTen = true;
  // Counts, positions, dates and values lie at or beyond the 32-bit limits. A count must not be
  // trusted for a loop or an allocation: the first minute line announces 2147483647 groups but
  // ends after two pairs.
  ASSERT_TRUE(read("#Pos-List\n7;-2147483648;99999999999;S0\n7;2147483647;1;S1\n"
                   "#MIN\n"
                   "2;0;05.07.17 12:00:00;2147483647;2147483647;0;2147483647;1;-2147483648\n"
                   "2;0;05.07.17 12:01:00;-7;1;0;1\n"
                   "2;0;05.07.17 12:02:00;2;-3;0;1;12;99999999\n"
                   "2;0;99.99.99999999 99:99:99;1;1;0;1\n"
                   "#\n"
                   "2;1;-5.-5.-2147483648;2;4294967295;4294967296;1;1\n"
                   "2;1;01.01.2147483647;2;1;1;1;1\n"
                   "2;1;05.07.17;-1;1;1\n"
                   "#\n2;2;01.07.17;2147483647;4294967295;1\n#\n2;3;01.01.17;2;99999999999999999999;1\n"));
  // Position -2147483648 and 2147483647 never name an existing device's data: device 999 takes them.
  EXPECT_EQ(inst.inverters.size(), 3u);
  const Stamp t = makeStamp(2017, 7, 5, 12, 0, 0);
  EXPECT_EQ(inst.inverters.at(999).data.minutes.count(t), 0u);  // 2147483647 pairs announced: dropped
  // The stamp is 12:02, where the first group announces -3 pairs. This is treated like 0 pairs, so
  // reading goes on with the next group.
  EXPECT_EQ(inst.inverters.at(999).data.minutes.count(t + 120), 1u);  // negative count: empty sample
}

namespace {

// Every field of two minute records.
void expectSameMinute(const MinuteData& a, const MinuteData& b, int32_t key) {
  // Thousands of records pass through here, so a failure has to name its device and stamp. The
  // floats are compared exactly, because both runs do the same arithmetic.
  SCOPED_TRACE("device " + std::to_string(key) + ", stamp " + std::to_string(a.timeStamp));
  EXPECT_EQ(a.timeStamp, b.timeStamp);
  EXPECT_EQ(a.pac, b.pac);
  EXPECT_EQ(a.pdc, b.pdc);
  EXPECT_EQ(a.udc, b.udc);
  EXPECT_EQ(a.eday, b.eday);
  EXPECT_EQ(a.rawChannels, b.rawChannels);
}

}  // namespace

// The minute lines are read in batches, each in slices on 1, 2, 4 or 7 threads, and stored in
// file order: the result must be the one a single thread gives, for a file of many batches with
// every kind of odd line in it, the same stamp repeated (the later line wins), a position outside
// the list (device 999 is created while the first batch is stored and then counts among the
// devices, so that the lines' fourth group is stored too) and devices whose values are taken in
// other ways.
TEST_F(BackupReader, ThreadsReadMinutesAsOneDoes) {
  std::string text = "#Pos-List\n7;0;1;S0\n7;1;1;S1\n#MIN\n";
  unsigned seed = 7;
  auto next = [&seed](unsigned range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  auto pad2 = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  const std::string repeated = "05.03.17 10:00:00";
  unsigned lastRepeatedPac = 0;  // of device 0 in the last line with that stamp
  for (int line = 0; line < 40000; ++line) {
    const int day = 1 + line / 288 % 28, slot = line % 288;
    std::string date = pad2(day) + ".03.17 " + pad2(slot / 12) + ":" + pad2(slot % 12 * 5) + ":00";
    switch (next(48)) {
      case 0: text += "3;0;" + date + ";1;1;0;5\n"; continue;             // wrong start
      case 1: text += "2;0;31.02.17 10:00:00;1;1;0;5\n"; continue;        // no calendar date
      case 2: text += "2;1;" + date + ";1;1;0;5\n"; continue;             // no sample
      case 3: text += "2;0;" + date + ";3;2;0;1;4\n"; continue;           // a pair cut off
      case 4: text += "2;0;" + date + ";3;1;0;1\n"; continue;             // groups missing
      case 5: date = repeated; break;                                     // a repeated stamp
      case 6: text += "2;0;" + date + ";2;2;0; 7x;4;+9;1;4;-3\n"; continue;  // numbers in odd forms
      case 7: text += "2;0;" + date + ";1;2;4;99999999999;12;70000\n"; continue;  // values clamped
      case 8: text += "2;0;" + date + ";-3;1;0;1\n"; continue;            // a negative group count
      case 9: text += "\n2;0;" + date + ";1;1;0;5\r\n"; continue;         // an empty line, CR LF
      case 10: text += "2;0;" + date + "\n"; continue;                    // no group count
      case 11: text += "2;x;" + date + ";1;1;0;5\n"; continue;            // text where a number belongs
      case 12:                                                            // a line too long, now and then
        if (next(20) == 0) {
          text += "2;0;" + date + ";1;1;0;" + std::string(70000, '7') + "\n";
          continue;
        }
        break;
      default: break;
    }
    // Four groups: positions 2 and 3 are in no list and go to device 999.
    text += "2;0;" + date + ";4";
    for (int g = 0; g < 4; ++g) {
      const unsigned pac = next(30000);
      if (g == 0 && date == repeated) lastRepeatedPac = pac;
      text += ";4;0;" + std::to_string(pac) + ";4;" + std::to_string(next(90000)) + ";12;" +
              std::to_string(next(800)) + ";16;" + std::to_string(next(5000));
    }
    text += "\n";
  }
  text += "#\n2;1;05.03.17;3;1;1;2;2;3;3\n";

  const std::string path = dir.file("minutes.dat");
  kvtest::writeFile(path, text);
  auto import = [&](int threads, std::string& logText, std::string& summary) {
    Installation model;
    for (int32_t i = 0; i < 3; ++i) {
      Inverter& inv = model.inverters[i];
      inv.index = i;
      inv.connectedPdc = 1000;
      inv.serial = "S" + std::to_string(i);
      inv.interfaceIndex = 1;
    }
    model.inverters[0].valuesTimesTen = true;
    model.inverters[1].deviceFunction = FunctionSpecial;
    model.configLoaded = true;
    const int before = setBackupMinuteThreads(threads);
    LoadSummary loadSummary;
    {
      LoadSummaryScope scope(loadSummary);
      ScopedLogCapture capture;
      EXPECT_TRUE(ImportFromBackupDAT(model, path, prompts));
      logText = capture.sink().joinedTexts();
    }
    setBackupMinuteThreads(before);
    summary = loadSummary.text();
    return model;
  };
  std::string log1, summary1;
  Installation one = import(1, log1, summary1);
  ASSERT_EQ(one.inverters.size(), 4u);
  EXPECT_GT(one.inverters.at(999).data.minutes.size(), 1000u);
  EXPECT_TRUE(one.inverters.at(2).data.minutes.empty());
  // The later line of a repeated stamp wins, scaled as its device takes values.
  EXPECT_EQ(one.inverters.at(0).data.minutes.at(1488704400).pac, 10.f * static_cast<float>(lastRepeatedPac));
  EXPECT_FALSE(summary1.empty());
  for (const char* kind : {"clamped", "malformed", "device 999", "longer than 65535"})
    EXPECT_NE(summary1.find(kind), std::string::npos) << kind << " in " << summary1;
  // The export pads the devices' minutes (in the model): from a copy, so that `one` stays as read.
  const std::string out1 = dir.file("out1.dat");
  Installation padded = one;
  ASSERT_TRUE(ExportToBackupV3DAT(padded, out1, true, true, 0, 0, 1500000000));

  for (int threads : {2, 4, 7}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::string logN, summaryN;
    Installation many = import(threads, logN, summaryN);
    ASSERT_EQ(many.inverters.size(), 4u);
    for (const auto& [key, inv] : one.inverters) {
      const MinuteSeries& a = inv.data.minutes;
      const MinuteSeries& b = many.inverters.at(key).data.minutes;
      ASSERT_EQ(a.size(), b.size()) << "device " << key;
      for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        ASSERT_EQ(ia->first, ib->first);
        expectSameMinute(ia->second, ib->second, key);
      }
    }
    EXPECT_EQ(summary1, summaryN);
    EXPECT_EQ(log1, logN);
    // And what is written from the two models is the same file.
    const std::string outN = dir.file("out" + std::to_string(threads) + ".dat");
    ASSERT_TRUE(ExportToBackupV3DAT(many, outN, true, true, 0, 0, 1500000000));
    EXPECT_EQ(kvtest::readFile(out1), kvtest::readFile(outN));
  }
}
