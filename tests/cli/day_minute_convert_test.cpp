// kvtool convert with the day and minute files: --add, --add-dir, --on-wrong-count and the
// outputs --days-hist, --days-csv [--kwh] and --minute-dir.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "test_support.h"

namespace {

kvtest::RunResult kvtool(std::vector<std::string> args) {
  args.insert(args.begin(), KVTOOL_PATH);
  return kvtest::runProgram(args);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kConfig = kvtest::dataFile("daymin/config.dat");  // two inverters (1 and 2 strings)
const std::string kDataDir = kvtest::dataFile("daymin/datadir");

}  // namespace

TEST(KvtoolConvertDayMinute, DirectoryToEveryFormat) {
  kvtest::TempDir out;
  auto r = kvtool({"convert", "--config", kConfig, "--add-dir", kDataDir, "--days-hist", out.file("days_hist.js"),
                   "--days-csv", out.file("days.csv"), "--kwh", "--minute-dir", out.path(), "--days-csv",
                   out.file("days_wh.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kvtest::readFile(out.file("days_hist.js")),
            "da[dx++]=\"04.07.17|20000;4500|9000;2700\"\r\n"
            "da[dx++]=\"05.07.17|21000;4600|9100;2800\"\r\n"
            "da[dx++]=\"06.07.17|22000;0|9200;0\"\r\n"
            "\r\n");
  EXPECT_EQ(kvtest::readFile(out.file("days.csv")),
            "04.07.2017;29.0;0.0;0.0\r\n05.07.2017;30.1;0.0;0.0\r\n06.07.2017;31.2;0.0;0.0\r\n");
  EXPECT_EQ(kvtest::readFile(out.file("days_wh.csv")),
            "04.07.2017;29000;0;0\r\n05.07.2017;30100;0;0\r\n06.07.2017;31200;0;0\r\n");
  // The minute file read from the directory comes back byte for byte; the CSV's minutes too.
  EXPECT_EQ(kvtest::readFile(out.file("min170705.js")), kvtest::readFile(kDataDir + "/min170705.js"));
  EXPECT_EQ(kvtest::readFile(out.file("min170706.js")),
            "m[mi++]=\"06.07.17 12:00:00|3100;0;15000;0|1900;0;0;7000;0;0\"\r\n");
}

// When several minute files cannot be written, the message names the first of them with its own
// reason, and no other file.
TEST(KvtoolConvertDayMinute, AFailedMinuteExportNamesOneFile) {
  kvtest::TempDir out;
  const std::string backup = kvtest::dataFile("workbench/backup_data_marks.dat");
  const std::string config = kvtest::dataFile("workbench/config.dat");
  // The minute files come newest first: min170610.js is written first, min170606.js last.
  for (const char* name : {"min170610.js", "min170606.js"}) ASSERT_EQ(::mkdir(out.file(name).c_str(), 0755), 0);
  auto r = kvtool({"convert", "--config", config, "--add", backup, "--minute-dir", out.path()});
  EXPECT_EQ(r.status, 1);
  const std::string first = out.file("min170610.js");
  EXPECT_TRUE(contains(r.err, "kvtool convert: writing " + first + " failed: " + first +
                                  ": not a regular file; nothing written\n"))
      << r.err;
  EXPECT_FALSE(contains(r.err, "min170606.js")) << r.err;
  EXPECT_TRUE(kvtest::fileExists(out.file("min170607.js")));  // the others are written all the same
}

TEST(KvtoolConvertDayMinute, WrongInverterCount) {
  kvtest::TempDir dir;
  // One inverter field for an installation of two.
  kvtest::writeFile(dir.file("min170705.js"), "m[mi++]=\"05.07.17 12:00:00|3000;1500;12250;351\"\r\n");
  struct Case {
    std::vector<std::string> extra;
    int status;
    const char* err;
    const char* daysHist;  // what --days-hist wrote, or nullptr when nothing was written
  } cases[] = {
      {{}, 1, "Falsche WR-Anzahl gefunden (1): Wie soll vorgegangen werden?", nullptr},
      {{"--on-wrong-count", "abort"}, 1, "import cancelled", nullptr},
      {{"--on-wrong-count", "skip"}, 0, "", "\r\n"},
      // The setting holds wherever it stands (here after the outputs); minutes make no days.
      {{"--on-wrong-count", "from-zero"}, 0, "", "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string out = dir.file("days_hist_out.js");
    std::remove(out.c_str());
    std::vector<std::string> args = {"convert", "--config", kConfig, "--add", dir.file("min170705.js"),
                                     "--days-hist", out};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = kvtool(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    if (c.daysHist) {
      EXPECT_EQ(kvtest::readFile(out), c.daysHist);
    } else {
      EXPECT_FALSE(kvtest::fileExists(out));
    }
  }
  // Read from index 0: inverter 0's sample is written back, inverter 1 gets an empty one.
  auto r = kvtool({"convert", "--on-wrong-count", "from-zero", "--config", kConfig, "--add", dir.file("min170705.js"),
                   "--minute-dir", dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kvtest::readFile(dir.file("min170705.js")),
            "m[mi++]=\"05.07.17 12:00:00|3000;1500;12250;351|0;0;0;0;0;0\"\r\n");
}

TEST(KvtoolConvertDayMinute, UsageAndFailures) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  } cases[] = {
      {{"convert", "--on-wrong-count", "maybe"}, 2, "--on-wrong-count takes abort, skip or from-zero"},
      {{"convert", "--kwh"}, 2, "--kwh must follow --days-csv"},
      {{"convert", "--days-hist"}, 2, "--days-hist needs OUT"},
      {{"convert", "--config", kConfig, "--add-dir", "/nonexistent-dir"}, 1, "cannot read the directory"},
      {{"convert", "--config", kConfig, "--minute-dir", "/nonexistent-dir"}, 1, "is not a directory"},
      {{"convert", "--config", kConfig, "--days-hist", "/nonexistent-dir/days_hist.js"}, 1, "writing"},
      {{"convert", "--config", kConfig, "--add", "/nonexistent-dir/days.csv"}, 1, "reading /nonexistent-dir/days.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    auto r = kvtool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
  }
}
