// kvtool scan and adapters, and kv-logger-sim, as programs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim_process.h"
#include "test_support.h"

namespace {

// Starts simulated loggers on loopback addresses, runs kvtool scan against their ports and
// compares the tab-separated rows or the JSON it prints. Each scan test starts its own simulator,
// and start() has to succeed first because the arguments are built from the ports it reports.
// Faults given to single loggers bring in odd replies, dead web servers and silence. Two tests
// point XDG_CONFIG_HOME at a temporary folder for one run to try the settings file. The last tests
// cover kvtool adapters and the simulator's own command line.
std::vector<std::vector<std::string>> rows(const std::string& out) {
  std::vector<std::vector<std::string>> all;
  std::istringstream in(out);
  std::string line;
  // getline drops the line end and gives no extra row for the last one, so empty output makes an
  // empty table.
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    size_t start = 0, tab;
    while ((tab = line.find('\t', start)) != std::string::npos) {
      cols.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    // What follows the last tab is a column even when it is empty: a row ending in a tab keeps its
    // empty note, and so has 7 columns rather than 6.
    cols.push_back(line.substr(start));
    all.push_back(cols);
  }
  return all;
}

// The extra arguments go last; the deadline test uses this to give --timeout a second time. Call
// it only after start(), which fills in the ports.
std::vector<std::string> scanArgs(const kvtest::SimProcess& sim, std::vector<std::string> extra = {}) {
  std::vector<std::string> a = {KVTOOL_PATH,  "scan", "--target", "127.0.0.1", "--port", std::to_string(sim.discoveryPort),
                                "--http-port", std::to_string(sim.httpPort), "--timeout", "1500"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

TEST(KvtoolScan, ListsEverySimulatedLogger) {
  kvtest::SimProcess sim;
  ASSERT_TRUE(sim.start({"--loggers", "4", "--logger", "4:clock-offset=-432000,generation=old"}, 4)) << sim.errors();
  ASSERT_EQ(sim.lines[0], "127.0.0.2\t0019A7000001\t1700001");
  auto r = kvtest::runProgram(scanArgs(sim));
  ASSERT_EQ(r.status, 0) << r.err;
  auto table = rows(r.out);
  ASSERT_EQ(table.size(), 4u) << r.out;
  const std::vector<std::vector<std::string>> expected = {
      {"0019A7000001:2:0", "127.0.0.2", "1700001", "KVMini", "3.4-58 26.06.17", "RTX-4.73", ""},
      {"0019A7000002:2:0", "127.0.0.3", "1700002", "17", "4.1.2 11.05.23", "RTX-4.73", ""},
      {"0019A7000003:2:0", "127.0.0.4", "1700003", "KVMini", "3.4-58 26.06.17", "RTX-4.73", ""},
      {"0019A7000004:2:0", "127.0.0.5", "1700004", "KVMini", "3.4-58 26.06.17", "RTX-4.73", "Check Date settings!"},
  };
  // Compares the whole table, so the order of the rows counts as well. Only logger 4 was given a
  // clock offset, and only its row is to carry the date note.
  EXPECT_EQ(table, expected);
  EXPECT_EQ(r.err, "") << "nothing but the rows without -v";
}

TEST(KvtoolScan, JsonHasTheRecordFields) {
  kvtest::SimProcess sim;
  // Logger 2 answers the discovery but its web server fails. It must stay in the list with a
  // placeholder serial, and the scan still ends with status 0.
  ASSERT_TRUE(sim.start({"--loggers", "2", "--logger", "2:fault=http-500"}, 2)) << sim.errors();
  auto r = kvtest::runProgram(scanArgs(sim, {"--json"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // Output that is not JSON makes parse throw, which googletest reports as a failure of this test.
  auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["mac"], "0019A7000001");
  EXPECT_EQ(j[0]["marker"], "KALMO-VIK");
  EXPECT_EQ(j[0]["serial"], "1700001");
  // The comparison minds the JSON type: the number 2 matches, the string "2" would not. A field
  // that is absent reads as null and fails the comparison without a crash.
  EXPECT_EQ(j[0]["inverterCount"], 2);
  EXPECT_EQ(j[0]["infoState"], 3);
  EXPECT_EQ(j[0]["dateOk"], true);
  EXPECT_EQ(j[0]["netmask"], "255.0.0.0");
  EXPECT_EQ(j[1]["serial"], "---");
  EXPECT_EQ(j[1]["detailsFailed"], true);
  EXPECT_EQ(j[1]["advice"], "Read-Info FAILED");
}

// Replies off the standard: a second answer from another address, a reply ending in CR LF,
// control characters and bytes that are not UTF-8, a web server that cannot be read.
TEST(KvtoolScan, RowsShowTheLastAddressAndCannotBeForged) {
  kvtest::SimProcess sim;
  ASSERT_TRUE(sim.start({"--loggers", "4", "--logger", "1:fault=second-address,second-address=127.0.9.9", "--logger",
                         "2:fault=crlf-end", "--logger", "3:fault=odd-bytes", "--logger", "4:fault=http-refused"},
                        4))
      << sim.errors();
  auto r = kvtest::runProgram(scanArgs(sim));
  ASSERT_EQ(r.status, 0) << r.err;
  auto table = rows(r.out);
  // A raw line end from a reply would add a fifth row here, and a raw tab an eighth column in the
  // check below.
  ASSERT_EQ(table.size(), 4u) << r.out;
  for (const auto& row : table) EXPECT_EQ(row.size(), 7u) << r.out;
  EXPECT_EQ(table[0][1], "127.0.9.9");
  EXPECT_EQ(table[0][2], "1700001") << "the details come from the first address";
  EXPECT_EQ(table[1][0], "0019A7000002:2:0") << "a line end closing the reply is no part of the index";
  EXPECT_EQ(table[1][2], "1700002");
  // The doubled backslashes stand for visible text: control characters are printed as escapes,
  // while the bytes ff and c3 go out unchanged.
  EXPECT_EQ(table[2][5], "RTX\\x1b[2J\\r\\n\\t\\x01\\x7f\xff-\xc3");
  // Looks through the whole output, not just one column, since an escape character printed raw
  // could steer the terminal.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(table[3][6], "Read-Info FAILED");
  EXPECT_EQ(table[0][6], "2 addresses answer for this logger: 127.0.0.2, 127.0.9.9") << "the row says so";

  auto j = kvtest::runProgram(scanArgs(sim, {"--json"}));
  ASSERT_EQ(j.status, 0) << j.err;
  auto all = nlohmann::json::parse(j.out);
  ASSERT_EQ(all.size(), 4u);
  // The JSON keeps the first address as ip and the later one apart as lastAddress, whereas the row
  // shows the later one in its address column.
  EXPECT_EQ(all[0]["ip"], "127.0.0.2");
  EXPECT_EQ(all[0]["lastAddress"], "127.0.9.9");
  EXPECT_EQ(all[0]["addresses"], nlohmann::json::array({"127.0.0.2", "127.0.9.9"}));
  EXPECT_EQ(all[1]["addresses"], nlohmann::json::array({"127.0.0.3"}));
  EXPECT_EQ(all[1]["index"], "0");
  // Parsing has undone the JSON escapes, so the control characters are back as they were sent.
  // Read as Latin-1, ff becomes c3 bf and c3 becomes c3 83 in UTF-8; left raw, they would have
  // made parse throw.
  EXPECT_EQ(all[2]["rtos"], "RTX\x1b[2J\r\n\t\x01\x7f\xc3\xbf-\xc3\x83") << "Latin-1 for what is not UTF-8";
}

TEST(KvtoolScan, SettingsFilePointsTheScanAtTheSimulator) {
  kvtest::SimProcess sim;
  ASSERT_TRUE(sim.start({"--loggers", "1"}, 1)) << sim.errors();
  kvtest::TempDir config;
  std::string dir = config.file("kalmovik-toolkit");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  // The folder is made first because the settings file goes inside it. The ports are known only
  // now that the simulator runs.
  kvtest::writeFile(dir + "/settings.conf", "discovery.address=127.0.0.1\ndiscovery.port=" +
                                                std::to_string(sim.discoveryPort) +
                                                "\nhttp.port=" + std::to_string(sim.httpPort) + "\n");
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  // Given no options, so finding the logger depends on the address and the two ports in the
  // settings file.
  auto r = kvtest::runProgram({KVTOOL_PATH, "scan"});
  ::unsetenv("XDG_CONFIG_HOME");
  // A failed ASSERT leaves the function at once. It therefore comes after the variable is unset,
  // or the following tests would run with this configuration folder.
  ASSERT_EQ(r.status, 0) << r.err;
  auto table = rows(r.out);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0][2], "1700001");
}

// Web servers that never answer hold the scan no longer than its deadline (a setting): the reads
// not done by then are failed rows that say why, and kvtool exits.
TEST(KvtoolScan, DetailReadsEndAtTheScansDeadline) {
  kvtest::SimProcess sim;
  ASSERT_TRUE(sim.start({"--loggers", "4", "--firmware", "old", "--logger", "2:fault=http-silent", "--logger",
                         "3:fault=http-silent", "--logger", "4:fault=http-silent"},
                        4))
      << sim.errors();
  kvtest::TempDir config;
  std::string dir = config.file("kalmovik-toolkit");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  // One read at a time, 10 s per request: 60 s for the three silent servers without the deadline.
  kvtest::writeFile(dir + "/settings.conf", "scan.deadline_seconds=1\nscan.detail_reads=1\n");
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  // The steady clock does not jump when the system time is set, so the measured span is real.
  const auto start = std::chrono::steady_clock::now();
  auto r = kvtest::runProgram(scanArgs(sim, {"--timeout", "10000", "--no-history"}));
  const auto took = std::chrono::steady_clock::now() - start;
  ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_EQ(r.status, 0) << r.err;
  // Five seconds is well above the expected run yet below the 10 s that a single silent request
  // may take, so a scan that waits out even one of them fails.
  EXPECT_LT(took, std::chrono::seconds(5)) << "the discovery's 0.5 s, the deadline's 1 s, the echoes";
  auto table = rows(r.out);
  ASSERT_EQ(table.size(), 4u) << r.out;
  // Reads run one at a time and logger 1 does answer, so its row is complete before the deadline
  // cuts off the other three.
  EXPECT_EQ(table[0][6], "");
  for (int i = 1; i < 4; ++i) EXPECT_EQ(table[i][6], "Read-Info FAILED (time-out)") << r.out;
}

TEST(KvtoolScan, NoAnswerGivesAnEmptyList) {
  kvtest::SimProcess sim;
  // A --fault without a logger number goes to all of them. The simulator still announces both
  // loggers, so start() succeeds although none will reply.
  ASSERT_TRUE(sim.start({"--loggers", "2", "--fault", "silent-udp"}, 2)) << sim.errors();
  auto r = kvtest::runProgram(scanArgs(sim));
  // Finding nothing is a valid result of a scan and not an error, hence status 0 with no output.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(KvtoolScan, UsageErrors) {
  // A host name in place of an address, a port out of range, an option without its value, and
  // stray words after either command.
  const std::vector<std::vector<std::string>> bad = {
      {KVTOOL_PATH, "scan", "--target", "loggers.example"},
      {KVTOOL_PATH, "scan", "--port", "0"},
      {KVTOOL_PATH, "scan", "--http-port"},
      {KVTOOL_PATH, "scan", "extra"},
      {KVTOOL_PATH, "adapters", "extra"},
  };
  for (const auto& args : bad) {
    // Needs at least three entries in each row of the list above.
    SCOPED_TRACE(args[2]);
    auto r = kvtest::runProgram(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: kvtool"), std::string::npos) << r.err;
  }
}

TEST(KvtoolAdapters, DescribesTheAdaptersAndTheSelection) {
  auto r = kvtest::runProgram({KVTOOL_PATH, "adapters"});
  // Whether an adapter can be selected depends on the machine running the test, so both results
  // are allowed and the check of the Selected line follows the status.
  EXPECT_TRUE(r.status == 0 || r.status == 1);
  EXPECT_NE(r.out.find("\tAdapter Name: \tlo\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tType: \tLookback\n"), std::string::npos);
  EXPECT_NE(r.out.find(r.status == 0 ? "Selected: " : "Selected: none"), std::string::npos);
}

TEST(LoggerSim, HelpOptionsAndPortInUse) {
  auto help = kvtest::runProgram({KV_SIM_PATH, "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--loggers N", "--first-address A", "--discovery-port P", "--http-port P",
                             "--firmware KIND", "--fault F", "http-silent", "http-no-close", "http-garbled"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;

  auto bad = kvtest::runProgram({KV_SIM_PATH, "--loggers", "many"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--loggers"), std::string::npos);

  kvtest::SimProcess first;
  ASSERT_TRUE(first.start({"--loggers", "1"}, 1)) << first.errors();
  auto clash = kvtest::runProgram({KV_SIM_PATH, "--loggers", "1", "--discovery-port", "0", "--http-port",
                                   std::to_string(first.httpPort)});
  EXPECT_EQ(clash.status, 1);
  EXPECT_NE(clash.err.find("cannot serve HTTP on 127.0.0.2"), std::string::npos) << clash.err;
  // The exit status is read only after stop(), and the first simulator has to run until then to
  // hold its port.
  first.stop();
  EXPECT_EQ(first.exitStatus, 0) << "SIGTERM ends it cleanly";
}

}  // namespace
