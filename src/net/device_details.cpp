/*
 * Reads serial number, type, firmware and date details of a logger over HTTP and stores them in
 * its DeviceRecord. startDetailRead queues a record, and detached workers take it to
 * readKVDetailedInfo, which pings the address, asks for /base_vars.js and, if that fails, posts a
 * query to /getjp. Record fields written here and activeDetailReads are guarded by recordsLock,
 * the queue by its own mutex, and neither is taken while the other is held. Each started read adds
 * one to activeDetailReads, and each way a read can end must give exactly one back.
 */
#include "net/device_details.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <thread>
#include <unordered_set>

#include "core/model/calendar.h"
#include "core/base/log.h"
#include "core/base/text.h"
#include "net/http_client.h"
#include "net/icmp_echo.h"

namespace kv {

// The body posted to /getjp. extractGetjpInfo searches the reply for keys named here, so a change
// to one usually needs a change to the other.
const char* const kGetjpQuery =
    "{\"706\":null,\"800\":{\"100\":null,\"101\":null,\"104\":null,\"147\":null},"
    "\"801\":{\"100\":null,\"101\":null,\"102\":null}}";

namespace {

// The empty check is needed: substr(1) on an empty view throws.
std::string_view withoutFirst(std::string_view w) { return w.empty() ? w : w.substr(1); }
std::string_view withoutLast(std::string_view w) { return w.empty() ? w : w.substr(0, w.size() - 1); }
// Strips the quotes around a value: "500" in quotes becomes 500. Anything shorter than two
// characters gives an empty view.
std::string_view withoutEnds(std::string_view w) { return w.size() < 2 ? std::string_view() : w.substr(1, w.size() - 2); }

bool isBodySpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Takes recordsLock itself, so a caller that already holds it would deadlock.
void setInfoFailed(DeviceRecord& record) {
  std::lock_guard<std::mutex> lock(recordsLock);
  record.infoState = 2;
  record.changed = true;
}

}  // namespace

// Steps through the script word by word; state_ tells what the previous word was. A known name
// sets an odd state, the "=" after it the next even one, and the word after that is the value. For
// Firmware = "2.8.0 - 51" the states run 3, 4, 5, 6: the opening quote is dropped, a "-" is added,
// the closing quote is dropped, and firmware ends as 2.8.0-51.
void BaseVarsWordHandler::word(std::string_view w) {
  const int previous = state_;
  switch (previous) {
    case 2: serial = std::string(w); break;
    case 4: firmware = std::string(withoutFirst(w)); break;
    case 5: firmware += "-"; break;
    case 6: firmware += std::string(withoutLast(w)); break;
    case 8: firmwareDate = std::string(withoutEnds(w)); break;
    case 10: loggerType = "KV" + std::string(withoutEnds(w)); break;
    case 14:
      loggerDate = std::string(withoutEnds(w));
      haveLoggerDate = true;
      break;
    case 16: inverterCountText = std::string(w); break;
    default: break;
  }
  // The firmware value spans three words: 4 leads to 5 and 5 to 6.
  if (previous == 4 || previous == 5) {
    // Returns before the name tests, which would otherwise reset the state in the middle of the
    // firmware value.
    state_ = previous + 1;
    return;
  }
  // A value word is tested as a name too. An "=" counts only directly after a known name; any
  // other word resets the state, so unknown variables are passed over.
  if (w == "Serialnr") state_ = 1;
  else if (w == "KVTyp") state_ = 9;
  else if (w == "Firmware") state_ = 3;
  else if (w == "FirmwareDate") state_ = 7;
  else if (w == "KVDatum") state_ = 13;
  else if (w == "AnzahlWR") state_ = 15;
  else if (w == "=" && (previous == 1 || previous == 3 || previous == 7 || previous == 9 || previous == 13 ||
                        previous == 15))
    state_ = previous + 1;
  else state_ = 0;
}

// The views point into `body`, which must outlive them; both callers keep the exchange result
// until they are done.
std::vector<std::string_view> bodyWords(std::string_view body) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < body.size()) {
    while (i < body.size() && isBodySpace(body[i])) ++i;
    size_t start = i;
    while (i < body.size() && !isBodySpace(body[i])) ++i;
    // Blanks at the end of the body would otherwise add an empty word.
    if (i > start) words.push_back(body.substr(start, i - start));
  }
  return words;
}

