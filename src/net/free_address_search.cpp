/*
 * Searches one /24 from a loop on the caller's thread that starts a detached thread per candidate,
 * each writing its result into a shared table. The loop takes a slot before starting a thread and
 * the thread gives it back when its probe ends; the same counter shows when the last results are
 * in. One mutex guards the table and the counters, and shared ownership keeps them alive for
 * probes that outlast a cancelled search.
 */
#include "net/free_address_search.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/base/log.h"
#include "net/adapters.h"
#include "net/endpoints.h"
#include "net/neighbour_probe.h"

namespace kv {

const char* const kNoAdapterForSearch =
    "No Ethernet adapter with an IPv4 address was found, so there is no own network to search.";

namespace {

// Everything a probe thread touches; shared so that a cancelled search can return while its last
// probes still run.
struct SearchState {
  // Guards the counters and the table's results. The probe is set before the first thread starts
  // and not changed later, so threads call it without the lock and several at once; a supplied
  // probe must allow that.
  std::mutex lock;
  std::condition_variable probeEnded;
  int running = 0;
  int peak = 0;
  std::vector<FreeAddressEntry> table;
  AddressProbe probe;
};

// Takes its arguments by value because the thread may outlive the search call. The probe runs
// outside the lock, and a std::exception from it leaves ProbeFailed, so the slot is still released
// and the address is not offered.
void runProbe(std::shared_ptr<SearchState> state, size_t i, std::string candidate, std::string own) {
  int result = ProbeFailed;
  try {
    result = state->probe(candidate, own);
  } catch (const std::exception& e) {
    KV_LOG_MSG("Probe of %s failed: %s", candidate.c_str(), e.what());
  }
  {
    std::lock_guard<std::mutex> guard(state->lock);
    state->table[i].result = result;
    --state->running;
  }
  state->probeEnded.notify_all();
}

}  // namespace

std::string scanProgressText(int done, int total) {
  return "Scanned " + std::to_string(done) + " of " + std::to_string(total) + " adresses\n";
}

std::vector<FreeAddressEntry> buildCandidateTable(const std::string& ownAddress) {
  std::vector<FreeAddressEntry> table;
  if (!isDottedIPv4(ownAddress)) return table;
  long prefix[3] = {0, 0, 0};
  size_t start = 0;
  for (long& part : prefix) {
    size_t dot = ownAddress.find('.', start);
    part = std::stol(ownAddress.substr(start, dot - start));
    start = dot + 1;
  }
  table.reserve(kFreeAddressCandidates);
  for (int i = 0; i < kFreeAddressCandidates; ++i) {
    FreeAddressEntry e;
    e.ownAddress = ownAddress;
    e.candidate = std::to_string(prefix[0]) + "." + std::to_string(prefix[1]) + "." + std::to_string(prefix[2]) +
                  "." + std::to_string(i);
    table.push_back(std::move(e));
  }
  return table;
}

FreeAddressSearchResult searchFreeAddresses(const std::string& ownAddress, const SearchProgress& progress,
                                            const FreeAddressSearchOptions& options) {
  FreeAddressSearchResult out;
  out.ownAddress = ownAddress;
  auto state = std::make_shared<SearchState>();
  state->table = buildCandidateTable(ownAddress);
  if (state->table.empty()) {
    out.error = "The own address <" + ownAddress + "> is not an IPv4 address.";
    return out;
  }
  state->probe = options.probe ? options.probe : [](const std::string& candidate, const std::string& own) {
    return probeNeighbour(candidate, own);
  };
  // At least 1, since with 0 the wait for a slot below would not end.
  const int maxRunning = std::max(1, options.maxRunning);
  const auto step = std::chrono::milliseconds(std::max(1, options.waitStepMs));

  for (int i = 0; i < kFreeAddressCandidates; ++i) {
    std::string candidate;
    {
      // The slot is taken under the same lock that checked the limit and before the thread exists,
      // so a quick probe cannot decrement the counter first.
      std::unique_lock<std::mutex> guard(state->lock);
      while (state->running >= maxRunning) state->probeEnded.wait_for(guard, step);
      ++state->running;
      state->peak = std::max(state->peak, state->running);
      candidate = state->table[static_cast<size_t>(i)].candidate;
    }
    try {
      std::thread(runProbe, state, static_cast<size_t>(i), candidate, ownAddress).detach();
    } catch (const std::system_error& e) {
      KV_LOG_MSG("Cannot start the probe of %s: %s", candidate.c_str(), e.what());
      // No thread will release this slot, so it is given back here; otherwise the final wait would
      // not end. The entry keeps kProbeNotDone and is not offered.
      std::lock_guard<std::mutex> guard(state->lock);
      --state->running;
    }
    if (options.startPauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.startPauseMs));
    if (progress && !progress(i + 1, kFreeAddressCandidates)) {
      KV_LOG_MSG("Search for free addresses cancelled after %d of %d addresses", i + 1, kFreeAddressCandidates);
      // Probes may still be writing, so the table is copied under the lock. Entries without a
      // result keep kProbeNotDone, and freeAddresses stays empty.
      std::lock_guard<std::mutex> guard(state->lock);
      out.cancelled = true;
      out.error = "The search was cancelled.";
      out.table = state->table;
      out.peakRunning = state->peak;
      return out;
    }
  }
  {
    std::unique_lock<std::mutex> guard(state->lock);
    while (state->running > 0) state->probeEnded.wait_for(guard, step);
    out.table = state->table;
    out.peakRunning = state->peak;
  }
  // Offered: the addresses nobody answered. Never the network address (.0) of the /24, and
  // never one that could not be asked at all (not on a local link): it is not known to be free.
  for (size_t i = 1; i < out.table.size(); ++i)
    if (out.table[i].result == ProbeNoAnswer) out.freeAddresses.push_back(out.table[i].candidate);
  out.ok = true;
  return out;
}

FreeAddressSearchResult searchFreeAddressesOnLan(const SearchProgress& progress, const FreeAddressSearchOptions& options,
                                                 std::FILE* adapterReport) {
  std::string address, netmask, gateway, wins;
  uint8_t dhcp = 0;
  queryOwnAdapter(address, netmask, gateway, wins, dhcp, adapterReport);
  // An empty address stops here, so the error names the missing adapter and not a malformed
  // address.
  if (address.empty()) {
    KV_LOG_MSG("Search for free addresses not started: no Ethernet adapter with an address");
    FreeAddressSearchResult out;
    out.error = kNoAdapterForSearch;
    return out;
  }
  return searchFreeAddresses(address, progress, options);
}

}  // namespace kv
