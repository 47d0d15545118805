// The firmware update: the upload request byte for byte, and whole updates against simulated
// loggers (which check the login, the form and its length, and restart with the new version).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <openssl/evp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/base/log.h"
#include "core/base/prompts.h"
#include "net/credentials.h"
#include "net/device_history.h"
#include "net/device_view.h"
#include "net/firmware_update.h"
#include "net/icmp_echo.h"
#include "sim_fixture.h"
#include "test_support.h"

namespace {

using Outcome = kv::FirmwareOutcome;

// The expected text is put together by hand from the same path, image and login, so a change of a
// header, a blank line or the order of the form's parts shows up here. Only Content-Length is
// computed, from the body built in the test.
TEST(FirmwareRequest, WholeRequestByteForByte) {
  // The explicit length of 10 keeps the NUL and the y behind it; without it the string would end
  // at x. The line break and the two dashes look like the start of a boundary line and must still
  // pass through unchanged.
  const std::string image("IMG\r\n--x\0y", 10);
  std::string request = kv::buildFirmwareUpload("192.168.1.50", "Basic YWRtaW46cHc=", "C:\\fw\\kv.bin", image);
  const std::string b = "---------------------------9040894219264";
  // The backslashes are doubled for C++: the logger gets b: followed by two backslashes in
  // DESTINATION-PATH, while the file name carries single ones, just as the caller gave them.
  const std::string body = "--" + b + "\r\n" +
                           "Content-Disposition: form-data; name=\"DESTINATION-PATH\"\r\n\r\n"
                           "b:\\\\firmware_update.bin\r\n"
                           "--" + b + "\r\n" +
                           "Content-Disposition: form-data; name=\"REDIRECT-PATH\"\r\n\r\n"
                           "firmware_result.html\r\n"
                           "--" + b + "\r\n" +
                           "Content-Disposition: form-data; name=\"FILE-CONTENT\"; filename=\"C:\\fw\\kv.bin\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           image + "\r\n--" + b + "--\r\n";
  const std::string expected = "POST / HTTP/1.1\r\n"
                               "Host: 192.168.1.50\r\n"
                               "Authorization: Basic YWRtaW46cHc=\r\n"
                               "Keep-Alive: 300\r\n"
                               "Connection: keep-alive\r\n"
                               "Referer: http://192.168.1.50/firmware.html\r\n"
                               "Content-Type: multipart/form-data; boundary=" + b + "\r\n" +
                               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  EXPECT_EQ(request, expected);
  // 450 bytes are the form without its variable parts; the path adds 12 and the image 10, which
  // makes 472. The sum is checked apart from the text because ContentLengthIsTheBytesSent counts
  // on the same 450.
  EXPECT_EQ(body.size(), 450u + 12 + 10);
  EXPECT_EQ(kv::firmwareRestartRequest("10.0.0.7"),
            "GET /firmware_result.html HTTP/1.1\r\nHost: 10.0.0.7\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

// Works out the length by number instead of by a rebuilt body: 450 fixed bytes + 20 for the path +
// 1000 for the image = 1470, both as the header states it and as counted behind the blank line.
TEST(FirmwareRequest, ContentLengthIsTheBytesSent) {
  const std::string path = "/srv/fw/image-01.bin";
  ASSERT_EQ(path.size(), 20u);
  std::string image(1000, '\0');
  // Since 7 and 256 have no common factor, the first 256 steps already give each byte value once,
  // NUL and the values above 127 included, so a builder that stopped at or changed one of them
  // would miss the length or the count.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
  std::string request = kv::buildFirmwareUpload("127.0.0.2", "Basic x", path, image);
  // The first empty line ends the headers. Searching from the front matters, because the form's
  // parts contain empty lines of their own.
  size_t headerEnd = request.find("\r\n\r\n");
  ASSERT_NE(headerEnd, std::string::npos);
  EXPECT_NE(request.find("\r\nContent-Length: 1470\r\n"), std::string::npos);
  EXPECT_EQ(request.size() - (headerEnd + 4), 1470u);
  // The constant covers the head without the path plus the tail, but not the image. If the form
  // text changes, the constant must change with it, or the announced length no longer fits the
  // bytes.
  EXPECT_EQ(kv::firmwareBodyHead(path).size() + kv::firmwareBodyTail().size(), kv::kFirmwareBodyFixedBytes + path.size());
}

TEST(FirmwareRequest, StatusOfTheAnswerLine) {
  // The status is the number after the protocol word: extra blanks are skipped and the reason
  // phrase may be missing. No number, or one too large for an int such as 99999999999, gives -1,
  // which cannot be mistaken for a real status.
  const std::pair<const char*, int> cases[] = {{"HTTP/1.1 302 Found", 302}, {"HTTP/1.0 401 Unauthorized", 401},
                                               {"HTTP/1.1 200", 200},       {"  HTTP/1.1   302  x", 302},
                                               {"HTTP/1.1", -1},            {"HTTP/1.1 Found", -1},
                                               {"", -1},                    {"HTTP/1.1 99999999999", -1}};
  for (const auto& [line, status] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(kv::parseUploadStatus(line), status);
  }
}

// Two conditions must hold together: the details are read (infoState 3), and the row is in a state
// where no update is under way or left hanging, which here are 0, 7 and 9.
TEST(FirmwareRequest, WhoMayBeUpdated) {
  struct Case {
    int infoState, firmwareState;
    bool allowed;
  };
  // The pair 2/7 shows that a finished update does not make up for details that were not read.
  // State 8, the refused upload whose retry was declined, stays blocked, while 9, a logger that
  // did not come back, may be tried again.
  const Case cases[] = {{3, 0, true},  {3, 7, true},  {3, 9, true},  {3, 1, false}, {3, 2, false}, {3, 3, false},
                        {3, 4, false}, {3, 5, false}, {3, 8, false}, {0, 0, false}, {1, 0, false}, {2, 7, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.infoState) + "/" + std::to_string(c.firmwareState));
    kv::DeviceRecord r = kv::makeDeviceRecord();
    r.infoState = c.infoState;
    r.firmwareState = c.firmwareState;
    EXPECT_EQ(kv::firmwareUpdateAllowed(r), c.allowed);
  }
}

// Gives the digest as lower-case hex, the form in which the simulator reports the md5 of an image
// it received, so both can be compared as strings.
std::string md5Of(const std::string& data) {
  // The buffer has room for the longest digest OpenSSL can make; n then says how many bytes were
  // really written, 16 for MD5.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), digest, &n, EVP_md5(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < n; ++i) {
    static const char d[] = "0123456789abcdef";
    // High half first: a byte 0x4f gives 4 and then 15, hence "4f". The digest is unsigned, so the
    // shift cannot bring in sign bits.
    hex += d[digest[i] >> 4];
    hex += d[digest[i] & 15];
  }
  return hex;
}

// An image whose first bytes name its version, with binary bytes, line ends and dashes.
std::string makeImage(const std::string& version, size_t size) {
  // The simulated logger reports this version as its firmware after the restart, so the name given
  // here is what the tests look for later. The header counts towards size; a size smaller than the
  // header gives the header alone.
  std::string image = "KVFW " + version + " ";
  for (size_t i = 0; image.size() < size; ++i) {
    static const char filler[] = {'\0', '\r', '\n', '-', '-', 'A', '\xff', '"'};
    // Each 13th position takes the next filler byte and the rest are letters: i = 0 gives NUL, 13
    // gives CR, 26 gives LF, and at 104 the row starts again. The content depends only on the
    // arguments, so a test can build the same image twice.
    image += (i % 13 == 0) ? filler[(i / 13) % 8] : static_cast<char>('a' + i % 26);
  }
  return image;
}

// Answers the worker's questions when the test says so, as the GUI would from its own thread.
class HeldPrompts : public kv::Prompts {
 public:
  void message(const std::string&, const std::string&, kv::PromptIcon) override {}
  // Runs on the worker's thread and blocks there until answer() has supplied a reply. It has no
  // time limit, so a test that lets a worker get here must also answer it, or the worker stays.
  bool confirm(const std::string& caption, const std::string&) override {
    std::unique_lock<std::mutex> lock(mutex_);
    asked_.push_back(caption);
    // Wakes a test waiting in waitAsked(). The one condition variable serves two kinds of waiters,
    // so notify_one could wake a worker instead of the test; each waiter checks its own condition
    // again.
    changed_.notify_all();
    // The wait gives the mutex back while it sleeps, so answer() and a second worker's confirm()
    // can get in. An answer queued before the question is taken at once.
    changed_.wait(lock, [&] { return !answers_.empty(); });
    // Answers are handed out in the order queued, not by caption or worker. With two workers
    // waiting it is open which one gets which, so a test with different answers must let them ask
    // one after the other.
    bool a = answers_.front();
    answers_.pop_front();
    return a;
  }
  void answer(bool ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(ok);
    changed_.notify_all();
  }
  // Counts the questions asked since the object was made, answered ones included, because asked_
  // does not shrink. A second worker's question is therefore awaited with n = 2. After ten seconds
  // it returns false instead of hanging the test.
  bool waitAsked(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return asked_.size() >= n; });
  }
  // The remaining questions come back empty, as if the user had closed the box.
  std::optional<int> choose(const std::string&, const std::string&, const std::vector<std::string>&,
                            kv::PromptParent) override {
    return {};
  }
  std::optional<long> askNumber(const std::string&, const std::string&, const std::string&, long, long, long) override {
    return {};
  }
  std::optional<std::string> askText(const std::string&, const std::string&, const std::string&) override { return {}; }
  std::optional<std::vector<std::string>> chooseFiles(const std::string&, bool, const std::string&) override {
    return {};
  }
  std::optional<std::string> chooseSaveFile(const std::string&, const std::string&) override { return {}; }
  std::optional<std::string> chooseDirectory(const std::string&) override { return {}; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> asked_;
  std::deque<bool> answers_;
};

