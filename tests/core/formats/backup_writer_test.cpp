// The V3 backup writer: padding, the whole layout, the minute group variants, the minute window,
// line ends and failures.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdlib>

#include "core/formats/backup_writer.h"
#include "core/model/calendar.h"
#include "core/base/log.h"
#include "test_support.h"

using namespace kv;

namespace {

// Fixture whose tests fill inst, export it with the fixed time kNow into a temporary folder and
// compare the text of the file. An export also pads the series inside inst, so a second export in
// the same test starts from the padded model unless the test puts a copy back first. The expected
// texts hold only in Berlin time, which berlin_ sets for the length of each test.
struct BackupWriter : ::testing::Test {
  // Berlin for the test, the zone before it afterwards (other tests run in the zone of the run).
  kvtest::ZoneScope berlin_{"Europe/Berlin"};
  // Writes with a fixed export time and returns the file with CR LF turned into LF.
  std::string exportText(bool minutes, bool raw, int32_t reference = 0, int32_t days = 3) {
    // Each call writes the same file, so a second export in one test goes over the first.
    const std::string path = dir.file("out.dat");
    EXPECT_TRUE(ExportToBackupV3DAT(inst, path, minutes, raw, reference, days, kNow));
    std::string text = kvtest::readFile(path);
    std::string lf;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      // Only a CR directly before LF is skipped above, so a lone CR inside a line or at the end of
      // the file is reported here.
      EXPECT_NE(text[i], '\r');
      lf.push_back(text[i]);
    }
    return lf;
  }
  // Cuts out the lines between "#MIN" and the next "#" line. The 5 is the length of "#MIN" with
  // its line end; when no minutes were written the closing "#" follows at once and the result is
  // empty.
  static std::string minuteLines(const std::string& text) {
    const size_t a = text.find("#MIN\n") + 5;
    return text.substr(a, text.find("#\n", a) - a);
  }

  static constexpr std::time_t kNow = 1499252649;  // 05.07.2017 13:04:09 in Berlin
  kvtest::TempDir dir;
  Installation inst;
};

MinuteData minute(Stamp t, float pac, uint32_t eday) {
  MinuteData m;
  m.timeStamp = t;
  m.pac = pac;
  m.eday = eday;
  return m;
}

}  // namespace

