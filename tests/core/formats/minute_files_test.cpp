// Minute files: the .js writer and readers, the wrong-inverter-count question, the column
// reader and the minute CSV reader.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "core/base/log.h"
#include "core/formats/minute_files.h"
#include "test_support.h"

using namespace kv;

namespace {

const Stamp kNoon = makeStamp(2017, 7, 5, 12, 0, 0);

// Builds a sample from the values that minute files carry; anything else in MinuteData keeps its
// default. Temperature goes through its setter, as it is not a plain member.
MinuteData sample(Stamp t, float pac, std::array<float, 3> pdc, uint32_t eday, std::array<uint16_t, 3> udc,
                  float temperature = 0) {
  MinuteData m;
  m.timeStamp = t;
  m.pac = pac;
  m.pdc = pdc;
  m.eday = eday;
  m.udc = udc;
  m.setTemperature(temperature);
  return m;
}

// The string count decides how many pdc and udc values a device's field has. With the default of 1
// a field is pac;pdc;eday;udc.
Installation withInverters(int n, int strings = 1) {
  Installation inst;
  for (int i = 0; i < n; ++i) inst.inverters[i].stringCount = strings;
  return inst;
}

// Takes the fields as ready text, so tests can also build lines with too few or too many values.
// The line end is left to the caller.
std::string minLine(const std::string& dateTime, const std::vector<std::string>& fields) {
  std::string line = "m[mi++]=\"" + dateTime;
  for (const auto& f : fields) line += "|" + f;
  return line + "\"";
}

}  // namespace

// Values lose their decimals by truncation toward zero: 2900.7 becomes 2900 and -5.9 becomes -5.
// With two strings, the third pdc and udc value of the 6 July sample (3 and 7) is left out.
TEST(MinuteWriter, OneFilePerDayNewestFirst) {
  kvtest::TempDir dir;
  Installation inst = withInverters(1, 2);
  inst.inverters[0].data.minutes[kNoon] = sample(kNoon, 2900.7f, {1500, 1400, 0}, 12000, {350, 340, 0});
  inst.inverters[0].data.minutes[kNoon + 300] = sample(kNoon + 300, 3000, {1500, 1400, 0}, 12250, {351, 341, 0});
  const Stamp nextDay = makeStamp(2017, 7, 6, 8, 0, 0);
  inst.inverters[0].data.minutes[nextDay] = sample(nextDay, -5.9f, {1, 2, 3}, 4, {5, 6, 7});

  ScopedLogCapture log;
  ASSERT_TRUE(ExportToMinXXXXXX(inst, dir.path()));
  EXPECT_EQ(kvtest::readFile(dir.file("min170705.js")),
            "m[mi++]=\"05.07.17 12:05:00|3000;1500;1400;12250;351;341\"\r\n"
            "m[mi++]=\"05.07.17 12:00:00|2900;1500;1400;12000;350;340\"\r\n");
  EXPECT_EQ(kvtest::readFile(dir.file("min170706.js")), "m[mi++]=\"06.07.17 08:00:00|-5;1;2;4;5;6\"\r\n");
  EXPECT_TRUE(log.contains("Exporting to directory " + dir.path()));
  EXPECT_TRUE(log.contains("Writing <min170705.js>"));
}