// What one worker did, as its events told.
struct UpdateRun {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::vector<int> states;
  Outcome outcome = Outcome::NotStarted;
  // The starting values differ from what a completed run reports, so an event that did not come is
  // not taken for a result.
  int finalState = -1;
  int uploadStatus = 0;

  // The flag is tested before sleeping, so a worker that ended before this call is not missed.
  // Once it returns true, the result fields can be read without the lock: they were written under
  // the same mutex before done was set.
  bool wait(int seconds = 60) {
    std::unique_lock<std::mutex> lock(mutex);
    return ended.wait_for(lock, std::chrono::seconds(seconds), [&] { return done; });
  }
  // Returns a copy made under the lock, because the worker may append a state while the test
  // compares.
  std::vector<int> stateList() {
    std::lock_guard<std::mutex> lock(mutex);
    return states;
  }
};

class FirmwareTest : public kvtest::SimScanTest {
 protected:
  // Takes the options by value, so the login is added to a copy. This login matches the default
  // one in job(); a test that wants a refusal passes another password there.
  void startLoggers(kvsim::SimOptions o) {
    o.webLogin = "admin:Geheim-42";
    startSim(o);
  }

  // Builds a job for a single worker. Tests that go through startFirmwareUpdates() leave the path
  // empty, because that call is given the path itself.
  kv::FirmwareJob job(const std::string& path, std::shared_ptr<kv::Prompts> prompts, const std::shared_ptr<UpdateRun>& run,
                      const std::string& password = "Geheim-42") {
    kv::FirmwareJob j;
    j.imagePath = path;
    j.login = kv::LoggerLogin("admin", password);
    j.prompts = std::move(prompts);
    j.options.endpoints = endpoints;
    // The waits are cut to fractions of a second so that a whole update fits in a test.
    // shortPauseMs stays below longPauseMs, as the pause for a logger with inverters is the longer
    // one. pollLimitMs must exceed the simulated restart: 15000 ms against the usual rebootSeconds
    // of 1.
    j.options.restartDelayMs = 20;
    j.options.shortPauseMs = 100;
    j.options.longPauseMs = 300;
    j.options.pollIntervalMs = 100;
    j.options.pollLimitMs = 15000;
    j.options.uploadTimeoutMs = 5000;
    // The pointer is captured by value: the lambda then owns a share of the run, and a late event
    // still finds it alive.
    j.events.stateChanged = [run](int s) {
      std::lock_guard<std::mutex> lock(run->mutex);
      run->states.push_back(s);
    };
    j.events.finished = [run](Outcome o, int state, int status) {
      std::lock_guard<std::mutex> lock(run->mutex);
      run->outcome = o;
      run->finalState = state;
      run->uploadStatus = status;
      // Set together with the results under the lock and before the notification, so a waiter that
      // sees done also sees the outcome, the state and the status.
      run->done = true;
      run->ended.notify_all();
    };
    return j;
  }