// Two devices with different gaps: the days, the month and the year each exist on one side only,
// so each line shows real values beside padded zeros. Every line carries the two devices and then
// the totals, hence the leading 3 after the date.
TEST_F(BackupWriter, WholeLayout) {
  Inverter& sma = inst.inverters[0];
  sma.inverterType = 1;
  sma.serial = "SMA-1";
  // Type 1 is written with serial and type 2 with serialAlt; the field that must not appear holds
  // "unused" in both devices.
  sma.serialAlt = "unused";
  sma.stringCount = 1;
  // These codes come out renumbered in the channel line: 0 as 1, 10 as 0, 54 as 65535 and 4 as 7,
  // so the line ends in 1;0;65535;7.
  sma.channels = {0, 10, 54, 4};
  Inverter& kaco = inst.inverters[1];
  kaco.inverterType = 2;
  kaco.serial = "unused";
  kaco.serialAlt = "KACO-1";
  kaco.deviceFunction = FunctionMeter;
  kaco.meterKind = 2;
  const Stamp d4 = makeStamp(2017, 7, 4), d5 = makeStamp(2017, 7, 5);
  // Of these values the day line takes 4000, 1 and 2, as 7;4000;30;1;31;2. The 900 has no place in
  // the line.
  sma.data.days[d4] = DayData{d4, 4, 7, 17, 4000, 900, 1, 2, 0, 0};
  kaco.data.days[d5] = DayData{d5, 5, 7, 17, 5000, 800, 3, 4, 0, 0};
  // The totals are in Ws for a day and in kWh for a month, and they are written unconverted under
  // different codes: 8 and 29 in day lines, 264 and 285 in month and year lines.
  inst.totals.days[d5].selfConsumptionWs = 7200000;
  inst.totals.days[d5].channel35IntWs = 9;
  const Stamp jul = makeStamp(2017, 7, 1), y17 = makeStamp(2017, 1, 1);
  // The month gets a stamp but no date fields, the year below gets date fields but no stamp. Both
  // lines must still carry the right date.
  sma.data.months[jul].timeStamp = jul;
  sma.data.months[jul].energy = 9000;
  kaco.data.years[y17] = YearData();
  kaco.data.years[y17].energy = 123;
  kaco.data.years[y17].day = 1;
  kaco.data.years[y17].month = 1;
  kaco.data.years[y17].year = 17;
  inst.totals.months[jul].selfConsumptionKwh = 2;
  // This sample must not show up in the text, because the export runs without minutes, but it
  // still takes part in the padding checked at the end.
  sma.data.minutes[d5 + 36000] = minute(d5 + 36000, 1500.9f, 300);

  EXPECT_EQ(exportText(false, false),
            "# Kalmo-VikGrand - Complete statistic data as of 05.07.2017 13:04:09\n"
            "8;3\n"
            "10;0;1;978307200;2\n"
            "10;0;2;0;0;1;0;0;1;SMA-1\n"
            "10;0;3;0;1;0;65535;7\n"
            "10;0;2;1;0;2;2;2;0;KACO-1\n"
            "10;0;3;1\n"
            "10;0;2;2;0;0;42;0;0;0\n"
            "10;0;3;2;9;6;24;280\n"
            "#MIN\n"
            "#\n"
            "2;1;04.07.17;3;3;7;4000;30;1;31;2;3;7;0;30;0;31;0;2;8;0;29;0\n"
            "2;1;05.07.17;3;3;7;0;30;0;31;0;3;7;5000;30;3;31;4;2;8;7200000;29;9\n"
            "#\n"
            "2;2;01.07.17;3;3;7;9000;30;0;31;0;3;7;0;30;0;31;0;2;264;2;285;0\n"
            "#\n"
            "2;3;01.01.17;3;3;7;0;30;0;31;0;3;7;123;30;0;31;0;2;264;0;285;0\n"
            "#Event\n"
            "9;\n");
  // The padding stays in the model, with the date fields of the device that had the key.
  ASSERT_EQ(kaco.data.days.count(d4), 1u);
  // Device 1 had no record for 4 July, so these date fields can only come from the padding, which
  // took them from device 0.
  EXPECT_EQ(kaco.data.days.at(d4).day, 4);
  EXPECT_EQ(kaco.data.days.at(d4).month, 7);
  EXPECT_EQ(kaco.data.days.at(d4).timeStamp, d4);
  EXPECT_EQ(sma.data.years.at(y17).year, 17);
  // Minutes are padded between the devices even when they are not exported, while the totals get
  // no minute records.
  EXPECT_EQ(kaco.data.minutes.size(), 1u);
  EXPECT_TRUE(inst.totals.minutes.empty());
}

TEST_F(BackupWriter, PaddingGivesEveryDeviceEveryKey) {
  // Indexing alone creates the three empty devices, so that each of them takes part in the
  // padding.
  for (int32_t k : {0, 1, 2}) inst.inverters[k];
  const Stamp a = makeStamp(2017, 1, 1), b = makeStamp(2017, 1, 2), c = makeStamp(2017, 1, 3);
  inst.inverters[0].data.days[a].day = 1;
  inst.inverters[1].data.days[b].day = 2;
  inst.inverters[1].data.days[c].day = 3;
  inst.inverters[2].data.days[c].day = 99;  // device 1 is earlier and has c as well
  inst.inverters[2].data.days[c].eday = 5;
  // The series of suspicious days is left out of the padding: device 0 must still have none
  // afterwards.
  inst.inverters[1].data.suspiciousDays[a].eday = 1;
  padSeriesForExport(inst);
  for (const auto& [k, inv] : inst.inverters) {
    SCOPED_TRACE(k);
    ASSERT_EQ(inv.data.days.size(), 3u);
  }
  // Devices 1 and 2 both have c, with day 3 and day 99. The gap in device 0 is filled from the
  // lower key, so it gets 3.
  EXPECT_EQ(inst.inverters[0].data.days.at(c).day, 3);
  // Padding copies the date fields but not the measured values, so device 2's 5 does not reach
  // device 0.
  EXPECT_EQ(inst.inverters[0].data.days.at(c).eday, 0u);
  EXPECT_EQ(inst.inverters[2].data.days.at(c).eday, 5u);  // existing records stay
  EXPECT_EQ(inst.inverters[2].data.days.at(a).day, 1);
  EXPECT_EQ(inst.inverters[0].data.suspiciousDays.size(), 0u);
}

