// kvtool set-ip and find-free as programs, against kv-logger-sim.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_process.h"
#include "test_support.h"

namespace {

// Changes the addresses of simulated loggers with kvtool set-ip and follows each change in up to
// three places: the datagram the program prints, the address the logger reports afterwards, and
// the simulator's own log. The simulator must have started before the arguments are built, because
// its discovery port goes into them. The tests cover how a logger is picked by MAC, device and
// index, which loggers and inputs are refused, and that a refusal sends nothing. The last test
// runs find-free on the loopback network, without a simulator.
std::vector<std::string> setIp(const kvtest::SimProcess& sim, std::vector<std::string> extra) {
  std::vector<std::string> a = {KVTOOL_PATH, "set-ip", "--target", "127.0.0.1", "--port", std::to_string(sim.discoveryPort)};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(KvtoolSetIp, ChangesTheAddressSeenByTheNextScan) {
  kvtest::SimProcess sim;
  ASSERT_TRUE(sim.start({"--loggers", "2", "--firmware", "old"}, 2)) << sim.errors();
  auto r = kvtest::runProgram(setIp(sim, {"--mac", "0019A7000002", "--device", "2", "--index", "0", "--ip", "127.0.0.30",
                                          "--netmask", "255.255.0.0", "--gateway", "127.0.0.1"}));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // In the datagram the MAC and a 3 are followed by the device, the DHCP flag, the address, the
  // netmask, the gateway and, at the end, the index. Here that is device 2, DHCP off and index 0.
  EXPECT_TRUE(contains(r.out, "sent to 127.0.0.1:" + std::to_string(sim.discoveryPort) +
                                  ": 0019A7000002 3 2 0 127.0.0.30 255.255.0.0 127.0.0.1 0\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "now reports 127.0.0.30 netmask 255.255.0.0 gateway 127.0.0.1 dhcp 0")) << r.out;

  // A separate scan shows that the change lasts beyond the set-ip run. The serial in the row comes
  // from the web server, so that must answer at the new address too.
  auto scan = kvtest::runProgram({KVTOOL_PATH, "scan", "--target", "127.0.0.1", "--port", std::to_string(sim.discoveryPort),
                                  "--http-port", std::to_string(sim.httpPort), "--timeout", "1500"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_TRUE(contains(scan.out, "0019A7000002:2:0\t127.0.0.30\t1700002\t")) << "its web server moved along\n" << scan.out;
  // The other logger on the same port must have kept its address.
  EXPECT_TRUE(contains(scan.out, "0019A7000001:2:0\t127.0.0.2\t1700001\t")) << scan.out;
  EXPECT_TRUE(contains(sim.errors(), "settings 0019A7000002: dhcp 0 ip 127.0.0.30"));
}

TEST(KvtoolSetIp, DhcpSendsTheLoggersCurrentAddresses) {
  kvtest::SimProcess sim;
  ASSERT_TRUE(sim.start({"--loggers", "1"}, 1)) << sim.errors();
  // No address is given with --dhcp, so the three in the datagram have to be the ones the logger
  // reported in the discovery.
  auto r = kvtest::runProgram(setIp(sim, {"--mac", "0019a7000001", "--device", "2", "--index", "0", "--dhcp"}));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The MAC goes out as the logger wrote it, whatever case was typed.
  EXPECT_TRUE(contains(r.out, ": 0019A7000001 3 2 1 127.0.0.2 255.0.0.0 127.0.0.1 0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "dhcp 1\n")) << r.out;

  auto unknown = kvtest::runProgram(setIp(sim, {"--mac", "FFFFFFFFFFFF", "--device", "2", "--index", "0", "--dhcp"}));
  // A well-formed MAC that no logger has is a failed search with status 1, unlike bad arguments,
  // which end with 2.
  EXPECT_EQ(unknown.status, 1);
  EXPECT_TRUE(contains(unknown.err, "no logger FFFFFFFFFFFF:2:0 answered the discovery")) << unknown.err;
}

// Two hosts answer for one logger: set-ip names both; the addresses not given come from the first.
TEST(KvtoolSetIp, TwoAddressesOfOneLoggerAreNamed) {
  kvtest::SimProcess sim;
  ASSERT_TRUE(sim.start({"--loggers", "1", "--logger", "1:fault=second-address,second-address=127.0.9.9"}, 1))
      << sim.errors();
  struct Case {
    std::vector<std::string> args;
    const char* datagram;
  };
  const Case cases[] = {
      {{"--dhcp"}, ": 0019A7000001 3 2 1 127.0.0.2 255.0.0.0 127.0.0.1 0\n"},
      {{"--ip", "127.0.0.2", "--netmask", "255.255.0.0", "--gateway", "127.0.0.1"},
       ": 0019A7000001 3 2 0 127.0.0.2 255.255.0.0 127.0.0.1 0\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--mac", "0019A7000001", "--no-check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    auto r = kvtest::runProgram(setIp(sim, args));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "kvtool set-ip: 2 addresses answer for this logger: 127.0.0.2, 127.0.9.9; addresses "
                                "not given are taken from the first (127.0.0.2)\n"))
        << r.err;
    EXPECT_TRUE(contains(r.out, c.datagram)) << r.out;
  }
}

// Only device 2, index 0 is configured, as "Configure IP" offers; --force overrides with a warning.
TEST(KvtoolSetIp, OtherDeviceOrIndexNeedsForce) {
  kvtest::SimProcess sim;
  // Logger 1 differs only in its index and logger 2 only in its device, so each check is tried
  // alone. The MAC of logger 2 is in lower case on purpose.
  ASSERT_TRUE(sim.start({"--loggers", "2", "--logger", "1:index=1", "--logger", "2:device=3,mac=0019a7beef02"}, 2))
      << sim.errors();
  struct Case {
    std::string mac;
    std::string ip;
    std::string refused;
    std::string datagram;
  };
  // The second MAC is typed in upper case, but the message and the datagram must show it in lower
  // case, as the logger writes it. The last field of the first datagram is 1, which is that
  // logger's own index and not the usual 0.
  const Case cases[] = {
      {"0019A7000001", "127.0.0.40", "logger 0019A7000001:2:1 is not device 2, index 0",
       "0019A7000001 3 2 0 127.0.0.40 255.0.0.0 127.0.0.1 1"},
      {"0019A7BEEF02", "127.0.0.41", "logger 0019a7beef02:3:0 is not device 2, index 0",
       "0019a7beef02 3 3 0 127.0.0.41 255.0.0.0 127.0.0.1 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mac);
    std::vector<std::string> args = {"--mac", c.mac, "--ip", c.ip, "--netmask", "255.0.0.0", "--gateway", "127.0.0.1"};
    auto refused = kvtest::runProgram(setIp(sim, args));
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, c.refused)) << refused.err;
    EXPECT_EQ(refused.out, "");
    // Must come before the forced run: the simulator's log keeps growing, and after that run the
    // address may rightly be in it.
    EXPECT_FALSE(contains(sim.errors(), "ip " + c.ip)) << "nothing was sent";

    // Repeats the same arguments with just --force added, so nothing else can explain the
    // different outcome.
    args.push_back("--force");
    auto forced = kvtest::runProgram(setIp(sim, args));
    EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
    // Cuts the refusal at " is ", which leaves for example "logger 0019A7000001:2:1": the warning
    // must name the same logger.
    EXPECT_TRUE(contains(forced.err, "warning: " + c.refused.substr(0, c.refused.find(" is "))));
    EXPECT_TRUE(contains(forced.out, ": " + c.datagram + "\n")) << forced.out;
    EXPECT_TRUE(contains(forced.out, "now reports " + c.ip)) << forced.out;
  }
}

// A reply ending in CR LF still names the logger exactly; a MAC shared by two loggers needs the
// device and index to choose.
TEST(KvtoolSetIp, LoggerFoundAsItDescribesItself) {
  kvtest::SimProcess sim;
  // Logger 2 takes over the MAC of logger 3 and differs from it by index 1. The fault without a
  // number ends the replies of all three in CR LF.
  ASSERT_TRUE(sim.start({"--loggers", "3", "--fault", "crlf-end", "--logger", "2:mac=0019A7000003,index=1",
                         "--logger", "3:second-address=127.0.7.7,fault=second-address"},
                        3))
      << sim.errors();
  // Without --device and --index both loggers fit. The program must list them and stop rather than
  // pick one.
  auto shared = kvtest::runProgram(setIp(sim, {"--mac", "0019a7000003", "--dhcp"}));
  EXPECT_EQ(shared.status, 1);
  EXPECT_TRUE(contains(shared.err, "2 loggers 0019a7000003 answered: 0019A7000003:2:1 0019A7000003:2:0")) << shared.err;

  // The index alone settles it, as both loggers are device 2. Index 0 is logger 3, at 127.0.0.4.
  auto chosen = kvtest::runProgram(setIp(sim, {"--mac", "0019a7000003", "--index", "0", "--dhcp", "--no-check"}));
  EXPECT_EQ(chosen.status, 0) << chosen.err;
  // A logger answering from a second address keeps the fields of its first answer.
  EXPECT_TRUE(contains(chosen.out, ": 0019A7000003 3 2 1 127.0.0.4 255.0.0.0 127.0.0.1 0\n")) << chosen.out;

  auto crlf = kvtest::runProgram(setIp(sim, {"--mac", "0019A7000001", "--dhcp"}));
  EXPECT_EQ(crlf.status, 0) << crlf.out << crlf.err;
  // The index closes the datagram, so a CR LF kept from the reply would show up between the 0 and
  // the line end and break the match.
  EXPECT_TRUE(contains(crlf.out, ": 0019A7000001 3 2 1 127.0.0.2 255.0.0.0 127.0.0.1 0\n")) << crlf.out;
  EXPECT_TRUE(contains(sim.errors(), "settings 0019A7000001: dhcp 1"));
}

TEST(KvtoolSetIp, RefusesInvalidInputWithTheDialogsMessages) {
  kvtest::SimProcess sim;
  ASSERT_TRUE(sim.start({"--loggers", "1"}, 1)) << sim.errors();
  // A complete and correct choice of logger, shared by the cases, so that a refusal can come only
  // from the arguments each case adds.
  const std::vector<std::string> logger = {"--mac", "0019A7000001", "--device", "2", "--index", "0"};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> messages;
  };
  // The first case has three bad values and expects all three messages from one run, so checking
  // must not stop at the first. 256 lies just above the range of an address part, and 127.0.0.-5
  // has the right number of parts but a negative one.
  const Case cases[] = {
      {{"--ip", "127.0.0", "--netmask", "255.0.0.256", "--gateway", "gw"},
       {"ERROR: Please enter a correct IP-Address", "ERROR: Please enter a correct Netmask",
        "ERROR: Please enter a correct Gateway"}},
      {{"--ip", "127.0.0.-5", "--netmask", "255.0.0.0", "--gateway", "127.0.0.1"},
       {"ERROR: Please enter a correct IP-Address"}},
      {{"--ip", "127.0.0.5"}, {"give --dhcp, or --ip, --netmask and --gateway"}},
      {{"--dhcp", "--bogus"}, {"unknown argument --bogus"}},
  };
  for (const auto& c : cases) {
    // Needs at least two arguments in each case.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = logger;
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = kvtest::runProgram(setIp(sim, args));
    EXPECT_EQ(r.status, 2);
    for (const auto& m : c.messages) EXPECT_TRUE(contains(r.err, m)) << r.err;
  }
  auto noMac = kvtest::runProgram(setIp(sim, {"--device", "2", "--index", "0", "--dhcp"}));
  EXPECT_EQ(noMac.status, 2);
  // The fields of the datagram are separated by blanks, so a MAC containing one would shift all
  // the fields after it.
  auto blankMac = kvtest::runProgram(setIp(sim, {"--mac", "00 19", "--device", "2", "--index", "0", "--dhcp"}));
  EXPECT_EQ(blankMac.status, 2);
  // Stands at the end so that it covers all the runs above: none of them may have changed the
  // logger.
  EXPECT_FALSE(contains(sim.errors(), "settings ")) << "nothing reached the logger";
}

TEST(KvtoolFindFree, SearchesTheGivenNetwork) {
  // The loopback net is this PC's own: every address answers, none is free, and no packet leaves.
  auto r = kvtest::runProgram({KVTOOL_PATH, "find-free", "--own-address", "127.0.0.1"});
  // Finding no free address is a result, not an error: the list on standard output stays empty and
  // the summary goes to standard error.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(contains(r.err, "0 free of 255 addresses of 127.0.0.0/24 (own address 127.0.0.1)")) << r.err;

  // An own address of only three parts is refused as a usage error, as is the stray word in the
  // next run.
  auto bad = kvtest::runProgram({KVTOOL_PATH, "find-free", "--own-address", "127.0.0"});
  EXPECT_EQ(bad.status, 2);
  auto extra = kvtest::runProgram({KVTOOL_PATH, "find-free", "now"});
  EXPECT_EQ(extra.status, 2);
}

}  // namespace