  // A record as a scan leaves it, details read.
  static std::shared_ptr<kv::DeviceRecord> readyRecord(const std::string& ip, const std::string& serial, int inverters) {
    auto r = std::make_shared<kv::DeviceRecord>(kv::makeDeviceRecord());
    kv::setField(r->ip, ip);
    kv::setField(r->serial, serial);
    r->inverterCount = inverters;
    r->infoState = 3;
    r->pingState = 2;
    return r;
  }

  // Queues one reply for each question expected, in the order they come: first the confirmation,
  // then, after a refused upload, the retry box.
  static std::shared_ptr<kv::ScriptedPrompts> answering(std::initializer_list<bool> answers) {
    auto p = std::make_shared<kv::ScriptedPrompts>();
    for (bool a : answers) p->queue(a ? kv::PromptAnswer::ok() : kv::PromptAnswer::cancel());
    return p;
  }

  // GoogleTest makes a new fixture object for each test, so each test also gets a directory of its
  // own.
  kvtest::TempDir dir;
};

TEST_F(FirmwareTest, UpdateUploadsTheExactFormRestartsAndWaitsForTheLogger) {
  kvsim::SimOptions o;
  o.loggers = 1;
  o.firmware = "old";
  o.rebootSeconds = 1;
  startLoggers(o);
  const std::string path = dir.file("kv-3.9-77.bin");
  const std::string image = makeImage("3.9-77", 20000);
  kvtest::writeFile(path, image);
  auto record = readyRecord("127.0.0.2", "1700001", 0);
  auto prompts = answering({true});
  auto run = std::make_shared<UpdateRun>();
  kv::ScopedLogCapture log;
  auto store = std::make_shared<kv::MemoryCredentialStore>();
  store->store("admin", "Geheim-42");
  kv::FirmwareJob accepted = job(path, prompts, run);
  accepted.credentials = store;
  ASSERT_TRUE(kv::startFirmwareUpdate(record, std::move(accepted)));
  ASSERT_TRUE(run->wait());
  EXPECT_EQ(store->lookup("admin"), std::optional<std::string>("Geheim-42")) << "an accepted login is kept";

  EXPECT_EQ(run->outcome, Outcome::Finished);
  // The whole path of a successful update. 1 is set while the confirmation is open, 2 is where an
  // unreadable image stops it, 3 where a dropped upload does, and 7 is the finished state.
  EXPECT_EQ(run->stateList(), (std::vector<int>{1, 2, 3, 4, 5, 7}));
  EXPECT_EQ(run->uploadStatus, 302);
  auto questions = prompts->questions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].caption, "Apply Update?");
  EXPECT_EQ(questions[0].text, "Are you sure you want to apply the Firmware-Update to the KalmoVik SN: 1700001 IP: 127.0.0.2");

  auto uploads = sim->uploadsReceived();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_TRUE(uploads[0].loginAccepted);
  EXPECT_TRUE(uploads[0].formExact) << "the logger found its form byte for byte";
  EXPECT_TRUE(uploads[0].lengthMatches) << "Content-Length equals the bytes sent";
  // The size and the digest are taken from what the logger received, so they show that the NULs,
  // line ends and dashes of the image survived the form.
  EXPECT_EQ(uploads[0].imageSize, image.size());
  EXPECT_EQ(uploads[0].md5, md5Of(image));
  EXPECT_EQ(uploads[0].fileName, path);
  EXPECT_EQ(sim->loggers()[0].firmware, "3.9-77") << "back with the new firmware";

  kv::DeviceRecord r = kv::snapshotRecord(*record);
  EXPECT_EQ(r.firmwareState, 7);
  EXPECT_TRUE(r.changed);
  // Both times count in seconds, so a quick update may have equal ones; the text below is built
  // from their difference for the same reason, not from a fixed number.
  EXPECT_GE(r.firmwareEnd, r.firmwareStart);
  kv::DeviceAdvice advice = kv::adviceFor(r);
  EXPECT_EQ(advice.text, "FW update finished update took " + std::to_string(r.firmwareEnd - r.firmwareStart) + " secs");
  EXPECT_EQ(advice.background, (kv::Rgb{99, 255, 99}));

  // The copy lines give the total so far and the size of the block: 20000 bytes go as 8192, 8192
  // and the rest of 3616. "Sleeping five seconds." is the text for the short pause, whatever
  // shortPauseMs holds.
  std::string texts = log.sink().joinedTexts();
  for (const char* line : {"socket closed", "8192: 8192", "16384: 8192", "20000: 3616", "request stream filled",
                           "request written to socket", "response read", "response status code read(302)",
                           "Firmware sent", "socket2 closed", "Anzahl WR= <0>", "Using normal reboot",
                           "Sleeping five seconds.", "Sleeping done.", "trying to read base_vars -1", "getHttp returned 0"})
    EXPECT_NE(texts.find(line), std::string::npos) << line;
  // The pause must come before the first poll; otherwise a logger that has not gone down yet could
  // answer and be taken for one that is back.
  EXPECT_LT(texts.find("Sleeping five seconds."), texts.find("trying to read base_vars -1"));
  EXPECT_EQ(texts.find("Geheim-42"), std::string::npos) << "the password is never logged";
  // Base64 is only an encoding: whoever reads it in the log has the password too, so this form
  // must be kept out as well.
  EXPECT_EQ(texts.find(kv::base64Encode("admin:Geheim-42")), std::string::npos);
  // Read directly after the finished event, so the worker has to give up its place in the count
  // before it reports the end.
  EXPECT_EQ(kv::firmwareUpdatesRunning(), 0);
}