// The order is pac, one pdc per string, day yield, one udc per string, then the temperature for
// devices that have it. String counts are held between 1 and 3, so 0 is written like 1 and 9 like
// 3. Function-1 devices use a different layout that starts with an empty value, and the
// temperature flag does not change it.
TEST(MinuteWriter, FieldLayouts) {
  struct Case {
    const char* what;
    int function, strings, type;
    bool temperature;
    const char* field;
  } cases[] = {
      {"one string", 0, 1, 0, false, "100;101;7;400"},
      {"no string count: one", 0, 0, 0, false, "100;101;7;400"},
      {"two strings", 0, 2, 0, false, "100;101;102;7;400;401"},
      {"three strings and temperature", 5, 3, 0, true, "100;101;102;103;7;400;401;402;-12"},
      {"more strings than three", 0, 9, 0, false, "100;101;102;103;7;400;401;402"},
      {"meter", 2, 1, 0, false, "100;101;7;400"},
      {"function 1: a channel list", 1, 2, 0, true, ";2;16;100;22;7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Inverter d;
    d.deviceFunction = c.function;
    d.stringCount = c.strings;
    d.inverterType = c.type;
    d.hasTemperature = c.temperature;
    // The one sample has values for three strings and a temperature, so differences between the
    // results come from the device settings alone.
    EXPECT_EQ(minuteField(d, sample(kNoon, 100.9f, {101, 102, 103}, 7, {400, 401, 402}, -12.5f)), c.field);
  }
}

// Lines are written for each time at which some device has a sample. Devices without one at that
// time get zeros, because a field left out would shift the fields after it to the wrong device.
TEST(MinuteWriter, FillsMissingSamplesAndCompletesDays) {
  kvtest::TempDir dir;
  Installation inst = withInverters(2);
  inst.inverters[0].data.minutes[kNoon] = sample(kNoon, 10, {11, 0, 0}, 12, {13, 0, 0});
  inst.inverters[1].data.days[makeStamp(2017, 7, 5)].eday = 99;
  ASSERT_TRUE(ExportToMinXXXXXX(inst, dir.path()));
  EXPECT_EQ(kvtest::readFile(dir.file("min170705.js")), "m[mi++]=\"05.07.17 12:00:00|10;11;12;13|0;0;0;0\"\r\n");
  // The zero sample is also stored in the installation, not just written to the file: the export
  // changes its argument.
  ASSERT_EQ(inst.inverters[1].data.minutes.count(kNoon), 1u);
  EXPECT_EQ(inst.inverters[1].data.minutes.at(kNoon).timeStamp, kNoon);
  // Device 0 had minutes but no day record, and the export has added the day.
  EXPECT_EQ(inst.inverters[0].data.days.count(makeStamp(2017, 7, 5)), 1u);
}

// Over the files of an earlier export: every file replaced, and the temporary files an earlier,
// killed run left beside them removed; others' files stay.
TEST(MinuteWriter, ReplacesAnEarlierExportAndRemovesItsLeftovers) {
  kvtest::TempDir dir;
  Installation inst = withInverters(1);
  const Stamp nextDay = makeStamp(2017, 7, 6, 8, 0, 0);
  inst.inverters[0].data.minutes[kNoon] = sample(kNoon, 10, {11, 0, 0}, 12, {13, 0, 0});
  inst.inverters[0].data.minutes[nextDay] = sample(nextDay, 20, {21, 0, 0}, 22, {23, 0, 0});
  // One finished file, two temporary files of minute files, and one temporary file of something
  // else. The last shows that the suffix alone does not lead to removal; the name before it must
  // be a minute file's.
  for (const char* name : {"min170705.js", "min170705.js.tmp-Ab3xZ9", "min170706.js.tmp-Cd4yW8", "notes.txt.tmp-Ef5vU7"}) {
    kvtest::writeFile(dir.file(name), "earlier");
    // Dated an hour back, so that the files look like the remains of an earlier run and not like
    // files just being written.
    const std::time_t old = std::time(nullptr) - 3600;
    timeval times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(::utimes(dir.file(name).c_str(), times), 0);
  }
  ASSERT_TRUE(ExportToMinXXXXXX(inst, dir.path()));
  EXPECT_EQ(kvtest::readFile(dir.file("min170705.js")), "m[mi++]=\"05.07.17 12:00:00|10;11;12;13\"\r\n");
  EXPECT_EQ(kvtest::readFile(dir.file("min170706.js")), "m[mi++]=\"06.07.17 08:00:00|20;21;22;23\"\r\n");
  EXPECT_FALSE(kvtest::fileExists(dir.file("min170705.js.tmp-Ab3xZ9")));
  EXPECT_FALSE(kvtest::fileExists(dir.file("min170706.js.tmp-Cd4yW8")));
  EXPECT_TRUE(kvtest::fileExists(dir.file("notes.txt.tmp-Ef5vU7")));
}

// The files' text is made on every usable core: the same files, byte for byte, as a process on one
// core writes, for many days of devices with samples the others lack, across the change to summer time.
TEST(MinuteWriter, ManyDaysOnManyCoresAsOnOne) {
  cpu_set_t all;
  // The allowed cores are remembered to tell whether a comparison is possible and to restore them
  // after the run on one core.
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one usable core";
  const char* zone = std::getenv("TZ");
  // Copied at once, because setenv may invalidate the pointer returned by getenv.
  const std::string before = zone ? zone : "";
  // The zone is fixed because the checks at the end depend on 26 March 2017 having 23 hours, which
  // is not so in other zones.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // The destructor puts the zone back on each way out, including a failing ASSERT. A variable that
  // was not set is removed again and not set to an empty text, and tzset makes the C library take
  // up the change.
  struct Restore {
    bool had;
    std::string zone;
    ~Restore() {
      if (had) setenv("TZ", zone.c_str(), 1);
      else unsetenv("TZ");
      tzset();
    }
  } restore{zone != nullptr, before};
  Installation inst = withInverters(3, 2);
  // Brings the channel-list layout into the comparison beside the plain fields.
  inst.inverters[2].deviceFunction = FunctionSpecial;
  const Stamp start = makeStamp(2017, 3, 10);
  // 288 samples of five minutes make 24 hours, so this is 40 times 24 hours of elapsed time,
  // counted across the clock change.
  for (int i = 0; i < 40 * 288; ++i) {
    const Stamp t = start + 300 * i;
    // Device 1 is left out at each fifth step, starting with the first, so the writers have gaps
    // to fill while they work side by side.
    for (int d = 0; d < 3; ++d)
      if (d != 1 || i % 5)
        inst.inverters[d].data.minutes[t] = sample(t, static_cast<float>(i % 4000), {1, 2, 3},
                                                   static_cast<uint32_t>(i + d), {400, 401, 402});
  }
  kvtest::TempDir many, one;
  // Copied before the first export, because that export fills gaps and adds day records. Otherwise
  // the second run would start from finished data and skip part of the work being compared.
  Installation copy = inst;
  ASSERT_TRUE(ExportToMinXXXXXX(inst, many.path()));
  cpu_set_t single;
  CPU_ZERO(&single);
  // Takes the first core this process may use; core 0 is not necessarily among them.
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &single);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof single, &single), 0);
  // The result is kept and checked after the cores are given back, so a failed export does not
  // leave the process tied to one core.
  const bool written = ExportToMinXXXXXX(copy, one.path()).ok();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  ASSERT_TRUE(written);
  int files = 0;
  // Steps of 86400 seconds fall on 01:00 after the clock change, which is still one step for each
  // date up to 19 April.
  for (Stamp day = start; day < start + 41 * 86400; day += 86400) {
    const std::string name = "min" + formatStamp(day, FormatCompact) + ".js";
    // A missing file is passed over here, but the count after the loop would then be too low.
    if (!kvtest::fileExists(one.file(name))) continue;
    ++files;
    EXPECT_EQ(kvtest::readFile(many.file(name)), kvtest::readFile(one.file(name))) << name;
  }
  // From 10 March, 40 days of 24 hours end at 01:00 on 19 April, so that date gets a file for its
  // first hour: 22 days in March and 19 in April.
  EXPECT_EQ(files, 41);  // the hour the change takes from its day begins one more
  const std::string shortDay = kvtest::readFile(one.file("min170326.js"));
  // 23 hours with 12 samples each are 276 lines. The three searches below show where the hour is
  // missing: 01:55 is followed directly by 03:00.
  EXPECT_EQ(std::count(shortDay.begin(), shortDay.end(), '\n'), 23 * 12);
  EXPECT_NE(shortDay.find("m[mi++]=\"26.03.17 03:00:00|"), std::string::npos);
  EXPECT_NE(shortDay.find("m[mi++]=\"26.03.17 01:55:00|"), std::string::npos);
  EXPECT_EQ(shortDay.find("26.03.17 02:"), std::string::npos);
  EXPECT_EQ(shortDay.find("m[mi++]=\"26.03.17 23:55:00|"), 0u);  // newest first
}

