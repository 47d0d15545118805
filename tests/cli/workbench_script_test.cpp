// kvtool workbench: the commands as a user runs them, end to end, with small fixtures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "workbench_cli_support.h"

using namespace kvtest;

namespace {

// The test installation with the backup fixture added; inverter KEY selected.
std::string loaded(int inverter = 0) {
  return "load @DATA@/config.dat\n"
         "select installation 0\n"
         "answer files @DATA@/backup_data_marks.dat\n"
         "command 2010\n"
         "select inverters " +
         std::to_string(inverter) + "\n";
}

}  // namespace

// Three files are loaded but only two become installations. The script then prints two
// installation rows and the two inverters of installation 0, which makes the four lines expected
// below.
TEST(WorkbenchScriptCli, LoadingListsConfigurationsOnly) {
  TempDir dir;
  RunResult r = runWorkbenchScript(dir,
                                   "load @DATA@/base_vars.js @DATA@/config.dat @DATA@/days.csv\n"
                                   "show installations\n"
                                   "select installation 0\n"
                                   "show inverters\n",
                                   true);
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = outputLines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "0\t" + dataFile("workbench/base_vars.js") + "\t2\t0\t0\t0\t");
  EXPECT_EQ(lines[1], "1\t" + dataFile("workbench/config.dat") + "\t2\t0\t0\t1\t");
  // The length given to substr has to equal the length of the expected text: index and tab (2),
  // "Dach" and tab (5), "<invalid iface>" and tab (16), "<invalid" (8), together 31. The rest of
  // the row is left open.
  EXPECT_EQ(lines[2].substr(0, 31), "0\tDach\t<invalid iface>\t<invalid");
  EXPECT_EQ(lines[3].substr(0, 9), "1\tGarage\t");
  // The data file goes into the installation opened last, through the one open path.
  EXPECT_EQ(countOf(r.err, "OnPopupClick: Importing from days.csv"), 1);
  EXPECT_NE(r.err.find("3 Files selected:"), std::string::npos);
  EXPECT_NE(r.err.find("2: <" + dataFile("workbench/days.csv") + ">"), std::string::npos);
}

TEST(WorkbenchScriptCli, AddedDataShowsWithItsMarks) {
  TempDir dir;
  RunResult r = runWorkbenchScript(dir, loaded(0) + "show days\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // rowWith takes a column counted from 0, and column 1 of a days row is the date. The value in
  // use is 0; the 5000 in brackets is the yield set aside as implausible, which command 2055 can
  // accept later.
  EXPECT_EQ(rowWith(r.out, 1, "02.06.2017"), "3\t02.06.2017\t0 (5000)\tManuelle Datenkorrektur?\t\t#FFC0C0");
  EXPECT_NE(r.err.find("Got Command 2010 for index 0"), std::string::npos);
}

TEST(WorkbenchScriptCli, MessageBoxesGoToStandardError) {
  TempDir dir;
  // Commands that no menu offers run anywhere and check their own preconditions.
  RunResult r = runWorkbenchScript(dir,
                                   "command 2062\n"
                                   "load @DATA@/config.dat\n"
                                   "select installation 0\n"
                                   "command 2063\n");
  // A message box does not fail the script: both commands find their selection missing, say so and
  // end, and the status stays 0. The first lacks an installation, the second has one but lacks an
  // inverter.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Achtung: Bitte Anlage auswählen\n"), std::string::npos);
  EXPECT_NE(r.err.find("Achtung: Bitte WR auswählen\n"), std::string::npos);
  EXPECT_EQ(r.out, "");
}

TEST(WorkbenchScriptCli, UnansweredQuestionAndMalformedLines) {
  TempDir dir;
  RunResult r = runWorkbenchScript(dir, loaded(0) + "answer number 10\ncommand 2070\nshow days\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 7: no answer for the question \"Input Text\""), std::string::npos) << r.err;
  // The "show days" after the failing command printed nothing, so the script stops at the first
  // line that fails.
  EXPECT_EQ(r.out, "");

  r = runWorkbenchScript(dir, "show days\n# fine\nselect weeks 1\nshow days\n");
  // Status 2 stands for a script or command line that is malformed, status 1 for one that is well
  // formed but fails while it is carried out. The later tests keep to the same split.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("line 3: unknown list to select: weeks"), std::string::npos) << r.err;
  r = runWorkbenchScript(dir, "load @DATA@/config.dat\nfrobnicate\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("line 2: unknown verb frobnicate"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");  // nothing ran

  // A missing --script option is a usage error (2), whereas a script path that is given but cannot
  // be opened is a failure at run time (1).
  r = runProgram({KVTOOL_PATH, "workbench"});
  EXPECT_EQ(r.status, 2);
  r = runProgram({KVTOOL_PATH, "workbench", "--script", dir.file("missing.kvw")});
  EXPECT_EQ(r.status, 1);
}

