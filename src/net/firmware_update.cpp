#include "net/firmware_update.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>
#include <vector>

#include "core/base/line_reader.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "core/base/text.h"
#include "net/device_details.h"
#include "net/device_history.h"
#include "net/device_view.h"
#include "net/http_client.h"

namespace kv {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Raised by startFirmwareUpdate before the thread exists; lowered by Worker::finish, by runWorker
// when the job is refused, or by the starter when no thread could be created.
std::atomic<int> gRunningUpdates{0};

// The updates running now, by logger (MAC, device and index, see historyIdentity), so that no
// second update of a logger starts while one runs, whichever row or address it is started from.
// The records of later scans of that logger show the running update's state (`mirrors`).
struct RunningUpdate {
  std::shared_ptr<DeviceRecord> record;
  std::vector<std::weak_ptr<DeviceRecord>> mirrors;
};
std::mutex gUpdatesLock;  // never held together with recordsLock
std::map<std::string, RunningUpdate>& runningUpdates() {
  static auto* updates = new std::map<std::string, RunningUpdate>;  // detached workers may outlive main
  return *updates;
}

// The logger's name for the registry; empty for a record that names no logger (no MAC).
std::string updateKey(const DeviceRecord& record) {
  if (fieldText(record.mac).empty()) return {};
  return historyIdentity(record);
}

// Registers an update of the record's logger; false (with the running one's address and state in
// `running`) when one runs already.
bool registerUpdate(const std::shared_ptr<DeviceRecord>& record, const std::string& key, std::string& running) {
  if (key.empty()) return true;
  std::shared_ptr<DeviceRecord> other;
  {
    std::lock_guard<std::mutex> lock(gUpdatesLock);
    auto [it, added] = runningUpdates().emplace(key, RunningUpdate{record, {}});
    if (added) return true;
    other = it->second.record;
  }
  DeviceRecord r = snapshotRecord(*other);
  running = "an update of this logger is running (at " + std::string(fieldText(r.ip)) + ", state " +
            std::to_string(r.firmwareState) + ")";
  return false;
}

void unregisterUpdate(const DeviceRecord* record) {
  std::lock_guard<std::mutex> lock(gUpdatesLock);
  auto& updates = runningUpdates();
  for (auto it = updates.begin(); it != updates.end(); ++it)
    if (it->second.record.get() == record) {
      updates.erase(it);
      return;
    }
}

// The records that show the update of `record`: itself and the live mirrors.
std::vector<std::shared_ptr<DeviceRecord>> recordsShowing(const std::shared_ptr<DeviceRecord>& record) {
  std::vector<std::shared_ptr<DeviceRecord>> out{record};
  std::lock_guard<std::mutex> lock(gUpdatesLock);
  for (auto& [key, u] : runningUpdates()) {
    if (u.record != record) continue;
    for (const auto& m : u.mirrors)
      if (auto live = m.lock()) out.push_back(std::move(live));
    break;
  }
  return out;
}

// The fields of an update that a row shows.
void copyUpdateState(const DeviceRecord& from, DeviceRecord& to) {
  to.firmwareState = from.firmwareState;
  to.firmwareStart = from.firmwareStart;
  to.firmwareEnd = from.firmwareEnd;
  std::memcpy(to.firmwareAfter, from.firmwareAfter, sizeof to.firmwareAfter);
  to.firmwareUnchanged = from.firmwareUnchanged;
  to.changed = true;
}

constexpr size_t kImagePiece = 8192;

// One TCP connection whose operations each have a time-out: every operation is a short async
// chain run on the connection's own io_context.
class Connection {
 public:
  ~Connection() { close(); }

