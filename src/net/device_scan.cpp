/*
 * Turns the replies to a discovery broadcast into a table of logger records and a list of
 * decisions, and starts the detail reads that fill those records. discoverLoggers fills the table
 * inside its own result, so it can run on a background thread; the owner of the shared map then
 * takes the table over and starts the reads from the same result. Decisions and map share their
 * records, so what a read writes reaches the rows through collectChangedRows. The count of running
 * detail reads decides whether a new scan may begin and which status text is shown.
 */
#include "net/device_scan.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/base/log.h"
#include "core/base/text.h"
#include "net/device_details.h"
#include "net/discovery.h"
#include "net/device_view.h"
#include "net/firmware_update.h"

namespace kv {
namespace {

// The status-bar text of a scan before its first reply is judged.
const char* const kScanningText = "Scanning...";

std::string statusWithNumber(const char* prefix, int n, const char* suffix) {
  return std::string(prefix) + std::to_string(n) + suffix;
}

// A logger's identity as equalsIgnoringCase compares it: MAC, device and index with ASCII letters
// lowered, joined by NUL (no field holds one).
std::string loggerKey(const DeviceRecord& r) {
  std::string key;
  for (std::string_view field : {fieldText(r.mac), fieldText(r.device), fieldText(r.index)}) {
    for (char c : field) key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    // Without the separator, device "1" with index "23" and device "12" with index "3" would give
    // the same key.
    key.push_back('\0');
  }
  return key;
}

}  // namespace

// A reply is tested in this order: completeness, the records already stored for its logger, the
// marker, and last whether it is Known or New. The table gains a record only for New; Known
// touches just the address list of the stored record.
ScanDecision AnalyzeScaninf(const ScanReply& reply, ScanTable& table, const ScanStatusFn& status) {
  // The number counts the records stored before this reply, not the replies: the first reply shows
  // 0, and repeated answers of one logger leave it unchanged.
  if (status) status(statusWithNumber("Scanning ... (", table.count, ")"));
  ScanDecision decision;
  ParsedScanReply parsed = parseScanReply(reply);
  // The reply is quoted in the log with its control characters escaped.
  std::string text = escapeControls(std::string_view(reply.bytes.data(), reply.length));
  if (!parsed.complete()) {
    KV_LOG_MSG("Ignoring scan reply with %d fields <%s>", parsed.fieldCount, text.c_str());
    return decision;
  }
  for (int field : parsed.cutFields)
    KV_LOG_MSG("Scan reply field %d is longer than its slot and was cut <%s>", field, text.c_str());
  const DeviceRecord& fresh = parsed.record;
  decision.ip = std::string(fieldText(fresh.ip));

  int remembered = -1;
  bool rememberedRemoved = false;
  const std::string logger = loggerKey(fresh);
  static const std::vector<int> kNone;
  auto known = table.keysByLogger.find(logger);
  for (int key : known != table.keysByLogger.end() ? known->second : kNone) {
    // at() finds the record because a key enters keysByLogger together with its record in
    // `devices`, and a revived logger keeps its key.
    const std::shared_ptr<DeviceRecord>& stored = table.devices.at(key);
    int infoState;
    {
      std::lock_guard<std::mutex> lock(recordsLock);
      infoState = stored->infoState;
    }
    std::string storedIp(fieldText(stored->ip));
    // Reply fields are quoted in the log with their control characters escaped.
    const std::string shownIp = escapeControls(storedIp);
    if (stored->removed) {
      KV_LOG_MSG("Logger <%s> is removed", shownIp.c_str());
      remembered = key;
      rememberedRemoved = true;
    } else if (equalsIgnoringCase(storedIp, decision.ip) && infoState == 3) {
      KV_LOG_MSG("Skipping Device - already here <%s,%s,%s>", escapeControls(fieldText(fresh.mac)).c_str(),
                 escapeControls(fieldText(fresh.device)).c_str(), escapeControls(fieldText(fresh.index)).c_str());
      decision.kind = ScanDecision::Skipped;
      decision.key = key;
      return decision;
    } else {
      // A repeated reply from the same address also comes here while the details are unread. It
      // ends as Known, and noteLoggerAddress adds nothing for it.
      KV_LOG_MSG("rescanning device <%s>!", shownIp.c_str());
      remembered = key;
      rememberedRemoved = false;
    }
  }

  if (!isLoggerMarker(fieldText(fresh.marker))) {
    decision.kind = ScanDecision::Foreign;
    return decision;
  }

  if (remembered >= 0 && !rememberedRemoved) {
    decision.kind = ScanDecision::Known;
    decision.key = remembered;
    decision.record = table.devices[remembered];
    // The same logger from another address: one of them may not be the logger at all, so the
    // row names them all and whoever acts on it is asked which one.
    bool added;
    {
      std::lock_guard<std::mutex> lock(recordsLock);
      added = noteLoggerAddress(*decision.record, decision.ip);
    }
    if (added)
      KV_LOG_MSG("Logger <%s> answers from another address <%s>", escapeControls(firstColumnText(fresh)).c_str(),
                 escapeControls(decision.ip).c_str());
    return decision;
  }

  // A removed logger gets a fresh record under its old key, so neither the count nor keysByLogger
  // changes. An unknown logger takes the next key: with three records stored it gets key 3 and the
  // count becomes 4.
  int key = remembered >= 0 ? remembered : table.count;
  auto record = std::make_shared<DeviceRecord>(fresh);
  table.devices[key] = record;
  if (key == table.count) {
    ++table.count;
    table.keysByLogger[logger].push_back(key);  // the largest key so far: the list stays ascending
  }
  // A logger whose update still runs (a scan during its restart pause) shows that update.
  if (showRunningUpdate(record)) KV_LOG_MSG("Logger <%s> is being updated", escapeControls(decision.ip).c_str());
  decision.kind = ScanDecision::New;
  decision.key = key;
  decision.record = record;
  return decision;
}

// `discovering` covers the time before the first detail read starts, when the count of running
// reads is still 0.
bool scanMustWait(Prompts& prompts, bool discovering) {
  if (!discovering && detailReadsRunning() == 0) return false;
  KV_LOG_MSG("Onscan 1 triggered but still scanning... skipped");
  prompts.message("ERROR", "Please wait until the previous scan is finished", PromptIcon::Error);
  return true;
}

ScanResult discoverLoggers(const Endpoints& endpoints, const ScanStatusFn& status, const std::atomic<bool>* stop) {
  ScanResult result;
  std::vector<ScanReply> replies;
  if (getKvBCs(replies, endpoints, stop, &result.loss) < 0) {
    // A negative return stands for both a stop and a failure, so the flag tells them apart.
    result.outcome = stop && stop->load() ? ScanResult::Stopped : ScanResult::Failed;
    return result;
  }
  result.replies = static_cast<int>(replies.size());
  result.decisions.reserve(replies.size());
  for (const auto& reply : replies) {
    if (stop && stop->load()) {
      result.outcome = ScanResult::Stopped;
      return result;
    }
    result.decisions.push_back(AnalyzeScaninf(reply, result.table, status));
  }
  // Set after the replies are judged, so the time spent on the broadcast does not shorten the time
  // for the reads.
  result.readsDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(endpoints.scanDeadlineMs);
  return result;
}

// The map is moved, not copied, so the record pointers in the decisions stay valid. The reset
// matters because count and keysByLogger would otherwise describe records the table no longer
// holds.
void adoptScanTable(ScanResult& result) {
  devices = std::move(result.table.devices);
  deviceCount = result.table.count;
  result.table = ScanTable{};
}

// The default `last` is the largest size_t and is cut to the number of decisions. A caller may
// start the reads in portions, and all portions share the one deadline: of five decisions, first =
// 3 handles numbers 3 and 4.
void startDetailReads(const ScanResult& result, const Endpoints& endpoints, size_t first, size_t last) {
  last = std::min(last, result.decisions.size());
  for (size_t i = first; i < last; ++i) {
    const ScanDecision& d = result.decisions[i];
    if (d.kind == ScanDecision::New || d.kind == ScanDecision::Known)
      startDetailRead(d.record, endpoints, result.readsDeadline);
  }
}

ScanResult startScan(Prompts& prompts, const Endpoints& endpoints, const ScanStatusFn& status) {
  if (scanMustWait(prompts)) {
    ScanResult refused;
    refused.outcome = ScanResult::Refused;
    return refused;
  }
  if (status) status(kScanningText);
  devices.clear();
  deviceCount = 0;
  ScanResult result = discoverLoggers(endpoints, status);
  // The shared map was cleared before the discovery, so after a failure it stays empty. Stopped
  // cannot occur here, because no stop flag is passed.
  if (result.outcome != ScanResult::Done) return result;
  adoptScanTable(result);
  startDetailReads(result, endpoints);
  return result;
}

BackgroundDiscovery::~BackgroundDiscovery() { stop(); }

bool BackgroundDiscovery::start(const Endpoints& endpoints, DoneFn done) {
  if (running_.load()) return false;
  // Assigning to a std::thread that is still joinable would terminate the program, so the finished
  // thread is joined before a new one takes its place.
  if (thread_.joinable()) thread_.join();  // the last one, already at its end
  stop_ = false;
  // Set before the thread exists: set afterwards, it could overwrite the false of a discovery that
  // had already ended.
  running_ = true;
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    status_ = kScanningText;
  }
  try {
    thread_ = std::thread([this, endpoints, done = std::move(done)] {
      ScanResult result = discoverLoggers(
          endpoints,
          [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(statusLock_);
            status_ = text;
          },
          &stop_);
      // running_ is still true while `done` runs, so a start() from inside it returns false.
      // `done` must not call stop() either, as the thread would then join itself.
      if (!stop_.load() && done) done(std::move(result));
      running_ = false;
    });
  } catch (const std::system_error& e) {
    KV_LOG_MSG("Cannot start the discovery: %s", e.what());
    running_ = false;
    return false;
  }
  return true;
}

