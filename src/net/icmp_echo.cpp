/*
 * Sends one ICMP echo request to an IPv4 host and turns the first packet that comes back into a
 * result code and, on success, a printed line. sendping opens the socket, resolves the host, has
 * fillEchoRequest build the message and hands what arrives to DecodeResponse, with a context
 * telling whether an IP header comes first and which identifier is ours. The send time travels
 * inside the message itself. The one state shared between calls is the report stream.
 */
#include "net/icmp_echo.h"

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "core/base/log.h"

namespace kv {
namespace {

std::atomic<std::FILE*> gReportStream{stdout};

// Uses memcpy because the ICMP part may start at an address unfit for a direct 16-bit load. The
// byte order stays as stored, so identifiers are compared without ntohs.
uint16_t read16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

uint32_t read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::string addressText(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return text;
}

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

void setEchoReportStream(std::FILE* stream) { gReportStream.store(stream); }
std::FILE* echoReportStream() { return gReportStream.load(); }

// Adds the data as 16-bit words and folds the carries back in before inverting. One fold can
// itself carry: 0x1FFFF becomes 0x1 + 0xFFFF = 0x10000, the second step makes 0x10001, and the
// cast keeps the inverse of 0x0001, which is 0xFFFE.
uint16_t icmpChecksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < size; i += 2) sum += read16(data + i);
  if (i < size) sum += data[i];
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return static_cast<uint16_t>(~sum);
}

// An out-of-range size is turned into 0 first, so it shares the default with a plain 0, but only
// the former is logged: 70000 and 0 both give 12 + 32 = 44, while 1000 gives 1012.
int echoMessageSize(int requested) {
  if (requested > kEchoMaxData || requested < 0) {
    KV_LOG_MSG("sendping: Error - Data size more than %d Bytes or less than 0, using default", kEchoMaxData);
    requested = 0;
  }
  if (requested == 0) requested = kEchoDefaultData;
  return kEchoHeaderSize + requested;
}

void fillEchoRequest(uint8_t* m, size_t size, uint16_t identifier, uint32_t tick) {
  if (size < static_cast<size_t>(kEchoHeaderSize)) return;
  // Zeroing the header also sets the sequence, and gives the checksum field the value 0 it must
  // have while the sum is taken.
  std::memset(m, 0, kEchoHeaderSize);
  m[0] = 8;
  m[1] = 0;
  std::memcpy(m + 4, &identifier, 2);
  std::memcpy(m + 8, &tick, 4);
  std::memset(m + kEchoHeaderSize, 'C', size - kEchoHeaderSize);
  // Comes last, since the sum covers the identifier, the time stamp and the data; a later change
  // to one of them would make it wrong.
  uint16_t sum = icmpChecksum(m, size);
  std::memcpy(m + 2, &sum, 2);
}

// The 32 bits wrap after about 49.7 days. Differences stay right because they are taken unsigned:
// sent at 0xFFFFFFF0 and received at 0x10 gives 0x20, which is 32 ms.
uint32_t tickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

EchoDecodeContext rawEchoContext() {
  EchoDecodeContext c;
  c.hasIpHeader = true;
  c.identifier = static_cast<uint16_t>(::getpid() & 0xFFFF);
  c.nowTick = tickCount();
  return c;
}

int DecodeResponse(const uint8_t* packet, int bytes, const sockaddr_in& from, const EchoDecodeContext& context) {
  std::string sender = addressText(from);
  int h = 0;
  if (context.hasIpHeader) {
    if (bytes < 1) {
      KV_LOG_MSG("DecodeResponse: Too few bytes from %s", sender.c_str());
      return EchoTooShort;
    }
    // The low four bits count 32-bit words: 0x45 gives 20 bytes, so the test below then asks for
    // at least 28 bytes, the IP header and 8 bytes of ICMP.
    h = 4 * (packet[0] & 0x0F);
  }
  if (bytes <= h + 7) {
    KV_LOG_MSG("DecodeResponse: Too few bytes from %s", sender.c_str());
    return EchoTooShort;
  }
  const uint8_t* icmp = packet + h;
  int type = icmp[0], code = icmp[1];
  // Both unreachable codes are decided before the identifier is compared, because bytes 4 and 5 of
  // such a message do not hold an echo identifier.
  if (type == 3 && code == 1) {
    KV_LOG_MSG("DecodeResponse: Reply from %s : Destination Host unreachable", sender.c_str());
    return EchoHostUnreachable;
  }
  if (type == 3 && code == 0) {
    KV_LOG_MSG("DecodeResponse: Reply from %s : Destination Network unreachable", sender.c_str());
    return EchoNetUnreachable;
  }
  if (type != 0 && type != 3) {
    KV_LOG_MSG("DecodeResponse: non-echo type (%d) received", type);
    return EchoOtherType;
  }
  if (read16(icmp + 4) != context.identifier) {
    KV_LOG_MSG("DecodeResponse: someone elses packet");
    return EchoOtherIdentifier;
  }
  if (type == 3) {
    // An unreachable message of another code that happens to carry our identifier: not an answer.
    KV_LOG_MSG("DecodeResponse: non-echo type (%d) received", type);
    return EchoOtherType;
  }
  uint16_t sequence = read16(icmp + 6);
  // A reply of 8 to 11 ICMP bytes has no full time stamp; taking nowTick instead prints 0 ms
  // rather than reading past the packet.
  uint32_t sent = bytes >= h + kEchoHeaderSize ? read32(icmp + 8) : context.nowTick;
  std::FILE* out = context.report ? context.report : echoReportStream();
  if (out) {
    std::fprintf(out, "%d bytes from %s icmp_seq = %u time: %u ms \n", bytes, sender.c_str(),
                 static_cast<unsigned>(sequence), static_cast<unsigned>(context.nowTick - sent));
    std::fflush(out);
  }
  return EchoOk;
}

