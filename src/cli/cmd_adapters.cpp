// kvtool adapters: the PC's network adapters as the toolkit describes them, and the one it uses.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "net/adapters.h"

namespace {

// Asks kv::queryOwnAdapter to describe the adapters on standard output and then adds one line for
// the address it picked. The address starts out empty and doubles as the result: still empty after
// the call means there is no adapter to use, which becomes the failing exit status. The WINS
// server and the DHCP value are fetched but not printed.
int runAdapters(const std::vector<std::string>& args) {
  if (!args.empty()) return kvtool::usageError("adapters", "no arguments expected");
  std::string address, netmask, gateway, wins;
  uint8_t dhcp = 0;
  kv::queryOwnAdapter(address, netmask, gateway, wins, dhcp, stdout);
  if (address.empty()) {
    std::printf("Selected: none (no Ethernet adapter with an IPv4 address)\n");
    return kvtool::ExitFailed;
  }
  std::printf("Selected: %s netmask %s gateway %s\n", address.c_str(), netmask.c_str(), gateway.c_str());
  return kvtool::ExitOk;
}

}  // namespace

KVTOOL_COMMAND(adapters, "adapters", "adapters",
               "Describes every network adapter of this PC and prints the one the toolkit uses:\n"
               "the last Ethernet adapter that has an IPv4 address (its subnet is the one searched\n"
               "for free addresses). Exit status 1 when there is none.",
               runAdapters);
