/*
 * Updates a logger's firmware over HTTP: it uploads the image as a multipart form, requests the
 * restart, polls until the logger answers again and compares the firmware text with the earlier
 * one. startFirmwareUpdate checks the job, marks the record and starts a detached thread, while
 * putKVFirmware runs the same worker on the caller's thread. The worker decides from a snapshot
 * taken at its start and writes progress to the shared record under recordsLock. Its end goes
 * through finish, which lowers the running count, writes the history and then reports the outcome.
 */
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
#include <thread>

#include "core/base/log.h"
#include "core/base/settings.h"
#include "core/base/text.h"
#include "net/device_details.h"
#include "net/device_history.h"
#include "net/http_client.h"

namespace kv {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Raised by startFirmwareUpdate before the thread exists; lowered by Worker::finish, by runWorker
// when the job is refused, or by the starter when no thread could be created.
std::atomic<int> gRunningUpdates{0};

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
    boost::system::error_code result = asio::error::timed_out;
    // One time-out covers the whole buffer, however many partial writes it takes. The buffer
    // refers to data without copying it, which works because run returns after the handler has
    // been called.
    bool inTime = run(timeoutMs, [&](auto done) {
      asio::async_write(socket_, asio::buffer(data), [&, done](boost::system::error_code e, size_t) {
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

// Fills why on refusal and leaves it untouched on success; startFirmwareUpdate depends on this, as
// it takes an empty reason for approval.
bool usableJob(const DeviceRecord& record, const FirmwareJob& job, std::string& why) {
  std::string ip(fieldText(record.ip));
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
  // Basic authentication joins user and password with a colon, so a colon in the name would move
  // the boundary into the password.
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

// Runs one update on one thread. Its own members need no lock, but record_ is shared with the rest
// of the program and is accessed under recordsLock or through snapshotRecord.
class Worker {
 public:
  Worker(std::shared_ptr<DeviceRecord> record, FirmwareJob job) : record_(std::move(record)), job_(std::move(job)) {}

  void run() {
    // Address, inverter count and the firmware text to compare with come from this copy, so a
    // change to the shared record during the update does not mix two states.
    DeviceRecord snapshot = snapshotRecord(*record_);
    const std::string ip(fieldText(snapshot.ip));
    const std::string serial(fieldText(snapshot.serial));
    const FirmwareUpdateOptions& o = job_.options;
    const uint16_t port = o.endpoints.httpPort;

    // Blocks this thread until the user answers. Refusal puts the state back to idle, which allows
    // a new start, and leaves no history entry.
    if (!job_.prompts->confirm("Apply Update?", "Are you sure you want to apply the Firmware-Update to the KalmoVik SN: " +
                                                    serial + " IP: " + ip)) {
      setState(FirmwareIdle);
      return finish(FirmwareOutcome::Cancelled);
    }
    {
      std::lock_guard<std::mutex> lock(recordsLock);
      // End equals start until a later step knows better; an update that fails before the polling
      // is recorded with equal times.
      record_->firmwareStart = record_->firmwareEnd = nowSeconds();
    }

    std::string error;
    Connection upload;
    // Connecting comes before reading the image, so an unreachable logger is noticed without
    // loading the file.
    if (!upload.connect(ip, port, o.endpoints.connectTimeoutMs, "socket closed", error)) {
      KV_LOG(LogDebug, "putKVFirmware<%s>: %s", ip.c_str(), error.c_str());
      KV_LOG_MSG("Error encountered");
      return finish(FirmwareOutcome::NoConnection);
    }
    setState(FirmwareReadingImage);

    std::string request;
    if (!buildRequest(ip, request)) {
      KV_LOG_MSG("Could not open File!");
      return finish(FirmwareOutcome::ImageUnreadable);
    }
    KV_LOG_MSG("request stream filled");

    setState(FirmwareUploading);
    bool written = upload.writeAll(request, o.uploadTimeoutMs, error);
    // The request holds the login, so it is wiped before the result is checked and a failed write
    // is covered too. Shrinking afterwards lets go of the image's memory for the long wait that
    // follows.
    wipeSecret(request);
    request.shrink_to_fit();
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
    // The redirect status 302 is the one sign of acceptance; even a 200 is treated as a refusal.
    if (uploadStatus_ != 302) {
      KV_LOG_MSG("Send failed!");
      upload.close();
      // Nothing is sent again from here. Yes returns the record to idle so that a new update can
      // be started; no sets a state that firmwareUpdateAllowed does not accept.
      bool retry = job_.prompts->confirm("Retry??", "The Firmware update could not be done!");
      setState(retry ? FirmwareIdle : FirmwareGivenUp);
      return finish(FirmwareOutcome::UploadRefused);
    }
    KV_LOG_MSG("Firmware sent");
    upload.close();
    setState(FirmwareRestarting);

    Connection restart;
    // The upload connection is closed by now, so the restart request travels on a second one,
    // opened before the delay and used after it.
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
    // The answer to the restart request is not read; whether it worked shows in the polling below.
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

    // Taken after the pause, so the pause does not count against the limit. The limit is tested
    // after a failed try, so the total wait can exceed it by one interval and one exchange.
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
        {
          // End time, state and change flag are set under one lock, so no reader holding it sees
          // the final state with the old end time. This bypasses setState, so the state list and
          // the notification follow by hand.
          std::lock_guard<std::mutex> lock(recordsLock);
          record_->firmwareEnd = nowSeconds();
          record_->firmwareState = FirmwareNotBack;
          record_->changed = true;
        }
        states_ += " 9";
        notify(FirmwareNotBack);
        return finish(FirmwareOutcome::NotBack);
      }
    }
    // Taken before the firmware is read back, so that those exchanges do not lengthen the recorded
    // duration.
    const int32_t end = nowSeconds();
    // Did the update take? The firmware text now against the one read before.
    const std::string before = firmwareColumnText(snapshot);
    // A separate record receives the details, so the reads neither hold recordsLock nor overwrite
    // the shared one. The second reader is tried when the first fails.
    DeviceRecord now = makeDeviceRecord();
    setField(now.ip, ip);
    const bool read = getBasevarsInfos(now, o.endpoints) == 0 || getFWV3Infos(now, o.endpoints) == 0;
    // An unread version stays "---" and yields an empty text. The comparison covers version and
    // date together: the same version with another date counts as changed.
    const std::string after = read && fieldText(now.firmware) != "---" ? firmwareColumnText(now) : std::string();
    const bool unchanged = !after.empty() && after == before;
    if (after.empty()) KV_LOG_MSG("Firmware of <%s> could not be read after the update", ip.c_str());
    else if (unchanged) KV_LOG_MSG("FW update finished, but firmware unchanged (%s)", after.c_str());
    else KV_LOG_MSG("Firmware of <%s> now %s (before %s)", ip.c_str(), after.c_str(), before.c_str());
    {
      std::lock_guard<std::mutex> lock(recordsLock);
      record_->firmwareEnd = end;
      setField(record_->firmwareAfter, after);
      record_->firmwareUnchanged = unchanged;
      record_->firmwareState = FirmwareFinished;
      record_->changed = true;
    }
    firmwareAfter_ = after;
    states_ += " 7";
    notify(FirmwareFinished);
    // An unreadable version still ends as Finished, since unchanged needs a text that was read;
    // the history entry then gets a remark.
    finish(unchanged ? FirmwareOutcome::Unchanged : FirmwareOutcome::Finished);
  }

  void finishAfterError() { finish(FirmwareOutcome::TransportError); }

  bool counted = false;  // started by startFirmwareUpdate, which counted it in gRunningUpdates

 private:
  // Reads the image into the request; the length line is written once the body is complete, so
  // it always equals the bytes that follow (450 + path length + image size).
  bool buildRequest(const std::string& ip, std::string& request) {
    std::FILE* file = std::fopen(job_.imagePath.c_str(), "rb");
    if (!file) return false;
    struct stat info {};
    // Checks the opened file itself and not the path again. A directory can be opened for reading
    // on Linux, so the regular-file test is what refuses it.
    if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
      std::fclose(file);
      return false;
    }
    std::string body = firmwareBodyHead(job_.imagePath);
    try {
      // Avoids repeated copying while the image is appended. The size is a hint: the bytes
      // actually read decide the body's length.
      body.reserve(body.size() + static_cast<size_t>(info.st_size) + 64);
    } catch (const std::exception&) {
      KV_LOG_MSG("The firmware file of %ld bytes does not fit into memory", static_cast<long>(info.st_size));
      std::fclose(file);
      return false;
    }
    char piece[kImagePiece];
    size_t total = 0;
    bool ok = true;
    for (;;) {
      size_t n = std::fread(piece, 1, sizeof piece, file);
      // Zero means either the end of the file or a read error, and ferror tells them apart; a
      // short but non-empty read simply continues.
      if (n == 0) {
        ok = !std::ferror(file);
        break;
      }
      total += n;
      body.append(piece, n);
      KV_LOG_MSG("%d: %d", static_cast<int>(total), static_cast<int>(n));
    }
    std::fclose(file);
    if (!ok) return false;
    // Has to be added before the header is built, because Content-Length is taken from
    // body.size().
    body += firmwareBodyTail();
    // The authorization exists in the header and the request only, each wiped after use; the
    // password itself is not needed any more.
    std::string authorization = basicAuthorization(job_.login);
    std::string header = firmwareUploadHeader(ip, authorization, body.size());
    wipeSecret(authorization);
    wipeSecret(job_.login.password);
    request.clear();
    // Reserves the final size, so that appending the body does not move the buffer and leave a
    // copy of the login behind.
    request.reserve(header.size() + body.size());
    request.append(header).append(body);
    wipeSecret(header);
    return true;
  }

  void setState(int state) {
    states_ += " " + std::to_string(state);
    {
      std::lock_guard<std::mutex> lock(recordsLock);
      record_->firmwareState = state;
      record_->changed = true;
    }
    // Called after the lock is released: recordsLock is a plain mutex, so a listener that reads
    // the record would otherwise block itself.
    notify(state);
  }

  void notify(int state) {
    if (job_.events.stateChanged) job_.events.stateChanged(state);
  }

  void finish(FirmwareOutcome outcome) {
    // The count drops before the end is reported, so whoever hears of the end sees it.
    if (counted) {
      counted = false;
      --gRunningUpdates;
    }
    int state;
    DeviceRecord ended;
    {
      // State and copy are taken under the same lock, so the history entry and the reported state
      // agree.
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
    entry.firmwareBefore = firmwareColumnText(ended);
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
    // The worker's list starts after the state that startFirmwareUpdate has already set; the
    // leading 1 takes that place. Each later entry brings its own blank, so a completed update
    // reads "1 ... 7".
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
};

void runWorker(std::shared_ptr<DeviceRecord> record, FirmwareJob job, bool counted) {
  std::string why;
  // The job is checked here as well because putKVFirmware arrives without a check, and a queued
  // record may have changed since the start.
  if (!record || !usableJob(snapshotRecord(*record), job, why)) {
    KV_LOG_MSG("Firmware update not started: %s", why.c_str());
    // No Worker exists yet to lower the count, so it happens here, again before the listener hears
    // of the end.
    if (counted) --gRunningUpdates;
    if (job.events.finished)
      job.events.finished(FirmwareOutcome::NotStarted, record ? snapshotRecord(*record).firmwareState : 0, 0);
    return;
  }
  // From here on record and job are moved from; the worker owns them.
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
      reason = snapshot.infoState != 3 ? "the logger's details have not been read" : "an update of the logger is running";
    else usableJob(snapshot, job, reason);
  }
  if (!reason.empty()) {
    KV_LOG_MSG("Firmware update not started: %s", reason.c_str());
    if (why) *why = reason;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(recordsLock);
    record->firmwareState = FirmwareStarted;
    // Results of an earlier update are cleared together with the new state, so they cannot be
    // taken for this one's.
    record->firmwareUnchanged = false;
    setField(record->firmwareAfter, "");
    record->changed = true;
  }
  // Reported on the caller's thread before the worker exists, so a listener hears of the start
  // before any later state.
  if (job.events.stateChanged) job.events.stateChanged(FirmwareStarted);
  // Counted before the thread starts; a worker that ended at once could otherwise lower the count
  // first.
  ++gRunningUpdates;
  try {
    // Nobody joins the thread. The shared pointer keeps the record alive even if the list drops it
    // meanwhile.
    std::thread(workerThread, record, std::move(job)).detach();
  } catch (const std::system_error& e) {
    --gRunningUpdates;
    KV_LOG_MSG("Cannot start the firmware update: %s", e.what());
    std::lock_guard<std::mutex> lock(recordsLock);
    record->firmwareState = FirmwareIdle;
    record->changed = true;
    if (why) *why = "the worker could not be started";
    return false;
  }
  return true;
}

// Returns how many updates were started; null entries and refused loggers are skipped without
// stopping the rest.
int startFirmwareUpdates(const std::vector<std::shared_ptr<DeviceRecord>>& selected, const std::string& imagePath,
                         const FirmwareJob& jobTemplate) {
  firmwarePath = imagePath;
  int started = 0;
  for (const auto& record : selected) {
    if (!record) continue;
    FirmwareJob job = jobTemplate;
    job.imagePath = firmwarePath;  // the worker's own copy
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

}  // namespace kv
