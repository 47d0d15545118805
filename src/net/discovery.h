#pragma once
// The discovery broadcast: one request datagram, then every reply until 500 ms pass without one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/endpoints.h"
#include "net/scan_reply.h"

namespace kv {

// Sends the request to the discovery target and collects the replies in order of arrival.
// Returns -1 on a socket error (logged), otherwise the number of replies. Blocks for as long as
// replies arrive plus 500 ms (at most 30 s, at most 10000 replies). A set `stop` ends the wait
// within 500 ms (returns -1, nothing logged).
int getKvBCs(std::vector<ScanReply>& replies, const Endpoints& endpoints, const std::atomic<bool>* stop = nullptr);
int getKvBCs(std::vector<ScanReply>& replies);  // with networkEndpoints()

// Sends `data` on the UDP socket `fd` (broadcast enabled) to the broadcast address of every
// interface that is up and can broadcast; for when 255.255.255.255 cannot leave (no default
// route). True when at least one interface took it.
bool sendToInterfaceBroadcasts(int fd, uint16_t port, const void* data, size_t size);

}  // namespace kv
