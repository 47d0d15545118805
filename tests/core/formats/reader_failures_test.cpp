// Every data reader under the same faults: a directory in place of the file, a read error in
// mid-file, an over-long line, a date that is no calendar date and one a stamp cannot hold. What
// was read stays, nothing lands under a made-up date, and the load summary says what was skipped.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "core/base/load_summary.h"
#include "core/base/log.h"
#include "core/formats/backup_reader.h"
#include "core/formats/days_csv.h"
#include "core/formats/days_hist.h"
#include "core/formats/minute_files.h"
#include "failing_reads.h"
#include "odd_files.h"
#include "test_support.h"

using namespace kv;

namespace {

// Gives a read an installation with a single inverter under key 0, marked as configured.
// ClampedValuesAreTakenAsTheNearestAndNoted looks its records up with inverters.at(0), so the
// device number in each sample line has to lead to this key.
Installation oneDevice() {
  Installation inst;
  Inverter& inv = inst.inverters[0];
  inv.index = 0;
  inv.connectedPdc = 10000;
  inv.stringCount = 1;
  inst.configLoaded = true;
  return inst;
}

// One data format as the tests see it: how to build a file for it and how to read that file. The
// tests loop over these rows, so a new row is put through every fault without further code.
struct ReaderKind {
  const char* name;
  // The tests count the newlines here to work out the expected line number, so a header line
  // without its "\n" would shift it.
  std::string header;                                  // lines before the data, each with "\n"
  // The date is pasted in unchecked, which lets the same function build the damaged lines, as with
  // "ab.cd.ef".
  std::function<std::string(const char* date)> line;   // one data line for a date DD.MM.YY, with "\n"
  std::function<FileOutcome(Installation&, const std::string&)> read;
  bool minutes;  // the records are minute samples (else day records)
  // A data line for a date whose yield (the read value, for the column readers) is negative.
  std::function<std::string(const char* date)> outOfRange;
};

// The backup reader has two rows because one function reads both record types: lines starting
// "2;1;" give day records, those starting "2;0;" carry a time and give minute samples. Each row
// needs its own minutes flag, or recordKeys would look in the wrong container.
std::vector<ReaderKind> readerKinds() {
  return {
      {"backup", "#MIN\n#\n", [](const char* d) { return std::string("2;1;") + d + ";1;500;100\n"; },
       [](Installation& inst, const std::string& path) {
         // Prompts are created anew for each read, so nothing answered for one file can influence
         // the next.
         ScriptedPrompts prompts;
         return ImportFromBackupDAT(inst, path, prompts);
       },
       false, [](const char* d) { return std::string("2;1;") + d + ";1;-5;100\n"; }},
      {"backup minutes", "#MIN\n", [](const char* d) { return std::string("2;0;") + d + " 12:00:00;1;1;0;100\n"; },
       [](Installation& inst, const std::string& path) {
         ScriptedPrompts prompts;
         return ImportFromBackupDAT(inst, path, prompts);
       },
       true, [](const char* d) { return std::string("2;0;") + d + " 12:00:00;1;2;0;100;4;-5\n"; }},
      {"days_hist.js", "", [](const char* d) { return std::string("da[dx++]=\"") + d + "|500;100\"\n"; },
       [](Installation& inst, const std::string& path) { return ImportFromDaysHistJS(inst, path); }, false,
       [](const char* d) { return std::string("da[dx++]=\"") + d + "|-5;100\"\n"; }},
      {"days_hist.js column", "", [](const char* d) { return std::string("da[dx++]=\"") + d + "|500;100\"\n"; },
       [](Installation& inst, const std::string& path) { return ImportFromDaysHistJSIndex(inst, path, 0, 0); },
       false, [](const char* d) { return std::string("da[dx++]=\"") + d + "|-5;100\"\n"; }},
      {"days.csv", "#Date;Inv;DaySum\n", [](const char* d) { return std::string(d) + ";0;500\n"; },
       [](Installation& inst, const std::string& path) { return ImportFromDaysCSV(inst, path); }, false,
       [](const char* d) { return std::string(d) + ";0;-5\n"; }},
      {"minute .js", "", [](const char* d) { return std::string("m[mi++]=\"") + d + " 12:00:00|100;50;500;300\"\n"; },
       [](Installation& inst, const std::string& path) {
         ScriptedPrompts prompts;
         // Starts undecided on each call, for the same reason as the prompts.
         int decision = WrongCountUndecided;
         return ImportFromMinJS(inst, path, prompts, decision);
       },
       true, [](const char* d) { return std::string("m[mi++]=\"") + d + " 12:00:00|100;50;-5;300\"\n"; }},
      {"minute .js column", "",
       [](const char* d) { return std::string("m[mi++]=\"") + d + " 12:00:00|100;50;500;300\"\n"; },
       [](Installation& inst, const std::string& path) { return ImportFromMinJSIndex(inst, path, 0, 0, 2, false); },
       true, [](const char* d) { return std::string("m[mi++]=\"") + d + " 12:00:00|100;50;-5;300\"\n"; }},
      {"minute csv", "#Date;Uhrzeit;WR;Pac;DaySum\n",
       [](const char* d) { return std::string(d) + ";12:00:00;1;100;500\n"; },
       [](Installation& inst, const std::string& path) { return ImportFromMinCSV(inst, path); }, true,
       [](const char* d) { return std::string(d) + ";12:00:00;1;100;-5\n"; }},
  };
}

// The keys of the records the kind stores.
std::vector<Stamp> recordKeys(const Installation& inst, const ReaderKind& kind) {
  // Gathers from all inverters, not just key 0, so a record filed under an unexpected device still
  // shows up in the count.
  std::vector<Stamp> keys;
  for (const auto& [k, inv] : inst.inverters) {
    (void)k;
    if (kind.minutes) {
      for (const auto& e : inv.data.minutes) keys.push_back(e.first);
    } else {
      for (const auto& e : inv.data.days) keys.push_back(e.first);
    }
  }
  return keys;
}

// Minute samples are keyed at 12:00 in these files and day records by date. Cutting both to the
// start of the day lets one expectation serve both.
Stamp dayOf(Stamp t) { return createStartStamp(t, PeriodDay); }

const Stamp k0507 = makeStamp(2017, 7, 5);
const Stamp k0607 = makeStamp(2017, 7, 6);

}  // namespace

