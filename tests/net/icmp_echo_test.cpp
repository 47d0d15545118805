// ICMP echo: message layout, checksum and decoding on bytes; a real echo on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/log.h"
#include "net/icmp_echo.h"

namespace {

// Checks echo messages that are built and decoded in memory, then sends real pings over loopback.
// The byte tests take a sender address from from() and a reply from packet(), and pass both to
// DecodeResponse with a context holding the expected identifier, the current tick and the stream
// for the report line. The default report stream outlives a single test, so tests that silence it
// in this process set it back to stdout. The socket tests skip where the system refuses ICMP
// sockets, and the last one works in a child process because it changes its network namespace.
sockaddr_in from(const char* ip) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// Copies the bytes instead of casting the pointer, which avoids alignment trouble, and does not
// swap them: the result is in host order.
uint16_t u16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

TEST(IcmpEcho, ChecksumFollowsRfc1071) {
  // The example of RFC 1071: words 0001 f203 f4f5 f6f7 sum to 0xddf2 before the complement.
  const uint8_t data[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  uint16_t sum = kv::icmpChecksum(data, sizeof data);
  uint16_t expected;
  const uint8_t be[] = {0x22, 0x0d};  // ~0xddf2 in network order
  // Loading the expected value from bytes makes the comparison independent of the host: on a
  // little-endian machine both sides read 0x0d22. A one's complement sum over host-order words
  // leaves the same bytes in memory in either byte order.
  std::memcpy(&expected, be, 2);
  EXPECT_EQ(sum, expected);
  // An odd trailing byte counts as the low byte of a last word.
  const uint8_t odd[] = {0x01, 0x02, 0x03};
  // On a little-endian host the words are 0x0201 and 0x0003; they sum to 0x0204, whose complement
  // is 0xfdfb.
  EXPECT_EQ(kv::icmpChecksum(odd, 3), static_cast<uint16_t>(~(0x0201 + 0x0003)));
  // With no words the sum is 0 and its complement 0xFFFF; the length of 0 keeps the null pointer
  // from being read.
  EXPECT_EQ(kv::icmpChecksum(nullptr, 0), 0xFFFF);
}

TEST(IcmpEcho, RequestLayout) {
  const int size = kv::echoMessageSize(64);
  // The 64 data bytes follow 8 bytes of ICMP header and 4 bytes of send tick, which makes 76.
  ASSERT_EQ(size, 76);
  std::vector<uint8_t> m(static_cast<size_t>(size));
  kv::fillEchoRequest(m.data(), m.size(), 0x1234, 0xA1B2C3D4);
  EXPECT_EQ(m[0], 8);
  EXPECT_EQ(m[1], 0);
  // The identifier and the tick are stored in host order, so they read back unchanged without a
  // swap.
  EXPECT_EQ(u16(&m[4]), 0x1234);
  EXPECT_EQ(u16(&m[6]), 0);
  uint32_t tick;
  std::memcpy(&tick, &m[8], 4);
  EXPECT_EQ(tick, 0xA1B2C3D4u);
  for (size_t i = 12; i < m.size(); ++i) ASSERT_EQ(m[i], 'C') << i;
  // A message with its checksum in place sums to zero.
  EXPECT_EQ(kv::icmpChecksum(m.data(), m.size()), 0);
  // Little-endian host: the identifier's low byte comes first.
  EXPECT_EQ(m[4], 0x34);
}

TEST(IcmpEcho, MessageSizes) {
  kv::ScopedLogCapture log;
  EXPECT_EQ(kv::echoMessageSize(1), 13);
  EXPECT_EQ(kv::echoMessageSize(65000), 65012);
  // Zero silently selects the default of 32 data bytes, 44 with the 12 bytes in front.
  EXPECT_EQ(kv::echoMessageSize(0), 44);
  // Must come before the call with 70000, because the capture collects the messages of the whole
  // test.
  EXPECT_FALSE(log.contains("Data size"));
  EXPECT_EQ(kv::echoMessageSize(70000), 44);
  EXPECT_TRUE(log.contains("sendping: Error - Data size more than 65000 Bytes or less than 0, using default"));
  EXPECT_EQ(kv::echoMessageSize(-3), 44);
}

// An IPv4 header of `h` bytes followed by an ICMP message.
std::vector<uint8_t> packet(int headerBytes, uint8_t type, uint8_t code, uint16_t id, size_t icmpBytes = 76) {
  std::vector<uint8_t> p(static_cast<size_t>(headerBytes) + icmpBytes, 0);
  // The high half of the byte is IP version 4, the low half the header length in 32-bit words: 20
  // bytes give 0x45, 24 give 0x46 and 60 give 0x4F.
  p[0] = static_cast<uint8_t>(0x40 | (headerBytes / 4));
  uint8_t* icmp = p.data() + headerBytes;
  // Each field is written only if the message is long enough for it, so truncated packets can be
  // built without writing past the vector.
  if (icmpBytes >= 2) {
    icmp[0] = type;
    icmp[1] = code;
  }
  if (icmpBytes >= 6) std::memcpy(icmp + 4, &id, 2);
  // Together with a current tick of 1007 this gives the 7 ms expected in the report line.
  uint32_t sent = 1000;
  if (icmpBytes >= 12) std::memcpy(icmp + 8, &sent, 4);
  return p;
}

TEST(IcmpEcho, DecodeResponseJudgesOnePacket) {
  kv::EchoDecodeContext raw;
  raw.hasIpHeader = true;
  raw.identifier = 0x4321;
  raw.nowTick = 1007;
  std::FILE* out = std::tmpfile();
  raw.report = out;
  struct Case {
    std::vector<uint8_t> bytes;
    int result;
    const char* log;
  };
  // The ICMP part must have at least 8 bytes after the header length that the packet itself
  // states: 7 bytes behind a 20-byte header are too few, 8 behind a 60-byte header are enough. The
  // identifier is compared for type 3 as well, so an unreachable message with a foreign one counts
  // as someone else's.
  const Case cases[] = {
      {packet(20, 0, 0, 0x4321), kv::EchoOk, nullptr},
      {packet(24, 0, 0, 0x4321), kv::EchoOk, nullptr},  // header with options
      {packet(20, 0, 0, 0x1111), kv::EchoOtherIdentifier, "DecodeResponse: someone elses packet"},
      {packet(20, 3, 1, 0x4321), kv::EchoHostUnreachable,
       "DecodeResponse: Reply from 10.1.2.3 : Destination Host unreachable"},
      {packet(20, 3, 0, 0x4321), kv::EchoNetUnreachable,
       "DecodeResponse: Reply from 10.1.2.3 : Destination Network unreachable"},
      {packet(20, 3, 3, 0x1111), kv::EchoOtherIdentifier, "DecodeResponse: someone elses packet"},
      {packet(20, 11, 0, 0x4321), kv::EchoOtherType, "DecodeResponse: non-echo type (11) received"},
      {packet(20, 8, 0, 0x4321), kv::EchoOtherType, "DecodeResponse: non-echo type (8) received"},
      {packet(20, 0, 0, 0x4321, 7), kv::EchoTooShort, "DecodeResponse: Too few bytes from 10.1.2.3"},
      {packet(60, 0, 0, 0x4321, 8), kv::EchoOk, nullptr},  // 8 bytes of ICMP are enough
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log ? c.log : "ok");
    kv::ScopedLogCapture log;
    EXPECT_EQ(kv::DecodeResponse(c.bytes.data(), static_cast<int>(c.bytes.size()), from("10.1.2.3"), raw), c.result);
    if (c.log) {
      EXPECT_TRUE(log.contains(c.log)) << log.sink().joinedTexts();
    }
  }
  // Type 3 with another code and our identifier is no answer either.
  auto other = packet(20, 3, 3, 0x4321);
  EXPECT_NE(kv::DecodeResponse(other.data(), static_cast<int>(other.size()), from("10.1.2.3"), raw), kv::EchoOk);
  // A header length beyond the packet never reads past it.
  std::vector<uint8_t> lying = {0x4F, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The first byte claims 15 words, a header of 60 bytes, while the packet has only 10.
  EXPECT_EQ(kv::DecodeResponse(lying.data(), static_cast<int>(lying.size()), from("10.1.2.3"), raw), kv::EchoTooShort);
  EXPECT_EQ(kv::DecodeResponse(lying.data(), 0, from("10.1.2.3"), raw), kv::EchoTooShort);

  // A stream opened for update needs a repositioning call between writing and reading.
  std::rewind(out);
  char line[200] = "";
  ASSERT_TRUE(std::fgets(line, sizeof line, out));
  // The first line comes from the first row: 20 header bytes plus 76 of ICMP make 96.
  EXPECT_STREQ(line, "96 bytes from 10.1.2.3 icmp_seq = 0 time: 7 ms \n");
  std::fclose(out);
}

TEST(IcmpEcho, DatagramSocketPacketsHaveNoIpHeader) {
  kv::EchoDecodeContext dgram;
  dgram.hasIpHeader = false;
  dgram.identifier = 0x0A0B;
  dgram.report = nullptr;
  // Neither the context nor the default offers a stream now, and decoding must still return its
  // verdict.
  kv::setEchoReportStream(nullptr);
  auto p = packet(0, 0, 0, 0x0A0B);
  p[0] = 0;  // type 0 at offset 0: no header to skip
  EXPECT_EQ(kv::DecodeResponse(p.data(), static_cast<int>(p.size()), from("127.0.0.1"), dgram), kv::EchoOk);
  // The minimum of 8 ICMP bytes holds without an IP header too.
  EXPECT_EQ(kv::DecodeResponse(p.data(), 7, from("127.0.0.1"), dgram), kv::EchoTooShort);
  kv::setEchoReportStream(stdout);
}

// Raw sockets need a privilege, and trying to open one is the direct way to find out; nothing is
// sent.
bool rawSocketAllowed() {
  int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TEST(IcmpEcho, SendpingAnswersOnLoopback) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  if (fd >= 0) ::close(fd);
  // The descriptor is already closed and serves only as a flag. The test is skipped when neither
  // kind of socket can be opened.
  if (fd < 0 && !rawSocketAllowed()) GTEST_SKIP() << "no ICMP socket allowed for this user";
  kv::setEchoReportStream(nullptr);
  kv::ScopedLogCapture log;
  EXPECT_EQ(kv::sendping("127.0.0.3", 64), kv::EchoOk) << log.sink().joinedTexts();
  EXPECT_EQ(kv::sendping("localhost", 0), kv::EchoOk);
  // The top-level name "invalid" is reserved and never resolves, so this fails in the name lookup.
  EXPECT_EQ(kv::sendping("no-such-host.invalid", 64), kv::EchoFailed);
  EXPECT_TRUE(log.contains("sendping: Error - Cannot resolve Host"));
  kv::setEchoReportStream(stdout);
}

// The datagram socket is refused here (net.ipv4.ping_group_range "1 0"); a private network
// namespace of our own may admit it, which exercises that path for real.
TEST(IcmpEcho, SendpingUsesTheDatagramSocketWhereAllowed) {
  // A new network namespace applies to the process that asks for it, so a child takes the change
  // and the other tests keep their network.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit code 77 tells the parent to skip. _exit leaves without running the test program's exit
    // handlers or flushing its copied output buffers a second time.
    if (::unshare(CLONE_NEWNET) != 0) _exit(77);
    // In a new namespace the loopback interface starts out down.
    if (std::system("ip link set lo up") != 0) _exit(77);
    int f = ::open("/proc/sys/net/ipv4/ping_group_range", O_WRONLY);
    if (f < 0) _exit(77);
    const char range[] = "0 2147483647";
    bool written = ::write(f, range, sizeof range - 1) == static_cast<ssize_t>(sizeof range - 1);
    ::close(f);
    if (!written) _exit(77);
    // Opening a socket first proves that the new group range took effect, so a later failure
    // belongs to sendping.
    int probe = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (probe < 0) _exit(77);
    ::close(probe);
    kv::setEchoReportStream(nullptr);
    _exit(kv::sendping("127.0.0.1", 64) == kv::EchoOk ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal has no exit code and fails here instead of passing as a skip.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private network namespace with ICMP datagram sockets";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
