// kvtool demo: demo data between loading and writing, the backup's minute window, bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/calendar.h"
#include "test_support.h"
#include "workbench_cli_support.h"

namespace {

// The small installation has inverters with the keys 0 and 1. The year test uses the larger
// config.dat instead.
const std::string kSmall = kvtest::dataFile("demo/config_small.dat");

// Puts the program path in as argument 0 of its own copy of the list.
kvtest::RunResult kvtool(std::vector<std::string> args) {
  args.insert(args.begin(), KVTOOL_PATH);
  return kvtest::runProgram(args);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Writes the script (with @DEMO@ for the demo fixture folder) and runs it with kvtool workbench.
kvtest::RunResult demoScript(const kvtest::TempDir& dir, std::string script, bool verbose = false) {
  const std::string data = kvtest::dataFile("demo");
  // The search goes on behind the inserted path, so the replacement text is not scanned again.
  // @TMP@ is not handled here and is passed on unchanged.
  for (size_t pos = script.find("@DEMO@"); pos != std::string::npos; pos = script.find("@DEMO@", pos + data.size()))
    script.replace(pos, 6, data);
  return kvtest::runWorkbenchScript(dir, script, verbose);
}

// Splits at tabs and keeps empty fields, so a column keeps its index when the one before it is
// blank: "a\t\tb" gives "a", "" and "b". An empty line gives one empty field.
std::vector<std::string> columns(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// The prefix is searched for together with the line break before it, so the very first line of the
// text is not counted. ++pos moves off the break just matched; without it the loop would find the
// same place forever.
int countLinesStarting(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (size_t pos = 0; (pos = text.find("\n" + prefix, pos)) != std::string::npos; ++pos) ++n;
  return n;
}

}  // namespace

TEST(KvtoolDemo, GeneratesThenWritesWithTheLastDayAsMinuteWindow) {
  kvtest::TempDir dir;
  const std::string backup = dir.file("out.dat"), hist = dir.file("days_hist.js");
  // No --reference is given, so the one-day window has to take its reference from --to. The two
  // dates also use both accepted forms, with a two-digit and a four-digit year.
  const auto r = kvtool({"demo", "--config", kSmall, "--from", "01.06.21", "--to", "03.06.2021", "--backup", backup,
                         "--minutes", "rebuilt", "--days", "1", "--days-hist", hist});
  ASSERT_EQ(r.status, 0) << r.err;
  // Both ends of the range count: 1, 2 and 3 June make three days.
  EXPECT_TRUE(contains(r.out, "3 days of demo data from 01.06.2021 to 03.06.2021\n")) << r.out;
  const std::string text = kvtest::readFile(backup);
  // One day of minute lines per device, ending with the --to day.
  EXPECT_EQ(countLinesStarting(text, "2;0;03.06.21 "), 288);
  // 288 lines are 24 hours with 12 lines each. The day before must have none, or the window would
  // be wider than --days 1.
  EXPECT_EQ(countLinesStarting(text, "2;0;02.06.21 "), 0);
  EXPECT_TRUE(contains(text, "\n2;0;03.06.21 12:00:00;"));
  const std::string days = kvtest::readFile(hist);
  // --days limits the minute lines of the backup and not the day file, which still begins with the
  // first generated day.
  EXPECT_TRUE(contains(days, "01.06.21|"));
  EXPECT_TRUE(contains(days, "03.06.21|"));

  // An explicit reference wins: the window then opens a day before the end of 01.06.
  const auto r2 = kvtool({"demo", "--config", kSmall, "--from", "31.05.21", "--to", "03.06.21", "--backup", backup,
                          "--minutes", "rebuilt", "--days", "1", "--reference", "01.06.21"});
  ASSERT_EQ(r2.status, 0) << r2.err;
  const std::string text2 = kvtest::readFile(backup);
  // The window has a start but no upper bound: with reference 01.06.21 and one day, 31.05. drops
  // out while 01.06. and the later 03.06. are both complete.
  EXPECT_EQ(countLinesStarting(text2, "2;0;31.05.21 "), 0);
  EXPECT_EQ(countLinesStarting(text2, "2;0;01.06.21 "), 288);
  EXPECT_EQ(countLinesStarting(text2, "2;0;03.06.21 "), 288);
}

TEST(KvtoolDemo, SeedMakesRunsRepeatable) {
  kvtest::TempDir dir;
  // An empty seed leaves the option out altogether, which is how the default is tested.
  auto run = [&](const std::string& out, const std::string& seed) {
    std::vector<std::string> args = {"demo", "--config", kSmall, "--from", "10.07.21", "--to", "11.07.21",
                                     "--days-hist", out};
    if (!seed.empty()) {
      args.push_back("--seed");
      args.push_back(seed);
    }
    auto r = kvtool(args);
    // A fatal ASSERT is not possible in a lambda that returns a value, so a failed run is recorded
    // and the file is read all the same.
    EXPECT_EQ(r.status, 0) << r.err;
    return kvtest::readFile(out);
  };
  const std::string a = run(dir.file("a_days_hist.js"), "");
  const std::string b = run(dir.file("b_days_hist.js"), "1");
  const std::string c = run(dir.file("c_days_hist.js"), "77");
  // Two empty files would compare equal and make the next check meaningless.
  ASSERT_FALSE(a.empty());
  // Leaving out --seed is the same as --seed 1.
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

// One generator per process, seeded once: a second run of command 2062 continues the sequence and
// gives other data, while each new process starts the same way again.
TEST(KvtoolDemo, SecondWorkbenchRunContinuesTheSequence) {
  // The answers stand before the command that asks for them: 2062 takes the first date and then
  // the last. show days lists the selected inverters, so the selection has to precede it.
  const std::string once =
      "load @DEMO@/config_small.dat\n"
      "select installation 0\n"
      "answer text 10.07.21\n"
      "answer text 11.07.21\n"
      "command 2062\n"
      "select inverters 0\n"
      "show days\n";
  kvtest::TempDir dir;
  const auto first = demoScript(dir, once);
  const auto again = demoScript(dir, once);
  // The second generation runs in the same process. The inverter selection still holds, so the
  // second show days adds two rows to the two from before.
  const auto twice = demoScript(dir, once + "answer text 10.07.21\nanswer text 11.07.21\ncommand 2062\nshow days\n");
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(again.status, 0) << again.err;
  ASSERT_EQ(twice.status, 0) << twice.err;
  const auto lines = kvtest::outputLines(first.out);
  // The rows are indexed below, so a wrong number has to end the test here.
  ASSERT_EQ(lines.size(), 2u) << first.out;
  EXPECT_EQ(again.out, first.out);
  const auto both = kvtest::outputLines(twice.out);
  ASSERT_EQ(both.size(), 4u) << twice.out;
  // Up to the second command the longer script does the same as the short one, so its first two
  // rows must match exactly.
  EXPECT_EQ(both[0], lines[0]);
  EXPECT_EQ(both[1], lines[1]);
  // The same days again, with other yields.
  for (int i = 0; i < 2; ++i) {
    // Column 1 is the date and column 2 the yield.
    EXPECT_EQ(columns(both[2 + i])[1], columns(lines[i])[1]);
    EXPECT_NE(columns(both[2 + i])[2], columns(lines[i])[2]);
  }
  // The first run of a process is kvtool demo's default sequence (seed 1).
  const auto seeded = kvtool({"demo", "--config", kSmall, "--from", "10.07.21", "--to", "11.07.21", "--seed", "1",
                              "--days-csv", dir.file("days.csv")});
  ASSERT_EQ(seeded.status, 0) << seeded.err;
  const std::string csv = kvtest::readFile(dir.file("days.csv"));
  // This looks for the workbench yield anywhere in the CSV and ties neither the row nor the
  // column.
  for (const auto& line : lines) EXPECT_TRUE(contains(csv, columns(line)[2])) << columns(line)[2] << "\n" << csv;
}

TEST(KvtoolDemo, BadInput) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // Status 2 is for options that can be refused as they stand, status 1 for runs that fail on
  // their input, such as a missing configuration file or an installation without devices. 31.06.21
  // has the right form but does not exist, 01.07.21x has a character too many, and 4294967296 is
  // 2^32, one more than 32 unsigned bits can hold.
  const Case cases[] = {
      {{"demo", "--config", kSmall, "--from", "01.06.21"}, 2, "--from and --to are needed"},
      // A range that ends before it starts is refused: recomputing without new days would only
      // drop the installation's days.
      {{"demo", "--config", kSmall, "--from", "05.06.21", "--to", "01.06.21"}, 2, "--to lies before --from"},
      {{"demo", "--config", kSmall, "--to", "01.06.21"}, 2, "--from and --to are needed"},
      {{"demo", "--config", kSmall, "--from", "31.06.21", "--to", "01.07.21"}, 2, "DD.MM.YY"},
      {{"demo", "--config", kSmall, "--from", "1.6", "--to", "01.07.21"}, 2, "DD.MM.YY"},
      {{"demo", "--config", kSmall, "--from", "01.06.21", "--to", "01.07.21x"}, 2, "DD.MM.YY"},
      {{"demo", "--config", kSmall, "--from", "01.06.21", "--to", "01.07.21", "--seed", "-3"}, 2, "--seed"},
      {{"demo", "--config", kSmall, "--from", "01.06.21", "--to", "01.07.21", "--seed", "4294967296"}, 2, "--seed"},
      {{"demo", "--from", "01.06.21", "--to", "01.07.21"}, 1, "no devices"},
      {{"demo", "--config", "/nonexistent/config.dat", "--from", "01.06.21", "--to", "01.07.21"}, 1, "config.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto r = kvtool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
}

// A generated year, as the workbench shows it: day values within what the inverters can yield,
// months and years agreeing with the days (the lists turn grey), for every device.
TEST(KvtoolDemo, WorkbenchYearShowsNoMarks) {
  kvtest::TempDir dir;
  std::string script =
      "load @DEMO@/config.dat\n"
      "select installation 0\n"
      "answer text 01.01.21\n"
      "answer text 31.12.21\n"
      "answer ok\n"
      "command 2062\n";
  // This has to equal the number of devices in config.dat, since the keys 0 to 15 are selected one
  // after the other and the totals at the end are multiples of it.
  const int devices = 16;
  for (int key = 0; key < devices; ++key)
    script += "select inverters " + std::to_string(key) + "\nshow days\nshow months\nshow years\n";
  const auto r = demoScript(dir, script);
  ASSERT_EQ(r.status, 0) << r.err;

  int dayRows = 0, monthRows = 0, yearRows = 0, grey = 0;
  for (const std::string& line : kvtest::outputLines(r.out)) {
    if (line.empty()) continue;
    // The background is printed as a line of its own among the rows, so it is counted and skipped
    // before the split into columns.
    if (line == "# background #EBEBEB") {
      ++grey;
      continue;
    }
    const auto c = columns(line);
    ASSERT_GE(c.size(), 4u) << line;
    // The length of the date tells the three lists apart: 10 characters for a day and 4 for a
    // year. A month has 6 or 7, as in 1.2021 and 12.2021, and falls to the last branch.
    if (c[1].size() == 10) {  // DD.MM.YYYY
      ++dayRows;
      EXPECT_EQ(c[3], "") << line;  // no mark: neither "Ertrag zu Hoch" nor any other
      EXPECT_EQ(c[4].rfind("TK OK (", 0), 0u) << line;
    } else if (c[1].size() == 4) {  // YYYY
      ++yearRows;
      EXPECT_EQ(c[1], "2021");
      EXPECT_EQ(c[3], "") << line;
    } else {  // M.YYYY
      ++monthRows;
      EXPECT_EQ(c[3], "") << line;
    }
  }
  // The totals make sure that rows were printed at all, as the checks in the loop would pass on
  // empty output. 2021 is no leap year, so 16 devices give 16 * 365 = 5840 day rows.
  EXPECT_EQ(dayRows, devices * 365);
  EXPECT_EQ(monthRows, devices * 12);
  EXPECT_EQ(yearRows, devices);
  // Two grey lists per device, the months and the years, which makes 32.
  EXPECT_EQ(grey, 2 * devices);
}

TEST(KvtoolDemo, WorkbenchCommandsAskLogAndHandOverTheEndDate) {
  // tzset makes the C time functions of this process take up the new zone. The setting is not
  // undone, so it also holds for tests that run later in the same process.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  kvtest::TempDir dir;
  // The end of the last generated day, worked out with the model's own calendar functions and
  // compared below with the number in the log.
  const unsigned end = static_cast<unsigned>(kv::createEndStamp(kv::makeStamp(2021, 6, 3), kv::PeriodDay));
  // Each group of answers precedes its command. 2063 additionally needs selected inverters and a
  // selected day, so it can come only after 2062 has generated the days. The last argument turns
  // the log on, which the checks on r.err read.
  const auto r = demoScript(dir,
                            "load @DEMO@/config_small.dat\n"
                            "select installation 0\n"
                            "answer text 01.06.21\n"
                            "answer text 03.06.21\n"
                            "answer ok\n"
                            "command 2062\n"
                            "select inverters 0 1\n"
                            "select days 02.06.2021\n"
                            "command 2063\n"
                            "answer files @TMP@/kalmovik_backup_demo.dat\n"
                            "answer number 1\n"
                            "answer choice 2\n"
                            "command 2012\n"
                            "show days\n",
                            true);
  ASSERT_EQ(r.status, 0) << r.err;
  // Three rows for three days although two inverters are selected: the list has one row per day,
  // and 2063 adds none.
  EXPECT_EQ(kvtest::countOf(r.out, ".06.2021\t"), 3) << r.out;
  EXPECT_TRUE(contains(r.err, "OnPopupClick: Create DemoDay"));
  EXPECT_TRUE(contains(r.err, "connectedPdc: <3000>\nconnectedPdc: <4000>\ntotalPdc: <3000>\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "enddatum:<" + std::to_string(end) + ">")) << r.err;
  const std::string backup = kvtest::readFile(dir.file("kalmovik_backup_demo.dat"));
  // The minute window follows the end date handed over by the demo run: 03.06. is complete and
  // 02.06. is absent.
  EXPECT_EQ(countLinesStarting(backup, "2;0;03.06.21 "), 288);
  EXPECT_EQ(countLinesStarting(backup, "2;0;02.06.21 "), 0);
}

TEST(KvtoolDemo, WorkbenchDemoNeedsAnInstallationAndBothDates) {
  struct Case {
    const char* script;
    const char* err;
  };
  // In the second case the first date is left empty and no second answer is supplied. The command
  // must therefore stop after the first question, since an unanswered question would end the
  // script with status 1.
  const Case cases[] = {
      {"command 2062\n", "Achtung: Bitte Anlage auswählen"},
      {"load @DEMO@/config_small.dat\nselect installation 0\nanswer text\ncommand 2062\n"
       "select inverters 0\nshow days\n",
       ""},
      {"load @DEMO@/config_small.dat\nselect installation 0\nanswer text 01.06.21\nanswer text\n"
       "command 2062\nselect inverters 0\nshow days\n",
       ""},
      {"load @DEMO@/config_small.dat\nselect installation 0\nanswer text 01.06.21\nanswer cancel\n"
       "command 2062\nselect inverters 0\nshow days\n",
       ""},
      {"load @DEMO@/config_small.dat\nselect installation 0\nanswer text 01.06.21\nanswer text 31.06.21\n"
       "command 2062\nselect inverters 0\nshow days\n",
       "Achtung: Kein gültiges Datum (im Format dd.mm.yy): 31.06.21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    kvtest::TempDir dir;
    const auto r = demoScript(dir, c.script);
    // Refused or cancelled input ends the command but not the script, so the commands after it
    // still run.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");  // nothing generated, so no day rows
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
  }
  // Without an answer for the second date the script stops and says which question.
  kvtest::TempDir dir;
  // One answer for two questions. Unlike "answer cancel", a missing answer is an error of the
  // script itself.
  const auto r = demoScript(dir, "load @DEMO@/config_small.dat\nselect installation 0\nanswer text 01.06.21\n"
                                 "command 2062\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Input Text")) << r.err;
}

TEST(KvtoolDemo, DemoDayNeedsInvertersAndADayRow) {
  kvtest::TempDir dir;
  // Verbose, because "Create DemoDay" is a log line: without the log its absence would prove
  // nothing.
  const auto noInverters =
      demoScript(dir, "load @DEMO@/config_small.dat\nselect installation 0\ncommand 2063\n", true);
  ASSERT_EQ(noInverters.status, 0) << noInverters.err;
  EXPECT_TRUE(contains(noInverters.err, "Achtung: Bitte WR auswählen"));
  EXPECT_FALSE(contains(noInverters.err, "Create DemoDay"));
  // An inverter is selected but nothing was generated, so there is no day row to work on. The
  // command then does nothing and shows no message, unlike the case without inverters.
  const auto noDay =
      demoScript(dir, "load @DEMO@/config_small.dat\nselect installation 0\nselect inverters 0\ncommand 2063\n", true);
  ASSERT_EQ(noDay.status, 0) << noDay.err;
  EXPECT_FALSE(contains(noDay.err, "Create DemoDay"));
  EXPECT_FALSE(contains(noDay.err, "Achtung"));
}
