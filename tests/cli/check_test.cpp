// kvtool check: the findings of the workbench fixture as a table and as JSON, the exit status that
// gates a repaired backup, and the calendar written by kvtool plot.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "workbench_cli_support.h"

using namespace kvtest;

namespace {

// The arguments come by value because the program path is put in front of them; runProgram gets
// the path as element 0, so callers start with the subcommand.
RunResult kvtool(std::vector<std::string> args) {
  args.insert(args.begin(), KVTOOL_PATH);
  return runProgram(args);
}

// The configuration alone yields no finding, as NoFindingsIsZeroAndUsageErrorsAreTwo checks, so
// the findings in the other tests come from kBackup.
const std::string kConfig = dataFile("workbench/config.dat");
const std::string kBackup = dataFile("workbench/backup_data_marks.dat");

class KvtoolCheck : public ::testing::Test {
 protected:
  // The final 1 replaces a TZ that is already set, so the expected calendar days do not hang on
  // the machine's zone. Nothing restores the old value afterwards.
  void SetUp() override { setenv("TZ", "Europe/Berlin", 1); }
  TempDir dir;
};

}  // namespace

TEST_F(KvtoolCheck, FindingsAsTableAndJsonWithExitStatusOne) {
  RunResult table = kvtool({"check", "--config", kConfig, "--add", kBackup});
  EXPECT_EQ(table.status, 1) << table.err;
  const auto lines = outputLines(table.out);
  // Must stop the test when it fails: lines[0] and the later lines.size() - 1 both need at least
  // the header line.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "# kind\tinverter\tfrom\tto\tcount\tmark\trepair");
  // Runs of days are one line each, with the command to try first.
  EXPECT_EQ(rowWith(table.out, 5, "Ertrag zu Hoch"),
            "day-mark\t0\t03.06.2017\t04.06.2017\t2\tErtrag zu Hoch\t2053 Ertrag auf Luecke verteilen (Rueckwaerts)");
  // The text sought ends after the command number and its tab-separated neighbours, so the
  // repair's label stays open. The count includes both ends: 02.06. to 05.06. is 4 days.
  EXPECT_NE(table.out.find("day-mark\t2\t02.06.2017\t05.06.2017\t4\tAbweichung Gesamtzaehler\t2047 "),
            std::string::npos)
      << table.out;
  // Progress and the load summary stay on standard error.
  EXPECT_EQ(table.out.find("Reading"), std::string::npos);

  RunResult json = kvtool({"check", "--config", kConfig, "--add", kBackup, "--json"});
  EXPECT_EQ(json.status, 1) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  size_t total = 0;
  // Adds the per-kind counts; a finding missing from its kind's count, or counted twice, makes the
  // sum differ from the length of the list.
  for (const auto& [kind, n] : j["counts"].items()) total += n.get<size_t>();
  ASSERT_EQ(total, j["findings"].size());
  EXPECT_EQ(lines.size() - 1, total);  // one table line per finding
  bool seen = false;
  for (const auto& f : j["findings"]) {
    // j is const, so operator[] cannot add a missing key: every finding has to carry both "mark"
    // and "inverter".
    if (f["mark"] != "Monatswert fehlt" || f["inverter"] != 0) continue;
    seen = true;
    EXPECT_EQ(f["kind"], "day-mark");
    EXPECT_EQ(f["inverterName"], "Sued");
    EXPECT_EQ(f["first"], "01.08.2017");
    EXPECT_EQ(f["last"], "03.08.2017");
    EXPECT_EQ(f["count"], 3);
    EXPECT_EQ(f["colour"], "#80C8C8");
    EXPECT_EQ(f["list"], "days");
    ASSERT_EQ(f["repairs"].size(), 1u);
    EXPECT_EQ(f["repairs"][0]["id"], 2031);
    EXPECT_EQ(f["repairs"][0]["label"], "Eintraege fuer Monatsdaten erstellen");
  }
  // Without this flag the test would pass when no finding matched, since the loop would skip every
  // check.
  EXPECT_TRUE(seen) << json.out;
}

