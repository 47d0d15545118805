// The V3 backup reader: what it takes from each record kind, how it finds the installation's
// devices, the import dispatch, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/base/load_summary.h"
#include "core/base/log.h"
#include "core/formats/backup_reader.h"
#include "core/formats/backup_v3_reader.h"
#include "core/formats/backup_writer.h"
#include "core/formats/data_import.h"
#include "core/model/calendar.h"
#include "core/model/tables.h"
#include "test_support.h"

using namespace kv;

namespace {

// Two inverters (an SMA of type 1 and a KACO of type 2, identified by its second serial) and a
// meter; the totals device 3; one minute line with raw pairs, one rebuilt; a day, a month, a year.
const char* const kSample =
    "# Kalmo-VikGrand - Complete statistic data as of 05.07.2017 13:04:09\r\n"
    "8;3\r\n"
    "10;0;1;978307200;3\r\n"
    "10;0;2;0;0;1;0;0;2;SMA-1\r\n"
    "10;0;3;0;1;261;517;0;65535\r\n"
    "10;0;2;1;0;2;5;0;3;KACO-ALT\r\n"
    "10;0;3;1\r\n"
    "10;0;2;2;0;9;2;1;1;METER\r\n"
    "10;0;3;2;1;7\r\n"
    "10;0;2;3;0;0;42;0;0;0\r\n"
    "10;0;3;3;9;6;24;280\r\n"
    "#MIN\r\n"
    "2;0;05.07.17 12:00:00;4;3;1;1500;7;800;6;41;13;1;900;261;450;517;440;773;430;7;3000;268;300;524;310;780;"
    "320;6;35;25;1;26;2;27;3;28;4;2;1;-200;7;5000\r\n"
    "#\r\n"
    "2;1;05.07.17;4;3;7;8000;30;11;31;12;3;7;9000;30;0;31;0;3;7;700;30;0;31;0;2;8;4000;29;5\r\n"
    "#\r\n"
    "2;2;01.07.17;4;3;7;80000;30;0;31;0;3;7;90000;30;0;31;0;3;7;7000;30;0;31;0;2;264;40;285;6\r\n"
    "#\r\n"
    "2;3;01.01.17;4;3;7;800000;30;0;31;0;3;7;900000;30;0;31;0;3;7;70000;30;0;31;0;2;264;400;285;60\r\n"
    "#Event\r\n"
    "9;\r\n";

struct BackupV3Reader : ::testing::Test {
  // Berlin for the test, the zone before it afterwards (other tests run in the zone of the run).
  kvtest::ZoneScope berlin_{"Europe/Berlin"};
  std::string write(const std::string& text, const std::string& name = "backup.dat") {
    const std::string path = dir.file(name);
    kvtest::writeFile(path, text);
    return path;
  }
  bool read(const std::string& text) { return ImportFromBackupV3DAT(inst, write(text), prompts, &skipped).ok(); }
  long skippedFor(const std::string& reasonStart) const {
    for (const auto& e : skipped.entries())
      if (e.reason.rfind(reasonStart, 0) == 0) return e.count;
    return 0;
  }

  kvtest::TempDir dir;
  Installation inst;
  ScriptedPrompts prompts;
  SkippedInput skipped;
};

// Without an hour it gives midnight, the key under which days are looked up. Months use midnight
// of their first day and years midnight of 1 January.
Stamp at(int y, int mo, int d, int h = 0, int mi = 0) { return makeStamp(y, mo, d, h, mi, 0); }

}  // namespace

