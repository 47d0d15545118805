// kvtool convert: loading and writing in one run, options in the order given, exit statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "test_support.h"

namespace {

// The two fixtures belong together: the file positions in kBackup are matched against the devices
// kConfig sets up. Loaded without kConfig, the backup supplies serials and interfaces itself,
// which is a case of its own further down.
const std::string kConfig = kvtest::dataFile("backup/config.dat");
const std::string kBackup = kvtest::dataFile("backup/kalmovik_backup_sample.dat");

// The program path goes in front as argument 0. args is taken by value, so the insertion does not
// touch a list the caller goes on using.
kvtest::RunResult kvtool(std::vector<std::string> args) {
  args.insert(args.begin(), KVTOOL_PATH);
  return kvtest::runProgram(args);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(KvtoolConvert, ConfigAndBackupToV3WithRawMinutes) {
  kvtest::TempDir dir;
  const std::string out = dir.file("out.dat");
  // --minutes stands after the --backup it qualifies; without a --backup it is a usage error.
  const auto r = kvtool({"convert", "--config", kConfig, "--add", kBackup, "--backup", out, "--minutes", "raw"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Inverter <KACO-77> is at index 0 internal index 1\n"));
  EXPECT_TRUE(contains(r.out, "Reading Day-Data\n"));
  const std::string text = kvtest::readFile(out);
  // The \r\n on both sides ties the match to one complete line, so a longer line that merely
  // contains this text does not count.
  EXPECT_TRUE(contains(text, "\r\n10;0;2;1;0;2;0;0;1;KACO-77\r\n"));
  // The raw pairs as read, renumbered, for device 0 (SMA, file position 1) and 1 (KACO, position 0).
  EXPECT_TRUE(contains(text, "\r\n2;0;05.07.17 10:00:00;4;3;1;2000;261;2100;7;700;5;1;1000;261;1100;7;500;268;600;6;35;"
                             "2;1;1500;7;20\r\n"));
  // The meter's quarantined day is written as zero.
  EXPECT_TRUE(contains(text, "\r\n2;1;05.07.17;4;3;7;21000;30;0;31;0;3;7;4100;30;0;31;0;3;7;0;30;0;31;0;2;8;0;29;0\r\n"));
  // With no events the section still has its header and a bare 9; record directly below it.
  EXPECT_TRUE(contains(text, "#Event\r\n9;\r\n"));
}

TEST(KvtoolConvert, MinuteVariantsAndWindow) {
  kvtest::TempDir dir;
  // extra is appended behind --backup. minuteLines counts the lines starting 2;0; in the output,
  // one per time stamp and not one per device, since a line carries the values of several devices.
  struct Case {
    std::vector<std::string> extra;
    int minuteLines;
  };
  // Without --minutes the result is the same as with none. The window covers the reference day and
  // the days before it: 4 days up to 10.07.17 open on 07.07.17 and miss the sample's minutes of
  // 05.07.17, while 1 day at 05.07.2017 takes in its three lines. The last case puts the window
  // options on both sides of --minutes to show that their order among themselves does not matter.
  const Case cases[] = {
      {{}, 0},
      {{"--minutes", "none"}, 0},
      {{"--minutes", "rebuilt"}, 3},
      {{"--minutes", "rebuilt", "--days", "1", "--reference", "04.07.17"}, 3},  // no upper bound
      {{"--minutes", "rebuilt", "--days", "4", "--reference", "10.07.17"}, 0},
      {{"--minutes", "rebuilt", "--days", "1", "--reference", "05.07.2017"}, 3},
      {{"--reference", "06.07.17", "--minutes", "raw", "--days", "1"}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"convert", "--config", kConfig, "--add", kBackup, "--backup", dir.file("o.dat")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    std::string what;
    for (const auto& a : c.extra) what += a + " ";
    SCOPED_TRACE(what);
    const auto r = kvtool(args);
    // A failing run has to end the test here, because o.dat is shared by the cases and would still
    // hold the previous case's output.
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = kvtest::readFile(dir.file("o.dat"));
    int n = 0;
    // The newline in front restricts the count to line starts, and 2;1; day lines do not match.
    // The search resumes at p + 1, so neighbouring lines are both found.
    for (size_t p = text.find("\n2;0;"); p != std::string::npos; p = text.find("\n2;0;", p + 1)) ++n;
    EXPECT_EQ(n, c.minuteLines);
  }
}

// Mistakes in the command line give exit 2, a message on standard error and an empty standard
// output. Exit 1 is kept for a step that was started and failed.
TEST(KvtoolConvert, UsageErrors) {
  // The values are close to valid ones: 31.02.17 has the right form but is no calendar date,
  // 1.2.17 lacks the two-digit day and month, 2x starts with a number, and --days may be given
  // once per output. --minutes raw alone has no --backup to apply to.
  const std::vector<std::vector<std::string>> cases = {
      {"convert"},
      {"convert", "--minutes", "raw"},
      {"convert", "--backup", "x.dat", "--minutes", "all"},
      {"convert", "--backup", "x.dat", "--days", "0"},
      {"convert", "--backup", "x.dat", "--days", "3001"},
      {"convert", "--backup", "x.dat", "--days", "2x"},
      {"convert", "--backup", "x.dat", "--reference", "31.02.17"},
      {"convert", "--backup", "x.dat", "--reference", "1.2.17"},
      {"convert", "--backup", "x.dat", "--days", "2", "--days", "3"},
      {"convert", "--config"},
      {"convert", "--frobnicate"},
      {"convert", "stray"},
  };
  for (const auto& args : cases) {
    std::string what;
    for (const auto& a : args) what += a + " ";
    SCOPED_TRACE(what);
    const auto r = kvtool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "kvtool convert: ")) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(KvtoolConvert, FailuresNameTheFileAndStopTheRun) {
  kvtest::TempDir dir;
  const std::string out = dir.file("out.dat");
  // The failing --config comes before --backup, so an existing out.dat would mean that the run
  // went on after the error.
  auto r = kvtool({"convert", "--config", dir.file("missing.dat"), "--backup", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "missing.dat")) << r.err;
  EXPECT_TRUE(contains(r.err, "No such file or directory")) << r.err;
  EXPECT_FALSE(kvtest::fileExists(out));  // nothing written after a failed step

  // The configuration loads this time and the parent folder is what is absent, so the error has to
  // come from the writing step and carry the target path.
  r = kvtool({"convert", "--config", kConfig, "--backup", dir.file("no/dir/out.dat")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "writing " + dir.file("no/dir/out.dat") + " failed")) << r.err;

  const std::string bad = dir.file("backup_data_bad.dat");
  // Position lines start with 7, as in 7;2;3;S0-1 of the sample, so the 8 breaks the list. The
  // file name has to match backup_data*, or the file would be skipped with a warning and the run
  // would succeed.
  kvtest::writeFile(bad, "#Pos-List\n8;0;1;X\n");
  r = kvtool({"convert", "--config", kConfig, "--add", bad});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "reading " + bad + " failed")) << r.err;
  // The parser's own message goes to standard output, whereas the line naming the failed file goes
  // to standard error.
  EXPECT_TRUE(contains(r.out, "Error in Backup File: Inverter Position wrong line start!"));
}

TEST(KvtoolConvert, OtherKindsAreSkippedWithAWarning) {
  kvtest::TempDir dir;
  const std::string readme = dir.file("readme.txt");
  kvtest::writeFile(readme, "hello\n");
  // Both skipped files stand before --backup, so the written output shows that a skip does not end
  // the run.
  const auto r = kvtool({"convert", "--config", kConfig, "--add", readme, "--add", kConfig, "--backup", dir.file("o.dat")});
  EXPECT_EQ(r.status, 0) << r.err;
  // The warning names the naming rules the file missed.
  EXPECT_TRUE(contains(r.err, "warning: " + readme + ": its name matches no data file (backup_data*, ")) << r.err;
  EXPECT_TRUE(contains(r.err, "warning: " + kConfig + ": a configuration file, not data")) << r.err;
  EXPECT_TRUE(kvtest::fileExists(dir.file("o.dat")));
}

TEST(KvtoolConvert, MessageBoxesGoToStandardErrorAndLogWithV) {
  kvtest::TempDir dir;
  // No configuration: the backup takes over serials and interfaces and says so.
  auto r = kvtool({"convert", "--add", kBackup, "--backup", dir.file("o.dat")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "Achtung: Wechselrichter-Seriennummern und Schnittstellen wurden aus Backup übernommen!\n"));
  EXPECT_TRUE(contains(kvtest::readFile(dir.file("o.dat")), "10;0;1;978307200;0\r\n"));
  // Progress lines like this one reach standard error only with -v, as the second run shows.
  EXPECT_FALSE(contains(r.err, "Reading Minute-Data"));

  // -v belongs to kvtool and stands before the subcommand. Loading without any output option is
  // accepted, unlike a bare convert.
  r = kvtool({"-v", "convert", "--config", kConfig, "--add", kBackup});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.err, "Reading Minute-Data"));
  // The log quotes the source line in full, so this text has to follow any edit of that line in
  // the sample backup.
  EXPECT_TRUE(contains(r.err, "Suspicious Line found Inv. 2 PacMax : 1500<2;1;05.07.17;3;4100;1400;21000;4400;300;1500>"));
}

TEST(KvtoolConvert, StepsRunInTheOrderGiven) {
  kvtest::TempDir dir;
  // The first --backup runs before --add and sees the configuration alone. Both outputs ask for
  // raw minutes, so their absence from before.dat comes from the order of steps and not from a
  // missing option.
  const auto r = kvtool({"convert", "--config", kConfig, "--backup", dir.file("before.dat"), "--minutes", "raw",
                         "--add", kBackup, "--backup", dir.file("after.dat"), "--minutes", "raw"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(contains(kvtest::readFile(dir.file("before.dat")), "\n2;0;"));
  EXPECT_TRUE(contains(kvtest::readFile(dir.file("after.dat")), "\n2;0;"));
}

// kvtool reads its own V3 output back: alone (the file makes the installation) and written again
// it is the same file apart from the export time.
TEST(KvtoolConvert, ReadsItsOwnV3Backup) {
  kvtest::TempDir dir;
  const std::string v3 = dir.file("kalmovik_backup_v3.dat"), again = dir.file("again.dat");
  ASSERT_EQ(kvtool({"convert", "--config", kConfig, "--add", kBackup, "--backup", v3, "--minutes", "raw"}).status, 0);
  auto r = kvtool({"convert", "--add", v3, "--backup", again, "--minutes", "raw"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string a = kvtest::readFile(v3), b = kvtest::readFile(again);
  // The export time is in the first line, so the comparison starts at the first line break and
  // covers the rest byte for byte.
  EXPECT_EQ(a.substr(a.find('\n')), b.substr(b.find('\n')));
  r = kvtool({"-v", "dump", "--add", v3});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "KACO-77")) << r.out;
  EXPECT_FALSE(contains(r.err, "skipped")) << r.err;

  // A damaged line is left out and reported with its line number.
  std::string damaged = a;
  // 6 is the length of "#MIN\r\n", which puts the insertion at the start of the first line below
  // the header.
  const size_t minutes = damaged.find("#MIN\r\n") + 6;
  damaged.insert(minutes, "7;7;7\r\n");
  const std::string bad = dir.file("kalmovik_backup_damaged.dat");
  kvtest::writeFile(bad, damaged);
  const long line = 1 + std::count(damaged.begin(), damaged.begin() + static_cast<long>(minutes), '\n');
  r = kvtool({"-v", "dump", "--add", bad});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, bad + ": 1 skipped: unknown record (first at line " + std::to_string(line) + ")")) << r.err;
}

TEST(KvtoolConvert, SummaryOfWhatWasNotTakenGoesToStandardError) {
  kvtest::TempDir dir;
  // The sample with a position no device has, and a day line whose date is no date.
  std::string text = kvtest::readFile(kBackup);
  const size_t lastPosition = text.find("7;2;3;S0-1");
  ASSERT_NE(lastPosition, std::string::npos);
  text.insert(text.find('\n', lastPosition) + 1, "7;3;1;NOBODY-1\r\n");
  const std::string firstDay = "2;1;04.07.17;";
  ASSERT_NE(text.find(firstDay), std::string::npos);
  text.insert(text.find(firstDay), "2;1;ab.07.17;3;1;1;1;1;1;1\r\n");
  // Counted after both insertions, so the extra position line further up is already included in
  // the number.
  const std::string badLine = std::to_string(std::count(text.begin(), text.begin() + text.find("2;1;ab"), '\n') + 1);
  const std::string backup = dir.file("kalmovik_backup_edited.dat");
  kvtest::writeFile(backup, text);

  // The days_hist.js written here is also the input of the second run below, so this run has to
  // come first.
  const auto r = kvtool({"convert", "--config", kConfig, "--add", backup, "--days-hist", dir.file("days_hist.js")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "kvtool convert: 1 line skipped: not a calendar date (first: line " + badLine + " of " +
                                  backup + ")\n"))
      << r.err;
  // The implausible day is part of the sample itself and not one of the two edits, so its line
  // number is left open.
  EXPECT_TRUE(contains(r.err, "kvtool convert: 1 day set aside as implausible (first: line "));
  EXPECT_TRUE(contains(r.err, "kvtool convert: 1 file position matched no device: their values went to device 999, "
                              "which no writer exports (first: line 7 of " + backup + ")\n"))
      << r.err;

  // A file that is read as it stands gives no summary at all.
  const auto clean = kvtool({"convert", "--config", kConfig, "--add", dir.file("days_hist.js"), "--days-csv",
                             dir.file("days.csv")});
  ASSERT_EQ(clean.status, 0) << clean.err;
  EXPECT_FALSE(contains(clean.err, "kvtool convert:")) << clean.err;
}

TEST(KvtoolConvert, UnreadableInputFailsNamingFileAndReason) {
  kvtest::TempDir dir;
  const std::string asDirectory = dir.file("days_hist.js");
  // The folder carries the name of a known data file. It therefore passes the check by name and
  // fails only when it is to be read.
  ASSERT_EQ(::mkdir(asDirectory.c_str(), 0755), 0);
  const auto r = kvtool({"convert", "--config", kConfig, "--add", asDirectory, "--days-csv", dir.file("o.csv")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "kvtool convert: " + asDirectory + ": not a regular file")) << r.err;
  EXPECT_FALSE(kvtest::fileExists(dir.file("o.csv")));
}

// Under a file-size limit the write fails with its reason and exit 1, and nothing is left: no
// half-written target, no temporary file (the process is not killed by SIGXFSZ).
TEST(KvtoolConvert, FileSizeLimitIsAWriteErrorAndLeavesNothing) {
  kvtest::TempDir dir;
  const std::string out = dir.file("out.dat");
  // Only kvtool runs under the limit; what it prints goes through a pipe to a shell without it.
  const auto r = kvtest::runProgram({"/bin/sh", "-c",
                                     "{ (ulimit -f 0 && exec \"$0\" \"$@\") 2>&1; echo \"exit $?\"; } | cat",
                                     KVTOOL_PATH, "convert", "--config", kConfig, "--add", kBackup, "--backup", out,
                                     "--minutes", "raw"});
  // This is the status of the pipeline, which is that of cat, so 0 says nothing about kvtool. The
  // tool's own status arrives as the "exit 1" line, and 2>&1 puts its error text into r.out as
  // well.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\nexit 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "kvtool convert: writing " + out + " failed: cannot write " + out + ": File too large"))
      << r.out;
  // ls -A also lists names starting with a dot, so a hidden temporary file would be noticed too.
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir.path() + "')\"").c_str()), 0) << "the folder stays empty";
}
