// Local adapters: selection rule, description lines, the routing table, type numbers.
#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <net/if.h>
#include <net/if_arp.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "net/adapters.h"

namespace {

// Checks the adapter code on hand-built records, on a literal routing table and on the running
// kernel. Records from the helper share mask, hardware address and index, so the cases differ by
// name, type and IP address; the selection rule and both text forms are tested on them. The last
// test reads the real adapter list and applies the selection rule to it to work out what the
// start-up log and the query have to report, so it copes with a host that has no selectable
// adapter.
kv::AdapterInfo adapter(const char* name, unsigned type, const char* ip) {
  kv::AdapterInfo a;
  a.adapterName = name;
  a.description = std::string("desc of ") + name;
  a.type = type;
  a.ipAddress = ip;
  a.ipMask = "255.255.255.0";
  a.address = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  a.index = 4;
  return a;
}

TEST(Adapters, LastEthernetAdapterWithAnAddressIsSelected) {
  struct Case {
    std::vector<kv::AdapterInfo> list;
    int selected;
    const char* note;
  };
  // The expected values are positions in the list, not adapter indexes: each record carries index
  // 4, yet the answers are 0, 1 or -1. Since -1 means none, a caller must test the sign before
  // using the result as a subscript.
  const Case cases[] = {
      {{adapter("eth0", 6, "192.168.1.2"), adapter("eth1", 6, "10.0.0.2")}, 1, "the later one wins"},
      {{adapter("eth0", 6, "192.168.1.2"), adapter("eth1", 6, "0.0.0.0")}, 0, "no address: not selected"},
      {{adapter("lo", 24, "127.0.0.1"), adapter("wlan0", 71, "10.1.1.1")}, -1, "loopback and wireless never"},
      {{}, -1, "empty list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(kv::selectAdapter(c.list), c.selected);
  }
}

TEST(Adapters, DescriptionLines) {
  kv::AdapterInfo a = adapter("eth0", 6, "192.168.1.2");
  a.gateway = "192.168.1.1";
  auto lines = kv::describeAdapterForLog(a);
  // Asserted rather than expected, because the checks below read up to lines[11], which a shorter
  // vector does not have.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1], "\tAdapter Name: \teth0");
  EXPECT_EQ(lines[2], "\tAdapter Desc: \tdesc of eth0");
  EXPECT_EQ(lines[3], "\tAdapter Addr: <00-1A-2B-3C-4D-5E>\t");
  EXPECT_EQ(lines[4], "\tIndex: \t4");
  EXPECT_EQ(lines[5], "\tType:\tEthernet");
  EXPECT_EQ(lines[6], "\tIP Address: \t192.168.1.2");
  EXPECT_EQ(lines[7], "\tIP Mask: \t\t255.255.255.0");
  EXPECT_EQ(lines[8], "\tGateway: \t192.168.1.1");
  EXPECT_EQ(lines[11], "\n");
  // The same facts as one string, with different spacing: the log form puts the hardware address
  // in angle brackets, this one does not. The two cannot share their expected texts.
  std::string out = kv::describeAdapterForOutput(a);
  EXPECT_NE(out.find("\tAdapter Addr: \t00-1A-2B-3C-4D-5E\n"), std::string::npos);
  EXPECT_NE(out.find("\tType: \tEthernet\n"), std::string::npos);
  EXPECT_NE(out.find("\tIP Mask: \t255.255.255.0\n\tGateway: \t192.168.1.1\n\t***\n"), std::string::npos);
  // The size test must come first: on a string shorter than two characters size() - 2 wraps round
  // and substr throws.
  EXPECT_TRUE(out.size() > 2 && out.substr(out.size() - 2) == "\n\n");

  const std::pair<unsigned, const char*> types[] = {{1, "Other"},      {9, "Token Ring"}, {15, "FDDI"},
                                                    {23, "PPP"},       {24, "Lookback"},  {28, "Slip"},
                                                    {71, "Unknown type 71"}};
  for (const auto& [type, name] : types) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kv::describeAdapterForLog(adapter("x", type, "1.1.1.1"))[5], std::string("\tType:\t") + name);
    EXPECT_NE(kv::describeAdapterForOutput(adapter("x", type, "1.1.1.1")).find(std::string("\tType: \t") + name + "\n"),
              std::string::npos);
  }
}

TEST(Adapters, HardwareTypesMapToAdapterTypes) {
  EXPECT_EQ(kv::adapterTypeOf(ARPHRD_ETHER, false), 6u);
  // The flag turns type 6 into 71, and that is what keeps a wireless card out of the selection, as
  // the wlan0 case above shows.
  EXPECT_EQ(kv::adapterTypeOf(ARPHRD_ETHER, true), 71u) << "Wi-Fi reports Ethernet";
  EXPECT_EQ(kv::adapterTypeOf(ARPHRD_LOOPBACK, false), 24u);
  EXPECT_EQ(kv::adapterTypeOf(ARPHRD_PPP, false), 23u);
  EXPECT_EQ(kv::adapterTypeOf(ARPHRD_NONE, false), 1u);
  EXPECT_EQ(kv::adapterTypeOf(ARPHRD_TUNNEL, false), 131u);
}