  // Tries every endpoint of ip:port in order; logs `closedText` before each attempt.
  bool connect(const std::string& ip, uint16_t port, int timeoutMs, const char* closedText, std::string& error) {
    boost::system::error_code ec;
    tcp::resolver resolver(io_);
    // The numeric flags rule out a name lookup, which would block here outside the time-out.
    auto endpoints = resolver.resolve(tcp::v4(), ip, std::to_string(port),
                                      tcp::resolver::numeric_host | tcp::resolver::numeric_service, ec);
    if (ec) {
      error = ec.message();
      return false;
    }
    for (const auto& entry : endpoints) {
      // Each attempt needs a closed socket; async_connect opens it again for the endpoint it is
      // given.
      close();
      KV_LOG_MSG("%s", closedText);
      boost::system::error_code result = asio::error::timed_out;
      bool inTime = run(timeoutMs, [&](auto done) {
        socket_.async_connect(entry.endpoint(), [&, done](boost::system::error_code e) {
          result = e;
          done();
        });
      });
      if (inTime && !result) return true;
      // Overwritten by each failed attempt, so the caller sees the reason of the last one.
      error = inTime ? result.message() : "connection timed out";
    }
    close();
    return false;
  }

  bool writeAll(const std::string& data, int timeoutMs, std::string& error) {
    return writeAll(std::vector<asio::const_buffer>{asio::buffer(data)}, timeoutMs, error);
  }
  // The pieces one after the other in one operation, none of them copied.
  bool writeAll(const std::vector<asio::const_buffer>& pieces, int timeoutMs, std::string& error) {
    boost::system::error_code result = asio::error::timed_out;
    bool inTime = run(timeoutMs, [&](auto done) {
      asio::async_write(socket_, pieces, [&, done](boost::system::error_code e, size_t) {
        result = e;
        done();
      });
    });
    if (inTime && !result) return true;
    error = inTime ? result.message() : "sending timed out";
    return false;
  }

  // Reads the answer until its status line is complete (the rest is not waited for), with the
  // same reader as every other answer of a logger. False on a time-out, a transport error or an
  // answer that ended before it said anything.
  bool readStatusLine(HttpStatusLine& statusLine, int timeoutMs, std::string& error) {
    HttpResponseReader reader;
    std::array<char, 4096> piece;
    // A single deadline for all reads, so a logger that sends byte by byte cannot stretch the
    // wait: with 10000 ms allowed and 9400 used, the next read gets 600.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reader.statusLineRead()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      boost::system::error_code result = asio::error::timed_out;
      size_t n = 0;
      bool inTime = left.count() > 0 && run(static_cast<int>(left.count()), [&](auto done) {
        socket_.async_read_some(asio::buffer(piece), [&, done](boost::system::error_code e, size_t got) {
          result = e;
          n = got;
          done();
        });
      });
      if (!inTime) {
        error = "no answer in time";
        return false;
      }
      // Fed before the error code is examined, so bytes delivered together with an error still
      // count.
      if (n) reader.feed(std::string_view(piece.data(), n));
      if (reader.statusLineRead()) break;
      if (result == asio::error::eof) {
        // At the end of the stream the reader gets a last chance to judge what it holds; the call
        // fails when the reader finds the answer invalid and still has no status line.
        if (reader.endOfStream() == HttpInvalidResponse && !reader.statusLineRead()) {
          error = "connection closed before an answer";
          return false;
        }
        break;
      }
      if (result) {
        error = result.message();
        return false;
      }
      if (reader.result() != HttpResponseReader::kMore) break;  // a status line too long
    }
    statusLine = reader.statusLine();
    return true;
  }

  void close() {
    boost::system::error_code ignored;
    if (socket_.is_open()) {
      socket_.shutdown(tcp::socket::shutdown_both, ignored);
      socket_.close(ignored);
    }
  }

 private:
  // Starts an operation with a completion callback and runs it; false when the time-out came
  // first (the operation is then cancelled).
  template <typename Start>
  bool run(int timeoutMs, Start start) {
    // The handlers refer to these locals. That holds because io_.run() returns once both the timer
    // and the operation have called back, so no handler outlives this frame.
    bool finished = false, timedOut = false;
    asio::steady_timer timer(io_);
    timer.expires_after(std::chrono::milliseconds(timeoutMs));
    timer.async_wait([&](boost::system::error_code e) {
      // Cancelling the timer also calls this handler, with an error. An expiry that was already
      // queued when the operation completed arrives without one, hence the second test.
      if (e || finished) return;
      timedOut = true;
      boost::system::error_code ignored;
      // Makes the pending operation complete with an error; otherwise io_.run() would go on
      // waiting for it.
      socket_.cancel(ignored);
    });
    start([&] {
      finished = true;
      timer.cancel();
    });
    // An io_context that ran out of work stays stopped; without the restart the second operation
    // on a connection would return at once without having run.
    io_.restart();
    io_.run();
    return !timedOut;
  }

