#pragma once
// The detail read of one logger: an ICMP echo, then /base_vars.js (older firmware) or the JSON
// query /getjp (newer firmware); the results go into the logger's record under recordsLock.
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/device_record.h"
#include "net/endpoints.h"

namespace kv {

// The 105-byte body of the /getjp query.
extern const char* const kGetjpQuery;

// The word-level reading of /base_vars.js: a small state machine fed one word at a time.
class BaseVarsWordHandler {
 public:
  void word(std::string_view w);
  std::string serial = "---";
  std::string loggerType = "---";
  std::string firmware = "---";
  std::string firmwareDate = "---";
  std::string loggerDate;      // empty when no "KVDatum" was read
  bool haveLoggerDate = false;
  std::string inverterCountText;

 private:
  int state_ = 0;
};

// Splits a body into whitespace-separated words (as a stream's >> does).
std::vector<std::string_view> bodyWords(std::string_view body);

// What /getjp answered, extracted from the words of its body joined by single spaces.
struct GetjpInfo {
  std::string serial = "---";
  std::string loggerType = "---";
  std::string unused104 = "---";
  std::string firmware = "---";
  std::string firmwareDate = "---";
};
GetjpInfo extractGetjpInfo(std::string_view joinedWords);

// Stores a finished /base_vars.js read into the record (caller holds recordsLock); `now` decides
// whether the logger clock is off by more than three days.
void storeBaseVarsInfo(DeviceRecord& record, const BaseVarsWordHandler& words, std::time_t now);

// 0 when the file was read to its end, -1 otherwise (the record then gets infoState 2).
int getBasevarsInfos(DeviceRecord& record, const Endpoints& endpoints);
int getFWV3Infos(DeviceRecord& record, const Endpoints& endpoints);

// When the detail reads of a scan must be done; none by default.
using DetailDeadline = std::chrono::steady_clock::time_point;
inline constexpr DetailDeadline kNoDetailDeadline = DetailDeadline::max();

// The thread body of a detail read. Expects activeDetailReads to be counted already
// (startDetailRead does that) and gives it back when done. No echo or request outlasts
// `deadline`: a read it ends (or that starts after it) ends failed with `detailsTimedOut`.
void readKVDetailedInfo(std::shared_ptr<DeviceRecord> record, Endpoints endpoints,
                        DetailDeadline deadline = kNoDetailDeadline);

// Counts the read in activeDetailReads (so a Rescan is refused from this moment on) and queues
// it. Detached workers, at most `endpoints.detailReadLimit` at once, take the queued reads in
// order; a worker shares ownership of its record. A record already waiting is not queued twice.
void startDetailRead(std::shared_ptr<DeviceRecord> record, const Endpoints& endpoints,
                     DetailDeadline deadline = kNoDetailDeadline);
// Workers running now (tests, diagnostics).
int detailReadWorkers();

}  // namespace kv