std::string BackgroundDiscovery::statusText() const {
  std::lock_guard<std::mutex> lock(statusLock_);
  return status_;
}

// The flag must be set before the join, or the join would wait for the whole discovery. Without a
// started thread this does nothing harmful, and start() clears the flag again.
void BackgroundDiscovery::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  running_ = false;
}

std::vector<DeviceRowUpdate> collectChangedRows(size_t limit) {
  std::vector<DeviceRowUpdate> updates;
  for (const auto& [key, record] : devices) {
    if (updates.size() >= limit) break;
    if (record->removed) continue;
    std::lock_guard<std::mutex> lock(recordsLock);
    if (!record->changed) continue;
    // Clearing the flag and copying the record under one lock loses no update: a worker that
    // writes later sets the flag again, and the next pass takes that record.
    record->changed = false;
    updates.push_back(DeviceRowUpdate{key, *record});
  }
  return updates;
}

// An unknown key is ignored. The record stays in the map under its key, but collectChangedRows
// passes it over from then on, even with `changed` set.
void markRemoved(int key) {
  auto it = devices.find(key);
  if (it == devices.end()) return;
  std::lock_guard<std::mutex> lock(recordsLock);
  it->second->removed = true;
}

std::string scanStatusText() {
  int running = detailReadsRunning();
  if (running != 0) return statusWithNumber("Reading Info (", running, ")");
  return "Scan finished";
}

// The count is polled every 10 ms, so the wait can run slightly past the limit: with 25 ms the
// checks fall at about 0, 10, 20 and 30 ms, and the last one gives up.
bool waitForDetailReads(int timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  while (detailReadsRunning() > 0) {
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace kv