  // Must be declared before socket_, which is built from it and has to be destroyed first.
  asio::io_context io_;
  tcp::socket socket_{io_};
};

int32_t nowSeconds() { return static_cast<int32_t>(std::time(nullptr)); }

void sleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Header lines must not be split by what goes into them.
bool plainHeaderText(const std::string& t) {
  // Unsigned, so that the bytes of non-ASCII characters count as above 0x7F; as signed values they
  // would be negative and be refused as control characters.
  for (unsigned char c : t)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// The address the update goes to: the one chosen where the logger answered from several, else
// the record's.
std::string jobAddress(const DeviceRecord& record, const FirmwareJob& job) {
  return job.address.empty() ? std::string(fieldText(record.ip)) : job.address;
}

bool usableJob(const DeviceRecord& record, const FirmwareJob& job, std::string& why) {
  const std::string ip = jobAddress(record, job);
  if (!isDottedIPv4(ip)) {
    why = "the logger's address <" + ip + "> is not an IPv4 address";
    return false;
  }
  if (job.imagePath.empty()) {
    why = "no firmware file chosen";
    return false;
  }
  // The path goes into the form's filename="..." line: a quote or line break would end it early.
  for (char c : job.imagePath)
    if (c == '"' || c == '\r' || c == '\n' || c == '\0') {
      why = "the firmware file's path holds a quote or a line break";
      return false;
    }
  if (job.login.user.find(':') != std::string::npos || !plainHeaderText(job.login.user)) {
    why = "the logger user name holds a colon or control characters";
    return false;
  }
  if (!job.prompts) {
    why = "nobody to ask for the confirmation";
    return false;
  }
  return true;
}

class Worker {
 public:
  Worker(std::shared_ptr<DeviceRecord> record, FirmwareJob job) : record_(std::move(record)), job_(std::move(job)) {}

  void run() {
    DeviceRecord snapshot = snapshotRecord(*record_);
    const std::string ip = jobAddress(snapshot, job_);
    const std::string serial(fieldText(snapshot.serial));
    const FirmwareUpdateOptions& o = job_.options;
    const uint16_t port = o.endpoints.httpPort;

    if (!job_.prompts->confirm("Apply Update?", "Are you sure you want to apply the Firmware-Update to the KalmoVik SN: " +
                                                    serial + " IP: " + ip)) {
      setState(FirmwareIdle);
      return finish(FirmwareOutcome::Cancelled);
    }
    const int32_t started = nowSeconds();
    writeRecords([&](DeviceRecord& r) { r.firmwareStart = r.firmwareEnd = started; });

    std::string error;
    Connection upload;
    if (!upload.connect(ip, port, o.endpoints.connectTimeoutMs, "socket closed", error)) {
      KV_LOG(LogDebug, "putKVFirmware<%s>: %s", ip.c_str(), error.c_str());
      KV_LOG_MSG("Error encountered");
      return finish(FirmwareOutcome::NoConnection);
    }
    setState(FirmwareReadingImage);

    UploadRequest request;
    if (!buildRequest(ip, request)) {
      KV_LOG_MSG("Could not open File!");
      return finish(FirmwareOutcome::ImageUnreadable);
    }
    KV_LOG_MSG("request stream filled");

    setState(FirmwareUploading);
    bool written = upload.writeAll(request.pieces(), o.uploadTimeoutMs, error);
    wipeSecret(request.header);
    request = UploadRequest{};  // the image goes as soon as it is sent
    if (!written) {
      KV_LOG(LogDebug, "putKVFirmware<%s>: %s", ip.c_str(), error.c_str());
      KV_LOG_MSG("Error encountered");
      return finish(FirmwareOutcome::TransportError);
    }
    KV_LOG_MSG("request written to socket");

    HttpStatusLine answer;
    if (!upload.readStatusLine(answer, o.uploadTimeoutMs, error)) {
      KV_LOG(LogDebug, "putKVFirmware<%s>: %s", ip.c_str(), error.c_str());
      KV_LOG_MSG("Error encountered");
      return finish(FirmwareOutcome::TransportError);
    }
    KV_LOG_MSG("response read");
    uploadStatus_ = answer.status;
    KV_LOG_MSG("response status code read(%d)", uploadStatus_);
    if (uploadStatus_ == 401) {
      // A refused password is not sent again: the next update asks for it.
      KV_LOG_MSG("The logger refused the login of user <%s>; its password is forgotten", job_.login.user.c_str());
      if (job_.credentials) job_.credentials->forget(job_.login.user);
    }
    if (uploadStatus_ != 302) {
      KV_LOG_MSG("Send failed!");
      upload.close();
      std::string why = "The Firmware update could not be done!";
      if (uploadStatus_ == 401) why += "\nThe logger refused the login (401): the saved password is forgotten.";
      bool retry = job_.prompts->confirm("Retry??", why);
      setState(retry ? FirmwareIdle : FirmwareGivenUp);
      return finish(FirmwareOutcome::UploadRefused);
    }
    KV_LOG_MSG("Firmware sent");
    upload.close();
    setState(FirmwareRestarting);

    Connection restart;
    if (!restart.connect(ip, port, o.endpoints.connectTimeoutMs, "socket2 closed", error)) {
      KV_LOG(LogDebug, "putKVFirmware<%s>: %s", ip.c_str(), error.c_str());
      KV_LOG_MSG("Error encountered");
      return finish(FirmwareOutcome::NoConnection);
    }
    KV_LOG_MSG("Anzahl WR= <%d>", snapshot.inverterCount);
    sleepMs(o.restartDelayMs);
    KV_LOG_MSG("Using normal reboot");
    if (!restart.writeAll(firmwareRestartRequest(ip), o.endpoints.exchangeTimeoutMs, error)) {
      KV_LOG(LogDebug, "putKVFirmware<%s>: %s", ip.c_str(), error.c_str());
      KV_LOG_MSG("Error encountered");
      return finish(FirmwareOutcome::TransportError);
    }
    restart.close();

    if (snapshot.inverterCount == 0) {
      KV_LOG_MSG("Sleeping five seconds.");
      sleepMs(o.shortPauseMs);
    } else {
      KV_LOG_MSG("Sleeping twenty second.");
      sleepMs(o.longPauseMs);
    }
    KV_LOG_MSG("Sleeping done.");
    setState(FirmwareInstalling);

    const auto pollStart = std::chrono::steady_clock::now();
    int previous = -1;
    for (;;) {
      sleepMs(o.pollIntervalMs);
      KV_LOG_MSG("trying to read base_vars %d", previous);
      int result = getHTTP(ip, "/base_vars.js", o.endpoints);
      KV_LOG_MSG("getHttp returned %d", result);
      previous = result;
      if (result == HttpOk) break;
      // Newer firmware has no /base_vars.js: a web server that answers, and answers the JSON
      // query, is back too.
      if (result == HttpBadStatus) {
        std::string query = kGetjpQuery;
        int json = httpExchange(ip, port, "/getjp", &query, o.endpoints).code;
        KV_LOG_MSG("getjp returned %d", json);
        if (json == HttpOk) break;
      }
      auto waited = std::chrono::steady_clock::now() - pollStart;
      if (waited >= std::chrono::milliseconds(o.pollLimitMs)) {
        KV_LOG_MSG("Logger <%s> did not answer within %d seconds after the restart; update failed", ip.c_str(),
                   o.pollLimitMs / 1000);
        const int32_t ended = nowSeconds();
        writeRecords([&](DeviceRecord& r) {
          r.firmwareEnd = ended;
          r.firmwareState = FirmwareNotBack;
        });
        states_ += " 9";
        notify(FirmwareNotBack);
        return finish(FirmwareOutcome::NotBack);
      }
    }
    const int32_t end = nowSeconds();
    // Did the update take? The firmware text now against the one read before.
    const std::string before = firmwareColumnText(snapshot);
    DeviceRecord now = makeDeviceRecord();
    setField(now.ip, ip);
    const bool read = getBasevarsInfos(now, o.endpoints) == 0 || getFWV3Infos(now, o.endpoints) == 0;
    const std::string after = read && fieldText(now.firmware) != "---" ? firmwareColumnText(now) : std::string();
    const bool unchanged = !after.empty() && after == before;
    if (after.empty()) KV_LOG_MSG("Firmware of <%s> could not be read after the update", ip.c_str());
    else if (unchanged) KV_LOG_MSG("FW update finished, but firmware unchanged (%s)", after.c_str());
    else KV_LOG_MSG("Firmware of <%s> now %s (before %s)", ip.c_str(), after.c_str(), before.c_str());
    writeRecords([&](DeviceRecord& r) {
      r.firmwareEnd = end;
      setField(r.firmwareAfter, after);
      if (!after.empty()) {
        // The version read after the restart is the logger's now: its row and the CSV export show it.
        setField(r.firmware, fieldText(now.firmware));
        setField(r.firmwareDate, fieldText(now.firmwareDate));
      }
      r.firmwareUnchanged = unchanged;
      r.firmwareState = FirmwareFinished;
    });
    firmwareAfter_ = after;
    firmwareBefore_ = before;
    states_ += " 7";
    notify(FirmwareFinished);
    finish(unchanged ? FirmwareOutcome::Unchanged : FirmwareOutcome::Finished);
  }

  void finishAfterError() { finish(FirmwareOutcome::TransportError); }

  bool counted = false;  // started by startFirmwareUpdate, which counted it in gRunningUpdates

 private:
  // The upload request in memory as the logger gets it, the image held once: the header lines,
  // the form's head, the image bytes and the form's tail, written one after the other.
  struct UploadRequest {
    std::string header, head, image, tail;
    std::vector<asio::const_buffer> pieces() const {
      return {asio::buffer(header), asio::buffer(head), asio::buffer(image), asio::buffer(tail)};
    }
  };

  // Reads the image into the request in pieces; the length line is written once the body is
  // complete, so it always equals the bytes that follow (450 + path length + image size).
  bool buildRequest(const std::string& ip, UploadRequest& request) {
    // Opened as every reader opens: a FIFO or a device there cannot hold the update up.
    std::string reason;
    std::FILE* file = openRegularFileStream(job_.imagePath, reason);
    if (!file) {
      KV_LOG_MSG("The firmware file %s cannot be read: %s", job_.imagePath.c_str(), reason.c_str());
      return false;
    }
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) {  // its size; that it is a regular file was checked on opening
      std::fclose(file);
      return false;
    }
    request.head = firmwareBodyHead(job_.imagePath);
    request.tail = firmwareBodyTail();
    std::string& image = request.image;
    try {
      // Room for the size the file has now, and a piece more for a file that grows meanwhile.
      image.reserve(static_cast<size_t>(info.st_size) + kImagePiece);
    } catch (const std::exception&) {
      KV_LOG_MSG("The firmware file of %ld bytes does not fit into memory", static_cast<long>(info.st_size));
      std::fclose(file);
      return false;
    }
    size_t total = 0;
    bool ok = true;
    for (;;) {
      // Read straight into the image's buffer; it grows only for a file longer than it was.
      if (image.capacity() - total < kImagePiece) {
        try {
          image.reserve(2 * image.capacity());
        } catch (const std::exception&) {
          ok = false;
          break;
        }
      }
      image.resize(total + kImagePiece);
      size_t n = std::fread(&image[total], 1, kImagePiece, file);
      image.resize(total + n);
      if (n == 0) {
        ok = !std::ferror(file);
        break;
      }
      total += n;
      KV_LOG_MSG("%d: %d", static_cast<int>(total), static_cast<int>(n));
    }
    std::fclose(file);
    if (!ok) return false;
    const size_t bodyLength = request.head.size() + image.size() + request.tail.size();
    // The authorization exists in the header only, wiped after use; the password itself is not
    // needed any more.
    std::string authorization = basicAuthorization(job_.login);
    request.header = firmwareUploadHeader(ip, authorization, bodyLength);
    wipeSecret(authorization);
    wipeSecret(job_.login.password);
    return true;
  }

  void setState(int state) {
    states_ += " " + std::to_string(state);
    writeRecords([&](DeviceRecord& r) { r.firmwareState = state; });
    notify(state);
  }

  // Changes the worker's record and every record of a later scan that shows this update, each
  // under recordsLock with `changed` set.
  template <typename Change>
  void writeRecords(Change change) {
    for (const auto& r : recordsShowing(record_)) {
      std::lock_guard<std::mutex> lock(recordsLock);
      change(*r);
      r->changed = true;
    }
  }

  void notify(int state) {
    if (job_.events.stateChanged) job_.events.stateChanged(state);
  }

  void finish(FirmwareOutcome outcome) {
    // The count drops before the end is reported, so whoever hears of the end sees it; from now
    // on the logger may be updated again.
    unregisterUpdate(record_.get());
    if (counted) {
      counted = false;
      --gRunningUpdates;
    }
    int state;
    DeviceRecord ended;
    {
      std::lock_guard<std::mutex> lock(recordsLock);
      state = record_->firmwareState;
      ended = *record_;
    }
    if (outcome != FirmwareOutcome::Cancelled && outcome != FirmwareOutcome::NotStarted) record(ended, outcome);
    if (job_.events.finished) job_.events.finished(outcome, state, uploadStatus_);
  }

  // The update goes into the history however it ended, once the user confirmed it.
  void record(const DeviceRecord& ended, FirmwareOutcome outcome) {
    if (!job_.history) return;
    FirmwareUpdateEntry entry;
    entry.firmwareBefore = firmwareBefore_.empty() ? firmwareColumnText(ended) : firmwareBefore_;
    entry.firmwareAfter = firmwareAfter_;
    switch (outcome) {
      case FirmwareOutcome::Finished: entry.result = "finished"; break;
      case FirmwareOutcome::Unchanged: entry.result = "finished, but firmware unchanged"; break;
      case FirmwareOutcome::UploadRefused:
        entry.result = std::string(firmwareOutcomeText(outcome)) + " (status " + std::to_string(uploadStatus_) + ")";
        break;
      default: entry.result = firmwareOutcomeText(outcome); break;
    }
    if (outcome == FirmwareOutcome::Finished && firmwareAfter_.empty()) entry.result += ", firmware not read after";
    entry.states = "1" + states_;
    entry.start = ended.firmwareStart;
    entry.end = ended.firmwareEnd;
    job_.history->recordFirmwareUpdate(ended, entry, nowSeconds());
  }

  std::shared_ptr<DeviceRecord> record_;
  FirmwareJob job_;
  int uploadStatus_ = 0;
  std::string states_;         // the states set by the worker, each after a blank
  std::string firmwareAfter_;  // read once the logger was back
  std::string firmwareBefore_;  // the firmware column before the update, once the version was read again
};