// Searches for fixed text instead of parsing JSON, so a key, its colon and the start of its value
// must stand together without blanks. A field that is not found keeps its initial value.
GetjpInfo extractGetjpInfo(std::string_view t) {
  GetjpInfo info;
  // Copies what lies between `pattern` and the next `end` into `value` and returns the position
  // after `end`. If either is not found it returns npos and leaves `value` alone.
  auto valueTo = [&](std::string_view pattern, size_t from, char end, std::string& value) -> size_t {
    size_t p = t.find(pattern, from);
    if (p == std::string_view::npos) return std::string_view::npos;
    size_t s = p + pattern.size();
    size_t e = t.find(end, s);
    if (e == std::string_view::npos) return std::string_view::npos;
    value = std::string(t.substr(s, e - s));
    return e + 1;
  };
  size_t afterSerial = valueTo("\"706\":\"", 0, '"', info.serial);
  // This value ends at a comma because it is read as an unquoted one: from "800":{"100":500,"101"
  // comes 500. The search starts behind the serial number if there was one, else at the beginning.
  valueTo("\"800\":{\"100\":", afterSerial == std::string_view::npos ? 0 : afterSerial, ',', info.loggerType);
  valueTo(",\"104\":\"", 0, '"', info.unused104);
  valueTo(",\"101\":\"", 0, '"', info.firmware);
  valueTo(",\"102\":\"", 0, '"', info.firmwareDate);
  return info;
}

// The caller holds recordsLock; `now` is passed in, so the date check does not depend on the clock
// here.
void storeBaseVarsInfo(DeviceRecord& record, const BaseVarsWordHandler& words, std::time_t now) {
  std::string count = trimBlanks(words.inverterCountText);
  setField(record.serial, words.serial);
  setField(record.loggerType, words.loggerType);
  setField(record.firmware, words.firmware);
  setField(record.firmwareDate, words.firmwareDate);
  record.inverterCount = leadingInt(count);
  record.dateOk = true;
  if (words.haveLoggerDate) {
    Stamp loggerTime = parseDateText(words.loggerDate, 1);
    long long difference = static_cast<long long>(now) - loggerTime;
    // 259200 seconds are three days in either direction: a difference of exactly 259200 still
    // passes, 259201 does not. Without a logger date, dateOk stays true.
    if (difference > 259200 || difference < -259200) {
      KV_LOG_MSG("Logger Time is off more than 3 days!");
      record.dateOk = false;
    }
  }
  record.changed = true;
}

// Returns 0 after filling the record and -1 after marking it failed. A failure here is not final,
// since readKVDetailedInfo then tries getFWV3Infos.
int getBasevarsInfos(DeviceRecord& record, const Endpoints& endpoints) {
  std::string host(fieldText(record.ip));
  HttpExchange x = httpExchange(host, endpoints.httpPort, "/base_vars.js", nullptr, endpoints, kDetailBodyLimit);
  switch (x.code) {
    case HttpOk: break;
    case HttpNoConnection:
    case HttpBadStatus: break;  // not logged: the caller goes on with /getjp
    case HttpNotOpenBeforeSend:
    case HttpNotOpenBeforeHeaders: KV_LOG_MSG("readKVDetailedInfo<%s>: Socket not open", host.c_str()); break;
    case HttpInvalidResponse: KV_LOG_MSG("readKVDetailedInfo<%s>: Invalid Response", host.c_str()); break;
    default: KV_LOG_MSG("readKVDetailedInfo<%s>: error != eof", host.c_str()); break;
  }
  if (x.code != HttpOk) {
    if (!x.error.empty()) KV_LOG(LogDebug, "readKVDetailedInfo<%s>: %s", host.c_str(), x.error.c_str());
    setInfoFailed(record);
    return -1;
  }
  BaseVarsWordHandler handler;
  std::vector<std::string_view> words = bodyWords(x.body);
  // The first word of the body (the script's opening "var" or comment) is not looked at.
  for (size_t i = 1; i < words.size(); ++i) handler.word(words[i]);
  // Locked only now, so that other threads using the records do not wait for the network or the
  // parsing.
  std::lock_guard<std::mutex> lock(recordsLock);
  storeBaseVarsInfo(record, handler, std::time(nullptr));
  return 0;
}