TEST_F(BackupV3Reader, AloneMakesTheWholeInstallation) {
  ASSERT_TRUE(read(kSample));
  EXPECT_TRUE(skipped.empty()) << skipped.entries()[0].reason << " at " << skipped.entries()[0].firstLine;
  EXPECT_FALSE(inst.configLoaded);
  ASSERT_EQ(inst.inverters.size(), 3u);  // the totals device is no device
  const Inverter& sma = inst.inverters.at(0);
  EXPECT_EQ(sma.inverterType, 1);
  EXPECT_EQ(sma.stringCount, 2);
  EXPECT_EQ(sma.serial, "SMA-1");
  // Channels back in the old numbering: 0 was the unused channel 10, 65535 had no new number.
  EXPECT_EQ(sma.channels, (std::vector<uint16_t>{0, 1, 2, 10, 65535}));
  const Inverter& kaco = inst.inverters.at(1);
  EXPECT_EQ(kaco.serialAlt, "KACO-ALT");
  EXPECT_EQ(kaco.serial, "");
  EXPECT_EQ(kaco.deviceFunction, FunctionInverterExt);
  EXPECT_EQ(kaco.stringCount, 3);
  EXPECT_TRUE(kaco.hasTemperature);  // its samples carry a temperature
  EXPECT_EQ(inst.inverters.at(2).meterKind, MeterTotal);
  EXPECT_TRUE(inst.hasTotalMeter());
  EXPECT_EQ(inst.deviceCounts[0], 2);  // counted as the V2 reader counts

  const Stamp noon = at(2017, 7, 5, 12);
  const MinuteData& m0 = inst.inverters.at(0).data.minutes.at(noon);
  EXPECT_EQ(m0.pac, 1500);
  EXPECT_EQ(m0.eday, 800u);
  EXPECT_EQ(m0.temperature(), 41);
  EXPECT_EQ(m0.rawChannels.toVector(), (std::vector<RawChannels::Pair>{{0, 1500}, {4, 800}, {11, 41}}));
  const MinuteData& m1 = inst.inverters.at(1).data.minutes.at(noon);
  EXPECT_EQ(m1.pac, 900);
  EXPECT_EQ(m1.pdc, (std::array<float, 3>{450, 440, 430}));
  EXPECT_EQ(m1.udc, (std::array<uint16_t, 3>{300, 310, 320}));
  EXPECT_EQ(m1.eday, 3000u);
  EXPECT_EQ(m1.channel35(), 1);
  EXPECT_EQ(m1.channel38(), 4);
  EXPECT_EQ(m1.rawChannels.size(), 13u);
  EXPECT_EQ(inst.inverters.at(2).data.minutes.at(noon).pac, -200);

  const Stamp day = at(2017, 7, 5);
  const DayData& d0 = inst.inverters.at(0).data.days.at(day);
  EXPECT_EQ(d0.eday, 8000u);
  EXPECT_EQ(d0.channel35Energy, 11u);
  EXPECT_EQ(d0.channel36Energy, 12u);
  EXPECT_EQ(d0.day, 5);
  EXPECT_EQ(d0.month, 7);
  EXPECT_EQ(d0.year, 17);
  EXPECT_TRUE(inst.inverters.at(0).data.suspiciousDays.empty());
  EXPECT_EQ(inst.totals.days.at(day).selfConsumptionWs, 4000u);
  EXPECT_EQ(inst.totals.days.at(day).channel35IntWs, 5u);
  EXPECT_EQ(inst.inverters.at(1).data.months.at(at(2017, 7, 1)).energy, 90000u);
  EXPECT_EQ(inst.totals.months.at(at(2017, 7, 1)).selfConsumptionKwh, 40u);
  EXPECT_EQ(inst.totals.months.at(at(2017, 7, 1)).channel35IntKwh, 6u);
  const YearData& y2 = inst.inverters.at(2).data.years.at(at(2017, 1, 1));
  EXPECT_EQ(y2.energy, 70000u);
  EXPECT_EQ(y2.day, 1);
  EXPECT_EQ(y2.month, 1);
  EXPECT_EQ(inst.totals.years.at(at(2017, 1, 1)).channel35IntKwh, 60u);
}

TEST_F(BackupV3Reader, MatchesTheInstallationsDevicesByIdentity) {
  // The configured installation lists them in another order; the KACO is found by serialAlt.
  Inverter& kaco = inst.inverters[0];
  // Type 2 is matched by serialAlt alone. If serial counted too, the file's SMA group with 8000
  // could land on this device.
  kaco.inverterType = 2;
  kaco.serial = "SMA-1";  // not its identity: must not match the SMA
  kaco.serialAlt = "KACO-ALT";
  Inverter& sma = inst.inverters[1];
  sma.inverterType = 1;
  sma.serial = "SMA-1";
  sma.connectedPdc = 1;  // no plausibility check on the toolkit's own values
  Inverter& meter = inst.inverters[2];
  meter.serial = "METER";
  meter.deviceFunction = FunctionMeter;
  // With a loaded configuration the file's declarations serve to find existing devices; without
  // one, as in the test above, they create them.
  inst.configLoaded = true;
  ASSERT_TRUE(read(kSample));
  const Stamp day = at(2017, 7, 5);
  // File position and key differ here: the file's device 0 is found at key 1 and its device 1 at
  // key 0, so a reader going by position would swap 8000 and 9000.
  EXPECT_EQ(inst.inverters.at(1).data.days.at(day).eday, 8000u);
  EXPECT_EQ(inst.inverters.at(0).data.days.at(day).eday, 9000u);
  EXPECT_EQ(inst.inverters.at(2).data.days.at(day).eday, 700u);
  EXPECT_EQ(inst.inverters.size(), 3u);
  EXPECT_EQ(inst.inverters.at(1).channels, std::vector<uint16_t>{});  // declarations change no device
  EXPECT_TRUE(prompts.messages().empty());
}