void runWorker(std::shared_ptr<DeviceRecord> record, FirmwareJob job, bool counted) {
  std::string why;
  if (!record || !usableJob(snapshotRecord(*record), job, why)) {
    KV_LOG_MSG("Firmware update not started: %s", why.c_str());
    if (record) unregisterUpdate(record.get());
    if (counted) --gRunningUpdates;
    if (job.events.finished)
      job.events.finished(FirmwareOutcome::NotStarted, record ? snapshotRecord(*record).firmwareState : 0, 0);
    return;
  }
  Worker worker(std::move(record), std::move(job));
  worker.counted = counted;
  try {
    worker.run();
  } catch (const std::exception& e) {
    // Nothing of a worker may end the program; the state reached stays.
    KV_LOG_MSG("Error encountered");
    KV_LOG(LogDebug, "putKVFirmware: %s", e.what());
    worker.finishAfterError();
  }
}

void workerThread(std::shared_ptr<DeviceRecord> record, FirmwareJob job) {
  runWorker(std::move(record), std::move(job), true);
}

}  // namespace

// These texts also go into the history entries. The return after the switch covers values outside
// the enumeration.
const char* firmwareOutcomeText(FirmwareOutcome outcome) {
  switch (outcome) {
    case FirmwareOutcome::Finished: return "finished";
    case FirmwareOutcome::Unchanged: return "finished, but firmware unchanged";
    case FirmwareOutcome::Cancelled: return "cancelled at the confirmation";
    case FirmwareOutcome::NoConnection: return "no connection to the logger";
    case FirmwareOutcome::ImageUnreadable: return "the firmware file could not be read";
    case FirmwareOutcome::TransportError: return "the connection failed during the exchange";
    case FirmwareOutcome::UploadRefused: return "the logger did not accept the upload";
    case FirmwareOutcome::NotBack: return "the logger did not come back after the restart";
    case FirmwareOutcome::NotStarted: return "the update could not start";
  }
  return "unknown";
}