TEST_F(KvtoolCheck, NoFindingsIsZeroAndUsageErrorsAreTwo) {
  RunResult clean = kvtool({"check", "--config", kConfig});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.out, "# kind\tinverter\tfrom\tto\tcount\tmark\trepair\n");
  RunResult cleanJson = kvtool({"check", "--config", kConfig, "--json"});
  EXPECT_EQ(cleanJson.status, 0);
  EXPECT_TRUE(nlohmann::json::parse(cleanJson.out)["findings"].empty());

  // A saved backup under a name no rule classifies would be skipped: never a pass.
  const std::string renamed = dir.file("mueller_repariert.dat");
  // The bytes are those of kBackup, which gives status 1 under its own name, so status 2 here
  // comes from the name alone.
  writeFile(renamed, readFile(kBackup));
  // The first element spells out its type because the loop deduces the list's element type from
  // it; bare inner braces give none.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check"}, {"check", "--bogus"}, {"check", "--config", kConfig, "--add", renamed},
        {"check", "--config", kConfig, "--backup", dir.file("kalmovik_backup_x.dat")}}) {
    RunResult r = kvtool(args);
    EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
    EXPECT_NE(r.err.find("usage: kvtool check"), std::string::npos) << r.err;
  }
  RunResult missing = kvtool({"check", "--config", dir.file("no_config.dat")});
  // Findings also end with status 1, so the message prefix on standard error is what marks this as
  // a failure.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("kvtool check: "), std::string::npos);
}

// Each answer line stands before the command that uses it. The saved name must match the one
// passed to --add below.
TEST_F(KvtoolCheck, ARepairScriptedThroughKvtoolWorkbenchClearsItsFinding) {
  // The missing month values of August, created by the suggested command, and the backup saved.
  RunResult r = runWorkbenchScript(dir,
                                   "load @DATA@/config.dat\n"
                                   "select installation 0\n"
                                   "answer files @DATA@/backup_data_marks.dat\n"
                                   "command 2010\n"
                                   "select inverters 0 1 2\n"
                                   "select days 01.08.2017\n"
                                   "command 2031\n"
                                   "answer files @TMP@/kalmovik_backup_repaired.dat\n"
                                   "answer cancel\n"
                                   "answer choice 0\n"
                                   "command 2012\n");
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult before = kvtool({"check", "--config", kConfig, "--add", kBackup});
  RunResult after = kvtool({"check", "--config", kConfig, "--add", dir.file("kalmovik_backup_repaired.dat")});
  EXPECT_EQ(after.status, 1) << after.err;  // the other findings remain
  // Shows that the mark was there before the repair; otherwise its absence afterwards would prove
  // nothing.
  EXPECT_NE(before.out.find("\tMonatswert fehlt\t"), std::string::npos);
  EXPECT_EQ(after.out.find("\tMonatswert fehlt\t"), std::string::npos) << after.out;
  // An empty table would also lack the repaired mark, so a surviving finding shows that the saved
  // backup was really read.
  EXPECT_NE(after.out.find("\tErtrag zu Hoch\t"), std::string::npos) << after.out;
}

TEST_F(KvtoolCheck, PlotWritesTheCalendarOfTheInstallationAndOfOneInverter) {
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--inverter", "0"}}) {
    // The argument count keeps the names apart, calendar0.svg and calendar2.svg, so the second run
    // cannot pass on the first one's file.
    const std::string svg = dir.file("calendar" + std::to_string(extra.size()) + ".svg");
    std::vector<std::string> args = {"plot", "--config", kConfig, "--add", kBackup, "--view", "calendar", "--svg", svg};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = kvtool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = readFile(svg);
    EXPECT_NE(text.find("<title>Kalender "), std::string::npos);
    // The cells of the days marked "Ertrag zu Hoch" (red) and "Monatswert fehlt" (teal grey).
    EXPECT_NE(text.find("fill=\"#FF0000\""), std::string::npos);
    EXPECT_NE(text.find("fill=\"#80C8C8\""), std::string::npos);
  }
  RunResult noDate = kvtool({"plot", "--config", kConfig, "--add", kBackup, "--view", "day", "--inverter", "0",
                             "--svg", dir.file("x.svg")});
  // The day view without a date counts as a usage error, hence 2 and not 1.
  EXPECT_EQ(noDate.status, 2);
}
