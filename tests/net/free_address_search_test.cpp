// The search for free addresses (with stand-in probes, so no packet leaves loopback) and the
// neighbour probe's reading of rtnetlink answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "net/free_address_search.h"
#include "net/neighbour_probe.h"

namespace {

// The table is built from the text of the PC's own address: the last octet is replaced by 0 to
// 254, so the index equals the last octet and .255, the broadcast address, has no row.
TEST(FreeAddressSearch, CandidatesCoverTheOwnSlash24) {
  auto table = kv::buildCandidateTable("192.168.7.33");
  // A fatal check, because front(), back() and index 33 below need a filled table.
  ASSERT_EQ(table.size(), 255u);
  EXPECT_EQ(table.front().candidate, "192.168.7.0");
  EXPECT_EQ(table[33].candidate, "192.168.7.33");
  EXPECT_EQ(table.back().candidate, "192.168.7.254");
  for (const auto& e : table) {
    EXPECT_EQ(e.ownAddress, "192.168.7.33");
    EXPECT_EQ(e.result, kv::kProbeNotDone);
  }
  // Text that is not a full dotted IPv4 address gives an empty table rather than a partial one.
  // The search refuses an empty own address too.
  EXPECT_TRUE(kv::buildCandidateTable("192.168.7").empty());
  EXPECT_TRUE(kv::buildCandidateTable("").empty());
  EXPECT_EQ(kv::scanProgressText(1, 255), "Scanned 1 of 255 adresses\n");
}

TEST(FreeAddressSearch, OffersEveryAddressWithoutAnAnswerInOrder) {
  // .1 and .33 (the PC itself) answer, .200's request fails, the rest stay silent.
  std::map<std::string, int> answers = {{"10.1.2.1", 0}, {"10.1.2.33", 0}, {"10.1.2.200", -2}};
  // Probes may run on several threads at once, so the shared list needs a lock. The answers map is
  // only read through find() and needs none.
  std::mutex seenLock;
  std::vector<std::string> seen;
  kv::FreeAddressSearchOptions o;
  o.startPauseMs = 0;
  o.probe = [&](const std::string& candidate, const std::string& own) {
    EXPECT_EQ(own, "10.1.2.33");
    {
      std::lock_guard<std::mutex> lock(seenLock);
      seen.push_back(candidate);
    }
    auto it = answers.find(candidate);
    return it == answers.end() ? -1 : it->second;
  };
  std::vector<int> progress;
  // The progress list is filled without a lock, so this relies on the search making its progress
  // calls one after another.
  auto r = kv::searchFreeAddresses("10.1.2.33", [&](int done, int total) {
    EXPECT_EQ(total, 255);
    progress.push_back(done);
    return true;
  }, o);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(seen.size(), 255u) << "every candidate probed once";
  // 255 candidates less .0, which is never offered, less .1 and .33, which answer, less .200,
  // whose request fails, leaves 251.
  ASSERT_EQ(r.freeAddresses.size(), 251u);
  EXPECT_EQ(r.freeAddresses.front(), "10.1.2.2") << "never the network address .0";
  EXPECT_EQ(r.freeAddresses[1], "10.1.2.3");
  // The prefix "10.1.2." is 7 characters long, so substr(7) is the last octet. It is compared as a
  // number because as text "10" would sort before "2".
  EXPECT_TRUE(std::is_sorted(r.freeAddresses.begin(), r.freeAddresses.end(), [](const std::string& a, const std::string& b) {
    return std::stoi(a.substr(7)) < std::stoi(b.substr(7));
  }));
  EXPECT_EQ(std::count(r.freeAddresses.begin(), r.freeAddresses.end(), "10.1.2.33"), 0);
  EXPECT_EQ(std::count(r.freeAddresses.begin(), r.freeAddresses.end(), "10.1.2.200"), 0)
      << "an address that could not be asked is not known to be free";
  ASSERT_EQ(progress.size(), 255u);
  // The done count must rise by exactly one per call, from 1 to 255, with no gap or repeat.
  for (size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i], static_cast<int>(i) + 1);
  for (const auto& e : r.table) EXPECT_NE(e.result, kv::kProbeNotDone) << e.candidate;
}