// Everything up to the first image byte: two form fields and the opening of the file part. It ends
// with the blank line that closes the part's headers, so the image must follow directly. The
// target path goes out with two backslashes.
std::string firmwareBodyHead(const std::string& imagePath) {
  const std::string delimiter = std::string("--") + kFirmwareBoundary + "\r\n";
  std::string b;
  b.reserve(400 + imagePath.size());
  b += delimiter;
  b += "Content-Disposition: form-data; name=\"DESTINATION-PATH\"\r\n\r\n";
  b += "b:\\\\firmware_update.bin\r\n";
  b += delimiter;
  b += "Content-Disposition: form-data; name=\"REDIRECT-PATH\"\r\n\r\n";
  b += "firmware_result.html\r\n";
  b += delimiter;
  b += "Content-Disposition: form-data; name=\"FILE-CONTENT\"; filename=\"";
  b += imagePath;
  b += "\"\r\n";
  b += "Content-Type: application/octet-stream\r\n\r\n";
  return b;
}

// The leading line break belongs to the delimiter and not to the image; the two closing hyphens
// mark the end of the form.
std::string firmwareBodyTail() { return std::string("\r\n--") + kFirmwareBoundary + "--\r\n"; }

std::string firmwareUploadHeader(const std::string& ip, const std::string& authorization, size_t bodyLength) {
  // One buffer of the final size: growing it would free a copy of the authorization unwiped.
  std::string h;
  // The address appears twice, in Host and in Referer, hence the factor 2.
  h.reserve(400 + 2 * ip.size() + authorization.size());
  h += "POST / HTTP/1.1\r\n";
  h += "Host: " + ip + "\r\n";
  // Appended piece by piece, because joining with + would create a temporary string that holds the
  // login and is freed unwiped.
  h.append("Authorization: ").append(authorization).append("\r\n");
  h += "Keep-Alive: 300\r\n";
  h += "Connection: keep-alive\r\n";
  h += "Referer: http://" + ip + "/firmware.html\r\n";
  h += std::string("Content-Type: multipart/form-data; boundary=") + kFirmwareBoundary + "\r\n";
  h += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
  h += "\r\n";
  return h;
}

