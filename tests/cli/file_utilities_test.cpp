// kvtool min-intervals, min-add-s0 and ftp-log: their messages on standard output, their files
// and exit statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "test_support.h"

namespace {

// Puts the program path in front, so callers list only the subcommand and its options.
kvtest::RunResult kvtool(std::vector<std::string> args, const std::string& workDir = {}) {
  args.insert(args.begin(), KVTOOL_PATH);
  return kvtest::runProgram(args, {}, workDir);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Builds one record with a fixed date and `fields` equal value groups: minLine("12:05:00", 2)
// gives m[mi++]="05.07.17 12:05:00|1;2;3;4|1;2;3;4" and CR LF. The date stays 05.07.17 whatever
// the file is called.
std::string minLine(const std::string& time, int fields) {
  std::string line = "m[mi++]=\"05.07.17 " + time;
  for (int i = 0; i < fields; ++i) line += "|1;2;3;4";
  return line + "\"\r\n";
}

}  // namespace

TEST(KvtoolMinIntervals, ReportsGapsOnStandardOutput) {
  kvtest::TempDir dir;
  // Records run from newest to oldest. 12:15 to 12:10 is five minutes and passes; 12:10 to 12:00
  // is ten and must be reported.
  kvtest::writeFile(dir.file("min170705.js"), minLine("12:15:00", 1) + minLine("12:10:00", 1) + minLine("12:00:00", 1));
  kvtest::writeFile(dir.file("min170706.js"), minLine("12:05:00", 1) + minLine("12:00:00", 1));
  auto r = kvtool({"min-intervals", dir.file("min170705.js"), dir.file("min170706.js")});
  EXPECT_EQ(r.status, 0);
  // The whole output is compared, so file order, the slash before the bare file name and the blank
  // before the line end all count. The gap is printed with its earlier time first, the reverse of
  // the file's order.
  EXPECT_EQ(r.out,
            "AnalyzeMINIntervals: Analyzing </min170705.js>\n"
            "AnalyzeMINIntervals: Irregular Interval 05.07.2017 12:00:00 - 05.07.2017 12:10:00 \n"
            "AnalyzeMINIntervals: Analyzing </min170706.js>\n");

  // A file that cannot be opened gives status 1 with its message on standard output; naming no
  // file at all is a usage error with status 2.
  auto missing = kvtool({"min-intervals", dir.file("nothing.js")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(contains(missing.out, "Error opening " + dir.file("nothing.js")));
  EXPECT_EQ(kvtool({"min-intervals"}).status, 2);
}

TEST(KvtoolMinAddS0, ConvertsRejectsAndKeepsBackups) {
  kvtest::TempDir dir;
  const std::string good = dir.file("min170705.js"), bad = dir.file("min170706.js");
  // Two groups per record plus the S0 group to be added make the three that --inverters 3 asks
  // for.
  const std::string original = minLine("12:05:00", 2) + minLine("12:00:00", 2);
  kvtest::writeFile(good, original);
  // The second record has one group, so adding S0 would give two instead of three; one such record
  // rejects the whole file.
  kvtest::writeFile(bad, minLine("12:05:00", 2) + minLine("12:00:00", 1));

  auto r = kvtool({"min-add-s0", "--inverters", "3", good, bad});
  EXPECT_EQ(r.status, 1);  // one file rejected
  EXPECT_TRUE(contains(r.out, "ModifyMINJS_AddS0: Modifying </min170705.js>"));
  EXPECT_TRUE(contains(r.out, "ModifyMINJS_AddS0: WARNING - File has wrong number of Inverters, skipping"));
  EXPECT_TRUE(contains(r.out, "ModifyMINJS_AddS0: File NOK"));
  EXPECT_EQ(kvtest::readFile(good + ".old"), original);
  // The S0 group 0;0;0 goes right after the time, ahead of the existing groups, and the CR LF ends
  // stay.
  EXPECT_EQ(kvtest::readFile(good), "m[mi++]=\"05.07.17 12:05:00|0;0;0|1;2;3;4|1;2;3;4\"\r\n"
                                    "m[mi++]=\"05.07.17 12:00:00|0;0;0|1;2;3;4|1;2;3;4\"\r\n");
  EXPECT_FALSE(kvtest::fileExists(bad));
  EXPECT_TRUE(kvtest::fileExists(bad + ".err"));

  // Needs the file converted above: its records now hold three groups, so nothing is left to add
  // and the status is 0.
  auto again = kvtool({"min-add-s0", "--inverters", "3", good});
  EXPECT_EQ(again.status, 0);
  EXPECT_TRUE(contains(again.out, "ModifyMINJS_AddS0: File was already OK"));

  struct Case {
    std::vector<std::string> args;
    const char* text;
  } usage[] = {
      {{"min-add-s0", good}, "--inverters N is required"},
      {{"min-add-s0", "--inverters", "x", good}, "--inverters needs a number"},
      {{"min-add-s0", "--inverters", "0", good}, "--inverters needs a number"},
      {{"min-add-s0", "--inverters", "3"}, "no file given"},
  };
  for (const auto& c : usage) {
    SCOPED_TRACE(c.text);
    auto u = kvtool(c.args);
    EXPECT_EQ(u.status, 2);
    EXPECT_TRUE(contains(u.err, c.text)) << u.err;
  }
}

// A minute file given as a symbolic link: the file it points to is converted and its original
// kept beside it as FILE.old; the link stays and shows the converted lines.
TEST(KvtoolMinAddS0, ALinkKeepsTheOriginalBesideTheFileItPointsTo) {
  kvtest::TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("links").c_str(), 0755), 0);
  const std::string real = dir.file("real/min170705.js"), link = dir.file("links/min170705.js");
  const std::string original = minLine("12:05:00", 2) + minLine("12:00:00", 2);
  // The second pass starts from the original content again while FILE.old from the first still
  // exists, so its backup must take the next name, FILE.old.1.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    kvtest::writeFile(real, original);
    ::unlink(link.c_str());
    // A relative target is resolved from the link's own folder, hence "../real". symlink() fails
    // on an existing name, so the link of the previous pass has to be removed first.
    ASSERT_EQ(::symlink("../real/min170705.js", link.c_str()), 0);
    auto r = kvtool({"min-add-s0", "--inverters", "3", link});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    const std::string kept = run == 0 ? real + ".old" : real + ".old.1";
    EXPECT_EQ(kvtest::readFile(kept), original);
    struct stat st {};
    // lstat() examines the link itself; stat() would follow it and report a regular file even with
    // the link intact.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(kvtest::readFile(link).find("|0;0;0|"), std::string::npos);
    EXPECT_EQ(kvtest::readFile(link), kvtest::readFile(real));
    EXPECT_FALSE(kvtest::fileExists(link + ".old"));
  }
}