TEST_F(FirmwareTest, RefusedLoginAsksRetry) {
  kvsim::SimOptions o;
  o.loggers = 1;
  o.firmware = "old";
  startLoggers(o);
  const std::string path = dir.file("fw.bin");
  kvtest::writeFile(path, makeImage("3.9-77", 3000));
  struct Case {
    bool retry;
    int finalState;
  };
  // OK brings the record back to 0, from which an update can be started; Cancel leaves it in 8,
  // which blocks it.
  for (const Case c : {Case{true, 0}, Case{false, 8}}) {
    SCOPED_TRACE(c.retry ? "retry: OK" : "retry: Cancel");
    auto record = readyRecord("127.0.0.2", "1700001", 0);
    // The first reply accepts the update and the second answers the retry box.
    auto prompts = answering({true, c.retry});
    auto run = std::make_shared<UpdateRun>();
    kv::ScopedLogCapture log;
    // The refused password is forgotten where it came from, so the next update asks again.
    auto store = std::make_shared<kv::MemoryCredentialStore>();
    store->store("admin", "wrong");
    // A second user in the store shows that only the refused login is removed and the store is not
    // emptied.
    store->store("other", "kept");
    kv::FirmwareJob refused = job(path, prompts, run, "wrong");
    refused.credentials = store;
    ASSERT_TRUE(kv::startFirmwareUpdate(record, std::move(refused)));
    ASSERT_TRUE(run->wait());
    EXPECT_FALSE(store->lookup("admin"));
    EXPECT_EQ(store->lookup("other"), std::optional<std::string>("kept"));
    EXPECT_TRUE(log.contains("The logger refused the login of user <admin>; its password is forgotten"));
    EXPECT_EQ(run->outcome, Outcome::UploadRefused);
    EXPECT_EQ(run->uploadStatus, 401);
    EXPECT_EQ(run->finalState, c.finalState);
    // After 3 the path ends at once: the restart states 4 and 5 are not passed when the upload was
    // not accepted.
    EXPECT_EQ(run->stateList(), (std::vector<int>{1, 2, 3, c.finalState}));
    auto q = prompts->questions();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[1].caption, "Retry??");
    // The box says why: a refused login, not only that it failed.
    EXPECT_EQ(q[1].text,
              "The Firmware update could not be done!\nThe logger refused the login (401): the saved password is forgotten.");
    EXPECT_TRUE(log.contains("response status code read(401)"));
    EXPECT_TRUE(log.contains("Send failed!"));
    EXPECT_FALSE(log.contains("Firmware sent"));
    EXPECT_EQ(kv::firmwareUpdateAllowed(kv::snapshotRecord(*record)), c.retry) << "OK lets the logger be chosen again";
  }
  auto uploads = sim->uploadsReceived();
  // One upload per case: OK in the retry box only frees the logger for another choice and does not
  // send the image again by itself.
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_FALSE(uploads[0].loginAccepted);
  // uploadsReceived() also lists what the logger turned down, as the two entries above show, while
  // this count stays at 0.
  EXPECT_EQ(sim->firmwareUploads(), 0);
}

TEST_F(FirmwareTest, OtherStatusThan302AsksRetry) {
  kvsim::SimOptions o;
  o.loggers = 1;
  o.firmware = "old";
  // The logger answers 200 instead of 302. A usual success status still counts as a refusal here,
  // because the form's acceptance is told by the redirect alone.
  o.faults = {"upload-200"};
  startLoggers(o);
  const std::string path = dir.file("fw.bin");
  kvtest::writeFile(path, makeImage("3.9-77", 500));
  auto record = readyRecord("127.0.0.2", "1700001", 0);
  auto prompts = answering({true, true});
  auto run = std::make_shared<UpdateRun>();
  ASSERT_TRUE(kv::startFirmwareUpdate(record, job(path, prompts, run)));
  ASSERT_TRUE(run->wait());
  EXPECT_EQ(run->outcome, Outcome::UploadRefused);
  EXPECT_EQ(run->uploadStatus, 200);
  EXPECT_EQ(run->finalState, 0);
  EXPECT_EQ(prompts->questions().back().caption, "Retry??");
}

TEST_F(FirmwareTest, CancelledConfirmationSendsNothing) {
  kvsim::SimOptions o;
  o.loggers = 1;
  startLoggers(o);
  const std::string path = dir.file("fw.bin");
  kvtest::writeFile(path, "KVFW 1.0 x");
  auto record = readyRecord("127.0.0.2", "1700001", 0);
  auto run = std::make_shared<UpdateRun>();
  ASSERT_TRUE(kv::startFirmwareUpdate(record, job(path, answering({false}), run)));
  ASSERT_TRUE(run->wait());
  EXPECT_EQ(run->outcome, Outcome::Cancelled);
  // The state goes to 1 before the question is shown, so that a second start is refused while the
  // box is open; Cancel must take it back to 0.
  EXPECT_EQ(run->stateList(), (std::vector<int>{1, 0}));
  EXPECT_TRUE(sim->uploadsReceived().empty());
  EXPECT_EQ(kv::adviceFor(kv::snapshotRecord(*record)).text, "") << "the row's normal advice again";
}

TEST_F(FirmwareTest, FailuresKeepTheStateReached) {
  kvsim::SimOptions o;
  o.loggers = 3;
  o.firmware = "old";
  o.overrides[2] = {"fault=http-refused"};
  o.overrides[3] = {"fault=upload-drop"};
  startLoggers(o);
  const std::string big = dir.file("big.bin");
  // 4 << 20 is 4194304 bytes, 512 blocks of 8192, so the connection can drop while the image is
  // still on its way.
  kvtest::writeFile(big, makeImage("3.9-77", 4 << 20));
  const std::string fifo = dir.file("fifo.bin");  // no writer: reading it would wait for ever
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    const char* why;
    std::string ip;
    std::string path;
    Outcome outcome;
    int state;
    const char* logLine;
  };
  // The state shows how far each got. Without a web server it stays at 1, before the image is
  // touched; an image that cannot be read stops at 2, with the connection made; a broken upload
  // stops at 3.
  const Case cases[] = {
      {"image missing", "127.0.0.2", dir.file("missing.bin"), Outcome::ImageUnreadable, 2, "Could not open File!"},
      {"image is a folder", "127.0.0.2", dir.path(), Outcome::ImageUnreadable, 2, "Could not open File!"},
      {"image is a FIFO", "127.0.0.2", fifo, Outcome::ImageUnreadable, 2, "not a regular file"},
      {"no web server", "127.0.0.3", big, Outcome::NoConnection, 1, "Error encountered"},
      {"connection dropped mid-upload", "127.0.0.4", big, Outcome::TransportError, 3, "Error encountered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A new record for each case: the failed one keeps its state 1, 2 or 3 and would not be
    // allowed to start again. The first three cases share one address, so the block lies on the
    // record and not on the logger.
    auto record = readyRecord(c.ip, "1", 0);
    auto run = std::make_shared<UpdateRun>();
    kv::ScopedLogCapture log;
    ASSERT_TRUE(kv::startFirmwareUpdate(record, job(c.path, answering({true}), run)));
    ASSERT_TRUE(run->wait());
    EXPECT_EQ(run->outcome, c.outcome);
    EXPECT_EQ(kv::snapshotRecord(*record).firmwareState, c.state);
    EXPECT_TRUE(log.contains(c.logLine));
    EXPECT_FALSE(kv::firmwareUpdateAllowed(kv::snapshotRecord(*record))) << "blocked until the next scan";
  }
  EXPECT_EQ(sim->firmwareUploads(), 0);
}

