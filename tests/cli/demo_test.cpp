// kvtool demo: demo data between loading and writing, the backup's minute window, bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string kSmall = kvtest::dataFile("demo/small_config.dat");

kvtest::RunResult kvtool(std::vector<std::string> args) {
  args.insert(args.begin(), KVTOOL_PATH);
  return kvtest::runProgram(args);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int countLinesStarting(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (size_t pos = 0; (pos = text.find("\n" + prefix, pos)) != std::string::npos; ++pos) ++n;
  return n;
}

}  // namespace

TEST(KvtoolDemo, GeneratesThenWritesWithTheLastDayAsMinuteWindow) {
  kvtest::TempDir dir;
  const std::string backup = dir.file("out.dat"), hist = dir.file("days_hist.js");
  const auto r = kvtool({"demo", "--config", kSmall, "--from", "01.06.21", "--to", "03.06.2021", "--backup", backup,
                         "--minutes", "rebuilt", "--days", "1", "--days-hist", hist});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "3 days of demo data from 01.06.2021 to 03.06.2021\n")) << r.out;
  const std::string text = kvtest::readFile(backup);
  // One day of minute lines per device, ending with the --to day.
  EXPECT_EQ(countLinesStarting(text, "2;0;03.06.21 "), 288);
  EXPECT_EQ(countLinesStarting(text, "2;0;02.06.21 "), 0);
  EXPECT_TRUE(contains(text, "\n2;0;03.06.21 12:00:00;"));
  const std::string days = kvtest::readFile(hist);
  EXPECT_TRUE(contains(days, "01.06.21|"));
  EXPECT_TRUE(contains(days, "03.06.21|"));

  // An explicit reference wins: the window then opens a day before the end of 01.06.
  const auto r2 = kvtool({"demo", "--config", kSmall, "--from", "31.05.21", "--to", "03.06.21", "--backup", backup,
                          "--minutes", "rebuilt", "--days", "1", "--reference", "01.06.21"});
  ASSERT_EQ(r2.status, 0) << r2.err;
  const std::string text2 = kvtest::readFile(backup);
  EXPECT_EQ(countLinesStarting(text2, "2;0;31.05.21 "), 0);
  EXPECT_EQ(countLinesStarting(text2, "2;0;01.06.21 "), 288);
  EXPECT_EQ(countLinesStarting(text2, "2;0;03.06.21 "), 288);
}

TEST(KvtoolDemo, SeedMakesRunsRepeatable) {
  kvtest::TempDir dir;
  auto run = [&](const std::string& out, const std::string& seed) {
    std::vector<std::string> args = {"demo", "--config", kSmall, "--from", "10.07.21", "--to", "11.07.21",
                                     "--days-hist", out};
    if (!seed.empty()) {
      args.push_back("--seed");
      args.push_back(seed);
    }
    auto r = kvtool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return kvtest::readFile(out);
  };
  const std::string a = run(dir.file("a_days_hist.js"), "");
  const std::string b = run(dir.file("b_days_hist.js"), "1");
  const std::string c = run(dir.file("c_days_hist.js"), "77");
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(KvtoolDemo, EndBeforeStartGeneratesNothing) {
  kvtest::TempDir dir;
  const std::string backup = dir.file("out.dat");
  const auto r = kvtool({"demo", "--config", kSmall, "--from", "05.06.21", "--to", "01.06.21", "--backup", backup,
                         "--minutes", "rebuilt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "0 days of demo data")) << r.out;
  EXPECT_TRUE(contains(r.err, "nothing generated")) << r.err;
  EXPECT_EQ(countLinesStarting(kvtest::readFile(backup), "2;0;0"), 0);
}

TEST(KvtoolDemo, BadInput) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"demo", "--config", kSmall, "--from", "01.06.21"}, 2, "--from and --to are needed"},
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
