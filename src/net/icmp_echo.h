#pragma once
// ICMP echo: one request, one packet received, judged by DecodeResponse. The unprivileged ICMP
// datagram socket is tried first (allowed by net.ipv4.ping_group_range); where it is refused
// the raw socket is used (root or CAP_NET_RAW). A datagram socket delivers the ICMP message
// without the IP header and the kernel puts its own identifier into the request; a raw socket
// delivers the IP header and every ICMP packet of the host (our own echo requests to a local
// address are filtered out).
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kv {

// Result codes of sendping and DecodeResponse.
enum EchoResult : int {
  EchoOk = 0,
  EchoFailed = -1,          // socket error, unresolvable host, send failure or no packet in 500 ms
  EchoTooShort = -5,
  EchoHostUnreachable = -6,
  EchoNetUnreachable = -7,
  EchoOtherType = -8,
  EchoOtherIdentifier = -9,
};

inline constexpr int kEchoMaxData = 65000;
inline constexpr int kEchoDefaultData = 32;
inline constexpr int kEchoHeaderSize = 12;   // type, code, checksum, identifier, sequence, time stamp
inline constexpr int kEchoReceiveSize = 65036;

// Internet checksum (RFC 1071) over `size` bytes, 16-bit words in host order.
uint16_t icmpChecksum(const uint8_t* data, size_t size);
// Message size for a requested data size: 12 + n for n in 1..65000, else 44 (32 data bytes);
// a size above 65000 or below 0 logs "sendping: Error - Data size more than ...".
int echoMessageSize(int requestedDataSize);
// Fills an echo request of `size` bytes (>= 12): type 8, code 0, identifier, sequence 0, the
// time stamp, 'C' data bytes and the checksum. Multi-byte fields in host byte order.
void fillEchoRequest(uint8_t* message, size_t size, uint16_t identifier, uint32_t tick);

// Milliseconds of a monotonic clock, cut to 32 bits (the request's time stamp).
uint32_t tickCount();

struct EchoDecodeContext {
  bool hasIpHeader = true;   // raw socket: the packet starts with the IPv4 header
  uint16_t identifier = 0;   // expected identifier, compared as the 16 bits stored in the packet
  uint32_t nowTick = 0;
  std::FILE* report = nullptr;  // where the reply line goes (nullptr: echoReportStream())
};
// The context of a raw socket of this process: IP header, low 16 bits of the process id.
EchoDecodeContext rawEchoContext();

// Judges one received packet; `from` is the sender.
int DecodeResponse(const uint8_t* packet, int bytes, const sockaddr_in& from, const EchoDecodeContext& context);
inline int DecodeResponse(const uint8_t* packet, int bytes, const sockaddr_in& from) {
  return DecodeResponse(packet, bytes, from, rawEchoContext());
}

// Sends one echo request with `dataSize` data bytes to `host` and judges the first packet that
// comes back within 500 ms. Callers serialise calls with pingLock.
int sendping(const std::string& host, int dataSize);

// Where a successful echo writes its "... bytes from ..." line: standard output unless changed
// (kvtool sends it to standard error, or nowhere, so its own output stays clean). Null: nowhere.
void setEchoReportStream(std::FILE* stream);
std::FILE* echoReportStream();

}  // namespace kv