TEST_F(FirmwareTest, LoggerThatStaysAwayEndsAsFailedUpdate) {
  kvsim::SimOptions o;
  o.loggers = 1;
  o.firmware = "old";
  o.rebootSeconds = 120;
  startLoggers(o);
  const std::string path = dir.file("fw.bin");
  kvtest::writeFile(path, makeImage("3.9-77", 2000));
  auto record = readyRecord("127.0.0.2", "1700001", 0);
  auto run = std::make_shared<UpdateRun>();
  kv::FirmwareJob j = job(path, answering({true}), run);
  // 600 ms of polling against a restart of 120 seconds: the limit is sure to run out first, and
  // the test need not wait for the restart.
  j.options.pollLimitMs = 600;
  kv::ScopedLogCapture log;
  ASSERT_TRUE(kv::startFirmwareUpdate(record, std::move(j)));
  ASSERT_TRUE(run->wait());
  EXPECT_EQ(run->outcome, Outcome::NotBack);
  // The same path as a success up to 5; only the last state differs, 9 in place of 7.
  EXPECT_EQ(run->stateList(), (std::vector<int>{1, 2, 3, 4, 5, 9}));
  kv::DeviceRecord r = kv::snapshotRecord(*record);
  kv::DeviceAdvice advice = kv::adviceFor(r);
  EXPECT_EQ(advice.text, "FW update failed: logger not back after " + std::to_string(r.firmwareEnd - r.firmwareStart) +
                             " secs");
  EXPECT_EQ(advice.background, (kv::Rgb{255, 99, 99}));
  EXPECT_TRUE(log.contains("getHttp returned -1"));
  EXPECT_TRUE(kv::firmwareUpdateAllowed(r)) << "no worker runs any more; the update can be tried again";
}

TEST_F(FirmwareTest, TwoLoggersInParallelEachWithItsOwnImage) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 2;
  o.firmware = "old";
  o.rebootSeconds = 1;
  o.overrides[1] = {"inverters=0"};
  o.overrides[2] = {"inverters=3"};
  startLoggers(o);
  // Here the records come from a real scan, so the number of inverters is the one the loggers
  // reported, and it decides the pause after the restart.
  kv::ScriptedPrompts scanPrompts;
  scanAndWait(scanPrompts);
  auto first = recordAt("127.0.0.2"), second = recordAt("127.0.0.3");
  ASSERT_TRUE(first && second);
  ASSERT_EQ(kv::snapshotRecord(*second).inverterCount, 3);

  const std::string pathA = dir.file("a.bin"), pathB = dir.file("b.bin");
  // Neither size is a multiple of 8192, so both uploads end with a partial block: 50000 leaves 848
  // bytes and 70001 leaves 4465.
  const std::string imageA = makeImage("4.0-1", 50000), imageB = makeImage("4.0-2", 70001);
  kvtest::writeFile(pathA, imageA);
  kvtest::writeFile(pathB, imageB);
  // Both workers ask through this one object, so the test can hold the two at their questions at
  // the same moment.
  auto held = std::make_shared<HeldPrompts>();
  auto runA = std::make_shared<UpdateRun>(), runB = std::make_shared<UpdateRun>();
  kv::ScopedLogCapture log;
  // The first command's worker waits at its question while a second command chooses another file.
  EXPECT_EQ(kv::startFirmwareUpdates({first}, pathA, job("", held, runA)), 1);
  // Makes sure the first worker is at its question before the second command is given; the overlap
  // would otherwise depend on thread timing.
  ASSERT_TRUE(held->waitAsked(1));
  EXPECT_EQ(kv::startFirmwareUpdates({first, second}, pathB, job("", held, runB)), 1) << "the running one is passed over";
  // The shared path already names the second file while the first worker has not read its image
  // yet. A worker that looked here after its confirmation would send b.bin to the first logger.
  EXPECT_EQ(kv::firmwarePath, pathB);
  ASSERT_TRUE(held->waitAsked(2));
  EXPECT_EQ(kv::snapshotRecord(*first).firmwareState, 1) << "waiting for its answer";
  EXPECT_EQ(kv::firmwareUpdatesRunning(), 2);
  // Two replies for two waiting workers. Both are true, so it does not matter which worker takes
  // which.
  held->answer(true);
  held->answer(true);
  ASSERT_TRUE(runA->wait());
  ASSERT_TRUE(runB->wait());
  EXPECT_EQ(runA->outcome, Outcome::Finished);
  EXPECT_EQ(runB->outcome, Outcome::Finished);

  auto uploads = sim->uploadsReceived();
  ASSERT_EQ(uploads.size(), 2u);
  // The uploads run side by side and may arrive in either order, so each one is matched by its
  // address and not by its position.
  for (const auto& u : uploads) {
    SCOPED_TRACE(u.address);
    bool isFirst = u.address == "127.0.0.2";
    EXPECT_EQ(u.fileName, isFirst ? pathA : pathB) << "each worker keeps the path it was started with";
    EXPECT_EQ(u.md5, md5Of(isFirst ? imageA : imageB));
    EXPECT_TRUE(u.formExact);
    EXPECT_TRUE(u.lengthMatches);
  }
  auto loggers = sim->loggers();
  EXPECT_EQ(loggers[0].firmware, "4.0-1");
  EXPECT_EQ(loggers[1].firmware, "4.0-2");
  EXPECT_TRUE(log.contains("Sleeping five seconds."));
  EXPECT_TRUE(log.contains("Anzahl WR= <3>"));
  EXPECT_TRUE(log.contains("Sleeping twenty second.")) << "a logger with inverters pauses longer";
}

