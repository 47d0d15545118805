/*
 * Finds out whether a station already uses an IPv4 address on the local network, by letting the
 * kernel do the ARP exchange and reading its neighbour table over rtnetlink. probeNeighbour first
 * asks for the route, which gives the interface and rules out addresses behind a gateway, then
 * looks for an existing entry. If that proves no answer, it sends a UDP datagram and polls the
 * table until a verdict or the time-out. The functions that decode and judge answers need no
 * socket. The netlink sequence counter is the one state shared between probes.
 */
#include "net/neighbour_probe.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/base/log.h"

namespace kv {
namespace {

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Not copyable, as two copies would close the same descriptor twice.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Atomic so that probes running in several threads draw different numbers; exchange uses them to
// skip messages that belong to another request.
std::atomic<uint32_t> gSequence{1};

// Appends at the next aligned offset and then sets nlmsg_len to the new size. With 4 bytes of data
// on a 28-byte request, the attribute is 4 + 4 = 8 long and the message grows to 36.
void addAttribute(std::vector<char>& message, unsigned short type, const void* data, size_t size) {
  size_t at = NLMSG_ALIGN(message.size());
  rtattr attribute{};
  attribute.rta_type = type;
  attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
  message.resize(at + RTA_ALIGN(attribute.rta_len), 0);
  std::memcpy(message.data() + at, &attribute, sizeof attribute);
  std::memcpy(message.data() + at + RTA_LENGTH(0), data, size);
  // The header is looked up anew because resize may have moved the buffer.
  reinterpret_cast<nlmsghdr*>(message.data())->nlmsg_len = static_cast<uint32_t>(message.size());
}

template <typename Body>
std::vector<char> makeRequest(unsigned short type, unsigned short flags, const Body& body, uint32_t sequence) {
  std::vector<char> message(NLMSG_SPACE(sizeof(Body)), 0);
  auto* header = reinterpret_cast<nlmsghdr*>(message.data());
  header->nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(sizeof(Body)));
  header->nlmsg_type = type;
  header->nlmsg_flags = flags;
  header->nlmsg_seq = sequence;
  std::memcpy(NLMSG_DATA(header), &body, sizeof body);
  message.resize(NLMSG_ALIGN(header->nlmsg_len));
  return message;
}

// Sends one request and collects every answer to it (up to NLMSG_DONE, an error or the single
// answer of a plain request). False when the socket failed.
bool exchange(int fd, const std::vector<char>& request, bool dump, std::vector<char>& answer) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return false;
  const uint32_t sequence = reinterpret_cast<const nlmsghdr*>(request.data())->nlmsg_seq;
  answer.clear();
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return false;
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A plain request is done after one receive; a dump may span several and ends with NLMSG_DONE
    // or NLMSG_ERROR under our sequence number.
    bool finished = !dump;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_seq != sequence) continue;
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) finished = true;
      const char* start = reinterpret_cast<const char*>(h);
      // Messages are stored padded to the alignment, so that the decoders can walk the collected
      // answer with NLMSG_NEXT.
      answer.insert(answer.end(), start, start + NLMSG_ALIGN(h->nlmsg_len));
    }
    if (finished) return true;
  }
}

int netlinkSocket() {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return -1;
  // nl_pid stays 0, which lets the kernel choose a unique address for the socket.
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

RouteInfo lookUpRoute(int fd, uint32_t address) {
  rtmsg body{};
  body.rtm_family = AF_INET;
  // 32 bits of prefix ask for the route of this single address.
  body.rtm_dst_len = 32;
  auto request = makeRequest(RTM_GETROUTE, NLM_F_REQUEST, body, gSequence++);
  addAttribute(request, RTA_DST, &address, sizeof address);
  std::vector<char> answer;
  if (!exchange(fd, request, false, answer)) {
    RouteInfo none;
    none.error = EIO;
    return none;
  }
  return decodeRouteAnswer(answer.data(), answer.size());
}

// The neighbour entry of `address` on interface `ifindex`: asked directly, or (on kernels
// without that request) found in a dump of the table.
NeighbourEntry lookUpNeighbour(int fd, uint32_t address, int ifindex) {
  ndmsg body{};
  body.ndm_family = AF_INET;
  body.ndm_ifindex = ifindex;
  auto request = makeRequest(RTM_GETNEIGH, NLM_F_REQUEST, body, gSequence++);
  addAttribute(request, NDA_DST, &address, sizeof address);
  std::vector<char> answer;
  if (exchange(fd, request, false, answer)) {
    auto* h = reinterpret_cast<const nlmsghdr*>(answer.data());
    if (answer.size() >= sizeof(nlmsghdr) && h->nlmsg_type == NLMSG_ERROR) {
      const auto* e = reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(h));
      // ENOENT is a clear answer: no such entry. Another error, or a failed exchange, leads to the
      // dump below, where the entry is searched for.
      if (-e->error == ENOENT) return NeighbourEntry{};
    } else {
      return findNeighbourEntry(answer.data(), answer.size(), address, ifindex);
    }
  }
  ndmsg all{};
  all.ndm_family = AF_INET;
  auto dump = makeRequest(RTM_GETNEIGH, NLM_F_REQUEST | NLM_F_DUMP, all, gSequence++);
  if (!exchange(fd, dump, true, answer)) return NeighbourEntry{};
  return findNeighbourEntry(answer.data(), answer.size(), address, ifindex);
}

// The result is always true, so that the call can stand in a loop condition.
bool sleepFor(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return true;
}

}  // namespace

