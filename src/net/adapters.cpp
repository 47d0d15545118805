/*
 * Builds a list of the machine's network interfaces out of getifaddrs, sysfs, the IPv4 route table
 * and an rtnetlink address dump, then picks one of them and reports on it. readAdapterList does
 * the merging: it gathers the entries by interface name, adds type, description, gateway and DHCP
 * flag, and sorts by index, an order on which the selection depends. determineETHIP and
 * queryOwnAdapter each read a new list, describe every adapter and take over the values of the one
 * selectAdapter returns. Nothing is kept between calls, so a change of the interfaces shows up at
 * the next call.
 */
#include "net/adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/base/log.h"
#include "core/base/text.h"

namespace kv {
namespace {

// Only the first line counts. A file that cannot be opened gives an empty text, which
// readAdapterList takes as "no alias" and goes on to the driver name.
std::string readSysText(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  return trimBlanks(line);
}

// stat follows symbolic links, so a dangling link counts as absent, as does a path that may not be
// searched.
bool pathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The driver is the last component of the link's target: a target ending in "/drivers/e1000e"
// gives "e1000e". Interfaces without a device behind them, such as the loopback, have no such link
// and give an empty text.
std::string driverName(const std::string& ifname) {
  char target[512];
  std::string link = "/sys/class/net/" + ifname + "/device/driver";
  // readlink does not terminate the text, so one byte of the buffer stays free for the NUL written
  // below.
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  target[n] = '\0';
  const char* slash = std::strrchr(target, '/');
  return slash ? slash + 1 : target;
}

std::string ipv4Text(const sockaddr* a) {
  char text[INET_ADDRSTRLEN] = "0.0.0.0";
  if (a && a->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
  return text;
}

// Null means that there is no name for the type. Wireless (71) and tunnel (131) are among those,
// so both describe functions print them as "Unknown type 71" and "Unknown type 131".
const char* typeNameOf(unsigned type) {
  switch (type) {
    case AdapterOther: return "Other";
    case AdapterEthernet: return "Ethernet";
    case AdapterTokenRing: return "Token Ring";
    case AdapterFddi: return "FDDI";
    case AdapterPpp: return "PPP";
    case AdapterLoopback: return "Lookback";
    case AdapterSlip: return "Slip";
    default: return nullptr;
  }
}

}  // namespace

// The wireless flag changes the result for the Ethernet types only, because a Wi-Fi interface in
// normal operation also reports ARPHRD_ETHER. Without the flag it would come out as type 6 and
// selectAdapter could choose it.
unsigned adapterTypeOf(unsigned short hardwareType, bool wireless) {
  switch (hardwareType) {
    case ARPHRD_ETHER:
    case ARPHRD_EETHER: return wireless ? AdapterWireless : AdapterEthernet;
    case ARPHRD_IEEE802_TR:
    case ARPHRD_IEEE802: return AdapterTokenRing;
    case ARPHRD_FDDI: return AdapterFddi;
    case ARPHRD_PPP: return AdapterPpp;
    case ARPHRD_LOOPBACK: return AdapterLoopback;
    case ARPHRD_SLIP:
    case ARPHRD_CSLIP:
    case ARPHRD_SLIP6:
    case ARPHRD_CSLIP6: return AdapterSlip;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP: return AdapterWireless;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE: return AdapterTunnel;
    default: return AdapterOther;
  }
}

namespace {
constexpr uint32_t kForever = 0xFFFFFFFFu;  // the kernel's infinite address lifetime
}  // namespace

// A valid lifetime of 86400 seconds without the permanent flag gives true; the same flags with
// 0xFFFFFFFF give false. The latter is also the result for an address that came without
// IFA_CACHEINFO, since readAddressDhcpFlags starts from kForever.
bool addressCameFromDhcp(uint32_t addressFlags, uint32_t validLifetime) {
  return !(addressFlags & IFA_F_PERMANENT) && validLifetime != kForever;
}

// Sends one dump request and collects the answers until the kernel reports the end or an error, or
// until recv fails. What was gathered by then is returned, so the map can be incomplete;
// readAdapterList treats a missing address as not from DHCP.
std::map<std::pair<long, std::string>, bool> readAddressDhcpFlags() {
  std::map<std::pair<long, std::string>, bool> out;
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return out;
  // The request must lie in memory as netlink expects it, the 16-byte header directly followed by
  // the 8-byte ifaddrmsg. NLMSG_LENGTH(8) then gives 24, the size of both together.
  struct {
    nlmsghdr header;
    ifaddrmsg message;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.message.ifa_family = AF_INET;
  // Limits each recv to one second, so that a missing answer ends the loop below instead of
  // blocking the caller.
  timeval tv{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::send(fd, &request, request.header.nlmsg_len, 0) < 0) {
    ::close(fd);
    return out;
  }
  // The buffer is read through nlmsghdr pointers and therefore needs their alignment.
  alignas(nlmsghdr) char buffer[16384];
  bool done = false;
  // A dump can span several datagrams, each holding several messages. The flag is needed because
  // the break at the end message leaves only the inner loop.
  while (!done) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    size_t left = static_cast<size_t>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      if (h->nlmsg_type != RTM_NEWADDR) continue;
      const auto* m = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
      if (m->ifa_family != AF_INET) continue;
      // ifa_flags has only 8 bits. Where the kernel also sends IFA_FLAGS, its full 32-bit value
      // replaces this one.
      uint32_t flags = m->ifa_flags;
      uint32_t valid = kForever;
      std::string address;
      int attributesLength = static_cast<int>(IFA_PAYLOAD(h));
      for (auto* a = IFA_RTA(m); RTA_OK(a, attributesLength); a = RTA_NEXT(a, attributesLength)) {
        if (a->rta_type == IFA_FLAGS && RTA_PAYLOAD(a) >= sizeof(uint32_t)) {
          std::memcpy(&flags, RTA_DATA(a), sizeof flags);
        } else if (a->rta_type == IFA_CACHEINFO && RTA_PAYLOAD(a) >= sizeof(ifa_cacheinfo)) {
          ifa_cacheinfo info{};
          std::memcpy(&info, RTA_DATA(a), sizeof info);
          valid = info.ifa_valid;
        } else if ((a->rta_type == IFA_LOCAL || (a->rta_type == IFA_ADDRESS && address.empty())) &&
                   RTA_PAYLOAD(a) >= 4) {
          // On a point-to-point link IFA_ADDRESS is the peer and IFA_LOCAL the own address.
          // IFA_ADDRESS is therefore taken only while no address is known, and IFA_LOCAL replaces
          // it, whichever of the two comes first.
          char text[INET_ADDRSTRLEN] = "";
          inet_ntop(AF_INET, RTA_DATA(a), text, sizeof text);
          address = text;
        }
      }
      // The key has to match AdapterInfo's index and ipAddress exactly. Both texts come from
      // inet_ntop, so equal addresses are spelled alike.
      if (!address.empty()) out[{static_cast<long>(m->ifa_index), address}] = addressCameFromDhcp(flags, valid);
    }
  }
  ::close(fd);
  return out;
}

std::map<std::string, std::string> parseDefaultGateways(std::string_view table) {
  std::map<std::string, std::string> gateways;
  std::istringstream in{std::string(table)};
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway;
    // Lines with fewer than three fields are skipped; the columns behind the gateway are not
    // looked at.
    if (!(fields >> iface >> destination >> gateway)) continue;
    // The first default route of an interface wins; later ones are ignored without comparing
    // metrics.
    if (destination != "00000000" || gateways.count(iface)) continue;
    unsigned long raw = std::strtoul(gateway.c_str(), nullptr, 16);
    in_addr a{};
    // On a little-endian machine the field "0101A8C0" becomes the number 0x0101A8C0, stored as the
    // bytes C0 A8 01 01. That is the network order inet_ntop wants, so swapping the bytes here
    // would reverse the address.
    a.s_addr = static_cast<in_addr_t>(raw);  // the kernel prints the address in host byte order
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a, text, sizeof text);
    gateways[iface] = text;
  }
  return gateways;
}