// A group starts with its number of pairs, followed by code and value for each pair. Further
// strings use codes 256 higher: 261, 517, 773 for pdc and 268, 524, 780 for udc. Function 1 writes
// the temperature under 20 without asking hasTemperature, and function 2 writes neither strings
// nor temperature even when both are set.
TEST_F(BackupWriter, MinuteGroupVariants) {
  const Stamp t = makeStamp(2017, 7, 5, 12, 0, 0);
  struct Case {
    const char* what;
    int32_t function, subKind, strings;
    bool temperature, raw;
    const char* group;
  };
  const Case cases[] = {
      {"raw pairs, renumbered; code 10 becomes 0 and 54 becomes 65535", 0, 0, 1, false, true,
       ";4;1;1500;0;7;65535;8;7;300"},
      {"rebuilt, one string", 0, 0, 1, false, false, ";4;1;1500;261;600;7;300;268;410"},
      {"rebuilt, string count 0 writes the first string", 0, 0, 0, false, false, ";4;1;1500;261;600;7;300;268;410"},
      {"rebuilt, two strings and temperature", 0, 0, 2, true, false,
       ";7;1;1500;261;600;517;700;7;300;268;410;524;420;6;-3"},
      {"rebuilt, three strings", 0, 0, 3, false, false,
       ";8;1;1500;261;600;517;700;773;800;7;300;268;410;524;420;780;430"},
      {"rebuilt, more strings than a record holds: count matches the pairs", 0, 0, 5, false, false,
       ";8;1;1500;261;600;517;700;773;800;7;300;268;410;524;420;780;430"},
      {"rebuilt, function 5", 5, 0, 1, false, false, ";8;1;1500;261;600;7;300;268;410;25;35;26;36;27;37;28;38"},
      {"rebuilt, function 2", 2, 0, 3, true, false, ";2;1;1500;7;300"},
      {"rebuilt, function 1", 1, 0, 1, false, false, ";3;15;1500;20;-3;16;300"},
      {"rebuilt, function 1 sub kind 1", 1, 1, 1, false, false, ";4;15;1500;20;-3;21;18;16;300"},
      {"rebuilt, function 1 sub kind 2", 1, 2, 1, false, false, ";4;15;1500;20;-3;17;19;16;300"},
      {"rebuilt, function 1 sub kind 3", 1, 3, 1, false, false, ";5;15;1500;20;-3;21;18;17;19;16;300"},
      {"raw variant without pairs falls back to the fields", 2, 0, 1, false, true, ";2;1;1500;7;300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh installation per case, so that no record or setting of the case before reaches this
    // one.
    inst = Installation();
    Inverter& inv = inst.inverters[0];
    inv.deviceFunction = c.function;
    inv.subKind = c.subKind;
    inv.stringCount = c.strings;
    inv.hasTemperature = c.temperature;
    // The fractions show that values are cut towards zero, not rounded: 1500.7 becomes 1500, and
    // -3.9 below becomes -3.
    MinuteData m = minute(t, 1500.7f, 300);
    m.pdc = {600.2f, 700, 800};
    m.udc = {410, 420, 430};
    m.setTemperature(-3.9f);
    m.setValue18(18);
    m.setValue19(19);
    m.setChannel35(35);
    m.setChannel36(36);
    m.setChannel37(37);
    m.setChannel38(38);
    // The start of the case title decides whether the sample has raw pairs, so rewording a title
    // can change what is tested. The last case begins with "raw variant" and therefore has none.
    if (std::string(c.what).rfind("raw pairs", 0) == 0) m.rawChannels = {{0, 1500}, {10, 7}, {54, 8}, {4, 300}};
    inv.data.minutes[t] = m;
    // The 2 in front of the group is the number of devices plus one, although a minute line has no
    // group for the totals.
    EXPECT_EQ(minuteLines(exportText(true, c.raw)), std::string("2;0;05.07.17 12:00:00;2") + c.group + "\n");
  }
}

TEST_F(BackupWriter, MinuteWindowFollowsDeviceZero) {
  const Stamp ref = makeStamp(2017, 7, 10, 23, 59, 59);
  Inverter& a = inst.inverters[0];
  Inverter& b = inst.inverters[1];
  // Three days back from the reference is 07.07.17 23:59:59. The sample exactly there is written,
  // the one a second earlier is not.
  for (Stamp t : {ref - 3 * 86400 - 1, ref - 3 * 86400, ref - 60}) a.data.minutes[t] = minute(t, 1, 1);
  b.data.minutes[ref - 30] = minute(ref - 30, 2, 2);  // padded into device 0 first, so written too
  const std::string lines = minuteLines(exportText(true, false, ref, 3));
  EXPECT_EQ(lines,
            "2;0;07.07.17 23:59:59;3;4;1;1;261;0;7;1;268;0;4;1;0;261;0;7;0;268;0\n"
            "2;0;10.07.17 23:58:59;3;4;1;1;261;0;7;1;268;0;4;1;0;261;0;7;0;268;0\n"
            "2;0;10.07.17 23:59:29;3;4;1;0;261;0;7;0;268;0;4;1;2;261;0;7;2;268;0\n");
  // Reference 0 (no end date) with a cancelled day count reaches back before every sample.
  const std::string all = minuteLines(exportText(true, true, 0, -1));
  // All four stamps are in device 0 by now, since the first export padded the one of device 1 into
  // it.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 4);
}

// The file numbers devices without gaps. Three devices with keys 0, 1 and 999 are written as 0, 1
// and 2: key 2 is created empty, 999 is left out, and the totals take number 3.
TEST_F(BackupWriter, MissingDeviceKeysAreWrittenAsEmptyDevices) {
  inst.inverters[0].serial = "A";
  inst.inverters[1].serial = "B";
  inst.inverters[999].serial = "Z";
  const std::string text = exportText(false, false);
  EXPECT_NE(text.find("10;0;1;978307200;3\n"), std::string::npos);
  EXPECT_NE(text.find("10;0;2;2;0;0;0;0;0;\n"), std::string::npos);
  EXPECT_NE(text.find("10;0;2;3;0;0;42;0;0;0\n"), std::string::npos);
  EXPECT_EQ(text.find(";Z"), std::string::npos);
  EXPECT_EQ(inst.inverters.count(2), 1u);
}

TEST_F(BackupWriter, NumbersIgnoreTheUserLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because the next setlocale call may overwrite the text that the pointer refers
  // to.
  const std::string saved = old ? old : "C";
  // A failed setlocale leaves the locale as it was, so the skip has nothing to restore.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale";
  inst.inverters[0].data.minutes[makeStamp(2017, 7, 5, 12)] = minute(makeStamp(2017, 7, 5, 12), 1234567.5f, 4000000);
  const std::string lines = minuteLines(exportText(true, false));
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(lines, "2;0;05.07.17 12:00:00;2;4;1;1234567;261;0;7;4000000;268;0\n");
}

TEST_F(BackupWriter, FailuresAreReportedAndNeverReplaceAFile) {
  ScopedLogCapture log;
  const FileOutcome noFolder = ExportToBackupV3DAT(inst, dir.file("no/such/dir/out.dat"), false, false, 0, 3, kNow);
  EXPECT_FALSE(noFolder);
  EXPECT_TRUE(log.contains("Error opening File!"));
  // Only the start of the message is compared; the rest is the system's reason for the failure.
  EXPECT_EQ(noFolder.failure().rfind("cannot create a temporary file beside " + dir.file("no/such/dir/out.dat") + ": ", 0),
            0u)
      << noFolder.failure();

  // A write that fails half-way (file size limit) leaves the earlier file as it was.
  const std::string path = dir.file("kept.dat");
  kvtest::writeFile(path, "earlier content\r\n");
  // 20000 lines of about 50 bytes make roughly 1 MB, ten times the size limit set below, so the
  // limit is hit in the middle of the minute lines.
  for (int i = 0; i < 20000; ++i) {
    const Stamp t = makeStamp(2017, 7, 5) + i * 60;
    inst.inverters[0].data.minutes[t] = minute(t, 1000, 1);
  }
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an error that the writer can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the process may raise it again without special rights.
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const FileOutcome written = ExportToBackupV3DAT(inst, path, true, false, 0, 3, kNow);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  // The old content is still complete, and the message below names the target path, not the
  // temporary file.
  EXPECT_EQ(kvtest::readFile(path), "earlier content\r\n");
  EXPECT_EQ(written.failure(), "cannot write " + path + ": File too large");
}

// Many minute lines are formatted in blocks on every usable core: the file is the one a process on a
// single core writes, byte for byte, with devices of every kind, raw and rebuilt groups, stamps one
// device lacks (padded) and a window that starts inside the lines.
TEST_F(BackupWriter, MinuteLinesOnManyCoresAsOnOne) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one usable core";
  const Stamp start = makeStamp(2017, 3, 20);
  inst.inverters[0].stringCount = 2;
  inst.inverters[1].deviceFunction = 1;
  inst.inverters[1].subKind = 3;
  inst.inverters[2].deviceFunction = 5;
  inst.inverters[2].hasTemperature = true;
  for (int i = 0; i < 9000; ++i) {
    const Stamp t = start + 300 * i;  // across the change to summer time
    for (int d = 0; d < 3; ++d) {
      // Device 1 lacks every seventh stamp, so these lines depend on padding.
      if (d == 1 && i % 7 == 3) continue;
      MinuteData m = minute(t, static_cast<float>(i % 5000) + 0.5f, static_cast<uint32_t>(i * 3 + d));
      m.pdc = {static_cast<float>(i % 300), 2, 3};
      m.udc = {static_cast<uint16_t>(i % 900), 5, 6};
      m.setTemperature(-static_cast<float>(i % 40));
      // Odd samples of device 0 carry raw pairs, even ones are rebuilt from the fields, so both
      // kinds alternate within a block.
      if (d == 0 && i % 2) m.rawChannels = {{0, i}, {4, -i}, {12, 400}};
      inst.inverters[d].data.minutes[t] = m;
    }
  }
  // The first export pads inst. The copy gives the second run the same unpadded input.
  const Installation source = inst;
  // The last sample is the reference. 25 days of 288 five-minute steps reach back to sample 1799,
  // so the first 1799 samples fall outside the window.
  const int32_t reference = start + 300 * 8999;
  const std::string many = exportText(true, true, reference, 25);
  inst = source;
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the first core the process may already use; a core outside that set could make the call
  // below fail.
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const std::string single = exportText(true, true, reference, 25);
  // The full set is restored before the comparisons, so that later tests run on all cores again.
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  const std::string lines = minuteLines(many);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 25 * 288 + 1);  // both ends of the window
  EXPECT_EQ(many, single);
}