// A folder, a FIFO, a socket or a device in place of the file: refused at once, nothing read.
TEST(ReaderFailures, WhatIsNoRegularFileIsRefusedAtOnce) {
  // Opening a FIFO that has no writer can block for good, so a reader that opens before checking
  // would hang here.
  kvtest::Watchdog watchdog(60);
  for (const auto& kind : readerKinds()) {
    kvtest::TempDir dir;
    for (const auto& odd : kvtest::oddFiles(dir, "data")) {
      SCOPED_TRACE(std::string(kind.name) + " from a " + odd.kind);
      Installation inst = oneDevice();
      const FileOutcome read = kind.read(inst, odd.path);
      EXPECT_FALSE(read);
      EXPECT_TRUE(recordKeys(inst, kind).empty());
      // The whole text is compared, so the path must come first and the reason must be this one,
      // not a later read error.
      EXPECT_EQ(read.failure(), odd.path + ": not a regular file");
    }
  }
}

TEST(ReaderFailures, ReadErrorInMidFileFailsAndKeepsWhatWasRead) {
  for (const auto& kind : readerKinds()) {
    SCOPED_TRACE(kind.name);
    kvtest::TempDir dir;
    const std::string first = kind.header + kind.line("05.07.17");
    kvtest::writeFile(dir.file("data"), first + kind.line("06.07.17"));
    Installation inst = oneDevice();
    {
      // The fault is confined to this block, after the file has been written.
      kvtest::ScopedFailingReads failing(first.size());
      EXPECT_EQ(kind.read(inst, dir.file("data")).failure(), dir.file("data") + ": Input/output error");
    }
    const auto keys = recordKeys(inst, kind);
    // Must stop the test here on a mismatch, since keys[0] is read next.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(dayOf(keys[0]), k0507);
  }
}