// The second attempt, with the same results as getBasevarsInfos. It also logs a refused connection
// and a bad status, because no further request follows.
int getFWV3Infos(DeviceRecord& record, const Endpoints& endpoints) {
  std::string host(fieldText(record.ip));
  std::string query = kGetjpQuery;
  HttpExchange x = httpExchange(host, endpoints.httpPort, "/getjp", &query, endpoints, kDetailBodyLimit);
  switch (x.code) {
    case HttpOk: break;
    case HttpNoConnection: KV_LOG_MSG("getFWV3Infos<%s>: Socket open Error", host.c_str()); break;
    case HttpNotOpenBeforeSend:
    case HttpNotOpenBeforeHeaders: KV_LOG_MSG("getFWV3Infos<%s>: Socket not open", host.c_str()); break;
    case HttpInvalidResponse: KV_LOG_MSG("getFWV3Infos<%s>: Invalid Response", host.c_str()); break;
    case HttpBadStatus:
      KV_LOG_MSG("getFWV3Infos<%s>: Response returned with status code(%d)", host.c_str(), x.status);
      break;
    default: KV_LOG_MSG("getFWV3Infos<%s>: error != eof", host.c_str()); break;
  }
  if (x.code != HttpOk) {
    if (!x.error.empty()) KV_LOG(LogDebug, "getFWV3Infos<%s>: %s", host.c_str(), x.error.c_str());
    setInfoFailed(record);
    return -1;
  }
  // Line breaks and runs of blanks shrink to one blank each, so the layout of the reply between
  // its words does not matter to the search.
  std::string joined;
  for (std::string_view w : bodyWords(x.body)) {
    joined.append(w.data(), w.size());
    joined += ' ';
  }
  GetjpInfo info = extractGetjpInfo(joined);
  std::lock_guard<std::mutex> lock(recordsLock);
  setField(record.serial, info.serial);
  setField(record.loggerType, info.loggerType);
  setField(record.firmware, info.firmware);
  setField(record.firmwareDate, info.firmwareDate);
  // No inverter count or logger date is taken from this reply, so both fields are set to neutral
  // values instead of keeping those of an earlier read.
  record.inverterCount = 0;
  record.dateOk = true;
  record.changed = true;
  return 0;
}

namespace {

// Milliseconds left until `deadline` (0 when passed), capped at `cap`.
int millisLeft(DetailDeadline deadline, int cap) {
  // With a cap of 1 the function serves as a plain test for time left, which without a deadline is
  // always true.
  if (deadline == kNoDetailDeadline) return cap;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  // With a cap of 5000, 700 ms left give 700 and 9000 give 5000. Comparing before the cast keeps a
  // distant deadline from overflowing int.
  return left.count() < cap ? static_cast<int>(left.count()) : cap;
}

}  // namespace

// Expects that the caller has already counted this read in activeDetailReads and gives that count
// back on both ways out. `endpoints` is a copy because its time-outs are shortened below.
void readKVDetailedInfo(std::shared_ptr<DeviceRecord> record, Endpoints endpoints, DetailDeadline deadline) {
  {
    std::lock_guard<std::mutex> lock(recordsLock);
    // 9: an update whose logger did not come back; no worker runs any more.
    if (record->firmwareState != 0 && record->firmwareState != 7 && record->firmwareState != 9) {
      KV_LOG_MSG("ERROR: READINFO TRIGGERED DURING FW-UPDATE!!!");
      record->infoState = 2;
      record->changed = true;
      // The refused read was counted too; without this the count would never return to zero.
      --activeDetailReads;
      return;
    }
    record->infoState = 1;
    record->detailsTimedOut = false;
    record->changed = true;
  }
  // The address comes from the network: only a dotted IPv4 address is pinged and asked.
  std::string ip(fieldText(record->ip));
  bool addressOk = isDottedIPv4(ip);
  if (!addressOk)
    KV_LOG_MSG("readKVDetailedInfo<%s>: not an IPv4 address, not contacted", escapeControls(ip).c_str());

  int echo = EchoFailed;
  bool timedOut = false;
  if (addressOk) {
    std::lock_guard<std::mutex> lock(pingLock);
    // The echoes go one after the other: one that waited past the deadline is not sent.
    if (millisLeft(deadline, 1) > 0) echo = sendping(ip, 64);
  }
  {
    std::lock_guard<std::mutex> lock(recordsLock);
    record->pingState = echo == EchoOk ? 2 : 1;
    record->changed = true;
  }
  // Every request of the read ends by the deadline at the latest.
  auto withinDeadline = [&]() -> bool {
    // Shortens the time-outs to what is left: with 1500 ms to go, an exchange limit of 5000 and a
    // connect limit of 2000 both become 1500. The second request starts from the shortened values,
    // so they never grow again.
    const int left = millisLeft(deadline, endpoints.exchangeTimeoutMs);
    if (left <= 0) return false;
    endpoints.exchangeTimeoutMs = left;
    endpoints.connectTimeoutMs = std::min(endpoints.connectTimeoutMs, left);
    return true;
  };
  bool read = false;
  // An unanswered echo does not stop the requests, as a logger may ignore pings and still serve
  // HTTP.
  if (addressOk) {
    read = withinDeadline() && getBasevarsInfos(*record, endpoints) == 0;
    if (!read) read = withinDeadline() && getFWV3Infos(*record, endpoints) == 0;
    // A failed read counts as timed out if the deadline has passed by now, whatever error the last
    // request gave.
    timedOut = !read && millisLeft(deadline, 1) == 0;
  }
  // Needed for reads in which no request ran, because of the address or the deadline; the request
  // functions mark their own failures.
  if (!read) setInfoFailed(*record);
  if (timedOut) KV_LOG_MSG("readKVDetailedInfo<%s>: the scan's time for its detail reads is over", ip.c_str());

  // infoState 3 means finished, with or without data; detailsFailed tells which. The count drops
  // under the same lock, so a thread that sees it fall while holding recordsLock also sees the
  // final fields.
  std::lock_guard<std::mutex> lock(recordsLock);
  record->detailsFailed = !read;
  record->detailsTimedOut = timedOut;
  record->pingState = 2;
  record->infoState = 3;
  record->changed = true;
  --activeDetailReads;
}

