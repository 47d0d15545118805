// kvtool dump: the loaded installation as JSON or as an overview, with nothing else on stdout.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_support.h"

namespace {

// Checks that kvtool dump shows a loaded installation completely and keeps its standard output
// free of anything else. The JSON test parses standard output as a whole, so a single stray
// progress line would break it. The second test covers the tab-separated overview, an empty
// installation and the two failure statuses.
const std::string kConfig = kvtest::dataFile("backup/config.dat");
const std::string kBackup = kvtest::dataFile("backup/kalmovik_backup_sample.dat");

kvtest::RunResult kvtool(std::vector<std::string> args) {
  args.insert(args.begin(), KVTOOL_PATH);
  return kvtest::runProgram(args);
}

}  // namespace

TEST(KvtoolDump, JsonShowsMappingQuarantineAndRawChannels) {
  const auto r = kvtool({"dump", "--config", kConfig, "--add", kBackup, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Progress lines of the readers went to standard error.
  EXPECT_NE(r.err.find("Inverter <KACO-77> is at index 0 internal index 1"), std::string::npos);
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["name"], kConfig);
  // Devices are keyed by their index written as text, not by their position in the backup file.
  const auto& kaco = j["inverters"]["1"];
  EXPECT_EQ(kaco["serialAlt"], "KACO-77");
  EXPECT_EQ(kaco["interfaceIndex"], 2);
  // File position 0 is the KACO device: its minutes carry the first group's pairs.
  EXPECT_EQ(kaco["data"]["minutes"][0]["rawChannels"], nlohmann::json::parse("[[0,1000],[1,1100],[4,500],[12,600],[11,35]]"));
  // The same number as in the raw pair for channel 0, [0,1000] above.
  EXPECT_EQ(kaco["data"]["minutes"][0]["pac"], 1000);
  EXPECT_EQ(j["inverters"]["0"]["data"]["minutes"][0]["eday"], 700);
  const auto& meter = j["inverters"]["2"]["data"];
  // ASSERT stops the test before the element access below, since indexing a const JSON array past
  // its end is undefined.
  ASSERT_EQ(meter["suspiciousDays"].size(), 1u);
  EXPECT_EQ(meter["suspiciousDays"][0]["eday"], 300);
  EXPECT_EQ(meter["suspiciousDays"][0]["pacMax"], 1500);
  EXPECT_EQ(meter["suspiciousDays"][0]["day"], 5);
  EXPECT_EQ(meter["days"][1]["eday"], 0);
  // The implausible day keeps its place in the day list with a yield of zero; the shared time
  // stamp ties it to the values set aside.
  EXPECT_EQ(meter["days"][1]["timeStamp"], meter["suspiciousDays"][0]["timeStamp"]);
  EXPECT_EQ(j["deviceCounts"][0], 3);
}

TEST(KvtoolDump, OverviewAndEmptyInstallation) {
  auto r = kvtool({"dump", "--config", kConfig, "--add", kBackup});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("2\t2\tCAN\tWR_S0IN\tS0-1\t1\t0\t2\t2\t1\t1\t1\n"), std::string::npos) << r.out;
  // With dump the readers' progress lines must not reach standard output, whereas convert prints
  // them there.
  EXPECT_EQ(r.out.find("Reading"), std::string::npos);

  // Loading nothing is not an error and still gives valid JSON.
  r = kvtool({"dump", "--json"});
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(nlohmann::json::parse(r.out)["inverters"].empty());

  r = kvtool({"dump", "--json", "--config", "/nonexistent/config.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
  r = kvtool({"dump", "--jsn"});
  EXPECT_EQ(r.status, 2);
}
