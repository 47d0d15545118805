// Every file kvtool reads or writes, given a folder, a FIFO, a socket, a device or a link to one
// of them: refused at once with the path and "not a regular file", exit 1; nothing waits for ever,
// nothing that stands there is replaced.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "odd_files.h"
#include "test_support.h"
#include "workbench_cli_support.h"

namespace {

using kvtest::OddFile;
using kvtest::TempDir;

const std::string kConfig = kvtest::dataFile("workbench/config.dat");
const std::string kDaysHist = kvtest::dataFile("workbench/datadir/days_hist.js");

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs kvtool in `workDir` and gives it 20 s: a hang is a failure of its own, not a stuck suite.
kvtest::RunResult kvtoolWithin(const std::vector<std::string>& args, const std::string& workDir) {
  std::vector<std::string> argv = {KVTOOL_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  kvtest::Program program(argv, {}, workDir);
  bool timedOut = false;
  kvtest::RunResult r = program.waitAtMost(20, timedOut);
  EXPECT_FALSE(timedOut) << "kvtool did not end";
  return r;
}

// A workbench script in `dir` with @ for the odd path; the arguments that run it.
std::vector<std::string> script(const TempDir& dir, const std::string& text, const std::string& path) {
  std::string body = kvtest::expandScript(text, dir.path());
  body.replace(body.find('@'), 1, path);
  kvtest::writeFile(dir.file("script.kvw"), body);
  return {"workbench", "--script", dir.file("script.kvw")};
}

struct Use {
  const char* name;
  const char* fileName;  // what the odd thing is called, so the command takes it for its kind
  std::function<std::vector<std::string>(const TempDir&, const std::string&)> args;
  bool takesFolders;  // a folder is a valid argument of this command
};

}  // namespace

TEST(OddFiles, EveryReaderRefusesWhatIsNoRegularFile) {
  const std::vector<Use> readers = {
      {"convert --config", "config.dat", [](const TempDir&, const std::string& p) {
         return std::vector<std::string>{"convert", "--config", p, "--days-hist", "out.js"};
       }, false},
      {"convert --base-vars", "base_vars.js", [](const TempDir&, const std::string& p) {
         return std::vector<std::string>{"convert", "--base-vars", p, "--days-hist", "out.js"};
       }, false},
      {"convert --add", "days_hist.js", [](const TempDir&, const std::string& p) {
         return std::vector<std::string>{"convert", "--config", kConfig, "--add", p, "--days-hist", "out.js"};
       }, false},
      {"workbench --script", "script.kvw", [](const TempDir&, const std::string& p) {
         return std::vector<std::string>{"workbench", "--script", p};
       }, false},
      {"workbench 2010", "days_hist.js", [](const TempDir& d, const std::string& p) {
         return script(d, "load @DATA@/config.dat\nselect installation 0\nanswer files @\ncommand 2010\n", p);
       }, false},
      {"min-intervals", "min170705.js", [](const TempDir&, const std::string& p) {
         return std::vector<std::string>{"min-intervals", p};
       }, false},
      {"min-add-s0", "min170705.js", [](const TempDir&, const std::string& p) {
         return std::vector<std::string>{"min-add-s0", "--inverters", "3", p};
       }, false},
      {"auth-check", "config.dat", [](const TempDir&, const std::string& p) {
         return std::vector<std::string>{"auth-check", p};
       }, true},
      {"ftp-log", "ftp.log", [](const TempDir&, const std::string& p) {
         return std::vector<std::string>{"ftp-log", p};
       }, false},
      {"firmware --password-file", "password", [](const TempDir&, const std::string& p) {
         return std::vector<std::string>{"firmware", "--ip", "127.0.0.1", "--file", "fw.bin", "--password-file", p,
                                         "--yes", "--no-history"};
       }, false},
      {"firmware --file", "fw.bin", [](const TempDir&, const std::string& p) {
         return std::vector<std::string>{"firmware", "--ip", "127.0.0.1", "--file", p, "--yes", "--no-history"};
       }, false},
  };
  for (const auto& use : readers) {
    TempDir dir;
    for (const OddFile& odd : kvtest::oddFiles(dir, use.fileName)) {
      if (use.takesFolders && std::string(odd.kind).find("folder") != std::string::npos) continue;
      SCOPED_TRACE(std::string(use.name) + " given a " + odd.kind);
      const unsigned before = kvtest::nodeKind(odd.path);
      const auto r = kvtoolWithin(use.args(dir, odd.path), dir.path());
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_TRUE(contains(r.err, odd.path + ": not a regular file")) << r.err;
      EXPECT_EQ(kvtest::nodeKind(odd.path), before);
    }
  }
}

// The device history: a link (or the file itself) that leads to a FIFO, a folder or a socket.
TEST(OddFiles, TheDeviceHistoryIsNoRegularFile) {
  kvtest::DataHome home;
  ASSERT_EQ(std::system(("mkdir -p '" + home.folder() + "'").c_str()), 0);
  TempDir dir;
  for (const OddFile& odd : kvtest::oddFiles(dir, "history.sqlite", true)) {
    SCOPED_TRACE(odd.kind);
    ::unlink(home.history().c_str());
    ASSERT_EQ(::symlink(odd.path.c_str(), home.history().c_str()), 0);
    const unsigned before = kvtest::nodeKind(odd.path);
    const auto r = kvtoolWithin({"history"}, dir.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, home.history() + ": not a regular file")) << r.err;
    EXPECT_EQ(kvtest::nodeKind(odd.path), before);
    EXPECT_EQ(kvtest::nodeKind(home.history()), static_cast<unsigned>(S_IFLNK));
  }
}

