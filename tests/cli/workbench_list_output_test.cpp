// kvtool inspect on a fixture built to show every mark and colour of the workbench lists.
#include <gtest/gtest.h>

#include "workbench_cli_support.h"

using namespace kvtest;

namespace {

// Checks the printed lists by running the real kvtool binary and comparing its tab-separated
// standard output with literal rows. inspect() combines the workbench configuration with the marks
// backup and starts one process per view and inverter, so no state carries over between calls.
// rowWith then picks a row by the text of one column, and outputLines splits the output where row
// counts and order matter. The last test builds its own command lines, because it needs the
// configuration alone or options that are absent or wrong.
RunResult inspect(const std::string& view, const std::string& inverter = "0") {
  return runProgram({KVTOOL_PATH, "inspect", "--config", dataFile("workbench/config.dat"), "--add",
                     dataFile("workbench/backup_data_marks.dat"), "--view", view, "--inverter", inverter});
}

}  // namespace

TEST(WorkbenchInspect, EveryMarkAndColour) {
  struct Case {
    std::string view, inverter;
    // Zero-based, counted in tabs: minute rows start with the date (0), while day, month and year
    // rows start with a row number and hold the date at 1.
    size_t column;
    std::string text;  // the row's date text (or key)
    std::string line;  // the whole line as printed
  };
  // Rows are compared whole, so trailing tabs for empty columns count. Some rows sit on a limit:
  // 11000 carries no mark, 11001 does. The meter's -16.6667% is 1000 against 1200. Year 2017 of
  // inverter 0 is unmarked because its months give 1000 + 142576 + 0 = 143576.
  const std::vector<Case> cases = {
      {"inverters", "0", 0, "2", "2\tZaehler\tRS485A\tWR_S0IN\tSN-M\t1\t"},
      {"minutes", "0", 0, "10.06.2017", "10.06.2017\t2\t3000\t1000\t1000\t#FF0000"},
      {"minutes", "0", 0, "07.06.2017", "07.06.2017\t2\t3000\t0\t0\t#FFFF00"},
      {"minutes", "0", 0, "06.06.2017", "06.06.2017\t3\t2900\t3000\t2000\t"},
      {"days", "0", 1, "01.05.2017", "1\t01.05.2017\t1000\tDatum ausserhalb Regelbereich\t\t#FF80FF"},
      {"days", "0", 1, "02.06.2017", "3\t02.06.2017\t0 (5000)\tManuelle Datenkorrektur?\t\t#FFC0C0"},
      {"days", "0", 1, "03.06.2017", "4\t03.06.2017\t0 (400000)\tErtrag zu Hoch\t\t#FF0000"},
      {"days", "0", 1, "04.06.2017", "5\t04.06.2017\t11001\tErtrag zu Hoch\t\t#FF0000"},
      {"days", "0", 1, "05.06.2017", "6\t05.06.2017\t11000\t\t\t"},
      {"days", "0", 1, "06.06.2017", "7\t06.06.2017\t2900\t\tTK OK (2900 / 3000)\t"},
      {"days", "0", 1, "01.08.2017", "63\t01.08.2017\t3000\tMonatswert fehlt\t\t#80C8C8"},
      {"days", "1", 1, "06.06.2017", "7\t06.06.2017\t3000\t\tTK present (0 / 0)\t"},
      {"days", "2", 1, "08.06.2017", "9\t08.06.2017\t1000\tAbweichung Gesamtzaehler -16.6667%\t\t#FFFFC8"},
      {"days", "2", 1, "02.06.2017", "3\t02.06.2017\t6000\tAbweichung Gesamtzaehler +100%\t\t#FFFFC8"},
      {"days", "2", 1, "09.06.2017", "10\t09.06.2017\t1000\t\t\t"},
      {"months", "0", 1, "12.2016", "0\t12.2016\t0\tKeine Ertragsdaten \t#FFE2E2"},
      {"months", "0", 1, "5.2017", "1\t5.2017\t1000\t\t"},
      {"months", "0", 1, "6.2017", "2\t6.2017\t142576\tManuelle Datenkorrektur?\t#FFC0C0"},
      {"months", "0", 1, "7.2017", "3\t7.2017\t0\tAbweichung zu Tagesdaten >10%\t#FF0000"},
      {"months", "1", 1, "12.2016", "0\t12.2016\t800\tJahreswert fehlt\t#80C8C8"},
      {"months", "1", 1, "6.2017", "2\t6.2017\t89407\tAbweichung zu Tagesdaten >1%\t#FFFF00"},
      {"years", "0", 1, "2017", "0\t2017\t143576\t\t"},
      {"years", "1", 1, "2017", "0\t2017\t241402\tAbweichung zu Monatsdaten >1%\t#FFFF00"},
      {"years", "2", 1, "2017", "0\t2017\t404000\tAbweichung zu Monatsdaten >10%\t#FF0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view + " " + c.inverter + " " + c.text);
    RunResult r = inspect(c.view, c.inverter);
    // Leaves the whole test on a failed run, whereas a wrong row below is reported and the
    // remaining cases still run.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rowWith(r.out, c.column, c.text), c.line);
  }
}

TEST(WorkbenchInspect, WholeListGreyAndRowOrder) {
  RunResult months = inspect("months", "0");
  ASSERT_EQ(months.status, 0) << months.err;
  auto lines = outputLines(months.out);
  // The background line plus four months; stopping here on another count keeps the indexing below
  // in range.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "# background #EBEBEB");  // May passes every check
  EXPECT_EQ(lines[1].substr(0, 10), "0\t12.2016\t");

  RunResult years = inspect("years", "1");
  // Comparing the complete output also shows that this list has no background line.
  EXPECT_EQ(outputLines(years.out), (std::vector<std::string>{"0\t2017\t241402\tAbweichung zu Monatsdaten >1%\t#FFFF00"}));

  RunResult minutes = inspect("minutes", "0");
  lines = outputLines(minutes.out);
  ASSERT_EQ(lines.size(), 3u);  // newest day first
  EXPECT_EQ(lines[0].substr(0, 10), "10.06.2017");
  EXPECT_EQ(lines[2].substr(0, 10), "06.06.2017");

  RunResult days = inspect("days", "0");
  EXPECT_EQ(outputLines(days.out).size(), 66u);
  EXPECT_EQ(days.out.find("Reading Day-Data"), std::string::npos);  // progress lines go elsewhere
}

TEST(WorkbenchInspect, InstallationsAndUsage) {
  RunResult inst = runProgram({KVTOOL_PATH, "inspect", "--config", dataFile("workbench/config.dat"), "--view",
                               "installations"});
  ASSERT_EQ(inst.status, 0) << inst.err;
  EXPECT_EQ(inst.out, "0\t" + dataFile("workbench/config.dat") + "\t2\t0\t0\t1\t\n");

  RunResult badView = runProgram({KVTOOL_PATH, "inspect", "--config", dataFile("workbench/config.dat"), "--view", "weeks"});
  // Status 2 stands for a wrong command line; the well-formed calls below that fail on an unknown
  // inverter or an absent configuration give 1.
  EXPECT_EQ(badView.status, 2);
  RunResult noView = runProgram({KVTOOL_PATH, "inspect", "--config", dataFile("workbench/config.dat")});
  EXPECT_EQ(noView.status, 2);
  EXPECT_NE(noView.err.find("no --view given"), std::string::npos);
  RunResult noInverter = inspect("days", "7");
  EXPECT_EQ(noInverter.status, 1);
  EXPECT_NE(noInverter.err.find("no inverter 7"), std::string::npos);
  RunResult missing = runProgram({KVTOOL_PATH, "inspect", "--config", "/nonexistent/config.dat", "--view", "days"});
  EXPECT_EQ(missing.status, 1);
}