TEST(MinuteWriter, UnwritableDirectoryFails) {
  Installation inst = withInverters(1);
  inst.inverters[0].data.minutes[kNoon] = sample(kNoon, 10, {11, 0, 0}, 12, {13, 0, 0});
  ScopedLogCapture log;
  std::string failedFile;
  EXPECT_FALSE(ExportToMinXXXXXX(inst, "/nonexistent-dir", &failedFile));
  EXPECT_TRUE(log.contains("Could not open file </nonexistent-dir/min170705.js> for writing"));
  // The caller gets the full path of the file, not just its name, as the log shows it too.
  EXPECT_EQ(failedFile, "/nonexistent-dir/min170705.js");
}

// Many days, written on every usable core: where several files cannot be written, the newest of
// them (the first in the order the files are written) is the one named; every other day is written.
TEST(MinuteWriter, TheFirstFileThatFailedIsNamed) {
  Installation inst = withInverters(1);
  const Stamp start = makeStamp(2017, 3, 1);
  for (int day = 0; day < 60; ++day)
    for (int i = 0; i < 12; ++i) {
      // 36000 seconds put the samples at 10:00 to 10:55. After a change to summer time they move
      // by an hour but stay on the same date, so each day still gives one file.
      const Stamp t = start + day * 86400 + 36000 + 300 * i;
      inst.inverters[0].data.minutes[t] = sample(t, 10, {11, 0, 0}, static_cast<uint32_t>(i), {13, 0, 0});
    }
  kvtest::TempDir dir;
  // A directory with the file's name stops that one file from being written. The newest date
  // stands in the middle of the list, so neither the first nor the last entry would pass by
  // chance.
  for (const char* blocked : {"min170305.js", "min170420.js", "min170411.js"})
    ASSERT_EQ(::mkdir(dir.file(blocked).c_str(), 0755), 0);
  std::string failedFile;
  const FileOutcome written = ExportToMinXXXXXX(inst, dir.path(), &failedFile);
  EXPECT_FALSE(written);
  // 20 April is the newest of the three. The answer must not depend on which thread happened to
  // fail first.
  EXPECT_EQ(failedFile, dir.file("min170420.js"));
  EXPECT_EQ(written.failure(), dir.file("min170420.js") + ": not a regular file; nothing written");
  int files = 0;
  for (int day = 0; day < 60; ++day) files += kvtest::fileExists(dir.file("min" + formatStamp(start + day * 86400, FormatCompact) + ".js"));
  // fileExists is also true for a directory, so 60 means 57 written files and the three blocked
  // names.
  EXPECT_EQ(files, 60);  // the three folders among them
  // Day 51 counted from 1 March is 21 April, the neighbour of the blocked 20 April. Its newest
  // sample, number 11, must open the file.
  const Stamp newestOfTheDay = start + 51 * 86400 + 36000 + 300 * 11;
  const std::string day = kvtest::readFile(dir.file("min" + formatStamp(newestOfTheDay, FormatCompact) + ".js"));
  // 27 characters are the 9 of the prefix, the 17 of date and time, and the bar.
  EXPECT_EQ(day.substr(0, 27), "m[mi++]=\"" + formatStamp(newestOfTheDay, FormatDateTimeShort) + "|");
}

