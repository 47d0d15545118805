// days.csv: header-cell table, reader (header, data lines, short lines, store rule) and writer.
#include <gtest/gtest.h>

#include <clocale>

#include "core/base/load_summary.h"
#include "core/formats/days_csv.h"
#include "core/base/log.h"
#include "test_support.h"

using namespace kv;

namespace {

// Keys run from 0 to n-1, and each index equals its key. operator[] creates the devices, which
// otherwise keep their default settings.
Installation withInverters(int n) {
  Installation inst;
  for (int i = 0; i < n; ++i) inst.inverters[i].index = i;
  return inst;
}

// The key under which a line dated 05.07.17 has to be stored, shared by the reader and writer
// tests.
const Stamp k0507 = makeStamp(2017, 7, 5);

// Looks the day up with find, because operator[] would create the very record whose absence is
// being tested. An unknown inverter makes at() throw, which fails the test.
uint32_t yield(const Installation& inst, int inverter, Stamp day) {
  const DaySeries& days = inst.inverters.at(inverter).data.days;
  auto it = days.find(day);
  return it == days.end() ? 0xFFFFFFFFu : it->second.eday;  // all ones: no record
}
// Must stay equal to the literal returned by yield(). It differs from 0 on purpose, since 0 is a
// yield that a stored record can have.
constexpr uint32_t kNone = 0xFFFFFFFFu;

}  // namespace