// After the restart the firmware is read again: one logger takes the new image, the other comes
// back with the firmware it had. Both updates "finish"; only the first took, and the history
// keeps both with their firmware before and after.
TEST_F(FirmwareTest, FirmwareReadAfterTheRestartTellsWhetherTheUpdateTook) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 2;
  o.firmware = "old";
  o.rebootSeconds = 1;
  o.overrides[1] = {"inverters=0"};
  // This logger accepts the upload and restarts, but still reports its earlier version, which only
  // a second reading can reveal.
  o.overrides[2] = {"inverters=0", "fault=fw-unchanged"};
  startLoggers(o);
  kv::ScriptedPrompts scanPrompts;
  scanAndWait(scanPrompts);
  auto taken = recordAt("127.0.0.2"), unchanged = recordAt("127.0.0.3");
  ASSERT_TRUE(taken && unchanged);
  ASSERT_EQ(kv::firmwareColumnText(kv::snapshotRecord(*unchanged)), "3.4-58 26.06.17");

  const std::string path = dir.file("kv.bin");
  kvtest::writeFile(path, makeImage("3.9-77", 30000));
  // The history reports its troubles through these prompts; the check further down that there are
  // no messages shows that both workers could write their events.
  auto reports = std::make_shared<kv::ScriptedPrompts>();
  auto history = std::make_shared<kv::DeviceHistory>(dir.file("history.sqlite"), reports, "test");
  auto runTaken = std::make_shared<UpdateRun>(), runUnchanged = std::make_shared<UpdateRun>();
  kv::ScopedLogCapture log;
  kv::FirmwareJob jobTaken = job(path, answering({true}), runTaken), jobUnchanged = job(path, answering({true}), runUnchanged);
  // Both jobs share one history while their workers run at the same time, and each event must
  // still land under its own logger.
  jobTaken.history = jobUnchanged.history = history;
  ASSERT_TRUE(kv::startFirmwareUpdate(taken, jobTaken));
  ASSERT_TRUE(kv::startFirmwareUpdate(unchanged, jobUnchanged));
  ASSERT_TRUE(runTaken->wait());
  ASSERT_TRUE(runUnchanged->wait());

  EXPECT_EQ(runTaken->outcome, Outcome::Finished);
  EXPECT_EQ(runUnchanged->outcome, Outcome::Unchanged);
  // The same states as for an update that took. The difference is carried by the outcome and by
  // firmwareUnchanged, so code that looks at firmwareState 7 alone cannot tell them apart.
  EXPECT_EQ(runUnchanged->stateList(), (std::vector<int>{1, 2, 3, 4, 5, 7}));
  kv::DeviceRecord t = kv::snapshotRecord(*taken), u = kv::snapshotRecord(*unchanged);
  EXPECT_EQ(kv::fieldText(t.firmwareAfter), "3.9-77 26.06.17");
  // The verified version is the row's firmware now (its Firmware column and the CSV export).
  EXPECT_EQ(kv::firmwareColumnText(t), "3.9-77 26.06.17");
  EXPECT_FALSE(t.firmwareUnchanged);
  EXPECT_EQ(kv::adviceFor(t).background, (kv::Rgb{99, 255, 99}));
  EXPECT_EQ(u.firmwareState, 7);
  EXPECT_TRUE(u.firmwareUnchanged);
  kv::DeviceAdvice advice = kv::adviceFor(u);
  EXPECT_EQ(advice.text, "FW update finished, but firmware unchanged (3.4-58 26.06.17)");
  EXPECT_EQ(advice.background, (kv::Rgb{255, 165, 0})) << "orange";
  EXPECT_EQ(kv::firmwareColumnText(u), "3.4-58 26.06.17") << "the row keeps its firmware until the next scan";
  EXPECT_TRUE(log.contains("FW update finished, but firmware unchanged (3.4-58 26.06.17)"));

  auto eventsTaken = history->events(kv::historyIdentity(t));
  auto eventsUnchanged = history->events(kv::historyIdentity(u));
  ASSERT_TRUE(eventsTaken && eventsUnchanged);
  ASSERT_EQ(eventsTaken->size(), 1u);
  ASSERT_EQ(eventsUnchanged->size(), 1u);
  EXPECT_EQ((*eventsTaken)[0].kind, "firmware update");
  EXPECT_EQ((*eventsTaken)[0].before, "3.4-58 26.06.17");
  EXPECT_EQ((*eventsTaken)[0].after, "3.9-77 26.06.17");
  // rfind with position 0 can match only at the start, so this tests for a prefix. The text after
  // it holds the duration, which differs from run to run.
  EXPECT_EQ((*eventsTaken)[0].result.rfind("finished; took ", 0), 0u) << (*eventsTaken)[0].result;
  EXPECT_NE((*eventsTaken)[0].result.find("states 1 2 3 4 5 7"), std::string::npos) << (*eventsTaken)[0].result;
  EXPECT_EQ((*eventsUnchanged)[0].after, "3.4-58 26.06.17");
  EXPECT_EQ((*eventsUnchanged)[0].result.rfind("finished, but firmware unchanged", 0), 0u);
  EXPECT_TRUE(reports->messages().empty());

  // A refused upload is recorded too, with the states it passed.
  auto refused = readyRecord("127.0.0.2", "1700001", 0);
  auto runRefused = std::make_shared<UpdateRun>();
  kv::FirmwareJob jobRefused = job(path, answering({true, false}), runRefused, "wrong");
  jobRefused.history = history;
  // MAC, device and index together form the key 0019A7000001:2:0, the identity of the logger
  // scanned before, so this event joins its history instead of starting another one.
  kv::setField(refused->mac, "0019A7000001");
  kv::setField(refused->device, "2");
  kv::setField(refused->index, "0");
  ASSERT_TRUE(kv::startFirmwareUpdate(refused, jobRefused));
  ASSERT_TRUE(runRefused->wait());
  eventsTaken = history->events("0019A7000001:2:0");
  ASSERT_TRUE(eventsTaken);
  // The refused upload is appended behind the successful update, so the events are read oldest
  // first and the new one has index 1.
  ASSERT_EQ(eventsTaken->size(), 2u);
  EXPECT_EQ((*eventsTaken)[1].result, "the logger did not accept the upload (status 401); states 1 2 3 8");
}