TEST_F(BackupV3Reader, UnmatchedDevicesGoWhereTheV2ReaderPutsThem) {
  // Several devices: an unknown identity goes to device 999.
  inst.inverters[0].serial = "SMA-1";
  inst.inverters[1].serial = "OTHER";
  inst.configLoaded = true;
  ASSERT_TRUE(read(kSample));
  EXPECT_EQ(inst.inverters.at(0).data.days.at(at(2017, 7, 5)).eday, 8000u);
  // Both the KACO and the meter are unknown here and share device 999. The check comes before
  // at(), which throws for a missing key.
  ASSERT_TRUE(inst.inverters.count(999));
  EXPECT_FALSE(inst.inverters.at(999).data.days.empty());
  // The device with the serial OTHER must not receive a group merely because it stands at the same
  // position as the file's device 1.
  EXPECT_TRUE(inst.inverters.at(1).data.days.empty());

  // A single device takes what is not found, and the user is told to check.
  Installation single;
  single.inverters[0].serial = "ELSE";
  single.configLoaded = true;
  ScriptedPrompts p;
  ASSERT_TRUE(ImportFromBackupV3DAT(single, write(kSample, "b2.dat"), p));
  // All three of the file's devices end up in the one that exists, so neither a new device nor 999
  // appears.
  EXPECT_EQ(single.inverters.size(), 1u);
  ASSERT_FALSE(p.messages().empty());
  EXPECT_EQ(p.messages()[0].caption, "Message");
}

TEST_F(BackupV3Reader, DispatchSendsEachLayoutToItsReader) {
  const std::string v3 = write(kSample, "kalmovik_backup_v3.dat");
  ImportContext context{prompts};
  ASSERT_TRUE(importDataFile(inst, v3, context));
  EXPECT_EQ(inst.inverters.at(0).data.days.at(at(2017, 7, 5)).eday, 8000u);

  // The V2 reader refuses the V3 layout instead of reading its groups as yields.
  Installation other;
  other.inverters[0].serial = "SMA-1";
  other.configLoaded = true;
  ScriptedPrompts p;
  // The capture has to exist before the import, since it is the import that logs the refusal.
  ScopedLogCapture log;
  // Both layouts begin a day line with "2;1;date;count", but V2 puts a yield right after it. Read
  // as V2, "4;3;7;8000" would give the first device the pair count 3 as its yield.
  EXPECT_FALSE(ImportFromBackupDAT(other, v3, p));
  EXPECT_TRUE(other.inverters.at(0).data.days.empty());
  EXPECT_TRUE(log.contains("Backup file in the V3 layout: not read as V2 <" + v3 + ">"));

  // ...and a V2 file still goes to the V2 reader; the V3 reader refuses it.
  const std::string v2 = write("# backup\n#MIN\n#\n2;1;05.07.17;1;1234;100\n", "kalmovik_backup_v2.dat");
  Installation plain;
  // Indexing creates device 0, which the single group of the V2 line, with yield 1234, then goes
  // to.
  plain.inverters[0].connectedPdc = 1000;
  ASSERT_TRUE(importDataFile(plain, v2, context));
  EXPECT_EQ(plain.inverters.at(0).data.days.at(at(2017, 7, 5)).eday, 1234u);
  Installation refused;
  EXPECT_FALSE(ImportFromBackupV3DAT(refused, v2, p));
  // The refusal comes before any device is made, so the installation stays untouched.
  EXPECT_TRUE(refused.inverters.empty());
  EXPECT_TRUE(isBackupV3File(v3));
  EXPECT_FALSE(isBackupV3File(v2));
  // A file that does not exist is answered with false, not with an exception.
  EXPECT_FALSE(isBackupV3File(dir.file("missing.dat")));
}