// Names are matched exactly: a lower-case first letter, a trailing blank and an empty cell each
// give 9999, the same code as an unknown column. Several spellings share a code, so German and
// English headers lead to the same column list.
TEST(DaysCsvHeader, CellTable) {
  struct Case {
    const char* cell;
    int kind;
  } cases[] = {
      {"Datum", 1001}, {"Date", 1001},   {"Uhrzeit", 1002}, {"WR", 1003},    {"Inv", 1003},
      {"Pac", 0},      {"DaySum", 4},    {"Psum", 4},       {"TagSumme", 4}, {"Pdc1", 1},
      {"datum", 9999}, {"WR ", 9999},    {"Pdc2", 9999},    {"", 9999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(mapHeaderCell(c.cell), c.kind);
  }
}

TEST(DaysCsvHeader, Parsing) {
  CsvHeader h;
  // The same h is passed to each call, so the parser has to clear earlier results: the third
  // header must leave two columns although the one before it left three. ASSERT is used because
  // the checks that follow read h.
  ASSERT_EQ(parseCsvHeader("#Datum;WR;DaySum", h), CsvHeaderResult::Parsed);
  EXPECT_EQ(h.columns, (std::vector<int>{1001, 1003, 4}));
  EXPECT_EQ(h.inverterColumns, 1);
  EXPECT_FALSE(h.endsWithSeparator);
  // Three columns have two separators between them. A trailing separator adds one, so the second
  // header expects three, and data lines are measured against that number.
  EXPECT_EQ(h.separatorsExpected(), 2u);

  ASSERT_EQ(parseCsvHeader("#Datum;WR;DaySum;", h), CsvHeaderResult::Parsed);
  EXPECT_EQ(h.columns.size(), 3u);
  EXPECT_TRUE(h.endsWithSeparator);
  EXPECT_EQ(h.separatorsExpected(), 3u);

  // A one-character last cell counts as a trailing separator.
  ASSERT_EQ(parseCsvHeader("#Datum;WR;x", h), CsvHeaderResult::Parsed);
  EXPECT_EQ(h.columns.size(), 2u);
  EXPECT_TRUE(h.endsWithSeparator);

  // A header of a single cell is passed over, which is a different result from the broken headers
  // below that are dropped with an error.
  EXPECT_EQ(parseCsvHeader("#Datum", h), CsvHeaderResult::Ignored);
  ScopedLogCapture log;
  // A one-character cell counts as a trailing separator at the end of a header, but in the middle
  // it spoils the whole header, as does an empty first cell.
  EXPECT_EQ(parseCsvHeader("#Datum;W;DaySum", h), CsvHeaderResult::Dropped);
  EXPECT_EQ(parseCsvHeader("#;Datum", h), CsvHeaderResult::Dropped);
  EXPECT_TRUE(log.contains("Error in DFD"));
}

// A WR cell selects the inverter for the yield cells that follow it. In "1;9;20;0;x;10" inverter 1
// gets 20 and inverter 0 gets 10, while Pac and the unknown column are passed over. A number
// outside the installation, such as 2 or -1, loses just its own group: the other group of the line
// is still stored. A negative yield is stored as 0.
TEST(DaysCsvReader, DataLines) {
  struct Case {
    const char* what;
    std::string content;
    uint32_t first, second;  // yields of inverters 0 and 1 on 05.07.2017, kNone for no record
    const char* message;
  } cases[] = {
      {"two inverter groups", "#Datum;WR;DaySum;WR;DaySum\n05.07.17;0;12345;1;11873\n", 12345, 11873, nullptr},
      {"other names and ignored columns", "#Date;Inv;Pac;Psum;Inv;Foo;TagSumme\r\n05.07.17;1;9;20;0;x;10\r\n", 10, 20,
       nullptr},
      {"trailing separator on both", "#Datum;WR;DaySum;WR;DaySum;\n05.07.17;0;1;1;2;\n", 1, 2, nullptr},
      {"trailing separator missing in the line", "#Datum;WR;DaySum;WR;DaySum;\n05.07.17;0;1;1;2\n", kNone, kNone,
       " Line contains wrong number of entries"},
      {"separator too many", "#Datum;WR;DaySum;WR;DaySum\n05.07.17;0;1;1;2;\n", kNone, kNone,
       " Line contains wrong number of entries"},
      {"short date", "#Datum;WR;DaySum;WR;DaySum\n5.7.17;0;12345;1;11873\n", kNone, kNone, "Date Error"},
      {"date without dots", "#Datum;WR;DaySum;WR;DaySum\n05-07-17;0;12345;1;11873\n", kNone, kNone, "Date Error"},
      {"inverter out of range", "#Datum;WR;DaySum;WR;DaySum\n05.07.17;2;5;1;6\n", kNone, 6, nullptr},
      {"negative inverter", "#Datum;WR;DaySum;WR;DaySum\n05.07.17;-1;5;0;6\n", 6, kNone, nullptr},
      {"negative yield", "#Datum;WR;DaySum;WR;DaySum\n05.07.17;0;-5;1;6\n", 0, 6, nullptr},
      {"header lines after the header are ignored", "#Datum;WR;DaySum;WR;DaySum\n#WR;WR\n05.07.17;0;1;1;2\n", 1, 2,
       nullptr},
      {"broken header, then a good one", "#Datum;W;DaySum\n05.07.17;0;7;1;8\n#Datum;WR;DaySum;WR;DaySum\n05.07.17;0;1;1;2\n",
       1, 2, "Error in DFD"},
      {"writer output: no header", "05.07.2017;12345;0;0\n", kNone, kNone, nullptr},
  };
  kvtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kvtest::writeFile(dir.file("days.csv"), c.content);
    // A fresh installation for each case, because a yield stored by an earlier one would be kept
    // and hide the result.
    Installation inst = withInverters(2);
    ScopedLogCapture log;
    // Success is expected for each row, including those whose line is refused: a faulty line or a
    // broken header is logged and skipped, and reading goes on.
    EXPECT_TRUE(ImportFromDaysCSV(inst, dir.file("days.csv")));
    EXPECT_EQ(yield(inst, 0, k0507), c.first);
    EXPECT_EQ(yield(inst, 1, k0507), c.second);
    // A null message means that the case makes no claim about the log.
    if (c.message) {
      EXPECT_TRUE(log.contains(c.message)) << log.sink().joinedTexts();
    }
  }
}

