#include "net/discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/base/log.h"

namespace kv {
namespace {

constexpr int kReplyTimeoutMs = 500;
const DiscoveryLimits kLimits;

// Datagrams the system dropped on this socket because its receive buffer was full (0 when the
// kernel cannot tell).
unsigned droppedOnSocket(int fd) {
  uint32_t info[SK_MEMINFO_VARS] = {};
  socklen_t size = sizeof info;
  // The kernel reports in size how much it filled in; a shorter answer does not reach the drop
  // counter, so it counts as unknown.
  if (::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &size) != 0 ||
      size < static_cast<socklen_t>((SK_MEMINFO_DROPS + 1) * sizeof(uint32_t)))
    return 0;
  return info[SK_MEMINFO_DROPS];
}

// Owns the descriptor, so every return of getKvBCs closes it; a copy would close it a second time.
struct SocketCloser {
  int fd;
  ~SocketCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// The limited broadcast leaves only through the default route on Linux; without one (or when it
// is refused) the datagram goes to every broadcast-capable interface's own broadcast address.
bool sendToInterfaceBroadcasts(int fd, uint16_t port, const void* data, size_t size) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool sent = false;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    // The flag is tested before the address because ifa_broadaddr shares its storage with the peer
    // address of point-to-point links.
    if (!(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_BROADCAST) || !a->ifa_broadaddr) continue;
    sockaddr_in to = *reinterpret_cast<const sockaddr_in*>(a->ifa_broadaddr);
    to.sin_port = htons(port);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &to.sin_addr, text, sizeof text);
    // A failure on one interface does not end the loop; one complete send is enough for success.
    if (::sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == static_cast<ssize_t>(size)) {
      KV_LOG_MSG("getKvBCs: sent to %s (%s)", text, a->ifa_name);
      sent = true;
    }
  }
  freeifaddrs(list);
  return sent;
}

int getKvBCs(std::vector<ScanReply>& replies, const Endpoints& endpoints, const std::atomic<bool>* stop,
             DiscoveryLoss* loss) {
  // Both outputs are cleared first, so an early error leaves no results of an earlier scan.
  if (loss) *loss = DiscoveryLoss{};
  replies.clear();
  SocketCloser sock{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (sock.fd < 0) {
    KV_LOG_MSG("getKvBCs: Error - Cannot create Socket: %d", errno);
    return -1;
  }
  int on = 1;
  if (::setsockopt(sock.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    KV_LOG_MSG("getKvBCs: Error - Cannot set BC: %d", errno);
    return -1;
  }
  // 500 * 1000 gives 500000 microseconds. The field must stay below one second, so a time-out of
  // 1000 ms or more has to use the seconds part.
  timeval tv{0, kReplyTimeoutMs * 1000};
  if (::setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    KV_LOG_MSG("getKvBCs: Error - Cannot set Recv Timeout: %d", errno);
    return -1;
  }
  // Many loggers answer at once; a larger buffer keeps their replies from being dropped.
  int bufferSize = 1 << 20;
  ::setsockopt(sock.fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(endpoints.discoveryPort);
  if (inet_pton(AF_INET, endpoints.discoveryAddress.c_str(), &to.sin_addr) != 1) {
    KV_LOG_MSG("getKvBCs: Error - Invalid target address <%s>", endpoints.discoveryAddress.c_str());
    return -1;
  }
  ssize_t sent = ::sendto(sock.fd, kDiscoveryRequest, sizeof kDiscoveryRequest, 0, reinterpret_cast<sockaddr*>(&to),
                          sizeof to);
  if (sent != static_cast<ssize_t>(sizeof kDiscoveryRequest)) {
    // Saved at once, because the fallback's own system calls overwrite errno.
    int err = errno;
    bool limited = to.sin_addr.s_addr == htonl(INADDR_BROADCAST);
    if (!limited || !sendToInterfaceBroadcasts(sock.fd, endpoints.discoveryPort, kDiscoveryRequest, sizeof kDiscoveryRequest)) {
      KV_LOG_MSG("getKvBCs: Error - Cannot send: %d", err);
      return -1;
    }
  }

  return collectScanReplies(sock.fd, replies, stop, loss);
}

int collectScanReplies(int fd, std::vector<ScanReply>& replies, const std::atomic<bool>* stop, DiscoveryLoss* loss,
                       const DiscoveryLimits& limits) {
  const auto start = std::chrono::steady_clock::now();
  const auto timeLimit = start + std::chrono::seconds(limits.maxSeconds);
  bool cutOff = false;
  unsigned overLimit = 0;
  char buffer[kScanReplySize];
  for (;;) {
    if (stop && stop->load()) return -1;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // the silence window after the last reply ends the scan
    if (replies.size() >= limits.maxReplies) {
      // Past the reply limit: a storm goes on in bursts, so only a whole silence window without a
      // datagram (or the time limit) ends it. What comes meanwhile is counted, not kept.
      ++overLimit;
    } else {
      replies.push_back(makeScanReply(std::string_view(buffer, static_cast<size_t>(n))));
    }
    if (std::chrono::steady_clock::now() > timeLimit) {
      cutOff = true;  // a reply came just now: there may be more
      break;
    }
  }
  if (overLimit > 0) cutOff = true;
  if (cutOff)
    KV_LOG_MSG("getKvBCs: stopped after %d replies, answers kept arriving (%u more not taken)",
               static_cast<int>(replies.size()), overLimit);
  const unsigned dropped = droppedOnSocket(fd);
  if (dropped > 0) KV_LOG_MSG("getKvBCs: %u replies dropped, the receive buffer was full", dropped);
  if (loss) *loss = DiscoveryLoss{dropped, cutOff, overLimit};
  return static_cast<int>(replies.size());
}

std::string discoveryLossText(const DiscoveryLoss& loss) {
  std::string text;
  if (loss.dropped > 0)
    text = std::to_string(loss.dropped) + (loss.dropped == 1 ? " discovery reply was" : " discovery replies were") +
           " lost: they came faster than they could be read. Loggers may be missing from the list; scan again.";
  if (loss.cutOff) {
    if (!text.empty()) text += " ";
    text += "The discovery stopped after " + std::to_string(kLimits.maxReplies) + " replies or " +
            std::to_string(kLimits.maxSeconds) + " s while replies kept arriving";
    if (loss.overLimit > 0)
      text += " (" + std::to_string(loss.overLimit) + (loss.overLimit == 1 ? " reply" : " replies") +
              " past the limit not taken)";
    text += ": loggers beyond them are missing from the list.";
  }
  return text;
}

// Works on a copy of the shared endpoints and passes no stop flag, so the caller waits until the
// scan ends by itself.
int getKvBCs(std::vector<ScanReply>& replies) { return getKvBCs(replies, networkEndpoints()); }

}  // namespace kv