// A command id that no command has, in the range or beyond it, stops the script before anything
// runs (status 2); nothing wraps round to a command that exists.
TEST(WorkbenchScriptCli, UnknownCommandIdsAreUsageErrors) {
  TempDir dir;
  // Several ids are picked to hit 2010, an existing command, if the parser narrowed them:
  // 4294969306 is 2^32 + 2010 and 18446744073709553626 is 2^64 + 2010. 2147483648 is one above the
  // largest 32-bit signed number, and 0x7da is 2010 in hexadecimal, a notation that is refused.
  for (const char* id : {"2999", "99999", "-5", "2147483648", "4294969306", "18446744073709553626", "0x7da"}) {
    SCOPED_TRACE(id);
    RunResult r = runWorkbenchScript(dir, "load @DATA@/config.dat\nselect installation 0\ncommand " +
                                              std::string(id) + "\nshow installations\n");
    EXPECT_EQ(r.status, 2) << r.err;
    // The message repeats the id as written in the script, and the line feed after it makes sure
    // that the id is neither cut short nor followed by more text.
    EXPECT_NE(r.err.find("line 3: no command " + std::string(id) + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// An answer the question cannot take is an error naming the question's range, and the command
// it was meant for does nothing more (later questions are cancelled): no backup is written.
TEST(WorkbenchScriptCli, AnswersOutsideTheirRangeAreErrors) {
  TempDir dir;
  struct Case {
    const char* answers;
    const char* error;
  } cases[] = {
      {"answer number 4000\nanswer choice 1\n", "line 6: answer 4000 to \"Anzahl Tage\" is outside its range 1 to 3000"},
      {"answer number 0\nanswer choice 1\n", "line 6: answer 0 to \"Anzahl Tage\" is outside its range 1 to 3000"},
      {"answer number 3\nanswer choice 3\n", "line 6: choice 3 to \"Export Type\" is outside its range 0 to 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    // The range belongs to the question, so an answer is judged only when the command asks. That
    // is why the errors name the line of command 2012 and not the line of the answer.
    RunResult r = runWorkbenchScript(dir, "load @DATA@/config.dat\nselect installation 0\nanswer text @TMP@/b.dat\n" +
                                              std::string(c.answers) + "command 2012\nshow installations\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(std::string(c.error) + "\n"), std::string::npos) << r.err;
    // All cases share one directory, and the run that does write b.dat comes after the loop. Moved
    // ahead of it, that run would leave the file behind and this check would fail.
    EXPECT_FALSE(kvtest::fileExists(dir.file("b.dat")));
    EXPECT_EQ(r.out, "");
  }
  // In range, the same script writes the backup.
  RunResult r = runWorkbenchScript(
      dir, "load @DATA@/config.dat\nselect installation 0\nanswer text @TMP@/b.dat\nanswer number 3000\n"
           "answer choice 2\ncommand 2012\n");
  // 3000 and 2 are the upper ends of the two ranges, so the ends themselves are allowed.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(kvtest::fileExists(dir.file("b.dat")));
}

// The steps build on each other: command 2051 spreads the month over its days, 2013 deletes two of
// those days, and 2052 spreads the day before the gap over it. Each command works on the rows
// selected just before it, so the order cannot be changed. No answer is given for 2052; a question
// from it would end the script with status 1.
TEST(WorkbenchScriptCli, MonthDistributionAndGapFilling) {
  TempDir dir;
  RunResult r = runWorkbenchScript(dir, loaded(1) +
                                            "select months 6.2017\n"
                                            "answer ok\n"
                                            "command 2051\n"
                                            "show months\n"
                                            "select days 10.06.2017 11.06.2017\n"
                                            "answer ok\n"
                                            "command 2013\n"
                                            "select days 09.06.2017\n"
                                            "command 2052\n"
                                            "show days\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // 89407 Wh over 30 days: 2980 a day, the first day 7 more; the month now matches its days.
  EXPECT_EQ(rowWith(r.out, 1, "6.2017"), "2\t6.2017\t89407\t\t");
  EXPECT_EQ(rowWith(r.out, 1, "01.06.2017"), "2\t01.06.2017\t2987\t\t\t");
  // The last day of June gets the plain share; the remainder of the division, 89407 - 30 * 2980 =
  // 7, went to the first day alone.
  EXPECT_EQ(rowWith(r.out, 1, "30.06.2017"), "31\t30.06.2017\t2980\t\t\t");
  // 09.06 (2980 Wh) spread over itself and the two deleted days.
  EXPECT_EQ(rowWith(r.out, 1, "09.06.2017"), "10\t09.06.2017\t994\t\t\t");
  // 2980 = 3 * 993 + 1: the first of the three days takes the odd watt-hour and the sum stays
  // 2980. Only the first 19 characters are compared here, up to the tab after the empty fourth
  // column.
  EXPECT_EQ(rowWith(r.out, 1, "10.06.2017").substr(0, 19), "11\t10.06.2017\t993\t\t");
  EXPECT_EQ(rowWith(r.out, 1, "11.06.2017"), "12\t11.06.2017\t993\t\t\t");
  // The day after the gap already had a value and keeps it, so the spreading ends at the last
  // missing day.
  EXPECT_EQ(rowWith(r.out, 1, "12.06.2017"), "13\t12.06.2017\t2980\t\t\t");
}

// Two independent repairs in one script. Command 2055 takes the set-aside yield of a selected day;
// command 2070 writes a corrected yield over a range of dates into all selected inverters. The
// final "select inverters 0" narrows the selection again, so that the days shown are those of one
// inverter.
TEST(WorkbenchScriptCli, ManualCorrectionAndAcceptingASetAsideYield) {
  TempDir dir;
  RunResult r = runWorkbenchScript(dir, loaded(0) +
                                            "select days 02.06.2017\n"
                                            "command 2055\n"
                                            "select inverters 0 1\n"
                                            "answer number 8\n"
                                            "answer text 20.06.17\n"
                                            "answer text 21.06.17\n"
                                            "command 2070\n"
                                            "select inverters 0\n"
                                            "show days\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The 5000 that stood in brackets is now the value of the day, and the mark and its colour are
  // gone.
  EXPECT_EQ(rowWith(r.out, 1, "02.06.2017"), "3\t02.06.2017\t5000\t\t\t");
  // 8 kWh over two days, shared by two inverters of 1000 W each.
  EXPECT_EQ(rowWith(r.out, 1, "20.06.2017"), "21\t20.06.2017\t2000\t\t\t");
  // 8 kWh are 8000 Wh; divided by two days and by two inverters of equal power that is 2000 Wh for
  // each day and inverter. The second date is included in the range.
  EXPECT_EQ(rowWith(r.out, 1, "21.06.2017"), "22\t21.06.2017\t2000\t\t\t");
  // The first day after the range keeps its 3000.
  EXPECT_EQ(rowWith(r.out, 1, "22.06.2017"), "23\t22.06.2017\t3000\t\t\t");
}

// Command 2047 needs inverter 2 because it is offered only for a total meter. Command 2023 then
// runs twice on inverter 0: cancelled the first time, with the years shown as evidence, and
// confirmed the second time with two answers, one for each question it asks.
TEST(WorkbenchScriptCli, RecomputeAndTotalMeter) {
  TempDir dir;
  RunResult r = runWorkbenchScript(dir, loaded(2) +
                                            "command 2047\n"
                                            "select installation 0\n"
                                            "select inverters 2\n"
                                            "show days\n"
                                            "answer cancel\n"
                                            "command 2023\n"
                                            "select inverters 0\n"
                                            "show years\n"
                                            "answer ok\n"
                                            "answer ok\n"  // every day rebuilt: the question before a big change
                                            "command 2023\n"
                                            "show days\n"
                                            "show months\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // Four lists are printed one after another into the same output. A search for 08.06.2017 still
  // finds the meter's row, because that day is absent from the later days list of inverter 0,
  // which has only three rows.
  auto blocks = r.out;
  // The meter's days are now the sum of the two inverters (600 + 600 on 08.06); its months are gone.
  EXPECT_EQ(rowWith(blocks, 1, "08.06.2017"), "9\t08.06.2017\t1200\tMonatswert fehlt\t\t#80C8C8");
  // Cancelled: the years are still there; confirmed: only the days with minutes are left.
  EXPECT_NE(blocks.find("0\t2017\t143576\t\t"), std::string::npos);
  // The three rows are searched as one piece of text with indices 0 to 2, so a day without minutes
  // left in front of or between them would break the match.
  EXPECT_NE(blocks.find("0\t06.06.2017\t2900\t\tTK OK (2900 / 3000)\t\n"
                        "1\t07.06.2017\t3000\t\tTK OK (3000 / 0)\t\n"
                        "2\t10.06.2017\t3000\t\tTK OK (3000 / 1000)\t\n"),
            std::string::npos)
      << blocks;
  // The month is rebuilt from the days that remain: 2900 + 3000 + 3000 = 8900. The background line
  // directly in front of row 0 ties the match to the start of a list.
  EXPECT_NE(blocks.find("# background #EBEBEB\n0\t6.2017\t8900\t\t\n"), std::string::npos) << blocks;
}

// Two files are written from installation 0, then config.dat is loaded a second time as
// installation 1, and only the days file is read into it. What that second copy shows therefore
// comes from the saved file and not from the data still in memory.
TEST(WorkbenchScriptCli, SavedFilesReadBack) {
  TempDir dir;
  // Cancelling the question for the number of days does not cancel command 2012: the backup is
  // still written, with an empty minute section. This differs from an answer outside the range,
  // after which no file is written.
  RunResult r = runWorkbenchScript(dir, loaded(0) +
                                            "select installation 0\n"
                                            "answer files @TMP@/kalmovik_backup_out.dat\n"
                                            "answer cancel\n"
                                            "answer choice 0\n"
                                            "command 2012\n"
                                            "answer files @TMP@/days_hist.js\n"
                                            "command 2019\n"
                                            "load @DATA@/config.dat\n"
                                            "select installation 1\n"
                                            "answer files @TMP@/days_hist.js\n"
                                            "command 2010\n"
                                            "select inverters 0\n"
                                            "show days\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The backup holds the minute-less export with every month (V3 layout).
  const std::string backup = readFile(dir.file("kalmovik_backup_out.dat"));
  EXPECT_NE(backup.find("\r\n#MIN\r\n#\r\n"), std::string::npos);
  EXPECT_NE(backup.find(";139500;"), std::string::npos);
  // The days come back from the days_hist.js; set-aside values are not in that file.
  EXPECT_EQ(rowWith(r.out, 1, "04.06.2017"), "5\t04.06.2017\t11001\tErtrag zu Hoch\t\t#FF0000");
  // The same day showed "0 (5000)" before saving. Here only the plain zero came back, and since
  // the copy received days but no months, the mark says that the month's value is missing.
  EXPECT_EQ(rowWith(r.out, 1, "02.06.2017"), "3\t02.06.2017\t0\tMonatswert fehlt\t\t#80C8C8");

  // The folders of this path do not exist and saving does not create them. The error is reported
  // twice, once with its cause and once with the command that failed, and the script ends with
  // status 1.
  RunResult fail = runWorkbenchScript(dir, loaded(0) +
                                               "answer files @TMP@/no/such/dir/days_hist.js\n"
                                               "command 2019\n"
                                               "show days\n");
  EXPECT_EQ(fail.status, 1);
  EXPECT_NE(fail.err.find("ERROR: "), std::string::npos);
  EXPECT_NE(fail.err.find("command 2019 failed"), std::string::npos);
}

// Installations are addressed by a number that stays with them, not by their row. After number 1
// is deleted the list holds 0 and 2, "select installation 2" still finds the third file, and the
// next file loaded gets 3 instead of the free 1.
TEST(WorkbenchScriptCli, DeletingAnInstallation) {
  TempDir dir;
  RunResult r = runWorkbenchScript(dir,
                                   "load @DATA@/config.dat @DATA@/base_vars.js @DATA@/config.dat\n"
                                   "select installation 1\n"
                                   "answer ok\n"
                                   "command 2014\n"
                                   "show installations\n"
                                   "select installation 2\n"
                                   "show inverters\n"
                                   "load @DATA@/base_vars.js\n"
                                   "show installations\n");
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = outputLines(r.out);
  // Two installations after the deletion, three inverters of installation 2, then three
  // installations after the further load.
  ASSERT_EQ(lines.size(), 2u + 3u + 3u) << r.out;
  EXPECT_EQ(lines[0].substr(0, 2), "0\t");
  EXPECT_EQ(lines[1].substr(0, 2), "2\t");
  EXPECT_EQ(lines[2].substr(0, 7), "0\tSued\t");
  EXPECT_EQ(lines[7], "3\t" + dataFile("workbench/base_vars.js") + "\t2\t0\t0\t0\t");
  // Row position and number now differ: installation 2 stands in the second row, which has
  // position 1.
  EXPECT_NE(r.err.find("ItemIndex is 1, index is 2"), std::string::npos);
}

// The directory is handed over with "answer dir" instead of "answer files". config.dat alone
// brings no days for inverter 1, so the whole output can be compared with the four days read from
// the folder.
TEST(WorkbenchScriptCli, AddingADataDirectory) {
  TempDir dir;
  RunResult r = runWorkbenchScript(dir,
                                   "load @DATA@/config.dat\n"
                                   "select installation 0\n"
                                   "answer dir @DATA@/datadir\n"
                                   "command 2066\n"
                                   "select inverters 1\n"
                                   "show days\n",
                                   true);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(outputLines(r.out),
            (std::vector<std::string>{"0\t01.06.2017\t2000\t\t\t", "1\t02.06.2017\t2100\t\t\t",
                                      "2\t03.06.2017\t2200\t\t\t", "3\t04.06.2017\t2300\t\t\t"}));
  EXPECT_NE(r.err.find("Importiere Dateien aus " + dataFile("workbench/datadir")), std::string::npos);
  EXPECT_EQ(countOf(r.err, "OnPopupClick: Importing finished"), 2);

  // The folder "none" is never created in the temporary directory, so the command has nothing to
  // open. Both the message box text and the error with the full path are expected.
  r = runWorkbenchScript(dir,
                         "load @DATA@/config.dat\nselect installation 0\nanswer dir @TMP@/none\ncommand 2066\n", true);
  // A folder that cannot be read is said so, and the command fails.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Konnte Verzeichnis nicht öffnen"), std::string::npos);
  EXPECT_NE(r.err.find("ERROR: Datei konnte nicht gelesen werden: " + dir.file("none")), std::string::npos) << r.err;
}

// The minute files hold two inverters while config.dat defines three, so each import stops to ask.
// The three runs use the same files and differ only in the reply: abort, take what is there, or
// close the question.
TEST(WorkbenchScriptCli, WrongInverterCountInMinuteFiles) {
  const std::string files = "answer files @DATA@/minutes/min170801.js @DATA@/minutes/min170802.js "
                            "@DATA@/minutes/min170803.js\n";
  const std::string start = "load @DATA@/config.dat\nselect installation 0\n" + files;
  TempDir dir;
  // Abort at the first file: nothing of it or after it.
  RunResult r = runWorkbenchScript(dir, start + "answer choice 0\ncommand 2010\nselect inverters 0\nshow minutes\n", true);
  // Choosing to abort is a valid answer, so the script goes on with status 0 and only the import
  // is dropped.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Import cancelled"), std::string::npos);

  // Take the fields found: asked once, every file read into inverters 0 and 1.
  r = runWorkbenchScript(dir, start + "answer choice 2\ncommand 2010\nselect inverters 1\nshow minutes\n");
  // One answer was given for three files. Had a later file asked again, it would have found no
  // answer and the status would be 1.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(outputLines(r.out).size(), 3u);
  EXPECT_EQ(rowWith(r.out, 0, "02.08.2017").substr(0, 14), "02.08.2017\t2\t7");

  // Closing the question goes on with the next file, which asks again.
  r = runWorkbenchScript(dir, start + "answer cancel\nanswer cancel\ncommand 2010\n");
  // Two cancels serve the first two files; the third file asks again and finds nothing. This shows
  // that closing the question applies to one file only.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no answer for the question \"Falsche WR-Anzahl gefunden (2)\""), std::string::npos) << r.err;
}

TEST(WorkbenchScriptCli, DumpMatchesKvtoolDump) {
  TempDir dir;
  RunResult script = runWorkbenchScript(dir, loaded(0) + "dump\n");
  ASSERT_EQ(script.status, 0) << script.err;
  RunResult dump = runProgram({KVTOOL_PATH, "dump", "--config", dataFile("workbench/config.dat"), "--add",
                               dataFile("workbench/backup_data_marks.dat"), "--json"});
  ASSERT_EQ(dump.status, 0) << dump.err;
  // Both texts are parsed before they are compared, so spacing and the order of keys do not
  // matter, only the content.
  EXPECT_EQ(nlohmann::json::parse(script.out), nlohmann::json::parse(dump.out));
}

// Each command imports one column into the inverter selected at that time. The numbers answered
// choose the column: one field index for command 2040, a field and then a value within it for 2041
// and 2042.
TEST(WorkbenchScriptCli, ColumnImportsIntoTheSelectedInverter) {
  TempDir dir;
  RunResult r = runWorkbenchScript(dir,
                                   "load @DATA@/config.dat\n"
                                   "select installation 0\n"
                                   "select inverters 1\n"
                                   "answer files @DATA@/datadir/days_hist.js\n"
                                   "answer number 2\n"
                                   "command 2040\n"
                                   "show days\n"
                                   "select inverters 0\n"
                                   "answer number 1\n"
                                   "answer number 2\n"
                                   "answer files @DATA@/minutes/min170801.js @DATA@/minutes/min170802.js @DATA@/days.csv\n"
                                   "command 2041\n"
                                   "show minutes\n"
                                   "answer number 1\n"
                                   "answer number 0\n"
                                   "answer files @DATA@/minutes/min170801.js\n"
                                   "command 2042\n"
                                   "show minutes\n",
                                   true);
  ASSERT_EQ(r.status, 0) << r.err;
  // Three lists of two rows each, the minutes with the newest day first. The last import reads
  // only the file of 01.08, so the row of 02.08 stays as it was, and the yield of 700 on 01.08
  // survives because only the chosen value is written.
  EXPECT_EQ(outputLines(r.out),
            (std::vector<std::string>{// field 2 of the days_hist.js, into inverter 1
                                      "0\t03.06.2017\t3400\tMonatswert fehlt\t\t#80C8C8",
                                      "1\t04.06.2017\t3600\tMonatswert fehlt\t\t#80C8C8",
                                      // value 2 (the day yield) of field 1 of two minute files
                                      "02.08.2017\t2\t700\t0\t0\t#FFFF00", "01.08.2017\t2\t700\t0\t0\t#FFFF00",
                                      // then value 0 (the power) of one of them
                                      "02.08.2017\t2\t700\t0\t0\t#FFFF00", "01.08.2017\t2\t700\t166\t2100\t#FF0000"}));
  EXPECT_EQ(countOf(r.err, "Starting Data import..."), 3);  // the days.csv was skipped
  EXPECT_NE(r.err.find("Add data for inverter 1:<West> from <" + dataFile("workbench/datadir/days_hist.js") +
                       "> at index 2"),
            std::string::npos);
}

// A file that the column imports or the minute-file analysis cannot read is said so, and the
// command fails.
TEST(WorkbenchScriptCli, UnreadableFilesOfColumnImportsAndAnalysisAreSaid) {
  TempDir dir;
  // A directory under the name of a data file exists and can be opened, yet it cannot be read as a
  // file. Unlike taking away read permission, this also works when the tests run as root.
  ASSERT_EQ(::mkdir(dir.file("days_hist.js").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("min170801.js").c_str(), 0755), 0);
  struct Case {
    const char* command;
    const char* answers;
    const char* file;
  } cases[] = {
      {"2040", "answer files @TMP@/days_hist.js\nanswer number 2\n", "days_hist.js"},
      {"2041", "answer number 1\nanswer number 2\nanswer files @TMP@/min170801.js\n", "min170801.js"},
      {"2501", "answer files @TMP@/min170801.js\n", "min170801.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // An inverter is selected in each case because the column imports write into the selected one.
    // The folder names made above must match those in the answers and in the expected error.
    RunResult r = runWorkbenchScript(dir, std::string("load @DATA@/config.dat\nselect installation 0\nselect inverters 1\n") +
                                              c.answers + "command " + c.command + "\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("ERROR: Datei konnte nicht gelesen werden: " + dir.file(c.file)), std::string::npos) << r.err;
  }
}

TEST(WorkbenchScriptCli, FileUtilities) {
  TempDir dir;
  const std::string minuteFile = dir.file("min170801.js");
  // Command 2065 rewrites the file it is given, so it works on a copy and the shared fixture stays
  // unchanged.
  writeFile(minuteFile, readFile(dataFile("workbench/minutes/min170801.js")));
  const std::string script = expandScript(
      "load @DATA@/config.dat\n"
      "select installation 0\n"
      "answer files @TMP@/min170801.js\n"
      "command 2065\n"
      "answer files @TMP@/min170801.js\n"
      "command 2065\n"
      "answer files @DATA@/ftp.log\n"
      "command 2500\n"
      "answer files @DATA@/gap/min170901.js\n"
      "command 2501\n",
      dir.path());
  writeFile(dir.file("script.kvw"), script);
  // The last argument is the working directory. No answer names an output file for command 2500;
  // its log.dat ends up in the working directory, which is where it is read below.
  RunResult r = runProgram({KVTOOL_PATH, "-v", "workbench", "--script", dir.file("script.kvw")}, "", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The S0 meter becomes the first of three devices; the second run finds the file converted.
  EXPECT_EQ(outputLines(readFile(minuteFile))[0], "m[mi++]=\"01.08.17 12:05:00|0;0;0|1100;1200;600;300|2100;2200;700;310\"\r");
  EXPECT_TRUE(fileExists(minuteFile + ".old"));
  EXPECT_NE(r.err.find("ModifyMINJS_AddS0: File was already OK"), std::string::npos);
  // Only the login of "user name" from the local network, never a password line.
  EXPECT_EQ(readFile(dir.file("log.dat")),
            "(000001) 01.08.2017 10:00:00 - [x] (00001)192.168.0.5> \"USER user name\"\r\n");
  EXPECT_EQ(countOf(r.err, "AnalyzeMINIntervals: Irregular Interval"), 1);
  EXPECT_NE(r.err.find("Irregular Interval 01.09.2017 11:55:00 - 01.09.2017 12:05:00"), std::string::npos);
}

// The workbench opens the backup it saved (V3 layout, minutes as read) into a second copy of the
// installation: every list shows what it showed before saving. Only the values set aside as
// implausible are not in the layout: those two days of inverter 0 show their zero alone, and
// their month loses the mark that points to them.
TEST(WorkbenchScriptCli, SavedBackupOpensWithTheSameListsAndMarks) {
  TempDir dir;
  // The lists show the selected inverter, so each one is selected in turn and its four lists
  // printed. The same text is used before and after saving, which lets the two halves of the
  // output be compared row by row.
  auto lists = [] {
    std::string s;
    for (int inverter : {0, 1, 2})
      s += "select inverters " + std::to_string(inverter) + "\nshow minutes\nshow days\nshow months\nshow years\n";
    return s;
  };
  const std::string script = loaded(0) + lists() +
                             "answer files @TMP@/kalmovik_backup_saved.dat\n"
                             "answer number 3000\n"
                             "answer choice 1\n"
                             "command 2012\n"
                             "load @DATA@/config.dat\n"
                             "select installation 1\n"
                             "answer files @TMP@/kalmovik_backup_saved.dat\n"
                             "command 2010\n" +
                             lists();
  RunResult r = runWorkbenchScript(dir, script);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string saved = readFile(dir.file("kalmovik_backup_saved.dat"));
  // rfind with position 0 tests only the start of the text. The date that follows changes with
  // each run and is left out.
  EXPECT_EQ(saved.rfind("# Kalmo-VikGrand - Complete statistic data as of ", 0), 0u);
  EXPECT_NE(saved.find("\r\n8;3\r\n"), std::string::npos);
  const auto lines = outputLines(r.out);
  ASSERT_EQ(lines.size() % 2, 0u);
  const size_t half = lines.size() / 2;
  // Without a lower bound, two empty halves would compare as equal and the loop would check
  // nothing.
  ASSERT_GT(half, 40u) << r.out;
  int setAside = 0;
  for (size_t i = 0; i < half; ++i) {
    const std::string& before = lines[i];
    const std::string& after = lines[half + i];
    if (before.find(" (5000)\t") != std::string::npos || before.find(" (400000)\t") != std::string::npos) {
      ++setAside;
      // Both rows are cut right after the zero: "3\t02.06.2017\t0 (5000)\t..." before saving and
      // "3\t02.06.2017\t0\t..." after opening both give "3\t02.06.2017\t0". The marks behind it
      // may differ, the index and the date may not.
      EXPECT_EQ(after.substr(0, after.find("\t0\t") + 2), before.substr(0, before.find("\t0 (") + 2)) << after;
      continue;
    }
    if (before == "2\t6.2017\t142576\tManuelle Datenkorrektur?\t#FFC0C0") {
      // June held those days: without them it is only a deviation from its days.
      ++setAside;
      EXPECT_EQ(after, "2\t6.2017\t142576\tAbweichung zu Tagesdaten >10%\t#FF0000");
      continue;
    }
    EXPECT_EQ(after, before) << "row " << i;
  }
  // Two days and one month. A fixed count keeps the exceptions above from silently covering more
  // rows, or from no longer matching at all.
  EXPECT_EQ(setAside, 3);
  // The marks are there after opening, not only equal: inverter 1's meter days and the months.
  EXPECT_NE(r.out.find("TK present (0 / 0)"), std::string::npos);
}

// undo and redo between the list prints, the journal written by --journal, and their errors.
TEST(WorkbenchScriptCli, UndoRedoAndJournal) {
  TempDir dir;
  const std::string script = dir.file("undo.kvw");
  // Both dates are the same, so 4 kWh go into a single day of one inverter and 4000 Wh are
  // expected. The last undo leaves the correction undone at the end of the script, which is the
  // state the journal has to show.
  writeFile(script, expandScript(loaded(0) +
                                     "answer number 4\n"
                                     "answer text 15.06.17\n"
                                     "answer text 15.06.17\n"
                                     "command 2070\n"
                                     "show days\n"
                                     "undo\n"
                                     "show days\n"
                                     "redo\n"
                                     "show days\n"
                                     "undo\n",
                                 dir.path()));
  const std::string journal = dir.file("repair.journal.txt");
  RunResult r = runProgram({KVTOOL_PATH, "workbench", "--script", script, "--journal", journal});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> days;
  // Picks the row of the corrected day out of each of the three lists, in the order printed:
  // corrected, undone, redone.
  for (const auto& line : outputLines(r.out))
    if (line.find("\t15.06.2017\t") != std::string::npos) days.push_back(line);
  ASSERT_EQ(days.size(), 3u) << r.out;
  EXPECT_NE(days[0].find("\t4000\t"), std::string::npos) << days[0];  // corrected
  EXPECT_NE(days[1].find("\t3000\t"), std::string::npos) << days[1];  // undone: the old value
  EXPECT_EQ(days[2], days[0]);                                        // redone

  const std::string text = readFile(journal);
  // Undo and redo add no entries of their own, although three of them ran. The entry of the
  // correction carries the state instead, as the text "rückgängig gemacht" at its end shows.
  EXPECT_EQ(countOf(text, "\r\n"), 3) << text;  // load, data file, correction
  EXPECT_NE(text.find(" | 0 Dateien laden | Anlage 0 ("), std::string::npos) << text;
  EXPECT_NE(text.find(" | 2070 Datenkorrektur durchführen | Anlage 0 ("), std::string::npos) << text;
  EXPECT_NE(text.find("= \"15.06.17\""), std::string::npos) << text;
  EXPECT_NE(text.find("0 hinzugefügt, 1 geändert, 0 entfernt | rückgängig gemacht\r\n"), std::string::npos) << text;

  r = runWorkbenchScript(dir, "load @DATA@/config.dat\nundo\nundo\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 3: nothing to undo"), std::string::npos) << r.err;
  r = runWorkbenchScript(dir, "redo\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 1: nothing to redo"), std::string::npos) << r.err;
  r = runWorkbenchScript(dir, "undo 2\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("line 1: undo takes no arguments"), std::string::npos) << r.err;
}

// A mistyped date is refused and changes nothing; a correction of many days waits for "answer ok".
TEST(WorkbenchScriptCli, CorrectionsCheckDatesAndAskBeforeLargeChanges) {
  TempDir dir;
  // The undo shows that the refused correction left no step behind: it takes back the data file,
  // and the day 15.06 disappears with it. Had the correction been recorded, the undo would have
  // removed only that and the day would still be listed.
  RunResult r = runWorkbenchScript(dir, loaded(0) +
                                            "answer number 10\n"
                                            "answer text 01/05/21\n"
                                            "command 2070\n"
                                            "undo\n"  // the data file, not a correction
                                            "show days\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Achtung: Kein gültiges Datum (im Format dd.mm.yy): 01/05/21\n"), std::string::npos) << r.err;
  EXPECT_EQ(rowWith(r.out, 1, "15.06.2017"), "");

  // A full year for two inverters is 730 daily values, enough to bring up the question. This
  // version of the script has no "answer ok" and so fails at the question; the next one differs in
  // having it and in showing the days.
  const std::string year = loaded(0) +
                           "select inverters 0 1\n"
                           "answer number 10\n"
                           "answer text 01.01.18\n"
                           "answer text 31.12.18\n"
                           "command 2070\n";
  r = runWorkbenchScript(dir, year);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no answer for the question \"Achtung\""), std::string::npos) << r.err;
  r = runWorkbenchScript(dir, loaded(0) +
                                  "select inverters 0 1\n"
                                  "answer number 10\n"
                                  "answer text 01.01.18\n"
                                  "answer text 31.12.18\n"
                                  "answer ok\n"
                                  "command 2070\n"
                                  "show days\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(rowWith(r.out, 1, "01.07.2018"), "") << r.out;
}

TEST(WorkbenchScriptCli, CommandsRunOnlyWhereTheirMenuOffersThem) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string script;
    const char* rule;
  };
  const Case cases[] = {
      {"total-meter command for an inverter", loaded(0) + "command 2047\n",
       "command 2047 is offered only for a total meter"},
      {"day command without a day row", loaded(0) + "command 2013\n",
       "command 2013 is in the menu of the days list: select a row there first"},
      {"installation command without an installation", "load @DATA@/config.dat\ncommand 2019\n",
       "command 2019 is in the menu of the installations list"},
      {"backup of an installation from base_vars.js",
       "load @DATA@/base_vars.js\nselect installation 0\ncommand 2012\n", "command 2012 is disabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = runWorkbenchScript(dir, c.script);
    // The status is 1 and not 2 because these commands exist. Whether a menu offers them depends
    // on what is selected when the script reaches that line.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.rule), std::string::npos) << r.err;
    // Nothing ran: the dispatcher never saw the id.
    const std::string id = std::string(c.rule).substr(8, 4);
    // The search is for this id and not for just "Got Command", because the scripts built with
    // loaded() do run command 2010 first.
    EXPECT_EQ(r.err.find("Got Command " + id), std::string::npos) << r.err;
  }
}

TEST(WorkbenchScriptCli, InstallationListShowsTheFullPathOfARelativeOne) {
  TempDir dir;
  // The installation is copied into the temporary directory, which is also the working directory
  // of the program, so the bare name in the script can be resolved there.
  writeFile(dir.file("config.dat"), readFile(dataFile("workbench/config.dat")));
  const std::string script = dir.file("script.kvw");
  writeFile(script, "load config.dat\nshow installations\n");
  RunResult r = runProgram({KVTOOL_PATH, "workbench", "--script", script}, {}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The compared length is the index and its tab (2), the full path and one more tab. With at(0),
  // an empty output raises an exception instead of reading past the end of the vector.
  EXPECT_EQ(outputLines(r.out).at(0).substr(0, 2 + dir.file("config.dat").size() + 1),
            "0\t" + dir.file("config.dat") + "\t")
      << r.out;
}
