// days_hist.js: writer with its completion of the day series, both readers, the merge rule.
#include <gtest/gtest.h>

#include "core/formats/days_hist.h"
#include "core/base/log.h"
#include "test_support.h"

using namespace kv;

namespace {

// Creates the keys 0 to n-1. ImportFromDaysHistJS accepts a line only if it has as many fields as
// there are inverters, so n decides which lines fit.
Installation withInverters(int n) {
  Installation inst;
  for (int i = 0; i < n; ++i) inst.inverters[i].index = i;
  return inst;
}

// Builds a record whose date fields agree with its time stamp, in the form the reader stores: the
// year counts from 2000, so 2017 becomes 17 and y must not be below 2000.
DayData day(int y, int m, int d, uint32_t eday, uint32_t pacMax) {
  DayData r;
  r.timeStamp = makeStamp(y, m, d);
  r.day = static_cast<uint16_t>(d);
  r.month = static_cast<uint16_t>(m);
  r.year = static_cast<uint16_t>(y - 2000);
  r.eday = eday;
  r.pacMax = pacMax;
  return r;
}

// Takes the key from the record's own time stamp, so the two cannot disagree, and replaces a
// record already there.
void put(Installation& inst, int inverter, const DayData& d) { inst.inverters[inverter].data.days[d.timeStamp] = d; }

const Stamp k0507 = makeStamp(2017, 7, 5);

}  // namespace

// Each inverter starts with a different single day. The export first gives every inverter every
// day, with zeros where it had none, and then writes one line per day in ascending order. The
// fields after the date are yield and pacMax, one pair per inverter. Without the completion a pair
// would be missing and the reader would refuse the line for its field count.
TEST(DaysHistWriter, CompletesMissingDaysAndWritesEveryInverter) {
  kvtest::TempDir dir;
  Installation inst = withInverters(2);
  put(inst, 0, day(2017, 7, 5, 12345, 4210));
  put(inst, 1, day(2017, 7, 6, 11873, 3980));

  ScopedLogCapture log;
  ASSERT_TRUE(ExportToDaysHistJS(inst, dir.file("days_hist.js")));
  EXPECT_EQ(kvtest::readFile(dir.file("days_hist.js")),
            "da[dx++]=\"05.07.17|12345;4210|0;0\"\r\n"
            "da[dx++]=\"06.07.17|0;0|11873;3980\"\r\n"
            "\r\n");
  EXPECT_TRUE(log.contains("Exporting to <" + dir.file("days_hist.js") + ">"));
  EXPECT_TRUE(log.contains("Starting day export"));

  // The completion stays in the installation, with the date of the day.
  const DayData& added = inst.inverters.at(1).data.days.at(k0507);
  // The added record must be a complete one: zero yield, but a valid time stamp and date parts, as
  // later users of the series rely on both.
  EXPECT_EQ(added.eday, 0u);
  EXPECT_EQ(added.timeStamp, k0507);
  EXPECT_EQ(added.day, 5);
  EXPECT_EQ(added.month, 7);
  EXPECT_EQ(added.year, 17);
}

TEST(DaysHistWriter, UnwritablePathFails) {
  Installation inst = withInverters(1);
  put(inst, 0, day(2017, 7, 5, 1, 1));
  ScopedLogCapture log;
  EXPECT_FALSE(ExportToDaysHistJS(inst, "/nonexistent-dir/days_hist.js"));
  EXPECT_TRUE(log.contains("Error opening File!"));
}

// Export and import have to agree on limits and on the calendar. 4294967295 is the largest value
// 32 unsigned bits can hold, so reading it through a signed type would damage it.
TEST(DaysHistWriter, RoundTripGivesTheSameDays) {
  kvtest::TempDir dir;
  Installation source = withInverters(3);
  // Across the change to summer time, a leap day and large values.
  put(source, 0, day(2016, 2, 29, 4294967295u, 7));
  put(source, 1, day(2017, 3, 26, 2222, 900));
  put(source, 2, day(2017, 3, 27, 3333, 1000));
  // The change back to winter time, a day of 25 hours, as a counterpart to the 23 hours of 26
  // March.
  put(source, 0, day(2017, 10, 29, 1, 2));
  ASSERT_TRUE(ExportToDaysHistJS(source, dir.file("days_hist.js")));

  Installation read = withInverters(3);
  ASSERT_TRUE(ImportFromDaysHistJS(read, dir.file("days_hist.js")));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const DaySeries& a = source.inverters.at(i).data.days;
    const DaySeries& b = read.inverters.at(i).data.days;
    // The inverters were given two, one and one days. The export has completed the source as well,
    // so each of them now has all four.
    ASSERT_EQ(a.size(), 4u);
    ASSERT_EQ(a.size(), b.size());
    // Only the first iterator is compared with its end; the second stays in range because the
    // sizes were asserted equal above.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      EXPECT_EQ(ia->first, ib->first);
      EXPECT_EQ(ia->second.eday, ib->second.eday);
      EXPECT_EQ(ia->second.pacMax, ib->second.pacMax);
      EXPECT_EQ(ia->second.day, ib->second.day);
      EXPECT_EQ(ia->second.month, ib->second.month);
      EXPECT_EQ(ia->second.year, ib->second.year);
    }
  }
}