// Damaged files: read as far as sound, the rest counted by reason.
TEST_F(BackupV3Reader, DamagedLinesAreSkippedAndCounted) {
  // Declares devices A and B and the totals device, and ends inside the minute section. A body
  // that starts with "#" therefore closes that section and goes on with day lines; a further "#"
  // leads to months.
  const std::string head =
      "# header\n8;3\n10;0;1;978307200;2\n10;0;2;0;0;1;0;0;1;A\n10;0;2;1;0;1;0;0;1;B\n10;0;2;2;0;0;42;0;0;0\n#MIN\n";
  struct Case {
    const char* name;
    // Held as a std::string because the binary case contains a NUL: it passes the length of 11
    // bytes explicitly, where a plain literal would end at the NUL.
    std::string body;  // after "#MIN"
    const char* reason;
    uint32_t edayOfA;  // day 05.07.17 of device A afterwards (0: none)
    uint32_t edayOfB;
    uint32_t minuteEdayOfA;  // minute 12:00 (0: none)
  };
  // Gives A 10 and B 20. Placed after a damaged line, it shows that reading went on, because B's
  // 20 can then only come from here.
  const std::string goodDay = "2;1;05.07.17;3;3;7;10;30;0;31;0;3;7;20;30;0;31;0;2;8;0;29;0\n";
  // In the first case A's count of 2 takes "7;10;30;0", and the following 31 is read as B's pair
  // count. The remaining fields include "7;20", yet B stays at 0: a group that is cut off is
  // dropped whole, while A, complete before it, keeps its 10. An unknown channel costs only its
  // own pair, so the last case still gives 10 and 20.
  const std::vector<Case> cases = {
      // The next group's count is read from a pair: the line runs out further on.
      {"pair count below its pairs", "#\n2;1;05.07.17;3;2;7;10;30;0;31;0;3;7;20;30;0;31;0;2;8;0;29;0\n",
       "line cut off", 10, 0, 0},
      {"more groups than the count", "#\n2;1;05.07.17;1;1;7;10;1;7;20\n" + goodDay, "more fields than", 10, 20, 0},
      {"pair count above its pairs: cut off after A", "#\n2;1;05.07.17;3;3;7;10;30;0;31;0;4;7;20;30;0;31;0\n",
       "line cut off", 10, 0, 0},
      {"group count above the groups", "2;0;05.07.17 12:00:00;5;1;7;55;1;7;66\n#\n" + goodDay, "line cut off", 10,
       20, 55},
      {"truncated last line", "#\n" + goodDay + "#\n2;2;01.07.17;3;3;7;1", "line cut off", 10, 20, 0},
      {"unknown record kind", "7;0;1\n#\n" + goodDay + "5;1;05.07.17;3\n", "unknown record", 10, 20, 0},
      {"minute line in the day section", "#\n" + goodDay + "2;0;05.07.17 12:00:00;3;1;7;5;1;7;6\n",
       "unknown record", 10, 20, 0},
      {"garbage date", "2;0;5.7.17 25:00:00;3;1;7;5;1;7;6\n#\n2;1;3x.07.17;3;1;7;1;1;7;2\n" + goodDay, "not a date",
       10, 20, 0},
      {"calendar date that does not exist", "#\n2;1;31.06.17;3;1;7;1;1;7;2\n" + goodDay, "not a date", 10, 20, 0},
      {"negative pair count", "#\n2;1;05.07.17;3;-1;7;10\n" + goodDay, "more fields than", 10, 20, 0},
      {"binary garbage", std::string("\x01\xff;;;\0;2;1\n", 11) + "#\n" + goodDay + "\xfe\xfe\n", "unknown record",
       10, 20, 0},
      {"unknown day channel", "#\n2;1;05.07.17;3;2;7;10;99;1;1;7;20\n", "unknown channel", 10, 20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture lives through the whole loop; without these resets the devices and counts of one
    // case would satisfy the checks of the next.
    inst = Installation{};
    skipped = SkippedInput{};
    ScopedLogCapture log(LogWarning);
    // Damage in single lines does not fail the import; it shows in the skipped counts and the log
    // only.
    EXPECT_TRUE(read(head + c.body));
    EXPECT_GT(skippedFor(c.reason), 0) << log.sink().joinedTexts();
    EXPECT_TRUE(log.contains("skipped: " + skipped.entries()[0].reason)) << log.sink().joinedTexts();
    ASSERT_EQ(inst.inverters.size(), 2u);
    const Stamp day = at(2017, 7, 5);
    // A missing day gives 0, so the table needs no separate mark for "nothing was read".
    auto edayOf = [&](int key) -> uint32_t {
      const auto& days = inst.inverters.at(key).data.days;
      return days.count(day) ? days.at(day).eday : 0;
    };
    EXPECT_EQ(edayOf(0), c.edayOfA);
    EXPECT_EQ(edayOf(1), c.edayOfB);
    const auto& minutes = inst.inverters.at(0).data.minutes;
    const Stamp noon = at(2017, 7, 5, 12);
    EXPECT_EQ(minutes.count(noon) ? minutes.at(noon).eday : 0u, c.minuteEdayOfA);
  }
}

TEST_F(BackupV3Reader, GroupsOfUndeclaredDevicesAreCountedNotInvented) {
  // Only device 0 is declared, but the line holds three groups. The first gives 5; the other two
  // are counted as skipped and create no device.
  ASSERT_TRUE(read("# h\n8;3\n10;0;2;0;0;1;0;0;1;A\n#MIN\n2;0;05.07.17 12:00:00;4;1;7;5;1;7;6;1;7;7\n#\n"));
  EXPECT_EQ(inst.inverters.size(), 1u);
  EXPECT_EQ(inst.inverters.at(0).data.minutes.at(at(2017, 7, 5, 12)).eday, 5u);
  EXPECT_EQ(skippedFor("group of a device"), 2);
  // Lines count from 1 and the header is included, so the minute line is the fifth.
  EXPECT_EQ(skipped.entries()[0].firstLine, 5);
}

// A group the line end cuts off leaves nothing behind: not its record, nor its unknown channels
// or clamped values; the line's fault is that it was cut off, noted first.
TEST_F(BackupV3Reader, AGroupCutOffLeavesNothingBehind) {
  LoadSummary summary;
  {
    LoadSummaryScope scope(summary);
    ASSERT_TRUE(read("# h\n8;3\n10;0;1;978307200;1\n10;0;2;0;0;1;0;0;1;A\n10;0;2;2;0;1;0;0;1;B\n#MIN\n"
                     "2;0;05.07.17 12:00:00;4;2;999;1;7;5;1;8;1;3;998;1;7;-5;1\n#\n"));
  }
  EXPECT_EQ(inst.inverters.at(0).data.minutes.at(at(2017, 7, 5, 12)).eday, 5u);
  EXPECT_TRUE(inst.inverters.at(2).data.minutes.empty());
  ASSERT_EQ(skipped.entries().size(), 2u);
  EXPECT_EQ(skipped.entries()[0].reason.rfind("line cut off", 0), 0u) << skipped.entries()[0].reason;
  EXPECT_EQ(skippedFor("line cut off"), 1);
  EXPECT_EQ(skippedFor("unknown channel"), 1);  // of A's group
  EXPECT_EQ(summary.count(LoadIssue::UnknownRecord), 1);
  EXPECT_EQ(summary.count(LoadIssue::ValueClamped), 0);
}

TEST_F(BackupV3Reader, NewChannelNumbersMapBackToOldCodes) {
  // Compares new numbers, not old codes: the way back need not return the same old code, only one
  // that leads to the same new number.
  for (int32_t old = 0; old < 54; ++old) {
    if (old == 10) continue;  // its new number 0 maps back to it below, with the notice
    EXPECT_EQ(map_old_channel(oldChannelOf(map_old_channel(old))), map_old_channel(old)) << old;
  }
  EXPECT_EQ(oldChannelOf(0), 10);
  EXPECT_EQ(oldChannelOf(6), 11);
  EXPECT_EQ(oldChannelOf(1025), 43);
  EXPECT_EQ(oldChannelOf(261), 1);
  // -1 means that no old code exists. Stored in a uint16_t it becomes 65535, the value the first
  // test expects at the end of the SMA's channel list.
  EXPECT_EQ(oldChannelOf(2), -1);
  EXPECT_EQ(oldChannelOf(65535), -1);
  EXPECT_EQ(oldChannelOf(-1), -1);
  EXPECT_EQ(oldChannelOf(1069), -1);
}

TEST_F(BackupV3Reader, ValuesOutsideTheirFieldAreClampedAndNoted) {
  std::string text = kSample;
  auto replace = [&text](const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  replace("268;300;", "268;70000;");  // a voltage beyond 16 bits (line 13)
  replace("2;1;05.07.17;4;3;7;8000;", "2;1;05.07.17;4;3;7;-5;");  // a negative day yield (line 15)
  LoadSummary summary;
  {
    LoadSummaryScope collect(summary);
    ASSERT_TRUE(read(text));
  }
  EXPECT_EQ(inst.inverters.at(1).data.minutes.at(at(2017, 7, 5, 12)).udc[0], 65535);
  EXPECT_EQ(inst.inverters.at(0).data.days.at(at(2017, 7, 5)).eday, 0u);
  EXPECT_EQ(summary.count(LoadIssue::ValueClamped), 2);
  EXPECT_EQ(summary.entry(LoadIssue::ValueClamped).firstLine, 13);
  // ...and, read alone, that the configuration is missing.
  ASSERT_EQ(summary.lines().size(), 2u) << summary.text();
  EXPECT_EQ(summary.lines()[1],
            "no configuration loaded: names, interfaces and the yield ceiling are unknown; load config.dat first");
}

// The load summary counts lines, not faults; a position that matched no device is said as the V2
// reader says it.
TEST_F(BackupV3Reader, SummaryCountsLinesAndNamesUnmatchedPositions) {
  const std::string head = "# h\n8;3\n10;0;1;978307200;1\n10;0;2;0;0;1;0;0;1;A\n10;0;2;1;0;0;42;0;0;0\n#MIN\n";
  LoadSummary summary;
  {
    LoadSummaryScope scope(summary);
    // Two lines, each with two unknown channels.
    ASSERT_TRUE(read(head + "2;0;05.07.17 12:00:00;2;3;7;5;999;1;998;2\n"
                            "2;0;05.07.17 12:05:00;3;2;997;5;996;1;1;7;3\n#\n"));
  }
  EXPECT_EQ(skippedFor("unknown channel"), 4);
  EXPECT_EQ(summary.count(LoadIssue::UnknownRecord), 2) << summary.text();
  EXPECT_NE(summary.text().find("2 lines skipped"), std::string::npos) << summary.text();

  // Into an installation of two devices that lacks the file's identities: device 999, noted.
  Installation two;
  two.inverters[0].serial = "SMA-1";
  two.inverters[1].serial = "OTHER";
  two.configLoaded = true;
  LoadSummary matched;
  {
    LoadSummaryScope scope(matched);
    ASSERT_TRUE(ImportFromBackupV3DAT(two, write(kSample, "b3.dat"), prompts));
  }
  ASSERT_TRUE(two.inverters.count(999));
  EXPECT_EQ(matched.count(LoadIssue::UnmatchedPosition), 2);  // KACO-ALT and METER
  EXPECT_NE(matched.text().find("file positions matched no device"), std::string::npos) << matched.text();
}

// Powers of a device whose logger stores them divided by ten come back whole from both minute
// variants, as the V2 reader gives them.
TEST_F(BackupV3Reader, ValuesTimesTenKeepTheirFactor) {
  Installation config;
  Inverter& inv = config.inverters[0];
  inv.serial = "BIG";
  inv.inverterType = 1;
  inv.deviceFunction = FunctionInverter;
  inv.stringCount = 1;
  inv.valuesTimesTen = true;
  config.configLoaded = true;
  // A V2 line: the logger's 503 and 523 are 5030 W and 5230 W.
  Installation model = config;
  ASSERT_TRUE(ImportFromBackupDAT(model, write("# b\n#MIN\n2;0;05.07.17 12:00:00;1;3;0;503;1;523;4;900\n#\n",
                                               "kalmovik_backup_v2.dat"),
                                  prompts));
  const Stamp noon = at(2017, 7, 5, 12);
  ASSERT_EQ(model.inverters.at(0).data.minutes.at(noon).pac, 5030.f);
  for (bool raw : {true, false}) {
    SCOPED_TRACE(raw ? "raw" : "rebuilt");
    Installation written = model;
    const std::string v3 = dir.file(raw ? "raw.dat" : "rebuilt.dat");
    ASSERT_TRUE(ExportToBackupV3DAT(written, v3, true, raw, 0, 0, 1500000000));
    EXPECT_NE(kvtest::readFile(v3).find(";1;503;261;523;"), std::string::npos) << kvtest::readFile(v3);
    Installation back = config;
    ASSERT_TRUE(ImportFromBackupV3DAT(back, v3, prompts));
    const MinuteData& m = back.inverters.at(0).data.minutes.at(noon);
    EXPECT_EQ(m.pac, 5030.f);
    EXPECT_EQ(m.pdc[0], 5230.f);
    EXPECT_EQ(m.eday, 900u);
  }
}

// The repeated autumn hour is one stamp in both backup layouts, whatever the line before it: a
// V3 file the toolkit wrote gives the stamps the V2 reader gave (its first instance).
TEST_F(BackupV3Reader, RepeatedHourIsTheSameStampInBothLayouts) {
  const Stamp first = 1635640200;  // 31.10.21 02:30:00 summer time
  for (const char* before : {"31.10.21 03:30:00", "31.10.21 01:30:00", "15.01.21 12:00:00"}) {
    SCOPED_TRACE(before);
    Installation v2;
    v2.inverters[0].serial = "A";
    v2.configLoaded = true;
    ScriptedPrompts p;
    ASSERT_TRUE(ImportFromBackupDAT(v2, write(std::string("# b\n#MIN\n2;0;") + before + ";1;1;4;10\n" +
                                                  "2;0;31.10.21 02:30:00;1;1;4;20\n#\n",
                                              "kalmovik_backup_v2.dat"),
                                    p));
    ASSERT_EQ(v2.inverters.at(0).data.minutes.count(first), 1u);
    EXPECT_EQ(v2.inverters.at(0).data.minutes.at(first).eday, 20u);
    inst = Installation{};
    ASSERT_TRUE(read(std::string("# h\n8;3\n10;0;1;978307200;1\n10;0;2;0;0;1;0;0;1;A\n10;0;2;1;0;0;42;0;0;0\n#MIN\n"
                                 "2;0;") +
                     before + ";2;1;7;10\n2;0;31.10.21 02:30:00;2;1;7;20\n#\n"));
    ASSERT_EQ(inst.inverters.at(0).data.minutes.count(first), 1u);
    EXPECT_EQ(inst.inverters.at(0).data.minutes.at(first).eday, 20u);
  }
}

// The minute lines are read in batches, each in runs on 1, 2, 4 or 7 threads, and stored in file
// order: the result must be the one a single thread gives, for a file of many batches (some ended
// by their size: a run of lines of thousands of pairs) with every kind of fault the reader knows, the same
// stamp repeated (the later line wins), a second minute section, the totals position between two
// devices, and groups at a position no device is declared for. Read into an empty installation
// (devices made from the file, measuring what their samples carry) and into one whose third
// device the file does not name (device 999, made with the first record for it).
TEST_F(BackupV3Reader, ThreadsReadMinutesAsOneDoes) {
  std::string text =
      "# h\n8;3\n10;0;1;978307200;2\n"   // the totals at position 2
      "10;0;2;0;0;1;0;0;2;SMA-1\n10;0;3;0;1;261;517\n"
      "10;0;2;1;0;1;1;0;1;SPECIAL\n10;0;3;1;15;20\n"
      "10;0;2;3;0;1;0;0;3;THIRD\n10;0;3;3;1;25\n#MIN\n";
  unsigned seed = 35;
  auto next = [&seed](unsigned range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  auto pad2 = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  auto number = [&](unsigned range) { return std::to_string(next(range)); };
  // The groups of positions 0 to 3 (2: the totals, whose minute group is passed over), and with
  // `odd` a fifth at 4, where no device is declared.
  auto groups = [&](bool odd) {
    std::vector<std::string> g;
    g.push_back("6;1;" + number(30000) + ";261;" + number(9000) + ";7;" + number(90000) + ";268;" + number(800) +
                ";517;" + number(9000) + ";" + (next(5) ? "524;1" : "6;" + number(60)));
    g.push_back(next(4) ? "4;15;" + number(5000) + ";16;" + number(90000) + ";12;" + number(700) + ";20;" + number(70)
                        : "6;15;" + number(5000) + ";21;" + number(10) + ";17;" + number(10) + ";20;" + number(70) +
                              ";16;1;12;2");
    g.push_back("2;8;" + number(900) + ";29;" + number(9));
    g.push_back("7;1;" + number(3000) + ";773;" + number(900) + ";780;" + number(600) + ";25;" + number(99) + ";26;" +
                number(99) + ";27;" + number(99) + ";28;" + number(99));
    if (odd) g.push_back("2;1;5;7;6");
    return g;
  };
  auto joined = [](const std::vector<std::string>& g) {
    std::string s;
    for (const std::string& one : g) s += ";" + one;
    return s;
  };
  const std::string repeated = "05.03.17 10:00:00";
  for (int line = 0; line < 24000; ++line) {
    if (line == 12000) text += "#\n2;1;05.03.17;4;1;7;1;1;7;2;0;1;7;3\n#MIN\n";  // a day section between
    if (line >= 3000 && line < 3100) {  // a run of lines of thousands of pairs: batches ended by their size
      text += "2;0;" + pad2(1 + line / 288 % 28) + ".03.17 " + pad2(line % 288 / 12) + ":" + pad2(line % 12 * 5) +
              ":00;2;5000";
      for (int p = 0; p < 5000; ++p) text += (p % 3 ? ";25;" : ";1;") + number(99);
      text += "\n";
      continue;
    }
    const int day = 1 + line / 288 % 28, slot = line % 288;
    std::string date = pad2(day) + ".03.17 " + pad2(slot / 12) + ":" + pad2(slot % 12 * 5) + ":00";
    const bool odd = next(3) == 0;
    const std::string count = odd ? ";6" : ";5";
    std::vector<std::string> g = groups(odd);
    switch (next(40)) {
      case 0: text += "3;0;" + date + ";2;1;1;5\n"; continue;                        // unknown record
      case 1: text += "2;1;" + date + ";2;1;1;5\n"; continue;                        // no minute line
      case 2: text += "2;0;31.02.17 10:00:00" + count + joined(g) + "\n"; continue;  // no calendar date
      case 3: text += "2;0;05.03.175 10:00:00;2;1;1;5\n"; continue;                  // a three-digit year
      case 4: text += "2;0;" + date + count + joined(g) + ";9\n"; continue;          // a field too many
      case 5: text += "2;0;" + date + ";5;1;1;5;-1;1;4\n"; continue;                 // no count of pairs
      case 6: {  // cut off inside the last group, after an unknown channel of it
        g.resize(4);
        g[3] = "4;999;1;25;5;998;2;1;7";
        const std::string whole = "2;0;" + date + count + joined(g);
        text += whole.substr(0, whole.size() - 2 - next(14)) + "\n";
        continue;
      }
      case 7: text += "2;0;" + date + ";9" + joined(g) + "\n"; continue;  // groups missing
      case 8:  // unknown channels (now and then: writing them is noted on the console)
        if (next(8) == 0) {
          g[0] = "3;999;1;2;2;1;7";
          g[3] = "2;998;1;25;3";
        }
        break;
      case 9:  // values clamped
        g[0] = "2;7;99999999999;268;70000";
        g[1] = "2;16;-4;12;-1";
        break;
      case 10: text += "\n2;0;" + date + ";2;1;1;5\r\n"; continue;  // an empty line, CR LF
      case 11:                                                        // a line too long, now and then
        if (next(10) == 0) {
          text += "2;0;" + date + ";2;1;1;" + std::string(70000, '7') + "\n";
          continue;
        }
        break;
      case 13: date = repeated; break;
      case 14: date = pad2(day) + ".03.2017 " + date.substr(9); break;  // a four-digit year
      case 15: text += "2;0;" + date + ";1\n"; continue;                // the totals alone
      default: break;
    }
    text += "2;0;" + date + count + joined(g) + "\n";
  }
  text += "#\n2;1;05.03.17;4;1;7;1;1;7;2;0;1;7;3\n";
  const std::string path = write(text, "minutes.dat");

  struct Installed {
    const char* name;
    bool configured;
  };
  for (const Installed& c : {Installed{"devices made from the file", false}, Installed{"third device unmatched", true}}) {
    SCOPED_TRACE(c.name);
    struct Read {
      Installation model;
      std::vector<SkippedInput::Entry> skips;
      std::string log, summary, written;
    };
    auto import = [&](int threads) {
      Read r;
      if (c.configured) {
        for (int32_t key : {0, 1, 5}) {
          Inverter& inv = r.model.inverters[key];
          inv.index = key;
          inv.interfaceIndex = 1;
        }
        r.model.inverters[0].serial = "SMA-1";
        r.model.inverters[0].valuesTimesTen = true;
        r.model.inverters[1].serial = "SPECIAL";
        r.model.inverters[1].deviceFunction = FunctionSpecial;
        r.model.inverters[5].serial = "OTHER";
        r.model.configLoaded = true;
      }
      const int before = setBackupMinuteThreads(threads);
      SkippedInput skips;
      LoadSummary loadSummary;
      {
        LoadSummaryScope scope(loadSummary);
        ScopedLogCapture capture;
        EXPECT_TRUE(ImportFromBackupV3DAT(r.model, path, prompts, &skips));
        r.log = capture.sink().joinedTexts();
      }
      setBackupMinuteThreads(before);
      r.skips = skips.entries();
      r.summary = loadSummary.text();
      // The export pads the devices' minutes (in the model): from a copy, so that the model stays as read.
      Installation padded = r.model;
      const std::string out = dir.file("out" + std::to_string(threads) + ".dat");
      EXPECT_TRUE(ExportToBackupV3DAT(padded, out, true, true, 0, 0, 1500000000));
      r.written = kvtest::readFile(out);
      return r;
    };
    const Read one = import(1);
    // What the file holds is there: every kind of fault, and the devices as they come out of it.
    for (const char* reason : {"unknown record", "not a date", "more fields than", "line cut off", "group of a device",
                               "unknown channel", "line longer than"})
      EXPECT_GT(std::count_if(one.skips.begin(), one.skips.end(),
                              [&](const SkippedInput::Entry& e) { return e.reason.rfind(reason, 0) == 0; }),
                0)
          << reason;
    for (const char* kind : {"clamped", "malformed", "longer than 65535"})
      EXPECT_NE(one.summary.find(kind), std::string::npos) << kind << " in " << one.summary;
    if (c.configured) {
      ASSERT_EQ(one.model.inverters.size(), 4u);
      EXPECT_GT(one.model.inverters.at(999).data.minutes.size(), 1000u);
      EXPECT_TRUE(one.model.inverters.at(5).data.minutes.empty());
      EXPECT_NE(one.summary.find("device 999"), std::string::npos) << one.summary;
    } else {
      ASSERT_EQ(one.model.inverters.size(), 3u);
      EXPECT_TRUE(one.model.inverters.at(0).hasTemperature);
      EXPECT_FALSE(one.model.inverters.at(3).hasTemperature);
      EXPECT_EQ(one.model.inverters.at(1).subKind, 3);
    }
    for (const auto& [key, inv] : one.model.inverters) EXPECT_GT(inv.data.minutes.size() + (key == 5), 0u) << key;

    for (int threads : {2, 4, 7}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const Read many = import(threads);
      ASSERT_EQ(many.model.inverters.size(), one.model.inverters.size());
      for (const auto& [key, inv] : one.model.inverters) {
        SCOPED_TRACE("device " + std::to_string(key));
        ASSERT_EQ(many.model.inverters.count(key), 1u);
        const Inverter& other = many.model.inverters.at(key);
        EXPECT_EQ(inv.hasTemperature, other.hasTemperature);
        EXPECT_EQ(inv.subKind, other.subKind);
        const MinuteSeries& a = inv.data.minutes;
        const MinuteSeries& b = other.data.minutes;
        ASSERT_EQ(a.size(), b.size());
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
          ASSERT_EQ(ia->first, ib->first);
          const MinuteData& x = ia->second;
          const MinuteData& y = ib->second;
          ASSERT_TRUE(x.timeStamp == y.timeStamp && x.pac == y.pac && x.pdc == y.pdc && x.udc == y.udc &&
                      x.eday == y.eday && x.rawChannels == y.rawChannels && x.extras() == y.extras())
              << "stamp " << ia->first;
        }
      }
      ASSERT_EQ(many.skips.size(), one.skips.size());
      for (size_t i = 0; i < one.skips.size(); ++i) {
        EXPECT_EQ(many.skips[i].reason, one.skips[i].reason);
        EXPECT_EQ(many.skips[i].count, one.skips[i].count) << one.skips[i].reason;
        EXPECT_EQ(many.skips[i].firstLine, one.skips[i].firstLine) << one.skips[i].reason;
      }
      EXPECT_EQ(many.summary, one.summary);
      EXPECT_EQ(many.log, one.log);
      EXPECT_EQ(many.written, one.written);
    }
  }
}