TEST(DaysCsvReader, StoredRecordAndStoreRule) {
  kvtest::TempDir dir;
  kvtest::writeFile(dir.file("days.csv"), "#Datum;WR;DaySum;WR;DaySum\n05.07.17;0;12345;1;11873\n");
  Installation inst = withInverters(2);
  inst.inverters[0].data.days[k0507].eday = 0;  // a day without yield is replaced
  // A value that the file does not carry, set to tell a replaced record from one that merely had
  // its yield filled in.
  inst.inverters[0].data.days[k0507].pacMax = 55;
  inst.inverters[1].data.days[k0507].eday = 9000;  // a yield is kept
  ASSERT_TRUE(ImportFromDaysCSV(inst, dir.file("days.csv")));
  const DayData& d = inst.inverters[0].data.days.at(k0507);
  EXPECT_EQ(d.eday, 12345u);
  // 55 has become 0, so the record was replaced as a whole and not merged.
  EXPECT_EQ(d.pacMax, 0u);
  EXPECT_EQ(d.timeStamp, k0507);
  EXPECT_EQ(d.day, 5);
  EXPECT_EQ(d.month, 7);
  // The record's year has two digits, while its time stamp was built from 2017.
  EXPECT_EQ(d.year, 17);
  EXPECT_EQ(inst.inverters[1].data.days.at(k0507).eday, 9000u);
}

// The first header has one WR column for two inverters, the second does not start with the date,
// and the third has a yield column ahead of its first WR. Unlike a faulty data line, a header that
// parses but does not fit ends the import with a failure.
TEST(DaysCsvReader, HeaderThatDoesNotFitStopsTheImport) {
  struct Case {
    const char* header;
    const char* message;
  } cases[] = {
      {"#Datum;WR;DaySum", "Wrong number of inverters found!"},
      {"#WR;Datum;DaySum;WR;DaySum", "Can not handle mapping!"},
      {"#Datum;DaySum;WR;WR", "Can not handle mapping!"},
  };
  kvtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    // The data line would be valid below a fitting header for two inverters, so an empty series
    // afterwards shows that the header alone stopped the import.
    kvtest::writeFile(dir.file("days.csv"), std::string(c.header) + "\n05.07.17;0;1;1;2\n");
    Installation inst = withInverters(2);
    ScopedLogCapture log;
    EXPECT_FALSE(ImportFromDaysCSV(inst, dir.file("days.csv")));
    EXPECT_TRUE(log.contains(c.message));
    EXPECT_TRUE(inst.inverters[0].data.days.empty());
  }
  Installation inst = withInverters(1);
  ScopedLogCapture log;
  EXPECT_FALSE(ImportFromDaysCSV(inst, dir.file("missing.csv")));
  EXPECT_TRUE(log.contains("ImportFromDaysCSV: Error opening File!"));
}

// A short line holds a date and one yield for the whole plant, divided in proportion to
// connectedPdc. For 3000 and 1000 W a yield of 9 gives 6.75 and 2.25, stored as 7 and 2. If the
// 5000 W meter took part, the shares would be 3 and 1. With no generator power at all there is no
// ratio, and the first inverter gets everything.
TEST(DaysCsvReader, ShortLinesSplitTheYieldByGeneratorPower) {
  struct Case {
    const char* what;
    std::vector<int32_t> pdc;       // connectedPdc of inverters 0..n-1 (all function 0)
    int32_t meterPdc;               // an extra meter (function 2) that never takes a share
    std::string line;
    std::vector<uint32_t> yields;   // per inverter; kNone: no record
    const char* message;
  } cases[] = {
      {"3000 and 1000 W", {3000, 1000}, 5000, "1.7.17;9", {7, 2}, "date is 1.7.17"},
      {"without generator power the first takes all", {0, 0}, 0, "1.7.17;9", {9, 0}, nullptr},
      {"no value", {1000, 1000}, 0, "01.7.17;", {0, 0}, nullptr},
      {"no separator", {1000, 1000}, 0, "1.7.17", {kNone, kNone}, "Corrupt Line! skipping"},
  };
  kvtest::TempDir dir;
  const Stamp k0107 = makeStamp(2017, 7, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    for (size_t i = 0; i < c.pdc.size(); ++i) inst.inverters[static_cast<int>(i)].connectedPdc = c.pdc[i];
    // The meter takes the key after the last inverter, so the yields listed in a case keep their
    // positions.
    Inverter& meter = inst.inverters[static_cast<int>(c.pdc.size())];
    meter.deviceFunction = FunctionMeter;
    meter.meterKind = 0;
    meter.connectedPdc = c.meterPdc;
    // Unlike a full data line, which keeps a stored yield above 0, a short line writes over it:
    // the case without a value turns 500 into 0.
    inst.inverters[0].data.days[k0107].eday = 500;  // overwritten by a short line
    const int n = static_cast<int>(inst.inverters.size());
    std::string header = "#Datum";
    // The header needs a group for the meter too, because its groups are counted against all
    // devices. Two inverters and the meter make three groups.
    for (int i = 0; i < n; ++i) header += ";WR;DaySum";
    kvtest::writeFile(dir.file("days.csv"), header + "\n" + c.line + "\n");
    ScopedLogCapture log;
    // Even the line without a separator leaves the import successful; it is skipped with a
    // message.
    ASSERT_TRUE(ImportFromDaysCSV(inst, dir.file("days.csv")));
    for (size_t i = 0; i < c.yields.size(); ++i) {
      SCOPED_TRACE(i);
      // When the line is skipped, inverter 0 still has the 500 put there above, whereas the others
      // have no record.
      uint32_t expected = (i == 0 && c.yields[i] == kNone) ? 500 : c.yields[i];
      EXPECT_EQ(yield(inst, static_cast<int>(i), k0107), expected);
    }
    EXPECT_EQ(yield(inst, n - 1, k0107), kNone);  // the meter
    if (c.message) {
      EXPECT_TRUE(log.contains(c.message)) << log.sink().joinedTexts();
    }
  }
}

