// The device history through kvtool, against kv-logger-sim: what scan, set-ip and firmware
// record, kvtool history, scan --csv, --no-history and a damaged history file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim_process.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Follows the device history through a chain of kvtool runs against simulated loggers. Scans, new
// IP settings and firmware updates each add events, which the tests read back as JSON through
// kvtool history and compare by kind and order. The steps of a test build on each other: every
// recorded run adds to the counts and sequences expected later, so a step cannot be added or moved
// without adjusting those that follow. A second test starts with a history file that cannot be
// read.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives each test its own data folder and simulator. `data` is declared before `sim`, so it is set
// up first and removed last.
class KvtoolHistory : public ::testing::Test {
 protected:
  kvtest::RunResult kvtool(std::vector<std::string> args) {
    args.insert(args.begin(), KVTOOL_PATH);
    return kvtest::runProgram(args);
  }
  // Sends discovery to the simulator's ports on the local machine, so real loggers in the network
  // do not get into the expected rows.
  kvtest::RunResult scan(std::vector<std::string> extra = {}) {
    std::vector<std::string> a = {"scan", "--target", "127.0.0.1", "--port", std::to_string(sim.discoveryPort),
                                  "--http-port", std::to_string(sim.httpPort), "--timeout", "1500"};
    a.insert(a.end(), extra.begin(), extra.end());
    return kvtool(a);
  }
  // The events of one logger as JSON.
  nlohmann::json events(const std::string& mac) {
    auto r = kvtool({"history", "--mac", mac, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    // With exceptions turned off, output that is no JSON gives a discarded value, and the test
    // fails at its comparison instead of by an exception.
    return nlohmann::json::parse(r.out, nullptr, false);
  }
  static std::vector<std::string> kinds(const nlohmann::json& events) {
    std::vector<std::string> k;
    // An event without a kind is listed as "", so it shows up in the comparison instead of being
    // passed over.
    for (const auto& e : events) k.push_back(e.value("kind", ""));
    return k;
  }

  kvtest::DataHome data;
  kvtest::SimProcess sim;
};

TEST_F(KvtoolHistory, ScanSetIpAndFirmwareAreRecorded) {
  ASSERT_TRUE(sim.start({"--loggers", "2", "--firmware", "old", "--logger", "1:inverters=0", "--logger",
                         "2:inverters=0,fault=fw-unchanged", "--reboot-seconds", "1"},
                        2))
      << sim.errors();
  auto empty = kvtool({"history", "--json"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "[]\n") << "nothing recorded yet";
  EXPECT_FALSE(fs::exists(data.history())) << "listing creates nothing";

  // The first scan as CSV: a header and one record per logger, which a spreadsheet reads as columns.
  auto csv = scan({"--csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  auto rows = kvtest::linesOf(csv.out);
  ASSERT_EQ(rows.size(), 3u) << csv.out;
  EXPECT_EQ(rows[0], "MAC-Address:Device:Index,IP-Address,Serial,KVTyp,Firmware,RTOS,Advice,MAC,Last seen\r");
  EXPECT_EQ(rows[1].rfind("0019A7000001:2:0,127.0.0.2,1700001,KVMini,3.4-58 26.06.17,RTX-4.73,,0019A7000001,20", 0), 0u)
      << rows[1];
  EXPECT_EQ(rows[1].back(), '\r') << "CR LF line ends";
  EXPECT_TRUE(fs::exists(data.history()));

  auto list = kvtool({"history"});
  ASSERT_EQ(list.status, 0) << list.err;
  auto listed = kvtest::linesOf(list.out);
  ASSERT_EQ(listed.size(), 2u) << list.out;
  EXPECT_EQ(listed[0].rfind("0019A7000001:2:0\t127.0.0.2\t1700001\tKVMini\t3.4-58 26.06.17\tRTX-4.73\t", 0), 0u)
      << listed[0];

  // New settings for logger 1, then a scan that finds it at its new address.
  auto setIp = kvtool({"set-ip", "--target", "127.0.0.1", "--port", std::to_string(sim.discoveryPort), "--mac",
                       "0019A7000001", "--ip", "127.0.0.30", "--netmask", "255.0.0.0", "--gateway", "127.0.0.1"});
  ASSERT_EQ(setIp.status, 0) << setIp.out << setIp.err;
  ASSERT_EQ(scan().status, 0);
  auto first = events("0019a7000001");
  ASSERT_EQ(kinds(first), (std::vector<std::string>{"seen", "IP settings sent", "seen", "address changed"})) << first.dump(1);
  EXPECT_EQ(first[1]["before"], "127.0.0.2 255.0.0.0 127.0.0.1 fixed");
  EXPECT_EQ(first[1]["after"], "127.0.0.30 255.0.0.0 127.0.0.1 fixed");
  EXPECT_EQ(first[1]["result"], "sent");
  EXPECT_EQ(first[3]["before"], "127.0.0.2");
  EXPECT_EQ(first[3]["after"], "127.0.0.30");
  EXPECT_EQ(first[0]["source"].get<std::string>().rfind("kvtool (", 0), 0u);

  // Logger 1 takes the update; logger 2 restarts with the firmware it had.
  kvtest::TempDir dir;
  const std::string image = dir.file("fw.bin");
  kvtest::writeFile(image, "KVFW 3.9-77 " + std::string(3000, 'x'));
  ::setenv("KV_LOGGER_PASSWORD", "x", 1);
  auto update = kvtool({"firmware", "--target", "127.0.0.1", "--port", std::to_string(sim.discoveryPort), "--http-port",
                        std::to_string(sim.httpPort), "--timeout", "1500", "--ip",
                        "127.0.0.30", "--ip", "127.0.0.3", "--file", image, "--yes"});
  ::unsetenv("KV_LOGGER_PASSWORD");
  EXPECT_EQ(update.status, 1) << "one firmware unchanged\n" << update.out << update.err;
  auto table = update.out.substr(update.out.find("\nlogger\tbefore\tafter\tduration\tresult\n") + 1);
  auto tableRows = kvtest::linesOf(table);
  ASSERT_EQ(tableRows.size(), 3u) << update.out;
  EXPECT_EQ(tableRows[1].rfind("127.0.0.30\t3.4-58 26.06.17\t3.9-77 26.06.17\t", 0), 0u) << tableRows[1];
  EXPECT_EQ(tableRows[1].substr(tableRows[1].size() - 11), " s\tfinished") << tableRows[1];
  EXPECT_EQ(tableRows[2].rfind("127.0.0.3\t3.4-58 26.06.17\t3.4-58 26.06.17\t", 0), 0u) << tableRows[2];
  EXPECT_TRUE(contains(tableRows[2], " s\tFW update finished, but firmware unchanged (3.4-58 26.06.17)")) << tableRows[2];

  auto second = events("0019A7000002:2:0");
  ASSERT_EQ(kinds(second), (std::vector<std::string>{"seen", "seen", "firmware update"})) << second.dump(1);
  EXPECT_EQ(second[2]["before"], "3.4-58 26.06.17");
  EXPECT_EQ(second[2]["after"], "3.4-58 26.06.17");
  EXPECT_EQ(second[2]["result"].get<std::string>().rfind("finished, but firmware unchanged; took ", 0), 0u)
      << second[2].dump();
  first = events("0019A7000001");
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[4]["after"], "3.9-77 26.06.17");
  // Written event by event as they are read, the array reads as one whole dump would.
  auto raw = kvtool({"history", "--mac", "0019A7000001", "--json"});
  EXPECT_EQ(raw.out, nlohmann::json::parse(raw.out).dump(2) + "\n");
  auto lines = kvtool({"history", "--mac", "0019A7000001"});
  EXPECT_EQ(kvtest::linesOf(lines.out).size(), 5u) << lines.out;
  // Written into a full disk, the events are not reported as listed.
  auto full = kvtest::runProgram(
      {"/bin/sh", "-c", std::string("'") + KVTOOL_PATH + "' history --mac 0019A7000001 --json > /dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_TRUE(contains(full.err, "writing to standard output failed")) << full.err;

  // The next scan knows logger 1's new firmware: no "firmware changed" for what the update did.
  ASSERT_EQ(scan().status, 0);
  EXPECT_EQ(kinds(events("0019A7000001")).back(), "seen");

  // --no-history records nothing.
  ASSERT_EQ(scan({"--no-history"}).status, 0);
  EXPECT_EQ(events("0019A7000002").size(), 4u);

  auto unknown = kvtool({"history", "--mac", "FFFFFFFFFFFF"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_TRUE(contains(unknown.err, "no logger FFFFFFFFFFFF in the history")) << unknown.err;
  EXPECT_EQ(kvtool({"history", "--mac"}).status, 2);
}

// A damaged history never stops a scan: the file is set aside with a time stamp (never lost),
// the user is told on standard error, and the scan is printed and recorded in a new history.
TEST_F(KvtoolHistory, DamagedHistoryIsSetAsideAndTheScanGoesOn) {
  ASSERT_TRUE(sim.start({"--loggers", "1", "--firmware", "new"}, 1)) << sim.errors();
  // No kvtool run has created the folder yet, so the test has to do it before it can place the
  // file.
  fs::create_directories(data.folder());
  const std::string garbage(4096, '\x5a');
  kvtest::writeFile(data.history(), garbage);

  auto r = scan();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "0019A7000001:2:0\t127.0.0.2\t1700001\t")) << r.out;
  // The name ends in a time stamp the test cannot know, so the text is compared up to ".damaged-".
  EXPECT_TRUE(contains(r.err, "WARNING: The device history " + data.history() + " was damaged. It was set aside as " +
                                  data.history() + ".damaged-"))
      << r.err;
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(data.folder()))
    if (contains(e.path().string(), ".damaged-")) aside.push_back(e.path().string());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(kvtest::readFile(aside[0]), garbage) << "kept byte for byte";
  EXPECT_EQ(kinds(events("0019A7000001")), (std::vector<std::string>{"seen"})) << "a new history";

  // Shows that the history written by the first scan can be read again and that the warning is not
  // repeated.
  auto again = scan();
  EXPECT_EQ(again.status, 0);
  EXPECT_FALSE(contains(again.err, "WARNING")) << again.err;
}

}  // namespace
