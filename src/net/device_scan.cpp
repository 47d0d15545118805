#include "net/device_scan.h"

#include <chrono>
#include <string_view>
#include <thread>

#include "core/base/log.h"
#include "core/base/text.h"
#include "net/device_details.h"
#include "net/discovery.h"

namespace kv {
namespace {

std::string statusWithNumber(const char* prefix, int n, const char* suffix) {
  return std::string(prefix) + std::to_string(n) + suffix;
}

bool sameLogger(const DeviceRecord& a, const DeviceRecord& b) {
  return equalsIgnoringCase(fieldText(a.mac), fieldText(b.mac)) &&
         equalsIgnoringCase(fieldText(a.device), fieldText(b.device)) &&
         equalsIgnoringCase(fieldText(a.index), fieldText(b.index));
}

}  // namespace

ScanDecision AnalyzeScaninf(const ScanReply& reply, const ScanStatusFn& status) {
  if (status) status(statusWithNumber("Scanning ... (", deviceCount, ")"));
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
  for (const auto& [key, stored] : devices) {
    if (!sameLogger(*stored, fresh)) continue;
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
    decision.record = devices[remembered];
    return decision;
  }

  int key = remembered >= 0 ? remembered : deviceCount;
  auto record = std::make_shared<DeviceRecord>(fresh);
  devices[key] = record;
  if (key == deviceCount) ++deviceCount;
  decision.kind = ScanDecision::New;
  decision.key = key;
  decision.record = record;
  return decision;
}

ScanResult startScan(Prompts& prompts, const Endpoints& endpoints, const ScanStatusFn& status) {
  ScanResult result;
  if (detailReadsRunning() > 0) {
    KV_LOG_MSG("Onscan 1 triggered but still scanning... skipped");
    prompts.message("ERROR", "Please wait until the previous scan is finished", PromptIcon::Error);
    result.outcome = ScanResult::Refused;
    return result;
  }
  if (status) status("Scanning...");
  devices.clear();
  deviceCount = 0;

  std::vector<ScanReply> replies;
  if (getKvBCs(replies, endpoints) < 0) {
    result.outcome = ScanResult::Failed;
    return result;
  }
  result.replies = static_cast<int>(replies.size());
  for (const auto& reply : replies) {
    ScanDecision d = AnalyzeScaninf(reply, status);
    if (d.kind == ScanDecision::New || d.kind == ScanDecision::Known) startDetailRead(d.record, endpoints);
    result.decisions.push_back(std::move(d));
  }
  return result;
}

std::vector<DeviceRowUpdate> collectChangedRows() {
  std::vector<DeviceRowUpdate> updates;
  for (const auto& [key, record] : devices) {
    if (record->removed) continue;
    std::lock_guard<std::mutex> lock(recordsLock);
    if (!record->changed) continue;
    record->changed = false;
    updates.push_back(DeviceRowUpdate{key, *record});
  }
  return updates;
}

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

bool waitForDetailReads(int timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  while (detailReadsRunning() > 0) {
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace kv