TEST(MinuteFiles, RoundTripOfDevicesWithDisjointTimesKeepsEverySample) {
  kvtest::TempDir dir;
  Installation source = withInverters(2);
  // Device 1 has samples at times device 0 lacks, one of them on a day device 0 has none at all.
  const Stamp otherDay = makeStamp(2017, 7, 7, 9, 30, 0);
  source.inverters[0].data.minutes[kNoon] = sample(kNoon, 10, {11, 0, 0}, 12, {13, 0, 0});
  source.inverters[1].data.minutes[kNoon + 300] = sample(kNoon + 300, 20, {21, 0, 0}, 22, {23, 0, 0});
  source.inverters[1].data.minutes[otherDay] = sample(otherDay, 30, {31, 0, 0}, 32, {33, 0, 0});
  ASSERT_TRUE(ExportToMinXXXXXX(source, dir.path()));
  EXPECT_EQ(kvtest::readFile(dir.file("min170705.js")),
            "m[mi++]=\"05.07.17 12:05:00|0;0;0;0|20;21;22;23\"\r\n"
            "m[mi++]=\"05.07.17 12:00:00|10;11;12;13|0;0;0;0\"\r\n");

  Installation back = withInverters(2);
  ScriptedPrompts prompts;
  for (const char* name : {"min170705.js", "min170707.js"}) {
    // Starts undecided for each file. A wrong field count would then ask the unanswered prompts
    // and fail the import instead of passing quietly.
    int decision = WrongCountUndecided;
    ASSERT_TRUE(ImportFromMinJS(back, dir.file(name), prompts, decision)) << name;
  }
  EXPECT_EQ(back.inverters[0].data.minutes.at(kNoon).pac, 10);
  EXPECT_EQ(back.inverters[1].data.minutes.at(kNoon + 300).pac, 20);
  EXPECT_EQ(back.inverters[1].data.minutes.at(otherDay).pac, 30);
  EXPECT_EQ(back.inverters[1].data.minutes.at(otherDay).eday, 32u);
  // Two samples of its own and the zero sample at noon, which the export filled in for device 1
  // and the import read back.
  EXPECT_EQ(back.inverters[1].data.minutes.size(), 3u);
}

TEST(MinuteFiles, RoundTripKeepsTheIntegers) {
  kvtest::TempDir dir;
  Installation source;
  struct Layout {
    int function, strings, type;
    bool temperature;
  } layouts[] = {{0, 1, 0, false}, {0, 2, 0, false}, {5, 3, 0, true}, {0, 2, 9, true}, {2, 1, 0, false}};
  int key = 0;
  for (const auto& l : layouts) {
    Inverter& d = source.inverters[key++];
    d.deviceFunction = l.function;
    d.stringCount = l.strings;
    d.inverterType = l.type;
    d.hasTemperature = l.temperature;
  }
  // Samples over two days, every 5 minutes, different values per device.
  for (int day = 0; day < 2; ++day) {
    for (int i = 0; i < 20; ++i) {
      // Twenty samples from 10:00 to 11:35 on 25 and 26 March, well away from midnight and from
      // the hour in which clocks change.
      const Stamp t = makeStamp(2017, 3, 25 + day, 10, 0, 0) + 300 * i;
      for (auto& [k, d] : source.inverters) {
        const bool meter = d.deviceFunction == FunctionMeter;
        // The key contributes thousands and the step units, so values read into the wrong device
        // or sample differ. Whole numbers are used because the file keeps no decimals.
        const float v = static_cast<float>(k * 1000 + i);
        // A meter's voltage does not survive the way back, since the reader takes three values for
        // a meter. It is therefore 0 from the start, and likewise the values of strings a device
        // does not have.
        const uint16_t u = static_cast<uint16_t>(meter ? 0 : 300 + k + i);
        const uint16_t u2 = d.stringCount >= 2 ? u : 0;
        const uint16_t u3 = d.stringCount >= 3 ? u : 0;
        d.data.minutes[t] = sample(t, v, {v + 1, d.stringCount >= 2 ? v + 2 : 0, d.stringCount >= 3 ? v + 3 : 0},
                                   static_cast<uint32_t>(50 * i + k), {u, u2, u3},
                                   d.hasTemperature ? static_cast<float>(i - 10) : 0);
      }
    }
  }
  Installation copy = source;
  // The copy keeps the device settings, which the reader needs to interpret each field, and loses
  // the samples.
  for (auto& [k, d] : copy.inverters) d.data.minutes.clear();
  ASSERT_TRUE(ExportToMinXXXXXX(source, dir.path()));

  ScriptedPrompts prompts;
  int decision = WrongCountUndecided;
  ScopedLogCapture log;
  ASSERT_TRUE(ImportFromMinJS(copy, dir.file("min170325.js"), prompts, decision));
  ASSERT_TRUE(ImportFromMinJS(copy, dir.file("min170326.js"), prompts, decision));
  EXPECT_FALSE(log.contains("Errors during import found!"));
  // The number of fields matches the number of devices, so there was nothing to ask.
  EXPECT_TRUE(prompts.questions().empty());
  for (const auto& [k, d] : source.inverters) {
    SCOPED_TRACE(k);
    const MinuteSeries& a = d.data.minutes;
    const MinuteSeries& b = copy.inverters.at(k).data.minutes;
    ASSERT_EQ(a.size(), 40u);
    // Equal sizes are asserted first, because the loop below advances both iterators and tests the
    // end of the first series alone.
    ASSERT_EQ(a.size(), b.size());
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      ASSERT_EQ(ia->first, ib->first);
      EXPECT_EQ(ib->second.timeStamp, ia->first);
      EXPECT_EQ(ia->second.pac, ib->second.pac);
      EXPECT_EQ(ia->second.pdc, ib->second.pdc);
      EXPECT_EQ(ia->second.eday, ib->second.eday);
      EXPECT_EQ(ia->second.udc, ib->second.udc);
      EXPECT_EQ(ia->second.temperature(), ib->second.temperature());
    }
  }
}