TEST_F(FirmwareTest, LoggerWithNewerFirmwareIsSeenBackThroughItsJsonQuery) {
  kvsim::SimOptions o;
  o.loggers = 1;
  o.firmware = "new";
  o.rebootSeconds = 1;
  startLoggers(o);
  const std::string path = dir.file("fw.bin");
  kvtest::writeFile(path, makeImage("4.2.0", 1000));
  auto record = readyRecord("127.0.0.2", "1700001", 0);
  auto run = std::make_shared<UpdateRun>();
  kv::ScopedLogCapture log;
  ASSERT_TRUE(kv::startFirmwareUpdate(record, job(path, answering({true}), run)));
  ASSERT_TRUE(run->wait());
  EXPECT_EQ(run->outcome, Outcome::Finished);
  // The plain query does not suit this firmware and returns -4, not the -1 of a logger that is
  // still away. The JSON query then answers with 0, and that counts as being back.
  EXPECT_TRUE(log.contains("getHttp returned -4"));
  EXPECT_TRUE(log.contains("getjp returned 0"));
  EXPECT_EQ(sim->loggers()[0].firmware, "4.2.0");
}

// Web servers off the standard: the upload's answer and the polling after the restart are read
// as from any other logger, so every update ends finished.
TEST_F(FirmwareTest, OffStandardWebServersAreUpdatedToTheEnd) {
  const char* faults[] = {"no-reason", "header-no-colon", "length-long", "length-short", "crlf-end"};
  const int n = static_cast<int>(std::size(faults));
  kvsim::SimOptions o;
  o.loggers = n;
  o.firmware = "old";
  o.rebootSeconds = 1;
  // Logger i + 1 gets fault i, since the overrides count from 1 and the array from 0.
  for (int i = 0; i < n; ++i) o.overrides[i + 1] = {std::string("fault=") + faults[i]};
  startLoggers(o);
  const auto loggers = sim->loggers();
  std::vector<std::shared_ptr<kv::DeviceRecord>> records;
  std::vector<std::shared_ptr<UpdateRun>> runs;
  for (int i = 0; i < n; ++i) {
    const std::string path = dir.file("fw" + std::to_string(i) + ".bin");
    kvtest::writeFile(path, makeImage("3.9-" + std::to_string(i), 3000));
    // The record has two inverters, which would lead to the longer pause; longPauseMs is therefore
    // shortened below.
    records.push_back(readyRecord(loggers[static_cast<size_t>(i)].address, "1", 2));
    runs.push_back(std::make_shared<UpdateRun>());
    auto j = job(path, answering({true}), runs.back());
    j.options.longPauseMs = 100;
    ASSERT_TRUE(kv::startFirmwareUpdate(records.back(), std::move(j)));
  }
  // A second loop, so that the five updates run at the same time and the waiting begins only once
  // the last one is started.
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(faults[i]);
    ASSERT_TRUE(runs[static_cast<size_t>(i)]->wait());
    EXPECT_EQ(runs[static_cast<size_t>(i)]->outcome, Outcome::Finished);
    EXPECT_EQ(runs[static_cast<size_t>(i)]->uploadStatus, 302);
    EXPECT_EQ(runs[static_cast<size_t>(i)]->stateList(), (std::vector<int>{1, 2, 3, 4, 5, 7}));
    // The version holds the index, for example 3.9-2 for the third logger, so an image that went
    // to the wrong logger would be noticed.
    EXPECT_EQ(sim->loggers()[static_cast<size_t>(i)].firmware, "3.9-" + std::to_string(i));
  }
}