// The list is emptied first, so it is empty after a failure. `error` is written only in that case.
bool readAdapterList(std::vector<AdapterInfo>& adapters, int& error) {
  adapters.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    error = errno;
    return false;
  }
  std::map<std::string, AdapterInfo> byName;
  std::map<std::string, unsigned short> hardwareTypes;
  // getifaddrs gives a separate entry for each address of an interface, link-level addresses
  // included, so the entries are merged by name. An entry without an address still creates its
  // adapter.
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    std::string name = a->ifa_name;
    AdapterInfo& info = byName[name];
    info.adapterName = name;
    if (!a->ifa_addr) continue;
    if (a->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
      // sll_addr holds 8 bytes, but sll_halen can be larger, for example 20 for InfiniBand. The
      // limit keeps the copy inside the array.
      size_t n = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
      info.address.assign(ll->sll_addr, ll->sll_addr + n);
      hardwareTypes[name] = ll->sll_hatype;
    } else if (a->ifa_addr->sa_family == AF_INET && info.ipAddress == "0.0.0.0") {
      info.ipAddress = ipv4Text(a->ifa_addr);
      info.ipMask = ipv4Text(a->ifa_netmask);
    }
  }
  freeifaddrs(list);

  std::string routes;
  {
    // If the route table cannot be opened, the text stays empty and each gateway keeps its
    // default.
    std::ifstream in("/proc/net/route");
    std::stringstream ss;
    ss << in.rdbuf();
    routes = ss.str();
  }
  auto gateways = parseDefaultGateways(routes);
  auto dhcpFlags = readAddressDhcpFlags();

  for (auto& [name, info] : byName) {
    // Gives 0 when the interface has disappeared since getifaddrs ran; such an adapter sorts to
    // the front.
    info.index = static_cast<long>(if_nametoindex(name.c_str()));
    std::string sys = "/sys/class/net/" + name;
    // The type from the packet entry is preferred; sysfs is asked only for interfaces that had
    // none.
    unsigned short hw = 0xFFFF;
    if (hardwareTypes.count(name)) hw = hardwareTypes[name];
    else hw = static_cast<unsigned short>(leadingInt(readSysText(sys + "/type")));
    bool wireless = pathExists(sys + "/wireless") || pathExists(sys + "/phy80211");
    info.type = adapterTypeOf(hw, wireless);
    info.description = readSysText(sys + "/ifalias");
    if (info.description.empty()) info.description = driverName(name);
    if (info.description.empty()) info.description = name;
    if (gateways.count(name)) info.gateway = gateways[name];
    // find does not add entries, and an address without a judgement leaves the flag false.
    auto dhcp = dhcpFlags.find({info.index, info.ipAddress});
    info.dhcpEnabled = dhcp != dhcpFlags.end() && dhcp->second;
    adapters.push_back(info);
  }
  // The map delivers the adapters by name. selectAdapter takes the last match, so this order
  // decides which of several Ethernet adapters is chosen.
  std::sort(adapters.begin(), adapters.end(),
            [](const AdapterInfo& a, const AdapterInfo& b) { return a.index < b.index; });
  return true;
}