std::string firmwareRestartRequest(const std::string& ip) {
  return "GET /firmware_result.html HTTP/1.1\r\nHost: " + ip + "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
}

// Joins the same pieces as the worker's request, with the image already in memory. The returned
// string contains the authorization, so wiping it is left to the caller.
std::string buildFirmwareUpload(const std::string& ip, const std::string& authorization, const std::string& imagePath,
                                const std::string& image) {
  std::string body = firmwareBodyHead(imagePath) + image + firmwareBodyTail();
  std::string header = firmwareUploadHeader(ip, authorization, body.size());
  std::string request;
  request.reserve(header.size() + body.size());
  request.append(header).append(body);
  wipeSecret(header);
  return request;
}

int parseUploadStatus(const std::string& line) { return parseStatusLine(line).status; }

FirmwareUpdateOptions FirmwareUpdateOptions::fromSettings(const Settings& settings, const Endpoints& endpoints) {
  FirmwareUpdateOptions o;
  o.endpoints = endpoints;
  long seconds = settings.getInt("firmware.poll_limit_seconds", 600);
  // An out-of-range value falls back to 600 and is not clamped to the nearest bound. The upper
  // bound also keeps the product below in range: 86400 * 1000 is 86400000, which fits an int.
  if (seconds < 10 || seconds > 24 * 3600) {
    KV_LOG_MSG("Settings: firmware.poll_limit_seconds %ld is outside 10..86400, using 600", seconds);
    seconds = 600;
  }
  o.pollLimitMs = static_cast<int>(seconds * 1000);
  return o;
}