// Before a header has been seen, a single character is already handled as a short line. It has no
// separator, so it is reported and skipped, and the header after it is still accepted.
TEST(DaysCsvReader, OneCharacterLineBeforeTheHeaderIsAShortLine) {
  kvtest::TempDir dir;
  kvtest::writeFile(dir.file("days.csv"), "x\n#Datum;WR;DaySum\n");
  Installation inst = withInverters(1);
  ScopedLogCapture log;
  ASSERT_TRUE(ImportFromDaysCSV(inst, dir.file("days.csv")));
  EXPECT_TRUE(log.contains("Corrupt Line! skipping"));
}

namespace {

// Two inverters, a consumption meter, a total meter (also counted as consumption) and a
// function-1 device (not counted), with self-consumption in the totals' minutes.
Installation writerInstallation() {
  // The yields are chosen so that a wrong assignment shows in the sums: 10000 + 2345 = 12345 for
  // the inverters and 1000 + 500 = 1500 for the two meters. The 777 of the function-1 device would
  // change either figure if it were counted.
  Installation inst;
  inst.inverters[0].data.days[k0507].eday = 10000;
  inst.inverters[1].data.days[k0507].eday = 2345;
  Inverter& consumption = inst.inverters[2];
  consumption.deviceFunction = FunctionMeter;
  consumption.meterKind = MeterConsumption;
  consumption.data.days[k0507].eday = 1000;
  Inverter& total = inst.inverters[3];
  total.deviceFunction = FunctionMeter;
  total.meterKind = MeterTotal;
  total.data.days[k0507].eday = 500;
  Inverter& special = inst.inverters[4];
  special.deviceFunction = FunctionSpecial;
  special.data.days[k0507].eday = 777;
  // 1200 W for 5 minutes and 600 W for 5 minutes: 150 Wh.
  const Stamp noon = makeStamp(2017, 7, 5, 12);
  // Each value counts for its own five minutes: 1200 / 12 + 600 / 12 = 100 + 50. Averaging
  // neighbouring samples would give 75 + 25 = 100 instead, so the expected 150 fixes the method.
  // The closing 0 adds nothing.
  const uint32_t values[] = {1200, 600, 0};
  for (int i = 0; i < 3; ++i) {
    MinuteData& m = inst.totals.minutes[noon + 300 * i];
    m.timeStamp = noon + 300 * i;
    m.setSelfConsumption(values[i]);
  }
  // A second day that only inverter 1 has.
  inst.inverters[1].data.days[makeStamp(2017, 7, 6)].eday = 4;
  return inst;
}

}  // namespace