int selectAdapter(const std::vector<AdapterInfo>& adapters) {
  int selected = -1;
  for (size_t i = 0; i < adapters.size(); ++i)
    if (adapters[i].type == AdapterEthernet && adapters[i].ipAddress != "0.0.0.0") selected = static_cast<int>(i);
  return selected;
}

// Each byte gives its high and then its low half as a digit, so 0x1A becomes "1A". An empty
// address gives an empty text.
std::string hardwareAddressText(const std::vector<uint8_t>& address) {
  static const char hex[] = "0123456789ABCDEF";
  std::string t;
  for (size_t i = 0; i < address.size(); ++i) {
    if (i) t += '-';
    t += hex[address[i] >> 4];
    t += hex[address[i] & 0x0F];
  }
  return t;
}

// Each element becomes one log message in determineETHIP. describeAdapterForOutput holds the same
// facts in a slightly different layout, so a new field has to be added to both.
std::vector<std::string> describeAdapterForLog(const AdapterInfo& a) {
  std::vector<std::string> lines;
  lines.push_back("\tComboIndex: \t(none on Linux)");
  lines.push_back("\tAdapter Name: \t" + a.adapterName);
  lines.push_back("\tAdapter Desc: \t" + a.description);
  lines.push_back("\tAdapter Addr: <" + hardwareAddressText(a.address) + ">\t");
  lines.push_back("\tIndex: \t" + std::to_string(a.index));
  const char* type = typeNameOf(a.type);
  lines.push_back(type ? std::string("\tType:\t") + type : "\tType:\tUnknown type " + std::to_string(a.type));
  lines.push_back("\tIP Address: \t" + a.ipAddress);
  lines.push_back("\tIP Mask: \t\t" + a.ipMask);
  lines.push_back("\tGateway: \t" + a.gateway);
  if (a.dhcpEnabled) {
    lines.push_back("\tDHCP Enabled: Yes");
    lines.push_back("\tDHCP Server: \t(not known on Linux)");
  } else {
    lines.push_back("\tDHCP Enabled: No");
  }
  lines.push_back("\tHave Wins: No (Linux has no WINS)");
  lines.push_back("\n");
  return lines;
}