namespace {

// The detail reads of a scan wait in a queue; at most `limit` workers take them one after the
// other, so a flood of replies starts no more threads and holds no more bodies than that. A
// worker ends when it finds the queue empty. A record waits in the queue at most once: a second
// reply of the same logger before its read started is served by that read.
struct DetailReadJob {
  std::shared_ptr<DeviceRecord> record;
  Endpoints endpoints;
  DetailDeadline deadline = kNoDetailDeadline;
};

struct DetailReadQueue {
  std::mutex mutex;
  std::deque<DetailReadJob> jobs;
  // Finds a waiting record without walking the deque. The pointers are only compared, and the
  // job's shared pointer keeps the record alive, so its address cannot be reused while it is
  // listed.
  std::unordered_set<const DeviceRecord*> queued;
  // Raised by startDetailRead before the thread exists, so that replies arriving together cannot
  // exceed the limit.
  int workers = 0;
};

// Never destroyed: detached workers may still use it while the process ends.
DetailReadQueue& detailReadQueue() {
  static DetailReadQueue* queue = new DetailReadQueue;
  return *queue;
}

void giveBackReads(int n) {
  std::lock_guard<std::mutex> lock(recordsLock);
  activeDetailReads -= n;
}

void detailReadWorker() {
  DetailReadQueue& q = detailReadQueue();
  for (;;) {
    DetailReadJob job;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      // The empty test and the decrement share one lock. Otherwise a job could be queued in
      // between, with the worker still counted, and nobody would take it.
      if (q.jobs.empty()) {
        --q.workers;
        return;
      }
      job = std::move(q.jobs.front());
      q.jobs.pop_front();
      // Must come before job.record is moved away. From here on a new reply of this logger queues
      // a fresh read.
      q.queued.erase(job.record.get());
    }
    // Runs without the queue's mutex, so other workers and new replies go on during the slow
    // network part.
    readKVDetailedInfo(std::move(job.record), std::move(job.endpoints), job.deadline);
  }
}

}  // namespace

void startDetailRead(std::shared_ptr<DeviceRecord> record, const Endpoints& endpoints, DetailDeadline deadline) {
  {
    std::lock_guard<std::mutex> lock(recordsLock);
    // Counted before the job is visible: a fast worker could otherwise finish and lower the count
    // before it was raised.
    ++activeDetailReads;
  }
  DetailReadQueue& q = detailReadQueue();
  bool waiting = false, startWorker = false;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    waiting = !q.queued.insert(record.get()).second;
    if (!waiting) {
      q.jobs.push_back(DetailReadJob{std::move(record), endpoints, deadline});
      // At least one worker is allowed even for a limit of 0. With a limit of 4 and 4 workers
      // running, the job just waits for one of them.
      if (q.workers < std::max(1, endpoints.detailReadLimit)) {
        ++q.workers;
        startWorker = true;
      }
    }
  }
  if (waiting) giveBackReads(1);  // the waiting read serves this reply as well
  if (!startWorker) return;
  try {
    std::thread(detailReadWorker).detach();
  } catch (const std::system_error& e) {
    KV_LOG_MSG("Cannot start a detail read: %s", e.what());
    // Without any worker left nobody would take the waiting reads: they end unread.
    int dropped = 0;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      // Takes back the place reserved above. If other workers remain, the job stays queued for
      // them.
      --q.workers;
      if (q.workers == 0) {
        // Each queued job holds one count, so as many are given back as jobs are dropped,
        // including those of earlier calls.
        dropped = static_cast<int>(q.jobs.size());
        q.jobs.clear();
        q.queued.clear();
      }
    }
    giveBackReads(dropped);
  }
}

// A momentary number: workers may start or end as soon as the lock is released.
int detailReadWorkers() {
  DetailReadQueue& q = detailReadQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  return q.workers;
}

}  // namespace kv