// Each case reads one small file into fresh inverters and looks at inverter 0 on 5 July. The
// import returns true throughout, since an unusable line is logged and skipped. The date must sit
// between the quote and a bar behind it, so a bar ahead of the quote does not count.
TEST(DaysHistReader, Lines) {
  struct Case {
    const char* what;
    int inverters;
    uint32_t existing;  // 0: no record before, else the yield of an existing record
    // Needed because a value of 0 in existing cannot say whether there was a record with no yield
    // or no record at all.
    bool existingZeroRecord;
    std::string content;
    // Says whether a record exists afterwards, not whether the file supplied it: in the case with
    // 9000 the old record remains, with its pacMax of 0.
    bool stored;
    uint32_t eday, pacMax;
    const char* message;
  } cases[] = {
      {"fills a missing day", 1, 0, false, "da[dx++]=\"05.07.17|12345;4210\"\n", true, 12345, 4210, nullptr},
      {"replaces a day without yield", 1, 0, true, "da[dx++]=\"05.07.17|12345;4210\"\n", true, 12345, 4210, nullptr},
      {"keeps an existing yield", 1, 9000, false, "da[dx++]=\"05.07.17|12345;4210\"\n", true, 9000, 0, nullptr},
      {"last line without newline", 1, 0, false, "\nda[dx++]=\"05.07.17|7;8\"", true, 7, 8, nullptr},
      {"second number missing", 1, 0, false, "da[dx++]=\"05.07.17|500;\"\n", true, 500, 0, nullptr},
      {"no separator: yield only", 1, 0, false, "da[dx++]=\"05.07.17|500\"\n", true, 500, 0, nullptr},
      {"negative yield reads as none", 1, 0, false, "da[dx++]=\"05.07.17|-5;3\"\n", true, 0, 3, nullptr},
      {"four-digit year", 1, 0, false, "da[dx++]=\"05.07.2017|1;2\"\n", true, 1, 2, nullptr},
      {"too few fields", 3, 0, false, "da[dx++]=\"05.07.17|1;2|3;4\"\n", false, 0, 0,
       "Import Error: number of inverters is 3 but line only has 2 inverters!"},
      {"too many fields", 1, 0, false, "da[dx++]=\"05.07.17|1;2|3;4\"\n", false, 0, 0,
       "Import Error: number of inverters is 1 but line only has 2 inverters!"},
      {"no quote", 1, 0, false, "da[dx++]=05.07.17|1;2\n", false, 0, 0, "Corrupt Line! skipping"},
      {"no bar", 1, 0, false, "da[dx++]=\"05.07.17 1;2\"\n", false, 0, 0, "Corrupt Line! skipping"},
      {"bar before the quote", 1, 0, false, "da|dx++]=\"05.07.17;1;2\n", false, 0, 0, "Corrupt Line! skipping"},
  };
  kvtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst = withInverters(c.inverters);
    if (c.existing || c.existingZeroRecord) put(inst, 0, day(2017, 7, 5, c.existing, 0));
    kvtest::writeFile(dir.file("days_hist.js"), c.content);
    ScopedLogCapture log;
    EXPECT_TRUE(ImportFromDaysHistJS(inst, dir.file("days_hist.js")));
    const DaySeries& days = inst.inverters.at(0).data.days;
    if (!c.stored) {
      // A wrong field count loses the whole line. With three inverters and two fields, not even
      // inverter 0 gets its value.
      EXPECT_TRUE(days.empty());
    } else {
      ASSERT_EQ(days.count(k0507), 1u);
      const DayData& d = days.at(k0507);
      EXPECT_EQ(d.eday, c.eday);
      EXPECT_EQ(d.pacMax, c.pacMax);
      EXPECT_EQ(d.timeStamp, k0507);
      EXPECT_EQ(d.day, 5);
      EXPECT_EQ(d.month, 7);
      // Holds for the line with 2017 too: both ways of writing the year end as 17.
      EXPECT_EQ(d.year, 17);
    }
    if (c.message) {
      EXPECT_TRUE(log.contains(c.message)) << log.sink().joinedTexts();
    }
  }
}

TEST(DaysHistReader, MultipleInvertersAndTheWritersEmptyLastLine) {
  kvtest::TempDir dir;
  kvtest::writeFile(dir.file("days_hist.js"),
                    "da[dx++]=\"05.07.17|12345;4210|11873;3980\"\r\n"
                    "da[dx++]=\"06.07.17|1;2|3;4\"\r\n"
                    "\r\n");
  Installation inst = withInverters(2);
  ScopedLogCapture log;
  ASSERT_TRUE(ImportFromDaysHistJS(inst, dir.file("days_hist.js")));
  EXPECT_EQ(inst.inverters.at(0).data.days.at(k0507).eday, 12345u);
  EXPECT_EQ(inst.inverters.at(1).data.days.at(k0507).eday, 11873u);
  EXPECT_EQ(inst.inverters.at(1).data.days.at(k0507).pacMax, 3980u);
  EXPECT_EQ(inst.inverters.at(1).data.days.at(makeStamp(2017, 7, 6)).pacMax, 4u);
  // Counts exact matches. The empty line at the end of an exported file is reported as corrupt, so
  // a correct file produces this message once, and no data is lost by it.
  int corrupt = 0;
  for (const auto& e : log.sink().entries()) corrupt += e.text == "Corrupt Line! skipping";
  EXPECT_EQ(corrupt, 1);
}