// A field needs pac, one pdc per string, the day yield and one udc per string. For two strings
// that is six values, and four are accepted as a short form with one pdc and one udc, except for
// type 9. A temperature is taken when the count is exact: with one string, five values give -7,
// but six leave it at 0. Surplus values do not make a field invalid.
TEST(MinuteJsReader, Lines) {
  struct Case {
    const char* what;
    int strings, type;
    bool temperature;
    std::string line;
    bool stored;
    float pac, pdc1, temperature_;
    uint32_t eday;
    uint16_t udc1;
    const char* message;
  } cases[] = {
      {"full field", 2, 0, false, minLine("05.07.17 12:00:00", {"300;280;290;1500;350;351"}), true, 300, 280, 0, 1500, 350,
       nullptr},
      {"short form of four values", 2, 0, false, minLine("05.07.17 12:00:00", {"300;280;1500;350"}), true, 300, 280, 0,
       1500, 350, nullptr},
      {"short form not for an S0 input", 2, 9, false, minLine("05.07.17 12:00:00", {"300;280;1500;350"}), false, 0, 0, 0,
       0, 0, "Errors during import found!"},
      {"too few values", 3, 0, false, minLine("05.07.17 12:00:00", {"1;2;3;4;5"}), false, 0, 0, 0, 0, 0,
       "Errors during import found!"},
      {"temperature with the exact count", 1, 0, true, minLine("05.07.17 12:00:00", {"1;2;3;4;-7"}), true, 1, 2, -7, 3, 4,
       nullptr},
      {"no temperature with more values", 1, 0, true, minLine("05.07.17 12:00:00", {"1;2;3;4;-7;9"}), true, 1, 2, 0, 3,
       4, nullptr},
      {"negative day yield reads as 0", 1, 0, false, minLine("05.07.17 12:00:00", {"1;2;-3;4"}), true, 1, 2, 0, 0, 4,
       nullptr},
      {"no quote", 1, 0, false, "m[mi++]=05.07.17 12:00:00|1;2;3;4\"", false, 0, 0, 0, 0, 0, "Invalid Line Found"},
      {"other statement", 1, 0, false, "da[dx++]=\"05.07.17|1;2\"", false, 0, 0, 0, 0, 0, "Invalid Line Found"},
      {"shorter than the prefix", 1, 0, false, "m[mi", false, 0, 0, 0, 0, 0, "Invalid Line Found"},
      {"no closing quote", 1, 0, false, "m[mi++]=\"05.07.17 12:00:00|1;2;3;4", false, 0, 0, 0, 0, 0,
       "Truncated Line found!"},
      {"only the prefix", 1, 0, false, "m[mi++]=\"", false, 0, 0, 0, 0, 0, "Truncated Line found!"},
      {"no bar", 1, 0, false, "m[mi++]=\"05.07.17 12:00:00 1;2;3;4\"", false, 0, 0, 0, 0, 0, "Invalid Line Found"},
      {"date text too long", 1, 0, false, minLine("05.07.2017 12:00:00", {"1;2;3;4"}), false, 0, 0, 0, 0, 0,
       "Invalid Line Found"},
  };
  kvtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst = withInverters(1, c.strings);
    inst.inverters[0].inverterType = c.type;
    inst.inverters[0].hasTemperature = c.temperature;
    kvtest::writeFile(dir.file("min170705.js"), c.line + "\r\n");
    ScriptedPrompts prompts;
    int decision = WrongCountUndecided;
    ScopedLogCapture log;
    // True for each row, also where the line is refused. Faulty lines are logged and skipped, and
    // the file itself counts as read.
    EXPECT_TRUE(ImportFromMinJS(inst, dir.file("min170705.js"), prompts, decision));
    const MinuteSeries& minutes = inst.inverters[0].data.minutes;
    if (!c.stored) {
      // Nothing may be stored for a refused line, not even a sample of zeros, which would look
      // like a real measurement.
      EXPECT_TRUE(minutes.empty());
    } else {
      ASSERT_EQ(minutes.count(kNoon), 1u);
      const MinuteData& m = minutes.at(kNoon);
      EXPECT_EQ(m.timeStamp, kNoon);
      EXPECT_EQ(m.pac, c.pac);
      EXPECT_EQ(m.pdc[0], c.pdc1);
      EXPECT_EQ(m.eday, c.eday);
      EXPECT_EQ(m.udc[0], c.udc1);
      EXPECT_EQ(m.temperature(), c.temperature_);
    }
    if (c.message) {
      EXPECT_TRUE(log.contains(c.message)) << log.sink().joinedTexts();
    }
  }
}