// Returns one text with its own line ends, because queryOwnAdapter writes it unchanged with fputs.
std::string describeAdapterForOutput(const AdapterInfo& a) {
  std::string t;
  t += "\tComboIndex: \t(none on Linux)\n";
  t += "\tAdapter Name: \t" + a.adapterName + "\n";
  t += "\tAdapter Desc: \t" + a.description + "\n";
  t += "\tAdapter Addr: \t" + hardwareAddressText(a.address) + "\n";
  t += "\tIndex: \t" + std::to_string(a.index) + "\n";
  const char* type = typeNameOf(a.type);
  t += "\tType: \t";
  t += type ? std::string(type) + "\n" : "Unknown type " + std::to_string(a.type) + "\n";
  t += "\tIP Address: \t" + a.ipAddress + "\n";
  t += "\tIP Mask: \t" + a.ipMask + "\n";
  t += "\tGateway: \t" + a.gateway + "\n";
  t += "\t***\n";
  t += a.dhcpEnabled ? "\tDHCP Enabled: Yes\n\t  DHCP Server: \t(not known on Linux)\n" : "\tDHCP Enabled: No\n";
  t += "\tHave Wins: No (Linux has no WINS)\n";
  t += "\n";
  return t;
}

bool determineETHIP(std::string& address) {
  std::vector<AdapterInfo> adapters;
  int error = 0;
  if (!readAdapterList(adapters, error)) {
    KV_LOG_MSG("GetAdaptersInfo failed with error: %d", error);
    return false;
  }
  for (const auto& a : adapters)
    for (const auto& line : describeAdapterForLog(a)) KV_LOG_MSG("%s", line.c_str());
  int selected = selectAdapter(adapters);
  // The index is checked first because -1 means that no adapter qualified; `address` then keeps
  // what the caller put there.
  if (selected >= 0) address = adapters[static_cast<size_t>(selected)].ipAddress;
  return true;
}

// A null `out` suppresses the printing but not the selection. winsServer is set to an empty text
// whenever an adapter is selected, because readAdapterList never fills primaryWins.
bool queryOwnAdapter(std::string& address, std::string& netmask, std::string& gateway, std::string& winsServer,
                     uint8_t& dhcp, std::FILE* out) {
  std::vector<AdapterInfo> adapters;
  int error = 0;
  if (!readAdapterList(adapters, error)) {
    if (out) std::fprintf(out, "GetAdaptersInfo failed with error: %lu\n", static_cast<unsigned long>(error));
    return true;
  }
  for (const auto& a : adapters)
    if (out) std::fputs(describeAdapterForOutput(a).c_str(), out);
  int selected = selectAdapter(adapters);
  if (selected >= 0) {
    const AdapterInfo& a = adapters[static_cast<size_t>(selected)];
    address = a.ipAddress;
    netmask = a.ipMask;
    gateway = a.gateway;
    winsServer = a.primaryWins;
    dhcp = a.dhcpEnabled ? 1 : 0;
  }
  return true;
}

void logOwnAddress() {
  KV_LOG_MSG("Determining own IP...");
  std::string address;
  if (determineETHIP(address)) KV_LOG_MSG("Using %s", address.c_str());
  else KV_LOG_MSG("Using default");
}

}  // namespace kv