bool firmwareUpdateAllowed(const DeviceRecord& record) {
  // Details must have been read, and the last update must be absent, finished or timed out while
  // waiting for the logger. Every other state blocks a start, including the one set when the user
  // declines a retry.
  return record.infoState == 3 && (record.firmwareState == FirmwareIdle || record.firmwareState == FirmwareFinished ||
                                   record.firmwareState == FirmwareNotBack);
}

bool startFirmwareUpdate(const std::shared_ptr<DeviceRecord>& record, FirmwareJob job, std::string* why) {
  std::string reason;
  if (!record) reason = "no logger";
  else {
    DeviceRecord snapshot = snapshotRecord(*record);
    if (!firmwareUpdateAllowed(snapshot))
      reason = snapshot.firmwareState != FirmwareIdle && snapshot.firmwareState != FirmwareFinished &&
                       snapshot.firmwareState != FirmwareNotBack
                   ? "an update of the logger is running"
                   : "the logger's details have not been read";
    else if (usableJob(snapshot, job, reason))
      registerUpdate(record, updateKey(snapshot), reason);  // whatever this row shows
  }
  if (!reason.empty()) {
    KV_LOG_MSG("Firmware update not started: %s", reason.c_str());
    if (why) *why = reason;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(recordsLock);
    record->firmwareState = FirmwareStarted;
    record->firmwareUnchanged = false;
    setField(record->firmwareAfter, "");
    record->changed = true;
  }
  if (job.events.stateChanged) job.events.stateChanged(FirmwareStarted);
  ++gRunningUpdates;
  try {
    std::thread(workerThread, record, std::move(job)).detach();
  } catch (const std::system_error& e) {
    --gRunningUpdates;
    unregisterUpdate(record.get());
    KV_LOG_MSG("Cannot start the firmware update: %s", e.what());
    std::lock_guard<std::mutex> lock(recordsLock);
    record->firmwareState = FirmwareIdle;
    record->changed = true;
    if (why) *why = "the worker could not be started";
    return false;
  }
  return true;
}

