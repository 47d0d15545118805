/*
 * Checks a logger's new network settings, packs them into one line of text and sends that as a UDP
 * datagram. applyIpSettings stores the choice in the shared record under recordsLock and passes a
 * copy to SetKVIP, which refuses unfit fields, builds the datagram and sends it. checkIpSettings
 * is a separate check for the dialog; both rest on isValidAddressText. No reply is awaited, so
 * success means that the datagram was sent, not that a logger took it.
 */
#include "net/ip_config.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/log.h"
#include "net/discovery.h"

namespace kv {

const char* const kInvalidIpAddressText = "Please enter a correct IP-Address";
const char* const kInvalidNetmaskText = "Please enter a correct Netmask";
const char* const kInvalidGatewayText = "Please enter a correct Gateway";

namespace {

// The three characters include the sign: "+25" is 25, but "+255" is too long. "-0" passes as 0,
// "-1" and "256" fail the range test, and leading zeros are decimal, so "010" is 10.
bool validPart(std::string_view part) {
  if (part.empty() || part.size() > 3) return false;
  size_t i = 0;
  bool negative = false;
  if (part[0] == '+' || part[0] == '-') {
    negative = part[0] == '-';
    i = 1;
  }
  if (i == part.size()) return false;
  int value = 0;
  for (; i < part.size(); ++i) {
    if (part[i] < '0' || part[i] > '9') return false;
    value = value * 10 + (part[i] - '0');
  }
  if (negative) value = -value;
  return value >= 0 && value < 256;
}

// Fields that came with a discovery reply: printable, no blank, not empty.
bool plainField(std::string_view v) {
  // The datagram separates its fields by single blanks, so an empty field or a blank within one
  // would shift those after it.
  if (v.empty()) return false;
  for (unsigned char c : v)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

struct Socket {
  int fd;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool isValidAddressText(const std::string& text) {
  size_t dots = 0;
  for (char c : text) dots += c == '.';
  // With exactly three dots each find in the loop succeeds; without this test npos would make
  // start wrap round to 0.
  if (dots != 3) return false;
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t dot = i < 3 ? text.find('.', start) : text.size();
    if (!validPart(std::string_view(text).substr(start, dot - start))) return false;
    start = dot + 1;
  }
  return true;
}

bool checkIpSettings(const std::string& ip, const std::string& netmask, const std::string& gateway,
                     Prompts& prompts) {
  bool ok = true;
  if (!isValidAddressText(ip)) {
    prompts.message("ERROR", kInvalidIpAddressText, PromptIcon::Error);
    ok = false;
  }
  if (!isValidAddressText(netmask)) {
    prompts.message("ERROR", kInvalidNetmaskText, PromptIcon::Error);
    ok = false;
  }
  if (!isValidAddressText(gateway)) {
    prompts.message("ERROR", kInvalidGatewayText, PromptIcon::Error);
    ok = false;
  }
  return ok;
}

std::string buildSettingsDatagram(const DeviceRecord& r) {
  std::string d;
  d.reserve(128);
  d += fieldText(r.mac);
  d += " 3 ";
  d += fieldText(r.device);
  d += ' ';
  d += fieldText(r.dhcp);
  d += ' ';
  d += fieldText(r.ip);
  d += ' ';
  d += fieldText(r.netmask);
  d += ' ';
  d += fieldText(r.gateway);
  d += ' ';
  d += fieldText(r.index);
  d += '\n';
  return d;
}

bool settingsDatagramSafe(const DeviceRecord& r, std::string& why) {
  if (!plainField(fieldText(r.mac)) || !plainField(fieldText(r.device)) || !plainField(fieldText(r.index))) {
    why = "the MAC address, device or index is empty or holds blanks or control characters";
    return false;
  }
  std::string_view dhcp = fieldText(r.dhcp);
  if (dhcp != "0" && dhcp != "1") {
    why = "the DHCP flag is neither 0 nor 1";
    return false;
  }
  // Checked with DHCP on as well, since all three addresses go into the datagram either way.
  if (!isValidAddressText(std::string(fieldText(r.ip))) || !isValidAddressText(std::string(fieldText(r.netmask))) ||
      !isValidAddressText(std::string(fieldText(r.gateway)))) {
    why = "the address, netmask or gateway is not a valid address";
    return false;
  }
  return true;
}

int SetKVIP(DeviceRecord record, const Endpoints& endpoints) {
  std::string why;
  if (!settingsDatagramSafe(record, why)) {
    KV_LOG_MSG("SetKVIP: settings not sent, %s", why.c_str());
    return SetIpRefused;
  }
  const std::string datagram = buildSettingsDatagram(record);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(endpoints.discoveryPort);
  if (inet_pton(AF_INET, endpoints.discoveryAddress.c_str(), &to.sin_addr) != 1) {
    KV_LOG_MSG("SetKVIP: invalid target address <%s>", endpoints.discoveryAddress.c_str());
    return SetIpSocketError;
  }
  Socket sock{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (sock.fd < 0) {
    KV_LOG_MSG("SetKVIP: cannot create socket: %d", errno);
    return SetIpSocketError;
  }
  int on = 1;
  if (::setsockopt(sock.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    KV_LOG_MSG("SetKVIP: cannot set broadcast: %d", errno);
    return SetIpSocketError;
  }
  KV_LOG_MSG("Waiting for write");
  pollfd p{sock.fd, POLLOUT, 0};
  if (::poll(&p, 1, 1000) <= 0) KV_LOG_MSG("SetKVIP: socket not writable after 1 s, sending anyway");
  KV_LOG_MSG("Sending");
  ssize_t sent = ::sendto(sock.fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  if (sent == static_cast<ssize_t>(datagram.size())) return SetIpSent;
  // Kept now, because the calls that follow may overwrite errno before it is logged.
  int err = errno;
  // The detour is for the limited broadcast alone; a failed send to another configured address is
  // final.
  if (to.sin_addr.s_addr == htonl(INADDR_BROADCAST) &&
      sendToInterfaceBroadcasts(sock.fd, endpoints.discoveryPort, datagram.data(), datagram.size()))
    return SetIpSent;
  KV_LOG_MSG("SetKVIP: sending failed: %d", err);
  return SetIpSocketError;
}

int SetKVIP(DeviceRecord record) { return SetKVIP(record, networkEndpoints()); }

int applyIpSettings(DeviceRecord& record, const IpSettingsChoice& choice, const Endpoints& endpoints) {
  KV_LOG_MSG("Setting IP");
  DeviceRecord copy;
  {
    // The copy is made under the same lock as the changes, so the datagram holds one consistent
    // set of fields. The lock ends with the block because SetKVIP may wait a second for the
    // socket. The record keeps the choice even when sending fails.
    std::lock_guard<std::mutex> lock(recordsLock);
    setField(record.ip, choice.ip);
    setField(record.netmask, choice.netmask);
    setField(record.gateway, choice.gateway);
    setField(record.dhcp, choice.useDhcp ? "1" : "0");
    copy = record;
  }
  KV_LOG_MSG("New Setting: %s,%s,%s", choice.ip.c_str(), choice.netmask.c_str(), choice.gateway.c_str());
  return SetKVIP(copy, endpoints);
}

}  // namespace kv