TEST(DaysHistReader, UnopenableFile) {
  Installation inst = withInverters(1);
  ScopedLogCapture log;
  EXPECT_FALSE(ImportFromDaysHistJS(inst, "/nonexistent/days_hist.js"));
  EXPECT_TRUE(log.contains("ImportFromDaysHistJS: Error opening File!"));
  // The two readers put their own names into the message, so the log shows which one failed.
  EXPECT_FALSE(ImportFromDaysHistJSIndex(inst, "/nonexistent/days_hist.js", 0, 0));
  EXPECT_TRUE(log.contains("ImportFromDaysHistJSIndex: Error opening File!"));
}

// The index picks the field after the date, counted from 0, and the argument before it names the
// inverter that receives it. For index 1 the first line gives 200 and the second 400. The
// installation has one inverter while the lines have two fields, which this reader accepts: it
// needs the chosen field to exist, not the counts to agree.
TEST(DaysHistReader, IndexReadsOneColumnIntoTheChosenInverter) {
  kvtest::TempDir dir;
  kvtest::writeFile(dir.file("days_hist.js"),
                    "da[dx++]=\"05.07.17|100;10|200;20\"\n"
                    "da[dx++]=\"06.07.17|300;30|400;40\"\n");
  struct Case {
    int index;
    bool stored;
    uint32_t first, second;
  } cases[] = {{1, true, 200, 400}, {0, true, 100, 300}, {2, false, 0, 0}, {-1, false, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    Installation inst = withInverters(1);
    ScopedLogCapture log;
    ASSERT_TRUE(ImportFromDaysHistJSIndex(inst, dir.file("days_hist.js"), 4, c.index));
    EXPECT_TRUE(inst.inverters.at(0).data.days.empty());
    // The target inverter appears even when no line can be used, as with the indexes 2 and -1.
    ASSERT_EQ(inst.inverters.count(4), 1u);  // created for the import
    const DaySeries& days = inst.inverters.at(4).data.days;
    if (c.stored) {
      ASSERT_EQ(days.size(), 2u);
      EXPECT_EQ(days.at(k0507).eday, c.first);
      EXPECT_EQ(days.at(makeStamp(2017, 7, 6)).eday, c.second);
    } else {
      EXPECT_TRUE(days.empty());
      EXPECT_TRUE(log.contains("Import Error: import from index is " + std::to_string(c.index) +
                               " but line only has 2 inverters! Skipping Line"));
    }
  }
}

// A day without a record takes what comes, even a yield of 0. After that, a stored yield of 0
// gives way only to a new one that is not 0, and a stored yield stays for good.
TEST(DaysHistMerge, NeverReplacesAYield) {
  DaySeries days;
  mergeDayRecord(days, k0507, "0;100");
  EXPECT_EQ(days.at(k0507).pacMax, 100u);
  mergeDayRecord(days, k0507, "0;200");  // no yield: no change
  EXPECT_EQ(days.at(k0507).pacMax, 100u);
  // The record is replaced as a whole, so pacMax goes from 100 to 300 together with the yield.
  mergeDayRecord(days, k0507, "50;300");
  EXPECT_EQ(days.at(k0507).eday, 50u);
  // Being larger does not help: 60 is refused because 50 is already there, and its 400 is refused
  // with it.
  mergeDayRecord(days, k0507, "60;400");
  EXPECT_EQ(days.at(k0507).eday, 50u);
  EXPECT_EQ(days.at(k0507).pacMax, 300u);
}

// A field holds two numbers divided by a semicolon, and a further one, like the 9, is ignored.
// Values too large for 32 bits stop at 4294967295 instead of wrapping round. The quote after the
// second number matters, because the last field of a line may still carry the closing one.
TEST(DaysHistMerge, NumbersAreReadLikeAtoiWithinTheUnsignedRange) {
  struct Case {
    const char* field;
    uint32_t eday, pacMax;
  } cases[] = {
      {" 12x;  34 ;9", 12, 34},        // leading blanks, stops at a non-digit
      {"abc;def", 0, 0},               // no digits
      {"99999999999;5", 4294967295u, 5},  // beyond 32 bits
      {"4294967295;4294967295\"", 4294967295u, 4294967295u},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // A new series per case, since a yield kept from the case before would win over this one.
    DaySeries days;
    mergeDayRecord(days, k0507, c.field);
    EXPECT_EQ(days.at(k0507).eday, c.eday);
    EXPECT_EQ(days.at(k0507).pacMax, c.pacMax);
  }
}