NeighbourEntry findNeighbourEntry(const void* bytes, size_t size, uint32_t address, int ifindex) {
  NeighbourEntry entry;
  int left = static_cast<int>(size);
  for (auto* h = reinterpret_cast<const nlmsghdr*>(bytes); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_type != RTM_NEWNEIGH || h->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) continue;
    const auto* nd = reinterpret_cast<const ndmsg*>(NLMSG_DATA(h));
    // ifindex 0 accepts an entry of any interface.
    if (nd->ndm_family != AF_INET || (ifindex != 0 && nd->ndm_ifindex != ifindex)) continue;
    bool match = false;
    // The attributes are not relied on to come in a set order, so the link address is collected
    // before it is known whether the entry matches.
    std::vector<uint8_t> link;
    int attributesLeft = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
    for (auto* a = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(nd) + NLMSG_ALIGN(sizeof(ndmsg)));
         RTA_OK(a, attributesLeft); a = RTA_NEXT(a, attributesLeft)) {
      size_t length = RTA_PAYLOAD(a);
      if (a->rta_type == NDA_DST && length == sizeof(uint32_t)) {
        uint32_t dst;
        std::memcpy(&dst, RTA_DATA(a), sizeof dst);
        match = dst == address;
      } else if (a->rta_type == NDA_LLADDR) {
        const auto* p = static_cast<const uint8_t*>(RTA_DATA(a));
        link.assign(p, p + length);
      }
    }
    if (!match) continue;
    entry.found = true;
    entry.state = nd->ndm_state;
    entry.ifindex = nd->ndm_ifindex;
    entry.linkAddress = link;
    return entry;
  }
  return entry;
}

// Returns 1 while nothing is decided, which the caller takes as a reason to go on. A usable state
// alone is not enough: an entry whose link address is missing or all zero, such as a NOARP one
// with 00:00:00:00:00:00, stays at 1.
int judgeNeighbourEntry(const NeighbourEntry& e) {
  if (!e.found) return 1;
  if (e.state & NUD_FAILED) return ProbeNoAnswer;
  if (e.state & NUD_INCOMPLETE) return 1;
  bool hasAddress = false;
  for (uint8_t b : e.linkAddress) hasAddress = hasAddress || b != 0;
  // REACHABLE, and also STALE, DELAY and PROBE: a station answered for the address lately.
  if (hasAddress && (e.state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT | NUD_NOARP)))
    return ProbeAnswered;
  return 1;
}

RouteInfo decodeRouteAnswer(const void* bytes, size_t size) {
  RouteInfo route;
  int left = static_cast<int>(size);
  for (auto* h = reinterpret_cast<const nlmsghdr*>(bytes); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
      const auto* e = reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(h));
      // The kernel sends negative errno values, so -101 is stored as 101; 0 is a mere
      // acknowledgement.
      if (e->error != 0) route.error = -e->error;
      continue;
    }
    if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) continue;
    const auto* rt = reinterpret_cast<const rtmsg*>(NLMSG_DATA(h));
    route.found = true;
    route.type = rt->rtm_type;
    int attributesLeft = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(rtmsg)));
    for (auto* a = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(rt) + NLMSG_ALIGN(sizeof(rtmsg)));
         RTA_OK(a, attributesLeft); a = RTA_NEXT(a, attributesLeft)) {
      if (a->rta_type == RTA_GATEWAY) route.viaGateway = true;
      if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int))
        std::memcpy(&route.outputInterface, RTA_DATA(a), sizeof(int));
    }
    return route;
  }
  return route;
}

int probeNeighbour(const std::string& candidate, const std::string& ownAddress, const NeighbourProbeOptions& options) {
  in_addr target{};
  if (inet_pton(AF_INET, candidate.c_str(), &target) != 1) return ProbeFailed;
  Fd netlink(netlinkSocket());
  if (netlink.fd < 0) {
    KV_LOG(LogDebug, "probe %s: no rtnetlink socket (%d)", candidate.c_str(), errno);
    return ProbeFailed;
  }
  RouteInfo route = lookUpRoute(netlink.fd, target.s_addr);
  if (!route.found) return ProbeFailed;
  if (route.type == RTN_LOCAL) return ProbeAnswered;  // this PC holds the address
  if (route.type != RTN_UNICAST || route.viaGateway) return ProbeFailed;  // no ARP reaches it

  int verdict = judgeNeighbourEntry(lookUpNeighbour(netlink.fd, target.s_addr, route.outputInterface));
  // Only an answer ends the probe here. A FAILED entry may stem from an earlier attempt, so the
  // address is tried again.
  if (verdict == ProbeAnswered) return ProbeAnswered;

  // A datagram makes the kernel resolve the address; its payload does not matter.
  Fd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (udp.fd < 0) return ProbeFailed;
  if (!ownAddress.empty()) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (inet_pton(AF_INET, ownAddress.c_str(), &source.sin_addr) == 1)
      ::bind(udp.fd, reinterpret_cast<sockaddr*>(&source), sizeof source);  // best effort: the request's source
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = target;
  to.sin_port = htons(options.triggerPort);
  const char payload = 0;
  // EHOSTUNREACH is no reason to give up: the neighbour table still gives the verdict.
  if (::sendto(udp.fd, &payload, 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0 && errno != EHOSTUNREACH)
    return ProbeFailed;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
  // Sleeping before each look gives the kernel time to resolve. The deadline is tested before the
  // sleep, so the last look can come late: with a time-out of 1000 ms and a poll of 300 ms, the
  // sleeps start at about 0, 300, 600 and 900 and the last look is near 1200.
  while (std::chrono::steady_clock::now() < deadline && sleepFor(options.pollMs)) {
    verdict = judgeNeighbourEntry(lookUpNeighbour(netlink.fd, target.s_addr, route.outputInterface));
    if (verdict != 1) return verdict;
  }
  // An entry still undecided at the deadline counts as no answer.
  return ProbeNoAnswer;
}

}  // namespace kv
