// The workbench script language: parsing, rejected lines, and running statements.
#include <gtest/gtest.h>

#include "core/workbench/workbench_script.h"
#include "test_support.h"
#include "workbench_fixture.h"

using namespace kv;

// One script with each kind of statement, including a Windows line end and a last line without any
// line end.
TEST(WorkbenchScript, ParsesEveryStatement) {
  const std::string text =
      "# repair June\n"
      "load /data/config.dat \"/data/my base_vars.js\"\n"
      "\n"
      "select installation 0\n"
      "select inverters 0 2   # two of them\n"
      "select days 05.07.2017 06.07.2017\n"
      "select months\n"
      "answer ok\n"
      "answer cancel\n"
      "answer number -1\n"
      "answer choice 2\n"
      "answer text 01.06.17 # not a comment here\n"
      "answer text\n"
      "answer files a.js b.js\n"
      "answer dir /tmp/out\n"
      "command 2051\r\n"
      "show years\n"
      "dump";
  std::vector<ScriptStatement> s;
  ScriptError error;
  ASSERT_TRUE(parseWorkbenchScript(text, s, error)) << error.line << ": " << error.message;
  // The text has 18 lines; the comment and the blank line yield no statement.
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(s[0].verb, ScriptStatement::Load);
  // Lines are counted from 1, with comments and blank lines included, so that a message points to
  // the right place in the script.
  EXPECT_EQ(s[0].line, 2);
  EXPECT_EQ(s[0].words, (std::vector<std::string>{"/data/config.dat", "/data/my base_vars.js"}));
  EXPECT_EQ(s[1].verb, ScriptStatement::SelectInstallation);
  EXPECT_EQ(s[1].numbers, (std::vector<long>{0}));
  EXPECT_EQ(s[2].numbers, (std::vector<long>{0, 2}));
  EXPECT_EQ(s[3].list, WorkbenchList::Days);
  EXPECT_EQ(s[3].words, (std::vector<std::string>{"05.07.2017", "06.07.2017"}));
  // A selection without dates is valid and leaves the words empty.
  EXPECT_TRUE(s[4].words.empty());
  EXPECT_EQ(s[5].answer.kind, PromptAnswer::Ok);
  EXPECT_EQ(s[6].answer.kind, PromptAnswer::Cancel);
  EXPECT_EQ(s[7].answer.number, -1);
  EXPECT_EQ(s[8].answer.kind, PromptAnswer::Choice);
  // The rest of the line belongs to the answer, # included, whereas the trailing comment after the
  // inverter keys is dropped.
  EXPECT_EQ(s[9].answer.text, "01.06.17 # not a comment here");
  EXPECT_EQ(s[10].answer.kind, PromptAnswer::Text);
  // An answer without text is an empty text, which is not the same as a cancel: a dialog can be
  // confirmed with an empty field.
  EXPECT_EQ(s[10].answer.text, "");
  EXPECT_EQ(s[11].answer.paths, (std::vector<std::string>{"a.js", "b.js"}));
  EXPECT_EQ(s[12].answer.text, "/tmp/out");
  // The carriage return has to be removed first, otherwise the id would not read as a number.
  EXPECT_EQ(s[13].numbers, (std::vector<long>{2051}));
  EXPECT_EQ(s[13].line, 16);
  EXPECT_EQ(s[14].list, WorkbenchList::Years);
  EXPECT_EQ(s[15].verb, ScriptStatement::Dump);
}