TEST(Adapters, DefaultGatewaysFromTheRoutingTable) {
  const char* table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
      "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "wlan0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "eth1\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "broken\n";
  auto gateways = kv::parseDefaultGateways(table);
  // Count before looking up by name, since operator[] would add an empty entry for a missing one.
  // For the same reason wlan0 is tested with count().
  EXPECT_EQ(gateways.size(), 2u);
  EXPECT_EQ(gateways["eth0"], "192.0.2.1");
  EXPECT_EQ(gateways["eth1"], "192.168.1.1");
  EXPECT_EQ(gateways.count("wlan0"), 0u);
  EXPECT_TRUE(kv::parseDefaultGateways("").empty());
}

TEST(Adapters, DhcpFlagFromTheAddressFlags) {
  struct Case {
    uint32_t flags, valid;
    bool dhcp;
  };
  // Both conditions are needed for a lease: not permanent, and a finite lifetime. 0xFFFFFFFF is
  // the kernel's mark for an unlimited one, so the third and fourth cases each fail on one
  // condition alone.
  const Case cases[] = {
      {0, 86400, true},                                  // a lease
      {IFA_F_PERMANENT, 0xFFFFFFFFu, false},             // set by hand
      {IFA_F_PERMANENT, 86400, false},
      {0, 0xFFFFFFFFu, false},                           // lives for ever
      {IFA_F_NOPREFIXROUTE, 3600, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + "/" + std::to_string(c.valid));
    EXPECT_EQ(kv::addressCameFromDhcp(c.flags, c.valid), c.dhcp);
  }
  // The kernel is asked: the loopback address is there and was set by hand.
  auto flags = kv::readAddressDhcpFlags();
  // The key pairs the interface index with the address text, so the loopback's index has to be
  // asked from the system.
  auto lo = flags.find({static_cast<long>(if_nametoindex("lo")), "127.0.0.1"});
  ASSERT_NE(lo, flags.end());
  EXPECT_FALSE(lo->second);

  kv::AdapterInfo a = adapter("eth9", 6, "192.168.1.20");
  a.dhcpEnabled = true;
  EXPECT_NE(kv::describeAdapterForOutput(a).find("\t***\n\tDHCP Enabled: Yes\n\t  DHCP Server: \t"), std::string::npos);
  a.dhcpEnabled = false;
  EXPECT_NE(kv::describeAdapterForOutput(a).find("\t***\n\tDHCP Enabled: No\n"), std::string::npos);
  auto lines = kv::describeAdapterForLog(a);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "\tDHCP Enabled: No"), lines.end());
}

TEST(Adapters, SystemListAndTheStartUpLines) {
  std::vector<kv::AdapterInfo> list;
  int error = 0;
  ASSERT_TRUE(kv::readAdapterList(list, error));
  bool loopback = false;
  for (const auto& a : list)
    if (a.adapterName == "lo") {
      loopback = true;
      EXPECT_EQ(a.type, 24u);
      EXPECT_EQ(a.ipAddress, "127.0.0.1");
    }
  // Without this the loop would pass on a list that has no loopback at all.
  EXPECT_TRUE(loopback);

  kv::ScopedLogCapture log;
  kv::logOwnAddress();
  std::string expected;
  int selected = kv::selectAdapter(list);
  // Stays empty when nothing is selected; the query must then give an empty address too.
  if (selected >= 0) expected = list[static_cast<size_t>(selected)].ipAddress;
  EXPECT_TRUE(log.contains("Determining own IP..."));
  EXPECT_TRUE(log.contains("Using " + expected));
  EXPECT_TRUE(log.contains("\tAdapter Name: \tlo"));

  // Start values the query would not produce itself (the flag is 0 or 1), so an output left alone
  // can be told from one written.
  std::string ip, mask, gw, wins = "unchanged";
  uint8_t dhcp = 9;
  std::FILE* out = std::tmpfile();
  EXPECT_TRUE(kv::queryOwnAdapter(ip, mask, gw, wins, dhcp, out));
  EXPECT_EQ(ip, expected);
  if (selected < 0) {
    EXPECT_EQ(wins, "unchanged");
    EXPECT_EQ(dhcp, 9);
  } else {
    EXPECT_EQ(dhcp, list[static_cast<size_t>(selected)].dhcpEnabled ? 1 : 0);
  }
  EXPECT_GT(std::ftell(out), 0L);
  std::fclose(out);
}

}  // namespace
