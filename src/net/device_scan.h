#pragma once
// A scan of the network as the Devices page runs it, without any window:
//
//   owner of `devices` (GUI thread)           discovery thread          workers
//   -------------------------------           ----------------          -------
//   scanMustWait(prompts, discovering)
//     refuses while reads run ("ERROR" box)
//   clears `devices`
//   BackgroundDiscovery::start  ------------>  discoverLoggers:
//                                                the broadcast, then AnalyzeScaninf for every
//                                                reply into a ScanTable of its own
//   `done` (posted back to the owner) <-----     the decisions in reply order
//   adoptScanTable: the table becomes `devices`
//   apply decisions to the list:
//     New   -> insert a row at position `key` with newRowTexts(record), item data = key
//     Known -> find the row by item data, set column 1 to `ip`
//              (no row: log "Access to removed list item detected (2)")
//   startDetailReads(decisions)  ---------------------------------->  one detail read per New or
//                                                                      Known decision (ping,
//                                                                      /base_vars.js or /getjp,
//                                                                      writes its record under
//                                                                      recordsLock, sets `changed`)
//   timer (every 50 ms): collectChangedRows() -> refresh each row with deviceRow();
//     a row that cannot be found: log "Access to removed list item detected", markRemoved(key)
//   idle: the discovery's status text, then scanStatusText(), into the status bar
//
// startScan does all of it on the calling thread (kvtool). `devices` and `deviceCount` are
// touched by their owner's thread only; a discovery thread fills a table of its own.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/base/prompts.h"
#include "net/device_record.h"
#include "net/discovery.h"
#include "net/endpoints.h"
#include "net/scan_reply.h"

namespace kv {

using ScanStatusFn = std::function<void(const std::string&)>;

struct ScanDecision {
  enum Kind {
    Malformed,  // fewer than 17 fields: ignored
    Skipped,    // same logger at the same address, details already read
    Foreign,    // not a KalmoVik logger: ignored
    New,        // a new record (or a removed one revived under its old key): new row
    Known,      // a record of this scan answered again: its row gets the new address
  };
  Kind kind = Malformed;
  int key = -1;
  std::string ip;                         // the reply's address (Known: the new column 1)
  std::shared_ptr<DeviceRecord> record;   // New and Known: the stored record
};

// The records of one scan while its replies are judged: the records by key, the next new key,
// and the keys of each logger (MAC, device and index, without case), so that judging a reply
// does not walk every record.
struct ScanTable {
  DeviceMap devices;
  int count = 0;
  std::unordered_map<std::string, std::vector<int>> keysByLogger;  // ascending keys
};

// Judges one reply against `table` and stores a new record there. Starts nothing.
ScanDecision AnalyzeScaninf(const ScanReply& reply, ScanTable& table, const ScanStatusFn& status = {});

struct ScanResult {
  enum Outcome { Refused, Failed, Done, Stopped };
  Outcome outcome = Done;
  int replies = 0;
  DiscoveryLoss loss;  // replies the discovery could not take (discoveryLossText says it)
  std::vector<ScanDecision> decisions;
  ScanTable table;  // discoverLoggers' records until adoptScanTable takes them
  // When the scan's detail reads must be done: `endpoints.scanDeadlineMs` after the discovery.
  std::chrono::steady_clock::time_point readsDeadline = std::chrono::steady_clock::time_point::max();
};

// True when a new scan must wait: detail reads of the last one still run, or `discovering` (a
// discovery still runs). Says so in the log and in an "ERROR" box through `prompts`.
bool scanMustWait(Prompts& prompts, bool discovering = false);

// The broadcast and the judgement of every reply in order of arrival, into `result.table`; touches
// neither `devices` nor any list, so it runs on any thread. `status` receives the status-bar texts
// ("Scanning ... (N)"). A set `stop` ends it early with outcome Stopped.
ScanResult discoverLoggers(const Endpoints& endpoints, const ScanStatusFn& status = {},
                           const std::atomic<bool>* stop = nullptr);
// The scan's records become `devices` and `deviceCount` (on the thread that owns them).
void adoptScanTable(ScanResult& result);
// A detail read for every New or Known decision in [first, last) of `result.decisions`, each to
// be done by `result.readsDeadline`.
void startDetailReads(const ScanResult& result, const Endpoints& endpoints, size_t first = 0,
                      size_t last = static_cast<size_t>(-1));

// OnStartScan on the calling thread: refuses while detail reads run (scanMustWait); otherwise
// clears `devices`, discovers, adopts the table and starts a detail read for every New or Known
// decision. `status` receives the status-bar texts.
ScanResult startScan(Prompts& prompts, const Endpoints& endpoints, const ScanStatusFn& status = {});

// A discovery on a thread of its own, for an owner whose thread must not wait for it (the desktop
// program's GUI thread). `done` receives the result on the discovery thread; the owner posts it
// to its own thread. The destructor stops a running discovery (within 500 ms) and joins it; a
// stopped discovery calls no `done`.
class BackgroundDiscovery {
 public:
  using DoneFn = std::function<void(ScanResult)>;
  BackgroundDiscovery() = default;
  ~BackgroundDiscovery();
  BackgroundDiscovery(const BackgroundDiscovery&) = delete;
  BackgroundDiscovery& operator=(const BackgroundDiscovery&) = delete;

  // False (and nothing starts) while one runs, or when its thread cannot be started (logged).
  bool start(const Endpoints& endpoints, DoneFn done);
  // From start until `done` has returned.
  bool running() const { return running_.load(); }
  // "Scanning..." at first, then "Scanning ... (N)" as the replies are judged.
  std::string statusText() const;
  // Stops a running discovery and waits for its thread.
  void stop();

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  mutable std::mutex statusLock_;
  std::string status_;
};

struct DeviceRowUpdate {
  int key = -1;
  DeviceRecord record;  // snapshot taken under recordsLock
};
// The timer's pass: every record not removed whose `changed` flag is set, with the flag cleared;
// at most `limit` of them, in key order (the others keep their flag for the next pass).
std::vector<DeviceRowUpdate> collectChangedRows(size_t limit = static_cast<size_t>(-1));
// The timer found no row for the record.
void markRemoved(int key);
// "Reading Info (%d)" while detail reads run, else "Scan finished".
std::string scanStatusText();
// Waits until no detail read runs (polling); false when `timeoutMs` passed first (< 0: no limit).
bool waitForDetailReads(int timeoutMs = -1);

}  // namespace kv
