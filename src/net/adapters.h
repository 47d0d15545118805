#pragma once
// The PC's own network adapters: a list shaped like the adapter records the toolkit describes
// (built on Linux from getifaddrs, /sys/class/net and the routing table), their description
// lines, and the selection of the last Ethernet adapter that has an address.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Interface type numbers as the adapter records give them.
enum AdapterType : unsigned {
  AdapterOther = 1,
  AdapterEthernet = 6,
  AdapterTokenRing = 9,
  AdapterFddi = 15,
  AdapterPpp = 23,
  AdapterLoopback = 24,
  AdapterSlip = 28,
  AdapterWireless = 71,
  AdapterTunnel = 131,
};

struct AdapterInfo {
  std::string adapterName;               // the interface name
  std::string description;               // its alias, else its driver, else its name
  std::vector<uint8_t> address;          // hardware address
  long index = 0;                        // interface index
  unsigned type = AdapterOther;
  std::string ipAddress = "0.0.0.0";     // first IPv4 address
  std::string ipMask = "0.0.0.0";
  std::string gateway = "0.0.0.0";       // default route through this interface
  // Linux keeps no combo index, DHCP server or WINS servers for an interface. The DHCP flag is
  // read from the first IPv4 address's flags (see addressCameFromDhcp).
  bool dhcpEnabled = false;
  std::string primaryWins, secondaryWins;
};

// Reads the system's adapters in interface-index order. False with errno in `error` when the
// list cannot be read.
bool readAdapterList(std::vector<AdapterInfo>& adapters, int& error);
// Linux has no DHCP flag of its own: an address that a DHCP client set is not permanent and has a
// finite valid lifetime (the lease), while one set by hand is permanent or lives for ever.
bool addressCameFromDhcp(uint32_t addressFlags, uint32_t validLifetime);
// The DHCP judgement of every IPv4 address of the system, keyed by interface index and address
// text, read with rtnetlink (RTM_GETADDR). Empty when the kernel cannot be asked.
std::map<std::pair<long, std::string>, bool> readAddressDhcpFlags();

// Default gateways per interface from the text of /proc/net/route (destination 0).
std::map<std::string, std::string> parseDefaultGateways(std::string_view routeTable);
// Interface type number of a Linux hardware type (ARPHRD_*); wireless Ethernet gives 71.
unsigned adapterTypeOf(unsigned short hardwareType, bool wireless);

// Index of the selected adapter: the last one of type 6 whose address is not "0.0.0.0"; -1: none.
int selectAdapter(const std::vector<AdapterInfo>& adapters);
// "00-1A-2B-3C-4D-5E".
std::string hardwareAddressText(const std::vector<uint8_t>& address);
// Description lines of one adapter: for the log (determineETHIP) and as printed (queryOwnAdapter).
std::vector<std::string> describeAdapterForLog(const AdapterInfo& adapter);
std::string describeAdapterForOutput(const AdapterInfo& adapter);

// Logs every adapter and puts the selected one's address into `address` (unchanged when none
// qualifies). False when the list cannot be read.
bool determineETHIP(std::string& address);
// Prints every adapter to `out` and gives the selected one's address, mask, gateway, primary WINS
// server and DHCP flag (unchanged when none qualifies or the list cannot be read). Always true.
bool queryOwnAdapter(std::string& address, std::string& netmask, std::string& gateway, std::string& winsServer,
                     uint8_t& dhcp, std::FILE* out = stdout);

// The start-up lines: "Determining own IP...", then "Using %s" or "Using default".
void logOwnAddress();

}  // namespace kv