int startFirmwareUpdates(const std::vector<std::shared_ptr<DeviceRecord>>& selected, const std::string& imagePath,
                         const FirmwareJob& jobTemplate, Prompts* askAddress) {
  firmwarePath = imagePath;
  int started = 0;
  for (const auto& record : selected) {
    if (!record) continue;
    FirmwareJob job = jobTemplate;
    job.imagePath = firmwarePath;  // the worker's own copy
    const DeviceRecord snapshot = snapshotRecord(*record);
    if (snapshot.addressCount > 1 && firmwareUpdateAllowed(snapshot)) {
      // The image and the password go only to the address the user names.
      std::optional<std::string> address;
      if (askAddress) address = chooseLoggerAddress(*askAddress, snapshot, "the firmware update");
      if (!address) {
        KV_LOG_MSG("Firmware update not started: %s", loggerAddressesText(snapshot).c_str());
        continue;
      }
      job.address = *address;
    }
    if (startFirmwareUpdate(record, std::move(job))) ++started;
  }
  return started;
}

// Blocks until the update has ended and is not included in firmwareUpdatesRunning.
void putKVFirmware(std::shared_ptr<DeviceRecord> record, FirmwareJob job) {
  runWorker(std::move(record), std::move(job), false);
}

// Besides being shown, this text is what the worker compares before and after an update, so a
// change of format must apply to both sides.
std::string firmwareColumnText(const DeviceRecord& record) {
  return std::string(fieldText(record.firmware)) + " " + std::string(fieldText(record.firmwareDate));
}

int firmwareUpdatesRunning() { return gRunningUpdates.load(); }

bool showRunningUpdate(const std::shared_ptr<DeviceRecord>& record) {
  if (!record) return false;
  const std::string key = updateKey(snapshotRecord(*record));
  if (key.empty()) return false;
  std::shared_ptr<DeviceRecord> running;
  {
    std::lock_guard<std::mutex> lock(gUpdatesLock);
    auto it = runningUpdates().find(key);
    if (it == runningUpdates().end() || it->second.record == record) return false;
    running = it->second.record;
    it->second.mirrors.push_back(record);
  }
  // In one locked step: a state the worker writes from now on reaches the mirror as well.
  std::lock_guard<std::mutex> lock(recordsLock);
  copyUpdateState(*running, *record);
  return true;
}


}  // namespace kv
