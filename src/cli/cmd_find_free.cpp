// kvtool find-free: the IP dialog's search for free addresses without a window.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/base/log.h"
#include "net/endpoints.h"
#include "net/free_address_search.h"

namespace {

// Runs the search for free addresses and prints what it finds. runFindFree picks the network from
// the adapter or from --own-address, passes a progress callback to the search and then reports the
// result. The free addresses alone go to standard output, while progress, errors and the closing
// summary go to standard error, so a script can read the list directly.
constexpr const char* kName = "find-free";

int runFindFree(const std::vector<std::string>& args) {
  std::string own;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--own-address" && i + 1 < args.size()) {
      own = args[++i];
      // The address is checked here, so a typing error ends as a usage error and not as a failed
      // search. If the option is repeated, the last one counts.
      if (!kv::isDottedIPv4(own)) return kvtool::usageError(kName, "--own-address needs an IPv4 address, not '" + own + "'");
    } else {
      return kvtool::usageError(kName, "unknown argument " + args[i]);
    }
  }
  // Progress rewrites one line with a carriage return, which would only clutter a log file, so it
  // is shown on a terminal only.
  const bool showProgress = ::isatty(STDERR_FILENO) == 1;
  auto progress = [showProgress](int done, int total) {
    if (showProgress) {
      std::string text = kv::scanProgressText(done, total);
      text.pop_back();
      std::fprintf(stderr, "\r%s", text.c_str());
      // The line is finished once done reaches total, so that the summary starts on a line of its
      // own.
      if (done == total) std::fputc('\n', stderr);
      std::fflush(stderr);
    }
    return true;
  };
  // An empty own means the option was not given, and the search then finds the adapter itself. The
  // adapter search also gets standard error as a stream when trace logging is on, otherwise null.
  kv::FreeAddressSearchResult r =
      own.empty() ? kv::searchFreeAddressesOnLan(progress, {}, kv::logEnabled(kv::LogTrace) ? stderr : nullptr)
                  : kv::searchFreeAddresses(own, progress);
  if (!r.ok) {
    std::fprintf(stderr, "kvtool %s: %s\n", kName, r.error.c_str());
    return kvtool::ExitFailed;
  }
  for (const auto& a : r.freeAddresses) std::printf("%s\n", a.c_str());
  // The network is named by the first address in the result table. If the table is empty, the own
  // address stands in for it, as front() must not be called on an empty vector.
  std::string net = r.table.empty() ? r.ownAddress : r.table.front().candidate;
  std::fprintf(stderr, "%d free of %d addresses of %s/24 (own address %s)\n", static_cast<int>(r.freeAddresses.size()),
               kv::kFreeAddressCandidates, net.c_str(), r.ownAddress.c_str());
  return kvtool::ExitOk;
}

}  // namespace

KVTOOL_COMMAND(find_free, "find-free", "find-free [--own-address A]",
               "Searches the PC's own network for free addresses, as the IP dialog does: every\n"
               "address .0 to .254 of the /24 of the last Ethernet adapter with an IPv4 address is\n"
               "probed (at most 33 at a time) and those no station answers are printed, one a line\n"
               "(never .0, the network address, nor an address that could not be asked).\n"
               "The probe makes the kernel resolve the address (ARP) and reads the neighbour table;\n"
               "it needs no special rights. The search takes about 5 s plus the slowest probe (~3 s).\n"
               "\n"
               "--own-address A   search the /24 of A instead (A is the request's source address)\n"
               "Exit status 1 when there is no Ethernet adapter with an address.",
               runFindFree);