int sendping(const std::string& host, int dataSize) {
  Socket sock;
  bool datagram = true;
  sock.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (sock.fd < 0) {
    KV_LOG(LogDebug, "sendping: ICMP datagram socket refused (%d), trying a raw socket", errno);
    datagram = false;
    sock.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  }
  if (sock.fd < 0) {
    KV_LOG_MSG("sendping: Error - Cannot create Socket: %d", errno);
    return EchoFailed;
  }
  timeval tv{0, 500 * 1000};
  if (::setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    KV_LOG_MSG("sendping: Error - Cannot set Recv Timeout: %d", errno);
    return EchoFailed;
  }
  if (!datagram) {
    // A raw socket also sees our own request when the target is this host.
    icmp_filter filter{};
    filter.data = 1u << ICMP_ECHO;
    ::setsockopt(sock.fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
  }

  sockaddr_in to{};
  to.sin_family = AF_INET;
  addrinfo hints{};
  // Restricting the lookup to IPv4 is what makes the cast of ai_addr to sockaddr_in valid below.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc == 0 && found) {
    to.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  } else if (inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1) {
    KV_LOG_MSG("sendping: Error - Cannot resolve Host: %d", rc);
    return EchoFailed;
  }

  int size = echoMessageSize(dataSize);
  std::vector<uint8_t> sendBuffer, receiveBuffer;
  try {
    sendBuffer.resize(kEchoMaxData);
    receiveBuffer.resize(kEchoReceiveSize);
  } catch (const std::bad_alloc&) {
    KV_LOG_MSG("sendping: Error -  Not enough Memory: %d", ENOMEM);
    return EchoFailed;
  }

  uint16_t identifier = static_cast<uint16_t>(::getpid() & 0xFFFF);
  fillEchoRequest(sendBuffer.data(), static_cast<size_t>(size), identifier, tickCount());
  ssize_t written = ::sendto(sock.fd, sendBuffer.data(), static_cast<size_t>(size), 0,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (written < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) KV_LOG_MSG("sendping:  Send Timed Out ");
    else KV_LOG_MSG("sendping: Send  failed: %d ", errno);
    return EchoFailed;
  }
  if (written < size) KV_LOG_MSG("sendping:  Wrote %d Bytes ", static_cast<int>(written));

  EchoDecodeContext context;
  context.hasIpHeader = !datagram;
  context.identifier = identifier;
  if (datagram) {
    // The kernel replaced the identifier by the socket's own number.
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // Asked after the send, when the socket has its number. sin_port is taken without ntohs, as
    // DecodeResponse compares the bytes as stored in the packet.
    if (::getsockname(sock.fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) context.identifier = local.sin_port;
  }

  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  ssize_t received;
  do {
    received = ::recvfrom(sock.fd, receiveBuffer.data(), receiveBuffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                          &fromLength);
  } while (received < 0 && errno == EINTR);
  if (received < 0) {
    // A datagram socket reports unreachable answers as errors of the receive.
    if (errno == EHOSTUNREACH) {
      KV_LOG_MSG("DecodeResponse: Reply from %s : Destination Host unreachable", host.c_str());
      return EchoHostUnreachable;
    }
    if (errno == ENETUNREACH) {
      KV_LOG_MSG("DecodeResponse: Reply from %s : Destination Network unreachable", host.c_str());
      return EchoNetUnreachable;
    }
    KV_LOG(LogDebug, "sendping: nothing received from %s: %d", host.c_str(), errno);
    return EchoFailed;
  }
  // Read right after the receive, so the printed time is that of the round trip and not of later
  // work.
  context.nowTick = tickCount();
  return DecodeResponse(receiveBuffer.data(), static_cast<int>(received), from, context);
}

}  // namespace kv