// Meters are read as pac, pdc and day yield, whatever their string count says; here it is 3. A
// missing third value gives a yield of 0, and the fourth and fifth value are dropped, so 40 does
// not turn up as a voltage.
TEST(MinuteJsReader, MeterFieldsAreThreeValues) {
  kvtest::TempDir dir;
  Installation inst = withInverters(2);
  inst.inverters[1].deviceFunction = FunctionMeter;
  inst.inverters[1].stringCount = 3;
  kvtest::writeFile(dir.file("min170705.js"), minLine("05.07.17 12:00:00", {"1;2;3;4", "700;800"}) + "\n" +
                                                  minLine("05.07.17 12:05:00", {"1;2;3;4", "10;20;30;40;50"}) + "\n");
  ScriptedPrompts prompts;
  int decision = WrongCountUndecided;
  ASSERT_TRUE(ImportFromMinJS(inst, dir.file("min170705.js"), prompts, decision));
  const MinuteData& a = inst.inverters[1].data.minutes.at(kNoon);
  EXPECT_EQ(a.pac, 700);
  EXPECT_EQ(a.pdc[0], 800);
  EXPECT_EQ(a.eday, 0u);
  const MinuteData& b = inst.inverters[1].data.minutes.at(kNoon + 300);
  EXPECT_EQ(b.eday, 30u);
  EXPECT_EQ(b.udc[0], 0);
}

TEST(MinuteJsReader, ReplacesTheWholeSample) {
  kvtest::TempDir dir;
  Installation inst = withInverters(1);
  MinuteData old = sample(kNoon, 5, {5, 5, 5}, 5, {5, 5, 5}, 5);
  // A value the line does not carry. It has to disappear together with the old second pdc and the
  // temperature.
  old.setChannel35(9);
  inst.inverters[0].data.minutes[kNoon] = old;
  kvtest::writeFile(dir.file("min170705.js"), minLine("05.07.17 12:00:00", {"1;2;3;4"}));
  ScriptedPrompts prompts;
  int decision = WrongCountUndecided;
  ASSERT_TRUE(ImportFromMinJS(inst, dir.file("min170705.js"), prompts, decision));
  const MinuteData& m = inst.inverters[0].data.minutes.at(kNoon);
  EXPECT_EQ(m.pac, 1);
  EXPECT_EQ(m.pdc[1], 0);
  EXPECT_EQ(m.temperature(), 0);
  // All remains of the old sample are gone, so values from two sources never mix in one sample
  // here. The file has no line end after its one line, which must not matter either.
  EXPECT_EQ(m.channel35(), 0);
}