// The parser must refuse the whole script at its first bad line and name that line, even when
// valid lines follow.
TEST(WorkbenchScript, RejectsBadLinesWithTheirNumber) {
  struct Case {
    std::string line;
    std::string message;
  };
  // An empty message means that the wording is left open. The number limits are tested just past
  // the edge: 2147483648 and -2147483649 do not fit 32 signed bits, and 9223372036854775808 is
  // 2^63, one more than 64 signed bits can hold.
  const std::vector<Case> cases = {
      {"frobnicate", "unknown verb frobnicate"},
      {"load", "load needs at least one path"},
      {"select installation", "select installation needs one key"},
      {"select installation x", "select installation needs one key"},
      {"select installation 1 2", "select installation needs one key"},
      {"select inverters 1 b", "select inverters takes inverter keys"},
      {"select weeks 1", "unknown list to select: weeks"},
      {"answer maybe", ""},
      {"answer number", ""},
      {"answer number 12x", ""},
      {"answer choice -1", ""},
      {"answer ok please", ""},
      {"answer files", ""},
      {"answer dir a b", ""},
      {"command", "command needs one numeric id"},
      {"command 20x1", "no command 20x1"},
      // Every number is read into its own type and range: nothing is cut to fit or wraps.
      {"command 2999", "no command 2999"},  // in the range, but no command has it
      {"command 99999", "no command 99999"},
      {"command -5", "no command -5"},
      {"command 1999", "no command 1999"},
      {"command 3000", "no command 3000"},
      {"command 2147483648", "no command 2147483648"},  // 2^31 would wrap to -2147483648
      {"command 4294969306", "no command 4294969306"},  // 2^32 + 2010 would wrap to 2010
      {"command 2010.0", "no command 2010.0"},
      {"command ++2010", "no command ++2010"},
      {"select installation 2147483648", "select installation needs one key"},
      {"select inverters 0 -2147483649", "select inverters takes inverter keys"},
      {"answer number 9223372036854775808", ""},
      {"answer choice 2147483648", ""},
      {"show", ""},
      {"show everything", ""},
      {"dump now", "dump takes no arguments"},
      {"load \"unterminated", "unterminated quote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<ScriptStatement> s;
    ScriptError error;
    // The bad line stands third, behind a comment and a good statement, so the expected number
    // also shows that comments are counted.
    EXPECT_FALSE(parseWorkbenchScript("# fine\nshow days\n" + c.line + "\nshow days\n", s, error));
    EXPECT_EQ(error.line, 3);
    if (!c.message.empty()) {
      EXPECT_EQ(error.message, c.message);
    }
    EXPECT_FALSE(error.message.empty());
  }
}

namespace {

// Runs scripts on the workbench of the fixture and keeps what they print. The workbench lives on
// between two runs in one test, so selections carry over.
class WorkbenchScriptRun : public kvtest::WorkbenchTest {
 protected:
  // Returns the status of the runner, or -1 if the script does not parse, which differs from the 0
  // and 1 the tests expect.
  int run(const std::string& script) {
    std::vector<ScriptStatement> s;
    ScriptError error;
    if (!parseWorkbenchScript(script, s, error)) {
      ADD_FAILURE() << error.message;
      return -1;
    }
    // Mode "w" empties the files, so output and errors hold only the latest run.
    std::FILE* out = std::fopen(dir.file("out").c_str(), "w");
    std::FILE* err = std::fopen(dir.file("err").c_str(), "w");
    WorkbenchScriptRunner runner(wb, prompts, out, err);
    const int status = runner.run(s);
    // Both files must be closed before they are read, because buffered text may not have reached
    // them yet.
    std::fclose(out);
    std::fclose(err);
    output = kvtest::readFile(dir.file("out"));
    errors = kvtest::readFile(dir.file("err"));
    return status;
  }
  kvtest::TempDir dir;
  std::string output, errors;
};

}  // namespace

// Deletes one of three days by script and looks at the effect in the lists. The installation is
// stored under key 5 to show that a script selects by key and not by row.
TEST_F(WorkbenchScriptRun, SelectsCorrectsAndShows) {
  Installation inst;
  Inverter& inv = kvtest::addInverter(inst, 0, 1000);
  kvtest::addInverter(inst, 1, 1000);
  for (int d = 1; d <= 3; ++d) kvtest::addDay(inv, kvtest::day(2017, 6, d), 1000);
  kvtest::addMonth(inv, kvtest::day(2017, 6, 1), 3000);
  kvtest::addYear(inv, kvtest::day(2017, 1, 1), 3000);
  install(inst, 5);
  EXPECT_EQ(run("select installation 5\n"
                "select inverters 0\n"
                "select days 02.06.2017\n"
                "answer ok\n"
                "command 2013\n"
                "show days\n"
                "show months\n"
                "show years\n"),
            0)
      << errors;
  // Fields are separated by tabs, starting with the row number, which is counted afresh after the
  // deletion. The days now add up to 2000 against 3000 in the month, hence the note on the
  // deviation and the red colour. The year still agrees with its month and has no note.
  EXPECT_EQ(output,
            "0\t01.06.2017\t1000\t\t\t\n"
            "1\t03.06.2017\t1000\t\t\t\n"
            "0\t6.2017\t3000\tAbweichung zu Tagesdaten >10%\t#FF0000\n"
            "# background #EBEBEB\n"
            "0\t2017\t3000\t\t\n");
}

// Command 2054 asks for two indices but only one answer is queued. The run ends with status 1, the
// message names the line of the command and not of the answer, and the show statement after it no
// longer runs.
TEST_F(WorkbenchScriptRun, StopsAtAnUnansweredQuestion) {
  Installation inst;
  kvtest::addInverter(inst, 0, 1000);
  install(inst);
  EXPECT_EQ(run("select installation 0\n"
                "answer number 0\n"
                "command 2054\n"
                "show installations\n"),
            1);
  EXPECT_EQ(errors, "line 3: no answer for the question \"Bitte Index eingeben\"\n");
  EXPECT_EQ(output, "");
}

// A selection that matches no row ends the script instead of being skipped, so later commands
// cannot act on the wrong rows.
TEST_F(WorkbenchScriptRun, RowsThatDoNotExistFail) {
  Installation inst;
  kvtest::addInverter(inst, 0, 1000);
  install(inst);
  EXPECT_EQ(run("select installation 3\n"), 1);
  EXPECT_EQ(errors, "line 1: no installation 3 in the installations list\n");
  EXPECT_EQ(run("select installation 0\nselect inverters 0\nselect days 01.01.2017\n"), 1);
  EXPECT_EQ(errors, "line 3: no row 01.01.2017 in the days list\n");
  // The script before this one failed only at its third line, so the installation it selected is
  // still selected.
  EXPECT_EQ(run("dump\n"), 0);  // installation 0 is selected by now
  EXPECT_NE(output.find("\"inverters\""), std::string::npos);
}
