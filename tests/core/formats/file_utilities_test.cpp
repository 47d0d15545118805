// The FTP log filter, the S0 extension of minute files and the interval check.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/formats/file_utilities.h"
#include "core/base/log.h"
#include "failing_reads.h"
#include "test_support.h"

using namespace kv;

namespace {

// Each field starts with its own number, 100, 101 and so on, which shows where an inserted field
// ended up. Two fields give |100;1;2;3|101;1;2;3 before the closing quote. There is no line end,
// so callers choose between \n, \r\n and none.
std::string minLine(const std::string& time, int fields) {
  std::string line = "m[mi++]=\"05.07.17 " + time;
  for (int i = 0; i < fields; ++i) line += "|" + std::to_string(100 + i) + ";1;2;3";
  return line + "\"";
}

// Compares whole messages, so a longer message that merely contains the text is not counted. Each
// match adds 1 through the conversion from bool.
int countEntries(ScopedLogCapture& log, const std::string& text) {
  int n = 0;
  for (const auto& e : log.sink().entries()) n += e.text == text;
  return n;
}

}  // namespace

// The separator stays part of the result, for backslash and slash alike. Without a separator the
// whole name comes back.
TEST(FileUtilities, PathTail) {
  EXPECT_EQ(pathTail("C:\\data\\min170705.js"), "\\min170705.js");
  EXPECT_EQ(pathTail("/tmp/x/min170705.js"), "/min170705.js");
  EXPECT_EQ(pathTail("min170705.js"), "min170705.js");
}

// The network text has to match at the start of the address: "1192.168.1.10" contains 192.168 but
// is refused. The quoted part must be a command other than PASS followed by exactly "user name",
// so "user name2" fails. Lines lacking the bracket, a quote or a complete address are passed over
// without an error.
TEST(FtpLogFilter, SelectsLoginLinesOfTheNetwork) {
  struct Case {
    const char* what;
    std::string line;
    bool selected;
  } cases[] = {
      {"login from the network", "[12:00:01] client 192.168.1.10 \"USER user name\"", true},
      {"any command but PASS", "[12:00:01] client 192.168.7.1 \"XCMD user name\" ok", true},
      {"password command", "[12:00:01] client 192.168.1.10 \"PASS user name\"", false},
      {"other network", "[12:00:01] client 10.0.1.10 \"USER user name\"", false},
      {"longer first octet", "[12:00:01] client 1192.168.1.10 \"USER user name\"", false},
      {"other argument", "[12:00:01] client 192.168.1.10 \"USER someone\"", false},
      {"argument with more text", "[12:00:01] client 192.168.1.10 \"USER user name2\"", false},
      {"no bracket", "12:00:01 client 192.168.1.10 \"USER user name\"", false},
      {"too short after the bracket", "\"USER user name\"]", false},
      {"one dot only", "\"USER user name\"] client 192.168", false},
      {"no closing quote", "[12:00:01] client 192.168.1.10 \"USER user name", false},
      {"no quote", "[12:00:01] client 192.168.1.10 USER user name", false},
  };
  kvtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The noise line comes first, so the filter has to go on past a line it does not select.
    kvtest::writeFile(dir.file("ftp.log"), "noise\n" + c.line + "\n");
    ScopedLogCapture log;
    ASSERT_TRUE(AnalyzeFTPAuthLog(dir.file("ftp.log"), "192.168", dir.file("log.dat")));
    // Selected lines are copied unchanged but end in \r\n, even though the input uses \n. Without
    // a match the output file still exists and is empty.
    EXPECT_EQ(kvtest::readFile(dir.file("log.dat")), c.selected ? c.line + "\r\n" : "");
    EXPECT_TRUE(log.contains("Done"));
  }
}

