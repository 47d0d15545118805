#pragma once
// A scan of the network as the Devices page runs it, without any window:
//
//   GUI thread                                  workers
//   ----------                                  -------
//   startScan(prompts, endpoints, status)  -->  one detail read per accepted reply
//     refuses while reads run ("ERROR" box)       (ping, /base_vars.js or /getjp,
//     clears `devices`, broadcasts,                writes its record under recordsLock,
//     AnalyzeScaninf for every reply               sets `changed`)
//     returns the decisions in reply order
//   apply decisions to the list:
//     New   -> insert a row at position `key` with newRowTexts(record), item data = key
//     Known -> find the row by item data, set column 1 to `ip`
//              (no row: log "Access to removed list item detected (2)")
//   timer (every 50 ms): collectChangedRows() -> refresh each row with deviceRow();
//     a row that cannot be found: log "Access to removed list item detected", markRemoved(key)
//   idle: scanStatusText() into the status bar
//
// `devices` and `deviceCount` are touched by the thread that scans only (the GUI thread).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/prompts.h"
#include "net/device_record.h"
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

// Judges one reply against `devices` and stores a new record. Starts nothing.
ScanDecision AnalyzeScaninf(const ScanReply& reply, const ScanStatusFn& status = {});

struct ScanResult {
  enum Outcome { Refused, Failed, Done };
  Outcome outcome = Done;
  int replies = 0;
  std::vector<ScanDecision> decisions;
};

// OnStartScan: refuses while detail reads run (log line and "ERROR" box through `prompts`);
// otherwise clears `devices`, broadcasts, analyses every reply in order of arrival and starts a
// detail read for every New or Known decision. `status` receives the status-bar texts.
ScanResult startScan(Prompts& prompts, const Endpoints& endpoints, const ScanStatusFn& status = {});

struct DeviceRowUpdate {
  int key = -1;
  DeviceRecord record;  // snapshot taken under recordsLock
};
// The timer's pass: every record not removed whose `changed` flag is set, with the flag cleared.
std::vector<DeviceRowUpdate> collectChangedRows();
// The timer found no row for the record.
void markRemoved(int key);
// "Reading Info (%d)" while detail reads run, else "Scan finished".
std::string scanStatusText();
// Waits until no detail read runs (polling); false when `timeoutMs` passed first (< 0: no limit).
bool waitForDetailReads(int timeoutMs = -1);

}  // namespace kv