// These jobs must be turned down by the call itself: it returns false with a reason, leaves the
// record's state alone, and neither a question, an event nor an upload follows.
TEST_F(FirmwareTest, UnusableJobsStartNothing) {
  kvsim::SimOptions o;
  o.loggers = 1;
  startLoggers(o);
  auto prompts = answering({});
  auto run = std::make_shared<UpdateRun>();
  struct Case {
    const char* why;
    std::shared_ptr<kv::DeviceRecord> record;
    std::string path;
    std::string user;
    bool withPrompts;
  };
  auto unread = readyRecord("127.0.0.2", "1", 0);
  unread->infoState = 1;
  auto running = readyRecord("127.0.0.2", "1", 0);
  running->firmwareState = 3;
  // The address goes into the Host line of the request, where a line break would end that header
  // and begin another one.
  auto badAddress = readyRecord("127.0.0.2\r\nX: y", "1", 0);
  // The files need not exist: a missing image is found later by the worker, as
  // FailuresKeepTheStateReached shows. A quote would end the quoted file name in the form early,
  // and a colon would split the login in the wrong place: ad:min with password pw reads as user ad
  // with password min:pw.
  const Case cases[] = {
      {"details not read", unread, "/tmp/fw.bin", "admin", true},
      {"update running", running, "/tmp/fw.bin", "admin", true},
      {"address from the network is no address", badAddress, "/tmp/fw.bin", "admin", true},
      {"quote in the path", readyRecord("127.0.0.2", "1", 0), "/tmp/a\"b.bin", "admin", true},
      {"line break in the path", readyRecord("127.0.0.2", "1", 0), "/tmp/a\r\nb.bin", "admin", true},
      {"no path", readyRecord("127.0.0.2", "1", 0), "", "admin", true},
      {"colon in the user", readyRecord("127.0.0.2", "1", 0), "/tmp/fw.bin", "ad:min", true},
      {"nobody to ask", readyRecord("127.0.0.2", "1", 0), "/tmp/fw.bin", "admin", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Compared with the earlier value and not with 0, because the running record starts in state 3
    // and has to keep it.
    int before = c.record->firmwareState;
    kv::FirmwareJob j = job(c.path, c.withPrompts ? prompts : nullptr, run);
    j.login.user = c.user;
    std::string why;
    EXPECT_FALSE(kv::startFirmwareUpdate(c.record, std::move(j), &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(c.record->firmwareState, before);
  }
  EXPECT_TRUE(prompts->questions().empty());
  EXPECT_TRUE(run->stateList().empty());
  EXPECT_TRUE(sim->uploadsReceived().empty());
}

// Two hosts answer for one logger (the same MAC, device and index): the update asks which
// address is the logger's, and the image and the password go there only; cancelling the
// question starts nothing.
TEST_F(FirmwareTest, LoggerWithTwoAddressesIsUpdatedAtTheOneChosen) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 2;
  o.firmware = "old";
  o.rebootSeconds = 1;
  o.overrides[2] = {"mac=0019A7000001"};  // a second host naming itself as logger 1
  startLoggers(o);
  const std::string path = dir.file("kv-4.0-9.bin");
  kvtest::writeFile(path, makeImage("4.0-9", 30000));
  struct Case {
    const char* name;
    kv::PromptAnswer answer;
    const char* uploadedTo;  // null: nothing started
  };
  const Case cases[] = {
      {"cancelled", kv::PromptAnswer::cancel(), nullptr},
      {"the second address", kv::PromptAnswer::withChoice(1), "127.0.0.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kv::ScriptedPrompts scanPrompts;
    // Scanned again for each case, so each starts from a new row in state 0 that has both
    // addresses.
    scanAndWait(scanPrompts);
    ASSERT_EQ(kv::devices.size(), 1u) << "one logger, one row";
    auto record = kv::devices.at(0);
    kv::DeviceRecord shown = kv::snapshotRecord(*record);
    EXPECT_EQ(kv::adviceFor(shown).text, "2 addresses answer for this logger: 127.0.0.2, 127.0.0.3");
    auto run = std::make_shared<UpdateRun>();
    kv::ScriptedPrompts ask;
    ask.queue(c.answer);
    // The simulator keeps its list across the cases, so the uploads are counted from here on.
    const size_t uploadsBefore = sim->uploadsReceived().size();
    // Two sets of prompts take part: ask settles the address before a worker exists, and the job's
    // own prompts then answer the worker's confirmation. Cancelling the first means that the
    // second is not reached.
    EXPECT_EQ(kv::startFirmwareUpdates({record}, path, job("", answering({true}), run), &ask), c.uploadedTo ? 1 : 0);
    ASSERT_EQ(ask.questions().size(), 1u);
    EXPECT_EQ(ask.questions()[0].caption, "Which address?");
    EXPECT_EQ(ask.questions()[0].text,
              "2 addresses answer for this logger: 127.0.0.2, 127.0.0.3.\nWhich one is to be used for the firmware update?");
    if (!c.uploadedTo) {
      EXPECT_EQ(kv::snapshotRecord(*record).firmwareState, 0);
      continue;
    }
    ASSERT_TRUE(run->wait());
    EXPECT_EQ(run->outcome, Outcome::Finished);
    auto uploads = sim->uploadsReceived();
    ASSERT_EQ(uploads.size(), uploadsBefore + 1);
    EXPECT_EQ(uploads.back().address, c.uploadedTo);
    EXPECT_TRUE(uploads.back().loginAccepted);
  }
  // Without anybody to ask, a logger with two addresses is passed over.
  kv::ScriptedPrompts scanPrompts;
  scanAndWait(scanPrompts);
  auto run = std::make_shared<UpdateRun>();
  // Leaving out the last argument means that there is nobody to ask; no address is picked by
  // guess, and the count of started updates is 0.
  EXPECT_EQ(kv::startFirmwareUpdates({kv::devices.at(0)}, path, job("", answering({true}), run)), 0);
}

// One logger, one update at a time, whatever the rows show: a scan while the update runs gives
// the logger a fresh row, which shows the running update's state and takes no second update;
// neither does a record of the logger made otherwise (another case of its MAC). Once the update
// has ended, the logger may be updated again.
TEST_F(FirmwareTest, NoSecondUpdateOfALoggerWhileOneRuns) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 1;
  o.firmware = "old";
  o.rebootSeconds = 1;
  startLoggers(o);
  const std::string path = dir.file("kv-4.1-1.bin");
  kvtest::writeFile(path, makeImage("4.1-1", 20000));
  kv::ScriptedPrompts scanPrompts;
  scanAndWait(scanPrompts);
  auto first = kv::devices.at(0);
  auto held = std::make_shared<HeldPrompts>();
  auto run = std::make_shared<UpdateRun>();
  ASSERT_TRUE(kv::startFirmwareUpdate(first, job(path, held, run)));
  ASSERT_TRUE(held->waitAsked(1));  // the update runs: its worker waits at its question

  kv::ScopedLogCapture log;
  // Replaces the rows while the worker still holds the record it was started with. The new row
  // therefore has to find the running update by the logger's identity, not by the pointer.
  scanAndWait(scanPrompts);  // F2 meanwhile
  ASSERT_EQ(kv::devices.size(), 1u);
  auto fresh = kv::devices.at(0);
  ASSERT_NE(fresh, first);
  EXPECT_EQ(kv::adviceFor(kv::snapshotRecord(*fresh)).text, "FW update Started") << "the running update's state";
  EXPECT_TRUE(log.contains("Logger <127.0.0.2> is being updated"));

  auto other = readyRecord("127.0.0.2", "1700001", 0);
  // The same MAC in lower case; with device and index equal too, it must be recognised as the same
  // logger, although this record's own state is 0.
  kv::setField(other->mac, "0019a7000001");
  kv::setField(other->device, "2");
  kv::setField(other->index, "0");
  struct Case {
    const char* name;
    std::shared_ptr<kv::DeviceRecord> record;
    const char* why;
  };
  // The two reasons differ because the checks do: the fresh row already shows the running state
  // and is refused for that, while the other record looks free and is refused by what is known of
  // running updates.
  const Case cases[] = {
      {"the fresh row", fresh, "an update of the logger is running"},
      {"a record made otherwise", other, "an update of this logger is running (at 127.0.0.2, state 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    auto second = std::make_shared<UpdateRun>();
    EXPECT_FALSE(kv::startFirmwareUpdate(c.record, job(path, answering({true}), second), &why));
    EXPECT_EQ(why, c.why);
  }
  // The refused starts must leave the count alone; had they raised it, the logger would seem busy
  // after the real update ended.
  EXPECT_EQ(kv::firmwareUpdatesRunning(), 1);

  held->answer(true);
  ASSERT_TRUE(run->wait());
  EXPECT_EQ(run->outcome, Outcome::Finished);
  EXPECT_EQ(sim->uploadsReceived().size(), 1u) << "one upload only";
  // The fresh row followed the update to its end.
  kv::DeviceRecord shown = kv::snapshotRecord(*fresh);
  // Checked directly after the finished event of a job that was started with another record, so
  // the fresh row must have its final state before that event is sent.
  EXPECT_EQ(shown.firmwareState, 7);
  EXPECT_EQ(kv::adviceFor(shown).text, kv::adviceFor(kv::snapshotRecord(*first)).text);

  // Ended: the logger may be updated again (cancelled here at its question).
  auto again = std::make_shared<UpdateRun>();
  // The record that was refused before is accepted now without any change to it, so the mark on
  // the logger must be gone by the time the finished event arrives.
  ASSERT_TRUE(kv::startFirmwareUpdate(other, job(path, answering({false}), again)));
  ASSERT_TRUE(again->wait());
  EXPECT_EQ(again->outcome, Outcome::Cancelled);
}

}  // namespace