TEST(FreeAddressSearch, NeverMoreThan33ProbesAtOnce) {
  std::atomic<int> running{0}, peak{0};
  kv::FreeAddressSearchOptions o;
  o.startPauseMs = 0;
  // The wait step is far shorter than the 40 ms a probe lasts, so freed slots are refilled while
  // other probes still run and the peak can reach the limit.
  o.waitStepMs = 5;
  o.probe = [&](const std::string&, const std::string&) {
    int now = ++running;
    int p = peak.load();
    // Raises the peak without a lock. A failed exchange loads the current peak into p, so the loop
    // ends once this thread has stored its count or another has stored one at least as high.
    while (now > p && !peak.compare_exchange_weak(p, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    --running;
    return -1;
  };
  // An empty progress callback is allowed; the search then simply runs to the end.
  auto r = kv::searchFreeAddresses("172.16.0.9", {}, o);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(peak.load(), 33) << "the slow probes fill all 33 slots, and no more";
  EXPECT_EQ(r.peakRunning, 33);
  // Every probe stays silent here, even the one for the own address .9, so only .0 is missing from
  // the 255. The own address drops out of a result because it answers, not through a special rule.
  EXPECT_EQ(r.freeAddresses.size(), 254u);
}

TEST(FreeAddressSearch, CancelStopsStartingProbes) {
  std::atomic<int> probed{0};
  kv::FreeAddressSearchOptions o;
  o.startPauseMs = 0;
  o.probe = [&](const std::string&, const std::string&) {
    ++probed;
    return -1;
  };
  // The callback returns false at the tenth call, and that must keep an eleventh probe from
  // starting.
  auto r = kv::searchFreeAddresses("192.168.0.10", [](int done, int) { return done < 10; }, o);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(r.error.empty());
  EXPECT_TRUE(r.freeAddresses.empty()) << "a cancelled search offers nothing";
  // Gives a probe that was started late time to show up in the count before it is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(probed.load(), 10);
}

TEST(FreeAddressSearch, RefusesAnOwnAddressThatIsNone) {
  bool called = false;
  kv::FreeAddressSearchOptions o;
  o.probe = [&](const std::string&, const std::string&) {
    called = true;
    return 0;
  };
  // The own address is checked before any probe runs, so a refusal comes with an error text and an
  // untouched flag.
  auto r = kv::searchFreeAddresses("", {}, o);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  EXPECT_FALSE(called);
}

TEST(NeighbourProbe, LocalAndInvalidAddresses) {
  // 127.0.0.0/8 is this PC's own: answered without a packet on any wire.
  EXPECT_EQ(kv::probeNeighbour("127.0.0.7", ""), kv::ProbeAnswered);
  EXPECT_EQ(kv::probeNeighbour("127.0.0.1", "127.0.0.1"), kv::ProbeAnswered);
  EXPECT_EQ(kv::probeNeighbour("300.1.1.1", ""), kv::ProbeFailed);
  EXPECT_EQ(kv::probeNeighbour("", ""), kv::ProbeFailed);
}

// No probe is set, so the search uses its built-in one. Every 127.0.0.x candidate answers locally,
// and finding nothing free still counts as success.
TEST(NeighbourProbe, SearchOfTheLoopbackNetOffersNothing) {
  kv::FreeAddressSearchOptions o;
  o.startPauseMs = 0;
  auto r = kv::searchFreeAddresses("127.0.0.1", {}, o);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.freeAddresses.empty());
}

// One RTM_NEWNEIGH message as the kernel sends it.
std::vector<char> neighbourMessage(const char* address, uint16_t state, std::vector<uint8_t> link, int ifindex = 2) {
  std::vector<char> m(NLMSG_SPACE(sizeof(ndmsg)), 0);
  auto add = [&](unsigned short type, const void* data, size_t size) {
    size_t at = m.size();
    // RTA_SPACE includes the padding to 4 bytes while rta_len leaves it out: a 6-byte hardware
    // address has rta_len 10 but takes 12 bytes.
    m.resize(at + RTA_SPACE(size), 0);
    rtattr a{};
    a.rta_type = type;
    a.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::memcpy(m.data() + at, &a, sizeof a);
    std::memcpy(m.data() + at + RTA_LENGTH(0), data, size);
  };
  in_addr dst{};
  inet_pton(AF_INET, address, &dst);
  add(NDA_DST, &dst.s_addr, 4);
  if (!link.empty()) add(NDA_LLADDR, link.data(), link.size());
  // The header pointer is taken only after the last attribute, since each resize may move the
  // buffer. The length is final only then as well: 16 + 12 + 8 + 12 = 48 bytes with a hardware
  // address, 36 without.
  auto* h = reinterpret_cast<nlmsghdr*>(m.data());
  h->nlmsg_len = static_cast<uint32_t>(m.size());
  h->nlmsg_type = RTM_NEWNEIGH;
  auto* nd = reinterpret_cast<ndmsg*>(NLMSG_DATA(h));
  nd->ndm_family = AF_INET;
  nd->ndm_ifindex = ifindex;
  nd->ndm_state = state;
  return m;
}

// The result stays in network byte order, the same form in which NDA_DST and RTA_GATEWAY carry an
// address.
uint32_t addressOf(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

TEST(NeighbourProbe, ReadsTheNeighbourTable) {
  const std::vector<uint8_t> mac = {0x00, 0x19, 0xA7, 0x00, 0x00, 0x01};
  std::vector<char> dump;
  // The messages are joined back to back like a kernel dump. Each length is a multiple of 4, so
  // the next header starts where the reader expects it.
  for (auto part : {neighbourMessage("192.168.1.5", NUD_REACHABLE, mac), neighbourMessage("192.168.1.6", NUD_FAILED, {}),
                    neighbourMessage("192.168.1.7", NUD_INCOMPLETE, {}), neighbourMessage("192.168.1.8", NUD_STALE, mac),
                    neighbourMessage("192.168.1.9", NUD_REACHABLE, {0, 0, 0, 0, 0, 0}),
                    neighbourMessage("192.168.1.10", NUD_REACHABLE, mac, 3)})
    dump.insert(dump.end(), part.begin(), part.end());

  struct Case {
    const char* address;
    int ifindex;
    bool found;
    int verdict;
    const char* why;
  };
  // A verdict of 1 means undecided: the entry is missing, still resolving or has no usable
  // hardware address. An ifindex of 0 matches any interface, which is why .10 is found with 0 but
  // not with 2.
  const Case cases[] = {
      {"192.168.1.5", 2, true, kv::ProbeAnswered, "reachable with a hardware address"},
      {"192.168.1.6", 2, true, kv::ProbeNoAnswer, "resolution failed"},
      {"192.168.1.7", 2, true, 1, "still resolving"},
      {"192.168.1.8", 2, true, kv::ProbeAnswered, "stale: answered lately"},
      {"192.168.1.9", 2, true, 1, "an all-zero hardware address is no answer"},
      {"192.168.1.10", 2, false, 1, "on another interface"},
      {"192.168.1.10", 0, true, kv::ProbeAnswered, "any interface"},
      {"192.168.1.11", 2, false, 1, "not in the table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + ": " + c.why);
    kv::NeighbourEntry e = kv::findNeighbourEntry(dump.data(), dump.size(), addressOf(c.address), c.ifindex);
    EXPECT_EQ(e.found, c.found);
    EXPECT_EQ(kv::judgeNeighbourEntry(e), c.verdict);
  }
  // A truncated answer is read no further than it goes.
  kv::NeighbourEntry cut = kv::findNeighbourEntry(dump.data(), 20, addressOf("192.168.1.5"), 0);
  EXPECT_FALSE(cut.found);
}

TEST(NeighbourProbe, ReadsTheRouteAnswer) {
  std::vector<char> m(NLMSG_SPACE(sizeof(rtmsg)), 0);
  auto add = [&](unsigned short type, const void* data, size_t size) {
    size_t at = m.size();
    m.resize(at + RTA_SPACE(size), 0);
    rtattr a{};
    a.rta_type = type;
    a.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::memcpy(m.data() + at, &a, sizeof a);
    std::memcpy(m.data() + at + RTA_LENGTH(0), data, size);
  };
  int oif = 4;
  add(RTA_OIF, &oif, sizeof oif);
  uint32_t gw = addressOf("192.168.1.1");
  add(RTA_GATEWAY, &gw, sizeof gw);
  // As with the neighbour message, the header is filled in after both attributes are added,
  // because resizing may move the buffer.
  auto* h = reinterpret_cast<nlmsghdr*>(m.data());
  h->nlmsg_len = static_cast<uint32_t>(m.size());
  h->nlmsg_type = RTM_NEWROUTE;
  reinterpret_cast<rtmsg*>(NLMSG_DATA(h))->rtm_type = RTN_UNICAST;
  kv::RouteInfo r = kv::decodeRouteAnswer(m.data(), m.size());
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.type, RTN_UNICAST);
  EXPECT_TRUE(r.viaGateway);
  EXPECT_EQ(r.outputInterface, 4);

  std::vector<char> e(NLMSG_SPACE(sizeof(nlmsgerr)), 0);
  auto* eh = reinterpret_cast<nlmsghdr*>(e.data());
  eh->nlmsg_len = static_cast<uint32_t>(e.size());
  eh->nlmsg_type = NLMSG_ERROR;
  // The kernel reports errors as negative errno values; the decoder is expected to hand back the
  // positive one and leave found false.
  reinterpret_cast<nlmsgerr*>(NLMSG_DATA(eh))->error = -ENETUNREACH;
  kv::RouteInfo refused = kv::decodeRouteAnswer(e.data(), e.size());
  EXPECT_FALSE(refused.found);
  EXPECT_EQ(refused.error, ENETUNREACH);
}

}  // namespace
