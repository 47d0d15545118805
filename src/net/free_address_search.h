#pragma once
// The IP dialog's search for free addresses: every address .0 to .254 of the PC's own /24 is
// probed (at most 33 probes at a time, one detached thread each) and those that no station
// answered are offered (never .0, the network address, nor an address that could not be asked). The caller's thread runs the loop and reports progress through a
// callback, which can also cancel; the probes' results live in a table of the search's own,
// guarded by the search's own lock.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kv {

inline constexpr int kFreeAddressCandidates = 255;
inline constexpr int kMaxRunningProbes = 33;
inline constexpr int kProbeNotDone = 50;  // result of an entry whose probe has not finished

struct FreeAddressEntry {
  std::string ownAddress;
  std::string candidate;
  int result = kProbeNotDone;  // 0 a station answered, -1 no answer, -2 the request failed
};

// Probes one candidate: 0, -1 or -2 as above. Runs on a probe thread.
using AddressProbe = std::function<int(const std::string& candidate, const std::string& ownAddress)>;
// Called on the searching thread after each probe start with (candidates started, 255); return
// false to cancel the search.
using SearchProgress = std::function<bool(int done, int total)>;

struct FreeAddressSearchOptions {
  int maxRunning = kMaxRunningProbes;
  int startPauseMs = 20;  // pause after every probe start
  int waitStepMs = 100;   // longest wait for a probe slot or the last probes
  AddressProbe probe;     // empty: probeNeighbour
};

struct FreeAddressSearchResult {
  bool ok = false;          // the search ran to its end
  bool cancelled = false;   // the progress callback stopped it
  std::string error;        // why it did not run or did not end
  std::string ownAddress;
  std::vector<std::string> freeAddresses;  // candidates .1 to .254 nobody answered, ascending
  std::vector<FreeAddressEntry> table;     // every entry as the search left it
  int peakRunning = 0;                     // most probes that ran at once
};

// The progress dialog's text: "Scanned %d of %d adresses\n".
std::string scanProgressText(int done, int total);

// The 255 entries for `ownAddress` (a dotted IPv4 address): candidate i is the first three parts
// of the own address and i. Empty when the address is not a dotted IPv4 address.
std::vector<FreeAddressEntry> buildCandidateTable(const std::string& ownAddress);

// Searches the /24 of `ownAddress`. Blocks the calling thread (about 5 s plus the slowest probe).
FreeAddressSearchResult searchFreeAddresses(const std::string& ownAddress, const SearchProgress& progress,
                                            const FreeAddressSearchOptions& options = {});

// The same for the PC's own Ethernet adapter (queryOwnAdapter, which describes the adapters to
// `adapterReport`); does not run, with the reason in `error`, when no Ethernet adapter has an
// address.
FreeAddressSearchResult searchFreeAddressesOnLan(const SearchProgress& progress,
                                                 const FreeAddressSearchOptions& options = {},
                                                 std::FILE* adapterReport = stdout);

extern const char* const kNoAdapterForSearch;

}  // namespace kv