// In kWh each figure has one decimal: 12345 Wh becomes 12.3, and the 4 Wh of the second day become
// 0.0. The day is still written, although its values vanish in that unit.
TEST(DaysCsvWriter, WhAndKwh) {
  kvtest::TempDir dir;
  struct Case {
    int kwh;
    const char* content;
  } cases[] = {
      {0, "05.07.2017;12345;1500;150\r\n06.07.2017;4;0;0\r\n"},
      {1, "05.07.2017;12.3;1.5;0.1\r\n06.07.2017;0.0;0.0;0.0\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kwh);
    // Built anew for each unit, because the export adds missing day records to the installation it
    // is given.
    Installation inst = writerInstallation();
    ScopedLogCapture log;
    ASSERT_TRUE(ExportToDaysCSV(inst, dir.file("days.csv"), c.kwh));
    EXPECT_EQ(kvtest::readFile(dir.file("days.csv")), c.content);
    EXPECT_TRUE(log.contains("Starting day export"));
    // Device 4 had no record for 6 July before the export. The writer changes its argument, so
    // callers must expect additional day records afterwards.
    EXPECT_EQ(inst.inverters[4].data.days.count(makeStamp(2017, 7, 6)), 1u);  // completed
  }
}

TEST(DaysCsvWriter, IgnoresTheUsersLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // The text has to be copied now: a later setlocale call may overwrite the buffer that the
  // returned pointer refers to.
  std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale";
  kvtest::TempDir dir;
  Installation inst = writerInstallation();
  const FileOutcome written = ExportToDaysCSV(inst, dir.file("days.csv"), 1);
  // The locale belongs to the whole process. It is put back before the assertions, as a failing
  // ASSERT would leave the test early and pass the German locale on to later tests.
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_TRUE(written);
  // 24 characters cover the first line up to its carriage return. A writer that followed the
  // locale would put 12,3 here.
  EXPECT_EQ(kvtest::readFile(dir.file("days.csv")).substr(0, 24), "05.07.2017;12.3;1.5;0.1\r");
}

TEST(DaysCsvWriter, UnwritablePathFails) {
  Installation inst = writerInstallation();
  ScopedLogCapture log;
  EXPECT_FALSE(ExportToDaysCSV(inst, "/nonexistent-dir/days.csv", 0));
  EXPECT_TRUE(log.contains("Error opening File!"));
}

// The toolkit's own days.csv (both units) is for the logger: reading it back takes nothing and
// says so in the load summary, once per file; a logger export with a header is not affected.
TEST(DaysCsvWriter, OwnFileReadBackSaysItIsWriteOnly) {
  kvtest::TempDir dir;
  for (int kwh : {0, 1}) {
    SCOPED_TRACE(kwh);
    Installation inst = writerInstallation();
    const std::string path = dir.file("days.csv");
    ASSERT_TRUE(ExportToDaysCSV(inst, path, kwh));
    // Five devices, as many as the file was written from, but without days, so any record found
    // afterwards was read from the file.
    Installation back = withInverters(5);
    LoadSummary summary;
    ScopedLogCapture log;
    {
      // The inner block ends the collecting scope before the summary is examined.
      LoadSummaryScope scope(summary);
      // Taking nothing is no failure here: the reader returns success, and the summary carries the
      // explanation.
      EXPECT_TRUE(ImportFromDaysCSV(back, path));
    }
    for (const auto& [key, inv] : back.inverters) EXPECT_TRUE(inv.data.days.empty()) << key;
    // The file has two data lines but gets one note, so the note belongs to the file and not to
    // each line.
    EXPECT_EQ(summary.count(LoadIssue::WriteOnlyLayout), 1);
    ASSERT_EQ(summary.lines().size(), 1u) << summary.text();
    EXPECT_NE(summary.lines()[0].find("written for the logger's import; the toolkit does not read this layout"),
              std::string::npos)
        << summary.text();
    EXPECT_TRUE(log.contains("written for the logger's import"));
  }
  // A logger's export and a file of other lines are read (or ignored) without that note.
  for (const char* text : {"#Datum;WR;DaySum\n05.07.17;0;123\n", "some;text\n05.07.2017;abc;1;2\n"}) {
    // The second text has a line with the writer's date form and four cells, but "abc" stands
    // where a number belongs. Such a likeness must not bring up the note.
    SCOPED_TRACE(text);
    const std::string path = dir.file("other.csv");
    kvtest::writeFile(path, text);
    Installation back = withInverters(1);
    LoadSummary summary;
    {
      LoadSummaryScope scope(summary);
      EXPECT_TRUE(ImportFromDaysCSV(back, path));
    }
    EXPECT_EQ(summary.count(LoadIssue::WriteOnlyLayout), 0);
  }
}
