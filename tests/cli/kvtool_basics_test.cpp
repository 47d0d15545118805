// kvtool's common behaviour: help, version, usage errors and the filetype command.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Runs kvtool without loggers and checks what its commands share: help and version end with status
// 0, and usage errors with status 2 and a message on standard error. The second test covers
// filetype, which prints a type number and the path for each argument.
kvtest::RunResult kvtool(std::vector<std::string> args) {
  args.insert(args.begin(), KVTOOL_PATH);
  return kvtest::runProgram(args);
}

}  // namespace

TEST(KvtoolBasics, HelpVersionAndUsageErrors) {
  auto help = kvtool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("filetype PATH..."), std::string::npos);
  EXPECT_EQ(kvtool({"--version"}).status, 0);

  struct Case { std::vector<std::string> args; const char* text; } cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command frobnicate"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"filetype"}, "no path given"},
      {{"help", "--options"}, "help --options takes one command name"},
      {{"help", "--options", "frobnicate"}, "unknown command frobnicate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = kvtool(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
  }
}

TEST(KvtoolBasics, FiletypeClassifiesByName) {
  // The test creates none of these files, so the names alone must decide. Both kinds of slash
  // separate folders, and an added .bak turns config.dat into type 0.
  auto r = kvtool({"filetype", "C:\\data\\base_vars.js", "/srv/x/min170301.csv", "kalmovik_backup_1.dat",
                   "config.dat.bak", "/a/b/days.csv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "1\tC:\\data\\base_vars.js\n"
            "10\t/srv/x/min170301.csv\n"
            "7\tkalmovik_backup_1.dat\n"
            "0\tconfig.dat.bak\n"
            "9\t/a/b/days.csv\n");
  auto verbose = kvtool({"-v", "filetype", "days_hist.js"});
  EXPECT_NE(verbose.err.find("Determine Filetype: days_hist.js detected"), std::string::npos);
  // Without -v nothing may appear on standard error; the detection message belongs to verbose
  // runs.
  EXPECT_EQ(kvtool({"filetype", "days_hist.js"}).err, "");
}