TEST(FtpLogFilter, EveryRunRecreatesTheOutput) {
  kvtest::TempDir dir;
  const std::string first = "[1] client 192.168.1.1 \"USER user name\"";
  const std::string second = "[2] client 192.168.1.2 \"USER user name\"";
  kvtest::writeFile(dir.file("a.log"), first + "\n");
  // One line ends in \r\n and the last has no line end at all. Both must come out alike, without a
  // doubled carriage return and without the last line being lost.
  kvtest::writeFile(dir.file("b.log"), second + "\r\n" + second);
  ASSERT_TRUE(AnalyzeFTPAuthLog(dir.file("a.log"), "192.168", dir.file("log.dat")));
  ASSERT_TRUE(AnalyzeFTPAuthLog(dir.file("b.log"), "192.168", dir.file("log.dat")));
  // Nothing from a.log is left, so the second run replaced the output instead of appending to it.
  EXPECT_EQ(kvtest::readFile(dir.file("log.dat")), second + "\r\n" + second + "\r\n");

  // An unreadable log still empties the output, and is reported.
  ScopedLogCapture log;
  EXPECT_FALSE(AnalyzeFTPAuthLog(dir.file("missing.log"), "192.168", dir.file("log.dat")));
  EXPECT_EQ(kvtest::readFile(dir.file("log.dat")), "");
  EXPECT_TRUE(log.contains("Done"));
  EXPECT_TRUE(log.contains("Error opening " + dir.file("missing.log")));
}

// The 3 is the number of fields wanted per line. Lines with one field fewer get "0;0;0" as a new
// first field, directly after the time, and the existing fields move back by one. The order of the
// lines stays as it was.
TEST(AddS0, ConvertsAndKeepsTheOriginal) {
  kvtest::TempDir dir;
  const std::string path = dir.file("min170705.js");
  const std::string original = minLine("12:05:00", 2) + "\r\n" + minLine("12:00:00", 2) + "\r\n";
  kvtest::writeFile(path, original);

  ScopedLogCapture log;
  EXPECT_EQ(ModifyMINJS_AddS0(path, 3).result, AddS0Result::Converted);
  EXPECT_TRUE(log.contains("ModifyMINJS_AddS0: Modifying </min170705.js>"));
  // The backup has to equal the input byte for byte, since it is the way back from the conversion.
  EXPECT_EQ(kvtest::readFile(path + ".old"), original);
  EXPECT_EQ(kvtest::readFile(path),
            "m[mi++]=\"05.07.17 12:05:00|0;0;0|100;1;2;3|101;1;2;3\"\r\n"
            "m[mi++]=\"05.07.17 12:00:00|0;0;0|100;1;2;3|101;1;2;3\"\r\n");

  // Running again is harmless: the lines now have three fields, so the file is recognized as
  // finished and no second zero field is added.
  EXPECT_EQ(ModifyMINJS_AddS0(path, 3).result, AddS0Result::AlreadyDone);
  EXPECT_TRUE(log.contains("ModifyMINJS_AddS0: WARNING - File already has correct number of Inverters, skipping"));
  EXPECT_TRUE(log.contains("ModifyMINJS_AddS0: File was already OK"));

  // A second conversion at the same path never replaces the first backup.
  const std::string another = minLine("13:00:00", 2) + "\n";
  kvtest::writeFile(path, another);
  EXPECT_EQ(ModifyMINJS_AddS0(path, 3).result, AddS0Result::Converted);
  EXPECT_EQ(kvtest::readFile(path + ".old"), original);
  EXPECT_EQ(kvtest::readFile(path + ".old.1"), another);
  EXPECT_TRUE(log.contains("ModifyMINJS_AddS0: " + path + ".old already exists, moved to " + path + ".old.1 instead"));
}

