#pragma once
// Does a station hold an IPv4 address on the local link? Linux has no call that sends one ARP
// request and returns the answer, and a raw ARP socket needs root. Instead a UDP datagram to the
// address makes the kernel resolve it, and rtnetlink shows how that went: the neighbour entry
// becomes REACHABLE when a station answered and FAILED (after about 3 s) when none did.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// Results as the free-address search keeps them.
enum NeighbourProbeResult : int {
  ProbeAnswered = 0,   // a station answered (or the address is this PC's own)
  ProbeNoAnswer = -1,  // nobody answered in time
  ProbeFailed = -2,    // the request could not be made (bad address, not on a local link, no netlink)
};

struct NeighbourProbeOptions {
  int timeoutMs = 3500;      // the kernel gives up after about 3 s
  int pollMs = 50;           // how often the neighbour table is asked
  uint16_t triggerPort = 9;  // "discard": nothing is expected to listen
};

// Probes `candidate` from `ownAddress` (the source of the request; empty: the system's choice).
int probeNeighbour(const std::string& candidate, const std::string& ownAddress,
                   const NeighbourProbeOptions& options = {});

// ---- rtnetlink decoding (exposed for the tests) ----

// Linux neighbour states (NUD_*), as they come in an entry.
struct NeighbourEntry {
  bool found = false;
  uint16_t state = 0;
  int ifindex = 0;
  std::vector<uint8_t> linkAddress;
};
// The entry for `address` (network byte order) among the RTM_NEWNEIGH messages in `bytes`;
// `ifindex` 0 accepts any interface.
NeighbourEntry findNeighbourEntry(const void* bytes, size_t size, uint32_t address, int ifindex);

// What a neighbour entry says about a probe: ProbeAnswered, ProbeNoAnswer or 1 (still resolving).
int judgeNeighbourEntry(const NeighbourEntry& entry);

struct RouteInfo {
  bool found = false;
  int error = 0;           // errno the kernel answered with, when it refused
  unsigned char type = 0;  // RTN_*
  bool viaGateway = false;
  int outputInterface = 0;
};
// The RTM_NEWROUTE answer to a route lookup.
RouteInfo decodeRouteAnswer(const void* bytes, size_t size);

}  // namespace kv