TEST(KvtoolFtpLog, WritesLogDatInTheCurrentFolder) {
  kvtest::TempDir dir, config;
  // The first two lines differ in address, the first and third in USER against PASS, so a run
  // shows both filters: the default prefix keeps only `home`.
  const std::string home = "[12:00:01] client 192.168.1.10 \"USER user name\"";
  const std::string office = "[12:00:02] client 10.20.1.10 \"USER user name\"";
  const std::string password = "[12:00:03] client 192.168.1.10 \"PASS user name\"";
  kvtest::writeFile(dir.file("ftp.log"), home + "\n" + office + "\n" + password + "\n");
  // The prefix setting of this test's own settings file.
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);

  auto r = kvtool({"ftp-log", "ftp.log"}, dir.path());  // default prefix 192.168
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0: ftp.log\nDone\n");
  EXPECT_EQ(kvtest::readFile(dir.file("log.dat")), home + "\r\n");

  // The option overrides the default prefix, and log.dat is replaced, not appended to: the `home`
  // line is gone.
  auto other = kvtool({"ftp-log", "--prefix", "10.20", "ftp.log"}, dir.path());
  EXPECT_EQ(other.status, 0);
  EXPECT_EQ(kvtest::readFile(dir.file("log.dat")), office + "\r\n");

  ::mkdir((config.path() + "/kalmovik-toolkit").c_str(), 0700);
  // Written only now, because the first run needs the built-in default prefix.
  kvtest::writeFile(config.path() + "/kalmovik-toolkit/settings.conf", "ftpLogNetworkPrefix=10.20\n");
  auto fromSetting = kvtool({"ftp-log", "ftp.log"}, dir.path());
  EXPECT_EQ(fromSetting.status, 0);
  EXPECT_EQ(kvtest::readFile(dir.file("log.dat")), office + "\r\n");

  auto missing = kvtool({"ftp-log", "nothing.log"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  // Even a failed run leaves none of the earlier result in log.dat.
  EXPECT_EQ(kvtest::readFile(dir.file("log.dat")), "");

  // A prefix is exactly two numbers, as in 10.20: one part, three parts, a letter or a number
  // above 255 is refused as a usage error.
  for (const char* bad : {"192", "192.168.1", "1x.2", "300.1", ""}) {
    SCOPED_TRACE(bad);
    auto u = kvtool({"ftp-log", "--prefix", bad, "ftp.log"}, dir.path());
    EXPECT_EQ(u.status, 2);
  }
  ::unsetenv("XDG_CONFIG_HOME");
}