TEST(ReaderFailures, SkippedLinesAreNotedAndReadingGoesOn) {
  struct Case {
    const char* what;
    std::string middle;  // the line between two good ones
    LoadIssue issue;
    bool logsSuspiciousDate;
  };
  // Has to be longer than the longest line the readers accept; if that limit rose above 70000,
  // this case would no longer produce LineTooLong.
  const std::string tooLong = std::string(70000, 'x') + "\n";
  for (const auto& kind : readerKinds()) {
    // Signed 32-bit time ends on 19.01.2038, so 20.01.38 is the first full day past it, and
    // 05.07.39 lies well beyond. The over-long line holds no date, hence no log message is
    // expected for it.
    const Case cases[] = {
        {"over-long line", tooLong, LoadIssue::LineTooLong, false},
        {"letters for a date", kind.line("ab.cd.ef"), LoadIssue::BadDate, true},
        {"after 19.01.2038", kind.line("20.01.38"), LoadIssue::BadDate, true},
        {"far beyond 2038", kind.line("05.07.39"), LoadIssue::BadDate, true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ": " + c.what);
      kvtest::TempDir dir;
      const std::string path = dir.file("data");
      kvtest::writeFile(path, kind.header + kind.line("05.07.17") + c.middle + kind.line("06.07.17"));
      Installation inst = oneDevice();
      LoadSummary summary;
      ScopedLogCapture log;
      {
        LoadSummaryScope collect(summary);
        // A skipped line does not make the read fail; the caller learns of it from the summary
        // alone.
        EXPECT_TRUE(kind.read(inst, path));
      }
      // Both good lines are there, and nothing else: no record under a made-up date.
      std::vector<Stamp> days;
      for (Stamp k : recordKeys(inst, kind)) days.push_back(dayOf(k));
      EXPECT_EQ(days, (std::vector<Stamp>{k0507, k0607}));

      EXPECT_EQ(summary.count(c.issue), 1);
      const long headerLines = static_cast<long>(std::count(kind.header.begin(), kind.header.end(), '\n'));
      EXPECT_EQ(summary.entry(c.issue).firstLine, headerLines + 2);
      EXPECT_EQ(summary.entry(c.issue).firstFile, path);
      if (c.logsSuspiciousDate) {
        EXPECT_TRUE(log.contains("Suspicious Date found <")) << c.what;
      }
    }
  }
}

// The counterpart to the fault tests: it shows that their notes come from the damaged line and not
// from the header or the sample lines.
TEST(ReaderFailures, CleanFilesNoteNothing) {
  for (const auto& kind : readerKinds()) {
    SCOPED_TRACE(kind.name);
    kvtest::TempDir dir;
    kvtest::writeFile(dir.file("data"), kind.header + kind.line("05.07.17") + kind.line("06.07.17"));
    Installation inst = oneDevice();
    LoadSummary summary;
    {
      LoadSummaryScope collect(summary);
      EXPECT_TRUE(kind.read(inst, dir.file("data")));
    }
    EXPECT_TRUE(summary.empty()) << summary.text();
  }
}

TEST(ReaderFailures, ClampedValuesAreTakenAsTheNearestAndNoted) {
  for (const auto& kind : readerKinds()) {
    SCOPED_TRACE(kind.name);
    kvtest::TempDir dir;
    const std::string path = dir.file("data");
    kvtest::writeFile(path, kind.header + kind.line("05.07.17") + kind.outOfRange("06.07.17"));
    Installation inst = oneDevice();
    LoadSummary summary;
    {
      LoadSummaryScope collect(summary);
      EXPECT_TRUE(kind.read(inst, path));
    }
    // The line is taken, its negative yield as 0 (not wrapped round to a huge one).
    const Inverter& inv = inst.inverters.at(0);
    if (kind.minutes) {
      // Searched by day because the key of a minute sample includes its time, so k0607 itself
      // would not be found.
      auto it = std::find_if(inv.data.minutes.begin(), inv.data.minutes.end(),
                             [](const auto& e) { return dayOf(e.first) == k0607; });
      ASSERT_NE(it, inv.data.minutes.end());
      EXPECT_EQ(it->second.eday, 0u);
    } else {
      // Checked before at(), which would throw if the day were absent.
      ASSERT_EQ(inv.data.days.count(k0607), 1u);
      EXPECT_EQ(inv.data.days.at(k0607).eday, 0u);
      EXPECT_EQ(inv.data.suspiciousDays.count(k0607), 0u);
    }
    // Said once, with the line, and nothing else was noted.
    const long headerLines = static_cast<long>(std::count(kind.header.begin(), kind.header.end(), '\n'));
    EXPECT_EQ(summary.count(LoadIssue::ValueClamped), 1);
    EXPECT_EQ(summary.entry(LoadIssue::ValueClamped).firstLine, headerLines + 2);
    EXPECT_EQ(summary.entry(LoadIssue::ValueClamped).firstFile, path);
    // Catches a second kind of issue noted for the same line, which the count of ValueClamped
    // alone would not reveal.
    EXPECT_EQ(summary.lines().size(), 1u) << summary.text();
  }
}