// A single bad line condemns the file, even after a good first line, and the file is moved aside
// with its content unchanged. The length check includes the line end: 26 characters alone are too
// short, while 26 with a line end get as far as the syntax check. An empty file has no line to
// complain about and gives just the closing message.
TEST(AddS0, RejectsFilesThatAreNotS0Free) {
  struct Case {
    const char* what;
    std::string content;
    const char* message;
  } cases[] = {
      {"mixed field counts", minLine("12:05:00", 2) + "\n" + minLine("12:00:00", 1) + "\n",
       "ModifyMINJS_AddS0: WARNING - File has wrong number of Inverters, skipping"},
      {"line too short", minLine("12:05:00", 2) + "\n" + "m[mi++]=\"05.07.17 12:00\n", "ModifyMINJS_AddS0: ERROR - Line too short"},
      {"empty line", minLine("12:05:00", 2) + "\n\n", "ModifyMINJS_AddS0: ERROR - Line too short"},
      {"26 characters without line end", minLine("12:05:00", 2) + "\n" + std::string(26, 'x'),
       "ModifyMINJS_AddS0: ERROR - Line too short"},
      {"26 characters with line end", minLine("12:05:00", 2) + "\n" + std::string(26, 'x') + "\n",
       "ModifyMINJS_AddS0: ERROR - Syntax Error"},
      {"no quote", "m[mi++]=05.07.17 12:05:00|1;2;3;4|1;2;3;4\n", "ModifyMINJS_AddS0: ERROR - Syntax Error"},
      {"bar only before the quote", "m[mi|++]=\"05.07.17 12:05:00 1;2;3;4;5;6;7\n", "ModifyMINJS_AddS0: ERROR - Syntax Error"},
      {"over-long line", minLine("12:05:00", 2) + "\n" + std::string(70000, '|') + "\n",
       "ModifyMINJS_AddS0: ERROR - Line too long"},
      {"empty file", "", "ModifyMINJS_AddS0: File NOK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case. In a shared one the .err names of earlier cases would pile
    // up, and the .err.1 expected below would be taken.
    kvtest::TempDir dir;
    const std::string path = dir.file("min170705.js");
    kvtest::writeFile(path, c.content);
    // With .err already taken, the rejected file has to go to .err.1, and the earlier one must
    // survive.
    kvtest::writeFile(path + ".err", "an earlier rejected file");
    ScopedLogCapture log;
    EXPECT_EQ(ModifyMINJS_AddS0(path, 3).result, AddS0Result::Rejected);
    EXPECT_TRUE(log.contains(c.message)) << log.sink().joinedTexts();
    EXPECT_TRUE(log.contains("ModifyMINJS_AddS0: File NOK"));
    EXPECT_FALSE(kvtest::fileExists(path));
    EXPECT_EQ(kvtest::readFile(path + ".err"), "an earlier rejected file");
    EXPECT_EQ(kvtest::readFile(path + ".err.1"), c.content);
  }
  ScopedLogCapture log;
  // A file that cannot be opened is Unreadable and not Rejected: nothing is known about its
  // content, so there is no verdict on it.
  EXPECT_EQ(ModifyMINJS_AddS0("/nonexistent/min170705.js", 3).result, AddS0Result::Unreadable);
  EXPECT_TRUE(log.contains("Error opening /nonexistent/min170705.js"));
}

TEST(AddS0, UnreadableFilesStayWhereTheyAre) {
  kvtest::TempDir dir;
  // A directory with a minute-file name is never renamed to .err.
  const std::string asDirectory = dir.file("min170705.js");
  ASSERT_EQ(::mkdir(asDirectory.c_str(), 0755), 0);
  const AddS0Outcome folder = ModifyMINJS_AddS0(asDirectory, 3);
  EXPECT_EQ(folder.result, AddS0Result::Unreadable);
  // The failure text names the path first and then the reason, ready to be shown to a user.
  EXPECT_EQ(folder.failure, asDirectory + ": not a regular file");
  EXPECT_TRUE(kvtest::fileExists(asDirectory));
  EXPECT_FALSE(kvtest::fileExists(asDirectory + ".err"));

  // A read error in mid-file: no verdict on the content, nothing moved or rewritten.
  const std::string path = dir.file("min170706.js");
  // Both lines have two fields where three are wanted, so this file would be converted if it could
  // be read to its end.
  const std::string content = "m[mi++]=\"06.07.17 12:00:00|1;2;3|4;5;6\"\nm[mi++]=\"06.07.17 11:55:00|1;2;3|4;5;6\"\n";
  kvtest::writeFile(path, content);
  {
    // The block ends the simulated read errors before the checks below, which read the file
    // themselves.
    kvtest::ScopedFailingReads failing(20);
    const AddS0Outcome broken = ModifyMINJS_AddS0(path, 3);
    EXPECT_EQ(broken.result, AddS0Result::Unreadable);
    EXPECT_EQ(broken.failure, path + ": Input/output error");
  }
  EXPECT_EQ(kvtest::readFile(path), content);
  EXPECT_FALSE(kvtest::fileExists(path + ".err"));
  // No backup either: the reader has to reach the end of the file before anything is renamed or
  // written.
  EXPECT_FALSE(kvtest::fileExists(path + ".old"));
}

TEST(FtpLog, AnInputThatIsTheOutputIsReadBeforeItIsReplaced) {
  kvtest::TempDir dir;
  const std::string output = dir.file("log.dat");
  const std::string login = "(000001)01.02.2017 10:00:00 - (not logged in) (192.168.1.20)> USER user name";
  kvtest::writeFile(output, login + "\nother line\n");
  const std::string other = dir.file("other.log");
  kvtest::writeFile(other, "nothing\n");

  // First in the list: read completely, then replaced by its own filtered lines.
  EXPECT_EQ(ftpLogInputOverwritten({output, other}, output), "");
  // Later in the list: it would already be overwritten by then.
  EXPECT_EQ(ftpLogInputOverwritten({other, output}, output), output);
  // The same file under a differently spelled path is still recognized, so comparing the texts of
  // the paths would not be enough. The answer repeats the spelling of the list, which the user
  // knows.
  EXPECT_EQ(ftpLogInputOverwritten({other, dir.path() + "/./log.dat"}, output), dir.path() + "/./log.dat");
  // An input listed twice does no harm, and an output that does not exist yet cannot be one of the
  // inputs.
  EXPECT_EQ(ftpLogInputOverwritten({other, other}, dir.file("missing.dat")), "");

  // A write that fails is told apart from a log that cannot be read.
  bool writeFailed = false;
  const FileOutcome notWritten = AnalyzeFTPAuthLog(other, "192.168", dir.file("no/such/dir/log.dat"), &writeFailed);
  EXPECT_FALSE(notWritten);
  EXPECT_TRUE(writeFailed);
  // rfind with position 0 tests for a prefix, which leaves the rest of the message open.
  EXPECT_EQ(notWritten.failure().rfind("cannot create a temporary file beside " + dir.file("no/such/dir/log.dat"), 0), 0u)
      << notWritten.failure();
  // writeFailed is still true from the call before, and it is not reset here on purpose: the
  // function has to clear it itself when the log is what failed.
  const FileOutcome notRead = AnalyzeFTPAuthLog(dir.path(), "192.168", output, &writeFailed);
  EXPECT_FALSE(writeFailed);
  EXPECT_EQ(notRead.failure(), dir.path() + ": not a regular file");
}

// Lines are expected newest first, each 300 seconds older than the one before. From 12:10 to 12:00
// is 600 seconds and is reported, with the current line's time first and the previous one's
// second. In ascending files the difference is negative, so each of the two pairs is reported.
TEST(MinIntervals, Gaps) {
  struct Case {
    // The faulty lines stand between 12:10 and 12:05. They give their own errors but do not
    // disturb the comparison, as those two good lines still count as neighbours.
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> messages;
  } cases[] = {
      {"regular, newest first", {minLine("12:10:00", 1), minLine("12:05:00", 1), minLine("12:00:00", 1)}, {}},
      {"a missing sample",
       {minLine("12:15:00", 1), minLine("12:10:00", 1), minLine("12:00:00", 1)},
       {"AnalyzeMINIntervals: Irregular Interval 05.07.2017 12:00:00 - 05.07.2017 12:10:00 "}},
      {"oldest first",
       {minLine("12:00:00", 1), minLine("12:05:00", 1), minLine("12:10:00", 1)},
       {"AnalyzeMINIntervals: Irregular Interval 05.07.2017 12:05:00 - 05.07.2017 12:00:00 ",
        "AnalyzeMINIntervals: Irregular Interval 05.07.2017 12:10:00 - 05.07.2017 12:05:00 "}},
      {"faulty lines are skipped",
       {minLine("12:10:00", 1), "short", "m[mi++]=05.07.17 12:07:00 nothing here", minLine("12:05:00", 1)},
       {"AnalyzeMINIntervals: ERROR - Line too short", "AnalyzeMINIntervals: ERROR - Syntax Error"}},
  };
  kvtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string content;
    for (const auto& l : c.lines) content += l + "\n";
    kvtest::writeFile(dir.file("min170705.js"), content);
    ScopedLogCapture log;
    // Irregular intervals and faulty lines are findings, not failures: the check succeeds as long
    // as the file can be read.
    ASSERT_TRUE(AnalyzeMINIntervals(dir.file("min170705.js")));
    std::vector<std::string> reported;
    // Just the findings are collected, in the order logged, so that the vector comparison also
    // catches extra and swapped messages.
    for (const auto& e : log.sink().entries())
      if (e.text.rfind("AnalyzeMINIntervals: Irregular", 0) == 0 || e.text.rfind("AnalyzeMINIntervals: ERROR", 0) == 0)
        reported.push_back(e.text);
    EXPECT_EQ(reported, c.messages);
    EXPECT_EQ(countEntries(log, "AnalyzeMINIntervals: Analyzing </min170705.js>"), 1);
  }
  ScopedLogCapture log;
  EXPECT_FALSE(AnalyzeMINIntervals(dir.file("missing.js")));
  EXPECT_TRUE(log.contains("Error opening " + dir.file("missing.js")));
}
