#pragma once
// The discovery broadcast: one request datagram, then every reply until 500 ms pass without one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/endpoints.h"
#include "net/scan_reply.h"

namespace kv {

// What a discovery could not take: replies the system dropped because the socket's receive buffer
// was full (they came faster than they were read), whether it stopped at its limit (10000
// replies or 30 s) while replies still came, and how many replies came after the reply limit
// (read and thrown away until a silence window passed without one).
struct DiscoveryLoss {
  unsigned dropped = 0;
  bool cutOff = false;
  unsigned overLimit = 0;
  bool any() const { return dropped > 0 || cutOff; }
};

// The limits of one discovery.
struct DiscoveryLimits {
  size_t maxReplies = 10000;
  int maxSeconds = 30;
};
// What the user is told of a loss; empty when nothing was lost.
std::string discoveryLossText(const DiscoveryLoss& loss);

// Sends the request to the discovery target and collects the replies in order of arrival.
// Returns -1 on a socket error (logged), otherwise the number of replies. Blocks for as long as
// replies arrive plus 500 ms (at most 30 s, at most 10000 replies). A set `stop` ends the wait
// within 500 ms (returns -1, nothing logged). `loss` (may be null) receives what was lost.
int getKvBCs(std::vector<ScanReply>& replies, const Endpoints& endpoints, const std::atomic<bool>* stop = nullptr,
             DiscoveryLoss* loss = nullptr);
int getKvBCs(std::vector<ScanReply>& replies);  // with networkEndpoints()

// The receiving half of getKvBCs on an open UDP socket whose receive time-out (the silence
// window) is set: every reply until the time-out passes without one (or the limits, or `stop`).
// Past the reply limit the replies are still read, counted and thrown away until a silence window
// passes, so that a storm is not mistaken for its end. Returns the number of replies kept, -1 when
// stopped. `loss` (may be null) receives the replies the system dropped on this socket, whether
// the limits cut the discovery off and how many replies came past the reply limit.
int collectScanReplies(int fd, std::vector<ScanReply>& replies, const std::atomic<bool>* stop = nullptr,
                       DiscoveryLoss* loss = nullptr, const DiscoveryLimits& limits = DiscoveryLimits{});

// Sends `data` on the UDP socket `fd` (broadcast enabled) to the broadcast address of every
// interface that is up and can broadcast; for when 255.255.255.255 cannot leave (no default
// route). True when at least one interface took it.
bool sendToInterfaceBroadcasts(int fd, uint16_t port, const void* data, size_t size);

}  // namespace kv