TEST(OddFiles, EveryWriterRefusesToReplaceWhatIsNoRegularFile) {
  const std::vector<Use> writers = {
      {"convert --days-hist", "days_hist.js", [](const TempDir&, const std::string& p) {
         return std::vector<std::string>{"convert", "--config", kConfig, "--add", kDaysHist, "--days-hist", p};
       }, false},
      {"convert --days-csv", "days.csv", [](const TempDir&, const std::string& p) {
         return std::vector<std::string>{"convert", "--config", kConfig, "--add", kDaysHist, "--days-csv", p};
       }, false},
      {"convert --backup", "backup.dat", [](const TempDir&, const std::string& p) {
         return std::vector<std::string>{"convert", "--config", kConfig, "--add", kDaysHist, "--backup", p};
       }, false},
      {"workbench --journal", "journal.txt", [](const TempDir& d, const std::string& p) {
         auto args = script(d, "load @DATA@/config.dat # @\n", "");
         args.insert(args.end(), {"--journal", p});
         return args;
       }, false},
      {"workbench 2019", "days_hist.js", [](const TempDir& d, const std::string& p) {
         return script(d, "load @DATA@/config.dat\nselect installation 0\nanswer text @\ncommand 2019\n", p);
       }, false},
      {"ftp-log (log.dat)", "target", [](const TempDir& d, const std::string& p) {
         // log.dat in the working folder is a link to the odd thing.
         ::unlink(d.file("log.dat").c_str());
         EXPECT_EQ(::symlink(p.c_str(), d.file("log.dat").c_str()), 0);
         return std::vector<std::string>{"ftp-log", kDaysHist};
       }, false},
  };
  for (const auto& use : writers) {
    TempDir dir;
    for (const OddFile& odd : kvtest::oddFiles(dir, use.fileName, true)) {
      SCOPED_TRACE(std::string(use.name) + " onto a " + odd.kind);
      const unsigned before = kvtest::nodeKind(odd.path);
      // A link is written through: the thing it points to is named.
      const std::string target = before == S_IFLNK ? dir.file(std::string("fifo-") + use.fileName) : odd.path;
      const auto r = kvtoolWithin(use.args(dir, odd.path), dir.path());
      EXPECT_EQ(r.status, 1) << r.err;
      // The writer names the file it would have replaced, the workbench's box the path it was given.
      EXPECT_TRUE(contains(r.err + r.out, target + ": not a regular file; nothing written") ||
                  contains(r.err, odd.path + ": not a regular file; nothing written"))
          << r.err << r.out;
      EXPECT_EQ(kvtest::nodeKind(odd.path), before);
      EXPECT_EQ(kvtest::nodeKind(target), before == S_IFLNK ? static_cast<unsigned>(S_IFIFO) : before);
    }
  }
}