// The decision is passed in and out, so an answer given for the first file also governs the second
// without another question. Choice 0 aborts, 1 skips the faulty lines and 2 assigns the fields
// from device 0 on. A cancel or a missing answer fails the current file and leaves the decision
// open, so the next file asks again.
TEST(MinuteJsReader, WrongInverterCountDecision) {
  kvtest::TempDir dir;
  // Two fields for an installation of three inverters, in two files.
  kvtest::writeFile(dir.file("min170705.js"), minLine("05.07.17 12:00:00", {"1;2;3;4", "5;6;7;8"}) + "\n");
  kvtest::writeFile(dir.file("min170706.js"), minLine("06.07.17 12:00:00", {"1;2;3;4", "5;6;7;8"}) + "\n");
  const Stamp next = makeStamp(2017, 7, 6, 12, 0, 0);

  struct Case {
    const char* what;
    std::vector<PromptAnswer> answers;
    bool firstResult, secondResult;
    int decisionAfter;
    size_t questions;        // questions asked over both files
    size_t samplesOfFirst;   // samples of inverter 0 after both files
  } cases[] = {
      {"take from index 0", {PromptAnswer::withChoice(2)}, true, true, WrongCountFromZero, 1, 2},
      {"skip faulty lines", {PromptAnswer::withChoice(1)}, true, true, WrongCountSkipLines, 1, 0},
      {"abort", {PromptAnswer::withChoice(0)}, false, false, WrongCountAbort, 1, 0},
      {"cancel asks again at the next file", {PromptAnswer::cancel(), PromptAnswer::withChoice(2)}, false, true,
       WrongCountFromZero, 2, 1},
      {"nobody answers", {}, false, false, WrongCountUndecided, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst = withInverters(3);
    // Device 2 has no field in the files. Its own sample at the same time would reveal a reader
    // that overwrites it with zeros.
    inst.inverters[2].data.minutes[kNoon] = sample(kNoon, 42, {0, 0, 0}, 0, {0, 0, 0});
    ScriptedPrompts prompts;
    for (const auto& a : c.answers) prompts.queue(a);
    int decision = WrongCountUndecided;
    ScopedLogCapture log;
    EXPECT_EQ(ImportFromMinJS(inst, dir.file("min170705.js"), prompts, decision).ok(), c.firstResult);
    EXPECT_EQ(ImportFromMinJS(inst, dir.file("min170706.js"), prompts, decision).ok(), c.secondResult);
    EXPECT_EQ(decision, c.decisionAfter);
    // ASSERT, because the next lines access the first question.
    ASSERT_EQ(prompts.questions().size(), c.questions);
    // The number in brackets is the count found in the line, 2, and not the 3 of the installation.
    EXPECT_EQ(prompts.questions()[0].caption, "Falsche WR-Anzahl gefunden (2)");
    EXPECT_EQ(prompts.questions()[0].text, "Wie soll vorgegangen werden?");
    EXPECT_TRUE(log.contains("Import Error: number of inverters is 3 but line only has  2 inverters"));
    EXPECT_EQ(inst.inverters[0].data.minutes.size(), c.samplesOfFirst);
    EXPECT_EQ(inst.inverters[1].data.minutes.size(), c.samplesOfFirst);
    if (c.samplesOfFirst == 2) {
      // Field 1 of the second file arrived at device 1, so the stored answer was applied there in
      // the same way.
      EXPECT_EQ(inst.inverters[1].data.minutes.at(next).pac, 5);
    }
    // Inverter 2 is never touched.
    ASSERT_EQ(inst.inverters[2].data.minutes.size(), 1u);
    EXPECT_EQ(inst.inverters[2].data.minutes.at(kNoon).pac, 42);
  }
  // The position in this list is the choice number that the answers above use, so the order of the
  // entries must not change.
  EXPECT_EQ(wrongCountChoices().size(), 3u);
  EXPECT_EQ(wrongCountChoices()[0], "Ladevorgang abbrechen.");
}

TEST(MinuteJsReader, UnopenableFile) {
  Installation inst = withInverters(1);
  ScriptedPrompts prompts;
  int decision = WrongCountUndecided;
  ScopedLogCapture log;
  // Each of the three readers has to report the failure itself. The decision and the prompts play
  // no part, as no line was read.
  EXPECT_FALSE(ImportFromMinJS(inst, "/nonexistent/min170705.js", prompts, decision));
  EXPECT_FALSE(ImportFromMinJSIndex(inst, "/nonexistent/min170705.js", 0, 0, 0, true));
  EXPECT_FALSE(ImportFromMinCSV(inst, "/nonexistent/min170705.csv"));
  EXPECT_TRUE(log.contains("Error opening file!!!"));
  EXPECT_TRUE(log.contains("ImportFromMinCSV: Error opening File!"));
}

// Takes a single value from each line and puts it into one device, as power or as day yield. Both
// indexes count from 0: field 1, value 2 of "300;280;290;1500" is 290. The last line of the file
// has no quote and is skipped with a message, and the import goes on to succeed.
TEST(MinuteJsIndexReader, Values) {
  kvtest::TempDir dir;
  kvtest::writeFile(dir.file("min170705.js"),
                    minLine("05.07.17 12:00:00", {"1;2;3;4", "300;280;290;1500"}) + "\n" +
                        minLine("05.07.17 12:05:00", {"1;2;3;4", "300;280"}) + "\n" + "no quote|here\n");
  struct Case {
    const char* what;
    int inverterIndex, dataIndex;
    bool isPac;
    bool stored;
    uint32_t value;
    const char* message;
  } cases[] = {
      {"third value of the second field as yield", 1, 2, false, true, 290, "Error found, skipping line!"},
      {"last value as power", 1, 3, true, true, 1500, nullptr},
      {"first value", 0, 0, false, true, 1, nullptr},
      {"no such field", 2, 0, false, false, 0, "Import Error: import index is 2 but line only has  2 inverters"},
      {"no such value", 1, 7, false, false, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst = withInverters(2);
    // The existing sample has four different values, so the checks can tell which one was changed.
    // A missing field or value must leave all of them alone.
    inst.inverters[1].data.minutes[kNoon] = sample(kNoon, 11, {12, 0, 0}, 13, {14, 0, 0});
    ScopedLogCapture log;
    ASSERT_TRUE(ImportFromMinJSIndex(inst, dir.file("min170705.js"), 1, c.inverterIndex, c.dataIndex, c.isPac));
    const MinuteSeries& minutes = inst.inverters[1].data.minutes;
    const MinuteData& m = minutes.at(kNoon);  // an existing sample keeps its other values
    EXPECT_EQ(m.pdc[0], 12);
    if (c.stored) {
      EXPECT_EQ(c.isPac ? static_cast<uint32_t>(m.pac) : m.eday, c.value);
      // The other one of the two values must be untouched: with isPac the yield stays 13, and
      // otherwise the power stays 11.
      EXPECT_EQ(c.isPac ? m.eday : static_cast<uint32_t>(m.pac), c.isPac ? 13u : 11u);
    } else {
      EXPECT_EQ(m.pac, 11);
      EXPECT_EQ(m.eday, 13u);
    }
    if (c.message) {
      EXPECT_TRUE(log.contains(c.message)) << log.sink().joinedTexts();
    }
  }
  // A sample that did not exist is created with only that value.
  Installation inst = withInverters(2);
  ASSERT_TRUE(ImportFromMinJSIndex(inst, dir.file("min170705.js"), 0, 0, 1, false));
  // Both lines have a second value in field 0, so a sample arises for 12:00 and for 12:05.
  ASSERT_EQ(inst.inverters[0].data.minutes.size(), 2u);
  const MinuteData& created = inst.inverters[0].data.minutes.at(kNoon + 300);
  EXPECT_EQ(created.timeStamp, kNoon + 300);
  EXPECT_EQ(created.eday, 2u);
  EXPECT_EQ(created.pac, 0);
}

// Inverters are numbered from 1 here, unlike in days.csv: WR 1 is key 0, and 0 means no inverter.
// A line fills one sample from left to right that its groups share, so in "2;10;20;1;30" the
// inverter with key 1 also has pac 10, and key 0 has 10, 20 and 30. Negative values are stored as
// 0.
TEST(MinuteCsvReader, Lines) {
  struct Case {
    const char* what;
    int inverters;
    std::string content;
    bool result;
    bool stored0, stored1;
    float pac0, pdc0;
    uint32_t eday0;
    float pac1;
    const char* message;
  } cases[] = {
      {"one group", 1, "#Date;Uhrzeit;WR;Pac;DaySum\n05.07.17;12:00:00;1;3000;1500\n", true, true, false, 3000, 0, 1500, 0,
       nullptr},
      {"two groups share the line's sample", 2, "#Datum;Uhrzeit;Inv;Pac;Pdc1;Inv;DaySum\n05.07.17;12:00:00;2;10;20;1;30\n",
       true, true, true, 10, 20, 30, 10, nullptr},
      {"negative values", 1, "#Date;Uhrzeit;WR;Pac;Pdc1;DaySum;\n05.07.17;12:00:00;1;-1;-2;-3;\n", true, true, false, 0, 0,
       0, 0, nullptr},
      {"inverter 0 is none", 1, "#Date;Uhrzeit;WR;Pac\n05.07.17;12:00:00;0;3000\n", true, false, false, 0, 0, 0, 0, nullptr},
      {"bad date", 1, "#Date;Uhrzeit;WR;Pac\n5.07.17;12:00:00;1;3000\n", true, false, false, 0, 0, 0, 0, "Date Error"},
      {"bad time", 1, "#Date;Uhrzeit;WR;Pac\n05.07.17;12:00;1;3000\n", true, false, false, 0, 0, 0, 0, "Time Error"},
      {"wrong number of entries", 1, "#Date;Uhrzeit;WR;Pac\n05.07.17;12:00:00;1\n", true, false, false, 0, 0, 0, 0,
       " Line contains wrong number of entries"},
      {"no time column", 1, "#Date;WR;Pac\n05.07.17;1;3000\n", false, false, false, 0, 0, 0, 0, "Can not handle mapping!"},
      {"inverter count differs", 2, "#Date;Uhrzeit;WR;Pac;WR;Pac;WR;Pac\n", false, false, false, 0, 0, 0, 0,
       "Can not handle mapping!"},
  };
  kvtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst = withInverters(2);
    // The header's number of WR columns has to match the devices, so the cases with one group need
    // a single device.
    if (c.inverters == 1) inst.inverters.erase(1);
    kvtest::writeFile(dir.file("min170705.csv"), c.content);
    ScopedLogCapture log;
    // Bad dates, times and entry counts cost a line and leave the result true. A header that does
    // not fit makes the import fail before any data is taken.
    EXPECT_EQ(ImportFromMinCSV(inst, dir.file("min170705.csv")).ok(), c.result);
    const MinuteSeries& m0 = inst.inverters[0].data.minutes;
    // A copy, so that an empty series can stand in when there is no second device; operator[]
    // would otherwise create it.
    const MinuteSeries m1 = c.inverters > 1 ? inst.inverters[1].data.minutes : MinuteSeries();
    EXPECT_EQ(m0.count(kNoon), c.stored0 ? 1u : 0u);
    EXPECT_EQ(m1.count(kNoon), c.stored1 ? 1u : 0u);
    if (c.stored0) {
      EXPECT_EQ(m0.at(kNoon).timeStamp, kNoon);
      EXPECT_EQ(m0.at(kNoon).pac, c.pac0);
      EXPECT_EQ(m0.at(kNoon).pdc[0], c.pdc0);
      EXPECT_EQ(m0.at(kNoon).eday, c.eday0);
    }
    if (c.stored1) {
      // Holds for the shared-sample case alone, where this power was written in the file for the
      // same inverter and then kept on for the next group.
      EXPECT_EQ(m1.at(kNoon).pac, c.pac1);
    }
    if (c.message) {
      EXPECT_TRUE(log.contains(c.message)) << log.sink().joinedTexts();
    }
  }
}
