// Whole scans against simulated loggers on loopback.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/base/log.h"
#include "core/base/prompts.h"
#include "core/base/settings.h"
#include "net/device_details.h"
#include "net/discovery.h"
#include "net/device_view.h"
#include "net/http_client.h"
#include "net/icmp_echo.h"
#include "sim_fixture.h"

namespace {

using kvtest::SimScanTest;

// Runs scans end to end against simulated loggers on loopback, and checks the reply collector and
// the loss texts by themselves. A fixture test sets the simulator's options, starts it, adjusts
// the endpoints if needed and scans. The scan turns replies into decisions and rows in the global
// device map, and then detail reads fill the rows from worker threads. Tests that look at results
// therefore wait for those reads first, and mostly examine a snapshot of a record. Tests that look
// at a scan in progress call startScan directly and wait later.
std::string text(std::string_view v) { return std::string(v); }

TEST_F(SimScanTest, ScanOfOldAndNewFirmwareLoggersFillsEveryRow) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 4;  // mixed: 1 and 3 serve /base_vars.js, 2 and 4 answer /getjp
  o.overrides[3] = {"firmware=5.0-77", "type=Midi", "inverters=7", "serial=4242"};
  startSim(o);
  kv::ScriptedPrompts prompts;
  kv::ScanResult r = scanAndWait(prompts);
  ASSERT_EQ(r.outcome, kv::ScanResult::Done);
  ASSERT_EQ(kv::devices.size(), 4u);
  ASSERT_EQ(kv::deviceCount, 4);

  struct Expected {
    const char* ip;
    const char* serial;
    const char* type;
    const char* firmware;
    const char* date;
    int inverters;
  };
  // Loggers 2 and 4 show no inverters because the /getjp answer doesn't report any. Logger 3 shows
  // that overridden values, and not defaults, reach the row.
  const Expected expected[] = {
      {"127.0.0.2", "1700001", "KVMini", "3.4-58", "26.06.17", 2},
      {"127.0.0.3", "1700002", "17", "4.1.2", "11.05.23", 0},
      {"127.0.0.4", "4242", "KVMidi", "5.0-77", "26.06.17", 7},
      {"127.0.0.5", "1700004", "17", "4.1.2", "11.05.23", 0},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.ip);
    auto rec = recordAt(e.ip);
    ASSERT_TRUE(rec);
    kv::DeviceRecord s = kv::snapshotRecord(*rec);
    EXPECT_EQ(text(kv::fieldText(s.serial)), e.serial);
    EXPECT_EQ(text(kv::fieldText(s.loggerType)), e.type);
    EXPECT_EQ(text(kv::fieldText(s.firmware)), e.firmware);
    EXPECT_EQ(text(kv::fieldText(s.firmwareDate)), e.date);
    EXPECT_EQ(s.inverterCount, e.inverters);
    EXPECT_EQ(s.infoState, 3);
    EXPECT_EQ(s.pingState, 2);
    EXPECT_TRUE(s.dateOk);
    EXPECT_EQ(text(kv::fieldText(s.rtos)), "RTX-4.73");
    kv::DeviceAdvice advice = kv::adviceFor(s);
    EXPECT_EQ(advice.text, "");
    // A row in good order still sets its background, to white, along with an empty advice text.
    EXPECT_TRUE(advice.setBackground);
    EXPECT_EQ(advice.background, (kv::Rgb{255, 255, 255}));
  }
  // The keys follow the order of the replies.
  EXPECT_EQ(text(kv::fieldText(kv::devices.at(0)->ip)), "127.0.0.2");
  EXPECT_EQ(text(kv::fieldText(kv::devices.at(3)->ip)), "127.0.0.5");
  EXPECT_EQ(kv::scanStatusText(), "Scan finished");
}

// The desktop's discovery on a thread of its own: it fills a table of its own and leaves `devices`
// to its owner, reports its progress, and hands over the same decisions a scan on the calling
// thread makes; stopped, it hands over nothing.
TEST_F(SimScanTest, BackgroundDiscoveryLeavesTheDevicesToTheirOwner) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 3;
  o.faults = {"duplicate"};  // every reply twice: Known decisions too
  startSim(o);
  const auto mine = std::make_shared<kv::DeviceRecord>(kv::makeDeviceRecord());
  // Three loggers take keys 0 to 2 in a new table, so key 7 can't be mistaken for one of theirs.
  // Any write of the discovery into this map would change its size or this entry.
  kv::devices[7] = mine;  // what the owner shows meanwhile

  // Guards the two values below, which the discovery's thread writes in its callback while this
  // thread waits for them.
  std::mutex lock;
  std::condition_variable doneSignal;
  std::optional<kv::ScanResult> handed;
  std::thread::id handedOn;
  kv::BackgroundDiscovery discovery;
  ASSERT_TRUE(discovery.start(endpoints, [&](kv::ScanResult r) {
    std::lock_guard<std::mutex> guard(lock);
    handed = std::move(r);
    handedOn = std::this_thread::get_id();
    doneSignal.notify_all();
  }));
  EXPECT_TRUE(discovery.running());
  EXPECT_FALSE(discovery.start(endpoints, {})) << "one discovery at a time";
  {
    std::unique_lock<std::mutex> guard(lock);
    // The predicate covers a callback that ran before the wait began, whose notification would
    // otherwise be missed. The 15 s limit turns a discovery that hangs into a failure.
    ASSERT_TRUE(doneSignal.wait_for(guard, std::chrono::seconds(15), [&] { return handed.has_value(); }));
  }
  // Once stop has waited for the thread, nothing writes the handed-over values any more, and the
  // checks below read them without the lock.
  discovery.stop();
  EXPECT_FALSE(discovery.running());
  EXPECT_NE(handedOn, std::this_thread::get_id());
  EXPECT_EQ(discovery.statusText(), "Scanning ... (3)");
  ASSERT_EQ(kv::devices.size(), 1u);
  EXPECT_EQ(kv::devices.at(7), mine) << "the discovery does not touch the owner's map";

  ASSERT_EQ(handed->outcome, kv::ScanResult::Done);
  // Three loggers answering twice make 6 replies: the first of each is New and the second Known.
  EXPECT_EQ(handed->replies, 6);
  std::vector<kv::ScanDecision::Kind> kinds;
  for (const auto& d : handed->decisions) kinds.push_back(d.kind);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kv::ScanDecision::New), 3);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kv::ScanDecision::Known), 3);
  // Adopting replaces the owner's map, so key 7 is gone and the three new rows are there. The
  // records are moved out of the result, whose own table is empty afterwards.
  kv::adoptScanTable(*handed);
  EXPECT_EQ(kv::devices.size(), 3u);
  EXPECT_EQ(kv::deviceCount, 3);
  EXPECT_TRUE(handed->table.devices.empty());
  // The background discovery reads no details itself. The owner starts the reads from the
  // decisions, after it has adopted the table those decisions belong to.
  kv::startDetailReads(*handed, endpoints);
  ASSERT_TRUE(kv::waitForDetailReads(15000));
  for (const auto& [key, record] : kv::devices) EXPECT_EQ(kv::snapshotRecord(*record).infoState, 3) << key;

  // Stopped at once: nothing is handed over, and the stop waits for the thread.
  bool called = false;
  // The callback sets its flag without a lock. That works because the flag is read after stop has
  // waited for the thread.
  ASSERT_TRUE(discovery.start(endpoints, [&](kv::ScanResult) { called = true; }));
  discovery.stop();
  EXPECT_FALSE(discovery.running());
  EXPECT_FALSE(called);
}

// Replies that come faster than the discovery reads them are dropped by the system once the
// socket's receive buffer is full; the discovery counts them, so that the user is told.
TEST(DiscoveryLoss, RepliesDroppedByAFullBufferAreCounted) {
  const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(receiver, 0);
  ASSERT_GE(sender, 0);
  int smallest = 1;  // the system raises it to its minimum: a handful of datagrams
  ASSERT_EQ(::setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest), 0);
  timeval quiet{0, 200 * 1000};
  // The collector ends when a receive times out. Without this time-out it would block on the empty
  // socket after the last reply.
  ASSERT_EQ(::setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet), 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  // The port was left at 0, so the system picks a free one at bind. Reading the address back puts
  // that port into the structure the sender uses as its target.
  ASSERT_EQ(::getsockname(receiver, reinterpret_cast<sockaddr*>(&at), &size), 0);

  // All of them before the first is read.
  const std::string reply = "1 0 127.0.0.2 255.0.0.0 127.0.0.1 KALMO-VIK A RTOS x y z 0019A7000001 2 p q r 0";
  constexpr unsigned kSent = 200;
  // Nothing reads the receiver while this loop runs, so its small buffer must overflow. UDP still
  // reports a full send for a datagram that is dropped at the receiving socket.
  for (unsigned i = 0; i < kSent; ++i)
    ASSERT_EQ(::sendto(sender, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&at), sizeof at),
              static_cast<ssize_t>(reply.size()));
  std::vector<kv::ScanReply> replies;
  kv::DiscoveryLoss loss;
  const int read = kv::collectScanReplies(receiver, replies, nullptr, &loss);
  EXPECT_EQ(read, static_cast<int>(replies.size()));
  ::close(sender);
  ::close(receiver);
  EXPECT_EQ(replies.size() + loss.dropped, kSent) << "every reply read or counted as lost";
  // Without a real loss the sum above would hold trivially with 200 replies read and none dropped.
  EXPECT_GT(loss.dropped, 0u);
  // The cut-off stands for reaching the collector's own limits, which is separate from datagrams
  // the system dropped before they could be read.
  EXPECT_FALSE(loss.cutOff);
  EXPECT_TRUE(loss.any());
}

// A storm past the reply limit comes in bursts: a pause shorter than the silence window is not
// its end. The discovery reads on until a whole window passes without a datagram, and counts
// what came past the limit; the reply that arrives last (a genuine logger behind the forged
// ones) is counted too.
TEST(DiscoveryLoss, StormPastTheReplyLimitIsReportedWithWhatWasDropped) {
  struct Case {
    const char* name;
    // The first burst, the pause after it, and the size of the second burst, whose last datagram
    // is the genuine reply. A second burst of 0 sends neither a pause nor a genuine reply.
    unsigned first, pauseMs, second;
    size_t kept;
    bool cutOff;
    unsigned overLimit;
  };
  constexpr size_t kLimit = 40;
  // Exactly 40 replies are no cut-off; the 41st makes it one. In the last case 45 and 15 make 60
  // replies, of which 40 are kept and 20 counted as past the limit.
  const Case cases[] = {
      {"exactly the limit, then silence", 40, 0, 0, 40, false, 0},
      {"under the limit, in two bursts", 30, 60, 5, 35, false, 0},
      {"one past the limit at once", 41, 0, 0, 40, true, 1},
      {"the limit, a pause, then more", 40, 60, 25, 40, true, 25},
      {"past the limit in two bursts", 45, 60, 15, 40, true, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(receiver, 0);
    ASSERT_GE(sender, 0);
    // The window of 400 ms is well above the 60 ms pause, so the second burst falls inside it even
    // if the sending thread wakes late.
    timeval window{0, 400 * 1000};
    ASSERT_EQ(::setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &window, sizeof window), 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::getsockname(receiver, reinterpret_cast<sockaddr*>(&at), &size), 0);
    const std::string forged = "1 0 127.0.0.9 255.0.0.0 127.0.0.1 KALMO-VIK A RTOS x y z 020001000001 2 p q r 0";
    const std::string genuine = "1 0 127.0.0.2 255.0.0.0 127.0.0.1 KALMO-VIK A RTOS x y z 0019A7000001 2 p q r 0";
    auto send = [&](const std::string& r) {
      ::sendto(sender, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&at), sizeof at);
    };
    // The storm needs its own thread: the collector runs on this one and has to be reading already
    // when the pause falls between the bursts.
    std::thread storm([&] {
      for (unsigned i = 0; i < c.first; ++i) send(forged);
      if (c.second == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
      // Starts at 1 because the genuine reply sent afterwards belongs to the burst: a second burst
      // of 25 is 24 forged replies and 1 genuine one.
      for (unsigned i = 1; i < c.second; ++i) send(forged);
      send(genuine);
    });
    std::vector<kv::ScanReply> replies;
    kv::DiscoveryLoss loss;
    kv::DiscoveryLimits limits;
    limits.maxReplies = kLimit;
    const int read = kv::collectScanReplies(receiver, replies, nullptr, &loss, limits);
    // The thread uses the sender socket and the loop's locals by reference, so it has to end
    // before the sockets are closed and the case goes out of scope.
    storm.join();
    ::close(sender);
    ::close(receiver);
    EXPECT_EQ(read, static_cast<int>(c.kept));
    EXPECT_EQ(replies.size(), c.kept);
    // The default buffer has to hold the whole storm here. A datagram dropped by the system would
    // be missing from both the kept and the over-limit count.
    EXPECT_EQ(loss.dropped, 0u);
    EXPECT_EQ(loss.cutOff, c.cutOff);
    EXPECT_EQ(loss.overLimit, c.overLimit);
    EXPECT_EQ(replies.size() + loss.overLimit, static_cast<size_t>(c.first + c.second)) << "every reply kept or counted";
  }
}

TEST(DiscoveryLoss, TextSaysWhatWasLost) {
  struct Case {
    kv::DiscoveryLoss loss;
    const char* text;
  };
  // The initialisers are the dropped count, the cut-off flag and the count past the limit. A count
  // left out is 0 and drops the bracketed part; a count of 1 takes the singular. When both kinds
  // of loss occur, the dropped replies are named first and the cut-off follows.
  const Case cases[] = {
      {{0, false}, ""},
      {{1, false}, "1 discovery reply was lost: they came faster than they could be read. Loggers may be missing "
                   "from the list; scan again."},
      {{0, true}, "The discovery stopped after 10000 replies or 30 s while replies kept arriving: loggers beyond "
                  "them are missing from the list."},
      {{7, true}, "7 discovery replies were lost: they came faster than they could be read. Loggers may be missing "
                  "from the list; scan again. The discovery stopped after 10000 replies or 30 s while replies kept "
                  "arriving: loggers beyond them are missing from the list."},
      {{0, true, 1}, "The discovery stopped after 10000 replies or 30 s while replies kept arriving (1 reply past the "
                     "limit not taken): loggers beyond them are missing from the list."},
      {{0, true, 5051}, "The discovery stopped after 10000 replies or 30 s while replies kept arriving (5051 replies "
                        "past the limit not taken): loggers beyond them are missing from the list."},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::discoveryLossText(c.loss), c.text);
}

TEST_F(SimScanTest, TimerPassSeesEveryChangeOnceAndClearsTheFlag) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 2;
  startSim(o);
  kv::ScriptedPrompts prompts;
  scanAndWait(prompts);
  // A pass with a limit leaves the rest flagged for the next one.
  auto rows = kv::collectChangedRows(1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].key, 0);
  EXPECT_EQ(text(kv::fieldText(rows[0].record.serial)), "1700001");
  rows = kv::collectChangedRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].key, 1);
  EXPECT_TRUE(kv::collectChangedRows().empty());
  kv::markRemoved(1);
  {
    std::lock_guard<std::mutex> lock(kv::recordsLock);
    // The passes above have already cleared this flag. It is set again by hand, since otherwise an
    // empty result would say nothing about removed records.
    kv::devices.at(1)->changed = true;
  }
  EXPECT_TRUE(kv::collectChangedRows().empty()) << "removed records are not refreshed";
}

TEST_F(SimScanTest, LoggerAnsweringTwiceGivesOneRowAndASecondRead) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 2;
  // A slow web server keeps the first read running while the second reply is analysed.
  o.overrides[1] = {"fault=duplicate+http-silent"};
  startSim(o, 1000);
  kv::ScopedLogCapture log;
  kv::ScriptedPrompts prompts;
  kv::ScanResult r = scanAndWait(prompts);
  ASSERT_EQ(r.replies, 3);
  EXPECT_EQ(kv::devices.size(), 2u);
  ASSERT_EQ(r.decisions.size(), 3u);
  EXPECT_EQ(r.decisions[0].kind, kv::ScanDecision::New);
  EXPECT_EQ(r.decisions[1].kind, kv::ScanDecision::Known);
  EXPECT_EQ(r.decisions[1].key, r.decisions[0].key);
  EXPECT_EQ(r.decisions[1].ip, "127.0.0.2");
  EXPECT_TRUE(log.contains("rescanning device <127.0.0.2>!"));
  // The repeated reply of the first logger took no key, so the second logger still sits at key 1
  // although its reply was the third.
  EXPECT_EQ(text(kv::fieldText(kv::devices.at(1)->serial)), "1700002");
}

TEST_F(SimScanTest, ForeignMarkerIsIgnoredAndLowerCaseMarkerAccepted) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 3;
  o.overrides[1] = {"fault=wrong-marker"};
  o.overrides[2] = {"fault=lower-marker"};
  startSim(o);
  kv::ScriptedPrompts prompts;
  kv::ScanResult r = scanAndWait(prompts);
  ASSERT_EQ(r.replies, 3);
  // Decisions are kept for every reply, foreign ones included, so their positions follow the
  // replies and not the map's keys.
  EXPECT_EQ(r.decisions[0].kind, kv::ScanDecision::Foreign);
  EXPECT_EQ(r.decisions[1].kind, kv::ScanDecision::New);
  ASSERT_EQ(kv::devices.size(), 2u);
  EXPECT_FALSE(recordAt("127.0.0.2"));
  EXPECT_TRUE(recordAt("127.0.0.3"));
  EXPECT_TRUE(recordAt("127.0.0.4"));
  EXPECT_EQ(kv::devices.begin()->first, 0) << "a foreign reply takes no key";
}

TEST_F(SimScanTest, LoggerClockOffMoreThanThreeDaysAsksToCheckTheDate) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 3;
  o.firmware = "old";
  // Offsets are in seconds: 345600 is 4 times 86400, past the limit of three days, and 172800 is
  // two days, within it. Both signs are tried because a clock that runs ahead counts as well.
  o.overrides[1] = {"clock-offset=-345600"};  // four days behind
  o.overrides[2] = {"clock-offset=-172800"};  // two days behind: still fine
  o.overrides[3] = {"clock-offset=345600"};   // four days ahead
  startSim(o);
  kv::ScopedLogCapture log;
  kv::ScriptedPrompts prompts;
  scanAndWait(prompts);
  ASSERT_EQ(kv::devices.size(), 3u);
  const std::pair<const char*, bool> cases[] = {{"127.0.0.2", false}, {"127.0.0.3", true}, {"127.0.0.4", false}};
  for (const auto& [ip, ok] : cases) {
    SCOPED_TRACE(ip);
    kv::DeviceRecord s = kv::snapshotRecord(*recordAt(ip));
    EXPECT_EQ(s.dateOk, ok);
    kv::DeviceAdvice a = kv::adviceFor(s);
    EXPECT_EQ(a.text, ok ? "" : "Check Date settings!");
    EXPECT_EQ(a.background, ok ? (kv::Rgb{255, 255, 255}) : (kv::Rgb{255, 140, 140}));
  }
  EXPECT_TRUE(log.contains("Logger Time is off more than 3 days!"));
}

TEST_F(SimScanTest, NotFoundForBaseVarsFallsBackToGetjp) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 1;
  o.firmware = "new";
  o.overrides[1] = {"serial=9876543", "type=23", "firmware=4.7.1", "firmware-date=01.02.24", "inverters=5"};
  startSim(o);
  kv::ScopedLogCapture log;
  kv::ScriptedPrompts prompts;
  scanAndWait(prompts);
  kv::DeviceRecord s = kv::snapshotRecord(*recordAt("127.0.0.2"));
  EXPECT_EQ(text(kv::fieldText(s.serial)), "9876543");
  EXPECT_EQ(text(kv::fieldText(s.loggerType)), "23");
  EXPECT_EQ(text(kv::fieldText(s.firmware)), "4.7.1");
  EXPECT_EQ(text(kv::fieldText(s.firmwareDate)), "01.02.24");
  // The simulated logger has 5 inverters, so the 0 comes from the fallback query and not from the
  // logger's setup.
  EXPECT_EQ(s.inverterCount, 0) << "the JSON query reports no inverters";
  EXPECT_EQ(s.infoState, 3);
  // A 404 of /base_vars.js is not worth a log line; /getjp went through without one.
  EXPECT_FALSE(log.contains("readKVDetailedInfo<127.0.0.2>"));
  EXPECT_FALSE(log.contains("getFWV3Infos<127.0.0.2>"));
}

TEST_F(SimScanTest, BrokenWebServersLeaveTheDetailsOpenWithinTheTimeOut) {
  kv::setEchoReportStream(nullptr);
  struct Case {
    const char* fault;
    const char* log;
  };
  // Entry i belongs to logger i + 1, address 127.0.0.(i + 2) and key i. The log texts differ by
  // the request that failed last: a body that isn't closed ends the read at /base_vars.js, while
  // the other faults show up in the fallback.
  const Case cases[] = {
      {"http-silent", "getFWV3Infos<127.0.0.2>: Invalid Response"},
      {"http-no-close", "readKVDetailedInfo<127.0.0.3>: error != eof"},
      {"http-500", "getFWV3Infos<127.0.0.4>: Response returned with status code(500)"},
      {"http-garbled", "getFWV3Infos<127.0.0.5>: Invalid Response"},
      {"http-refused", "getFWV3Infos<127.0.0.6>: Socket open Error"},
  };
  kvsim::SimOptions o;
  o.loggers = 5;
  o.firmware = "old";
  for (int i = 0; i < 5; ++i) o.overrides[i + 1] = {std::string("fault=") + cases[i].fault};
  startSim(o, 1000);
  kv::ScopedLogCapture log;
  kv::ScriptedPrompts prompts;
  kv::ScanResult r = kv::startScan(prompts, endpoints);
  ASSERT_EQ(r.outcome, kv::ScanResult::Done);
  // Both requests of a dead server end at the 1 s time-out; nothing hangs.
  ASSERT_TRUE(kv::waitForDetailReads(15000));
  ASSERT_EQ(kv::devices.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(cases[i].fault);
    kv::DeviceRecord s = kv::snapshotRecord(*kv::devices.at(i));
    EXPECT_EQ(text(kv::fieldText(s.serial)), "---");
    EXPECT_EQ(text(kv::fieldText(s.loggerType)), "---");
    EXPECT_EQ(text(kv::fieldText(s.firmware)), "---");
    // State 3 means that the read has ended, not that it succeeded. Failure is kept apart in
    // detailsFailed, and the date stays good because no date was read that could be judged.
    EXPECT_EQ(s.infoState, 3);
    EXPECT_EQ(s.pingState, 2);
    EXPECT_TRUE(s.dateOk);
    EXPECT_EQ(kv::rowTexts(s)[4], "--- ---");
    // The failure stays visible once the read has ended.
    EXPECT_TRUE(s.detailsFailed);
    kv::DeviceAdvice advice = kv::adviceFor(s);
    EXPECT_EQ(advice.text, "Read-Info FAILED");
    EXPECT_TRUE(advice.setBackground);
    EXPECT_EQ(advice.background, (kv::Rgb{255, 99, 99}));
    EXPECT_TRUE(log.contains(cases[i].log)) << log.sink().joinedTexts();
  }
}

// A scan's detail reads have a deadline in all: web servers that never answer hold a read no
// longer than that, and the reads still waiting in the queue end at once, as failed rows that say
// why. A read that failed before the deadline stays a plain failure.
TEST_F(SimScanTest, DetailReadsEndByTheScansDeadline) {
  kv::setEchoReportStream(nullptr);
  struct Case {
    const char* fault;  // of logger n
    const char* advice;
  };
  // The order matters with one read at a time: the good logger and the refused one are done before
  // the first silent server uses up the remaining time. The loggers behind it never get a turn and
  // must still end as timed out.
  const Case cases[] = {
      {nullptr, ""},
      {"http-refused", "Read-Info FAILED"},
      {"http-silent", "Read-Info FAILED (time-out)"},
      {"http-silent", "Read-Info FAILED (time-out)"},
      {"http-silent", "Read-Info FAILED (time-out)"},
      {"http-silent", "Read-Info FAILED (time-out)"},
  };
  kvsim::SimOptions o;
  o.loggers = 6;
  o.firmware = "old";
  for (int i = 0; i < 6; ++i)
    if (cases[i].fault) o.overrides[i + 1] = {std::string("fault=") + cases[i].fault};
  // Without the deadline: four silent servers, one read at a time, two requests of 3 s each: 24 s.
  startSim(o, 3000);
  endpoints.detailReadLimit = 1;
  // The deadline of 1.5 s is shorter than the 3 s time-out of a request, so it has to break off a
  // request in progress and not merely keep the next one from starting.
  endpoints.scanDeadlineMs = 1500;
  kv::ScopedLogCapture log;
  kv::ScriptedPrompts prompts;
  kv::ScanResult r = kv::startScan(prompts, endpoints);
  ASSERT_EQ(r.outcome, kv::ScanResult::Done);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(kv::waitForDetailReads(10000));
  const auto took = std::chrono::steady_clock::now() - start;
  // The bound of 3 s is far below the 24 s without a deadline. It leaves 1.5 s on top of the
  // deadline for the echo requests.
  EXPECT_LT(took, std::chrono::milliseconds(1500 + 1500)) << "every read ended by the deadline (echo time aside)";
  ASSERT_EQ(kv::devices.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    kv::DeviceRecord s = kv::snapshotRecord(*kv::devices.at(i));
    EXPECT_EQ(s.infoState, 3);
    EXPECT_EQ(kv::adviceFor(s).text, cases[i].advice);
    // The expected flag is derived from the advice text: true for the four silent servers, false
    // for the good logger and for the refused one, whose failure came before the deadline.
    EXPECT_EQ(s.detailsTimedOut, std::string(cases[i].advice).find("time-out") != std::string::npos);
  }
  // This address is logger 3, the first silent server.
  EXPECT_TRUE(log.contains("readKVDetailedInfo<127.0.0.4>: the scan's time for its detail reads is over"))
      << log.sink().joinedTexts();
}

// The deadline is a setting; a bad value keeps the default.
TEST(ScanDeadline, ComesFromTheSettings) {
  struct Case {
    const char* value;
    int ms;
  };
  // Whole seconds from 1 to 3600 are taken and turned into milliseconds, so "5" gives 5000. The
  // values just outside, 0 and 3601, a trailing letter and a negative number all give the default
  // of 60000, as does a setting that is missing.
  const Case cases[] = {{nullptr, 60000}, {"5", 5000}, {"1", 1000}, {"3600", 3600000},
                        {"0", 60000},     {"3601", 60000}, {"2s", 60000}, {"-4", 60000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    kv::Settings s;
    if (c.value) s.set("scan.deadline_seconds", c.value);
    EXPECT_EQ(kv::Endpoints::fromSettings(s).scanDeadlineMs, c.ms);
  }
}

// Web servers off the standard: each is read like a strict one, old and new firmware alike.
TEST_F(SimScanTest, OffStandardWebServersAreReadAll) {
  kv::setEchoReportStream(nullptr);
  const char* faults[] = {"no-reason", "header-no-colon", "length-long", "length-short", "crlf-end"};
  const int n = static_cast<int>(std::size(faults));
  kvsim::SimOptions o;
  o.loggers = 2 * n;  // mixed: odd loggers serve /base_vars.js, even ones /getjp
  // The division gives each fault to two neighbours: loggers 1 and 2 get the first, 3 and 4 the
  // second. Odd and even loggers differ in firmware, so every fault is met on both pages.
  for (int i = 0; i < 2 * n; ++i) o.overrides[i + 1] = {std::string("fault=") + faults[i / 2]};
  startSim(o);
  kv::ScriptedPrompts prompts;
  kv::ScanResult r = scanAndWait(prompts);
  ASSERT_EQ(r.outcome, kv::ScanResult::Done);
  ASSERT_EQ(kv::devices.size(), static_cast<size_t>(2 * n));
  // The expected values come from the simulator's own list, so they needn't be repeated here for
  // ten loggers.
  const auto loggers = sim->loggers();
  for (const auto& l : loggers) {
    SCOPED_TRACE(*l.faults.begin() + (l.newFirmware ? " /getjp" : " /base_vars.js"));
    auto rec = recordAt(l.address);
    ASSERT_TRUE(rec);
    kv::DeviceRecord s = kv::snapshotRecord(*rec);
    EXPECT_EQ(text(kv::fieldText(s.serial)), l.serial);
    EXPECT_EQ(text(kv::fieldText(s.firmware)), l.firmware);
    EXPECT_EQ(text(kv::fieldText(s.firmwareDate)), l.firmwareDate);
    // The /getjp answer carries no inverter count, so for new firmware 0 is right whatever the
    // simulated logger has.
    EXPECT_EQ(s.inverterCount, l.newFirmware ? 0 : l.inverters);
    EXPECT_FALSE(s.detailsFailed);
    EXPECT_EQ(kv::adviceFor(s).text, "");
  }
}

TEST_F(SimScanTest, RescanIsRefusedWhileDetailReadsRun) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 2;
  o.faults = {"http-silent"};
  // Silent servers with a time-out of 1.5 s keep both reads running while the second scan is
  // tried. With servers that answer, the reads could be over by then and the scan would be
  // accepted.
  startSim(o, 1500);
  kv::ScriptedPrompts prompts;
  kv::ScanResult first = kv::startScan(prompts, endpoints);
  ASSERT_EQ(first.outcome, kv::ScanResult::Done);
  ASSERT_EQ(kv::devices.size(), 2u);
  // Copies the map but shares its records. The later comparison therefore checks that the same
  // keys still point to the same record objects, not that their contents are unchanged.
  auto before = kv::devices;
  EXPECT_EQ(kv::scanStatusText(), "Reading Info (2)");

  kv::ScopedLogCapture log;
  kv::ScanResult second = kv::startScan(prompts, endpoints);
  EXPECT_EQ(second.outcome, kv::ScanResult::Refused);
  EXPECT_TRUE(log.contains("Onscan 1 triggered but still scanning... skipped"));
  auto shown = prompts.messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "ERROR");
  EXPECT_EQ(shown[0].text, "Please wait until the previous scan is finished");
  EXPECT_EQ(kv::devices, before) << "the list is left untouched";
  EXPECT_EQ(kv::deviceCount, 2);

  ASSERT_TRUE(kv::waitForDetailReads(15000));
  // The refusal lasts as long as the reads: once they have ended, the same call goes through.
  EXPECT_EQ(kv::startScan(prompts, endpoints).outcome, kv::ScanResult::Done);
}

TEST_F(SimScanTest, RecordOutlivesANewScanWhileItsWorkerWrites) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 1;
  o.faults = {"http-silent"};
  startSim(o, 800);
  kv::ScriptedPrompts prompts;
  kv::startScan(prompts, endpoints);
  // A weak pointer watches the record without keeping it alive. After the map is cleared the
  // running worker's own reference has to hold it, and the record expires when that one is
  // released.
  std::weak_ptr<kv::DeviceRecord> weak = kv::devices.at(0);
  // The map is cleared under the running worker (as a forced clear would); the worker keeps its
  // record and finishes writing into it.
  kv::devices.clear();
  ASSERT_TRUE(kv::waitForDetailReads(15000));
  EXPECT_TRUE(weak.expired()) << "the worker released the record when it was done";
}

TEST_F(SimScanTest, BadRepliesAreIgnoredOrCutWithoutHarm) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 3;
  o.firmware = "old";
  o.overrides[1] = {"fault=short-reply"};
  o.overrides[2] = {"fault=long-fields"};
  o.overrides[3] = {"fault=oversize-reply"};
  startSim(o);
  kv::ScopedLogCapture log;
  kv::ScriptedPrompts prompts;
  kv::ScanResult r = scanAndWait(prompts);
  ASSERT_EQ(r.decisions.size(), 3u);
  EXPECT_EQ(r.decisions[0].kind, kv::ScanDecision::Malformed);
  EXPECT_TRUE(log.contains("Ignoring scan reply with 10 fields"));
  ASSERT_EQ(r.decisions[1].kind, kv::ScanDecision::New);
  const kv::DeviceRecord& cut = *r.decisions[1].record;
  // Twelve digits of the MAC and three letters of the surplus text fill the 15 characters of the
  // slot. The index is cut to the same length.
  EXPECT_EQ(text(kv::fieldText(cut.mac)), "0019A7000002LON");
  EXPECT_EQ(text(kv::fieldText(cut.index)), "0-INDEX-TOO-LON");
  EXPECT_EQ(kv::fieldText(cut.rtos).size(), 31u);
  EXPECT_TRUE(log.contains("Scan reply field 12 is longer than its slot and was cut"));
  ASSERT_EQ(r.decisions[2].kind, kv::ScanDecision::New);
  // The oversize reply loses nothing that matters: its index arrives intact, and its details are
  // read like those of any other logger.
  EXPECT_EQ(text(kv::fieldText(r.decisions[2].record->index)), "0");
  EXPECT_EQ(text(kv::fieldText(r.decisions[2].record->serial)), "1700003");
}

TEST_F(SimScanTest, SettingsDatagramChangesTheLoggerSeenByTheNextScan) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 1;
  startSim(o);
  // What the IP dialog sends: "%s 3 %s %s %s %s %s %s\n".
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(endpoints.discoveryPort);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  std::string datagram = "0019a7000001 3 2 1 127.0.0.9 255.255.0.0 127.0.0.254 0\n";
  ASSERT_EQ(::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(datagram.size()));
  ::close(fd);
  // UDP brings no confirmation, so the simulator is polled until the new address shows, for at
  // most 200 times 10 ms, or 2 s. A scan started too early would still find the old address.
  for (int i = 0; i < 200 && sim->loggers()[0].address != "127.0.0.9"; ++i) usleep(10000);
  kv::ScriptedPrompts prompts;
  scanAndWait(prompts);
  auto rec = recordAt("127.0.0.9");
  ASSERT_TRUE(rec);
  kv::DeviceRecord s = kv::snapshotRecord(*rec);
  EXPECT_EQ(text(kv::fieldText(s.dhcp)), "1");
  EXPECT_EQ(text(kv::fieldText(s.netmask)), "255.255.0.0");
  EXPECT_EQ(text(kv::fieldText(s.gateway)), "127.0.0.254");
  EXPECT_EQ(text(kv::fieldText(s.serial)), "1700001") << "the web server moved along";
}

}  // namespace

namespace {

// Linux lists each thread of a process as an entry in this directory. The entries "." and ".." are
// skipped, and 0 is returned when the directory can't be opened.
int threadsOfThisProcess() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

}  // namespace

// A flood of forged replies (ten per logger, all naming the logger's address) is read through
// the bounded pool: never more workers than the limit, and every record is read in the end.
TEST_F(SimScanTest, ReplyFloodIsReadByABoundedPool) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 30;
  o.firmware = "old";
  o.faults = {"reply-flood"};
  startSim(o);
  endpoints.detailReadLimit = 3;
  // Taken after the simulator has started and before the scan, so its threads are part of the
  // baseline and the increase measured later belongs to the scan.
  const int baseline = threadsOfThisProcess();
  kv::ScriptedPrompts prompts;
  kv::ScanResult r = kv::startScan(prompts, endpoints);
  ASSERT_EQ(r.outcome, kv::ScanResult::Done);
  ASSERT_GT(r.replies, 30) << "the flood arrived";
  int mostThreads = 0, mostWorkers = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Samples both counts every 2 ms and keeps the highest. The 60 s limit ends the loop if a read
  // hangs, and the check after it tells the two ways out apart.
  while (kv::detailReadsRunning() > 0 && std::chrono::steady_clock::now() < deadline) {
    mostThreads = std::max(mostThreads, threadsOfThisProcess());
    mostWorkers = std::max(mostWorkers, kv::detailReadWorkers());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(kv::detailReadsRunning(), 0);
  EXPECT_LE(mostWorkers, 3);
  // At least one worker must have been seen; otherwise the upper bounds would also hold for a loop
  // that sampled nothing.
  EXPECT_GE(mostWorkers, 1);
  EXPECT_LE(mostThreads, baseline + 3);
  size_t fresh = 0;
  for (const auto& d : r.decisions) fresh += d.kind == kv::ScanDecision::New;
  // Each New decision adds one row. More than 30 rows means that forged replies got rows of their
  // own, so the pool had more reads to do than there are loggers.
  EXPECT_EQ(kv::devices.size(), fresh);
  EXPECT_GT(kv::devices.size(), 30u);
  for (const auto& [key, record] : kv::devices) {
    kv::DeviceRecord s = kv::snapshotRecord(*record);
    SCOPED_TRACE(text(kv::fieldText(s.mac)));
    EXPECT_EQ(s.infoState, 3);
    EXPECT_FALSE(s.detailsFailed);
    // Forged or not, the row shows what the web server at that address says.
    EXPECT_EQ(text(kv::fieldText(s.serial)).substr(0, 3), "170");
  }
  // Idle workers end: the pool holds no thread between scans.
  const auto idle = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (kv::detailReadWorkers() > 0 && std::chrono::steady_clock::now() < idle)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(kv::detailReadWorkers(), 0);
}

// Replies of one logger arriving while its read still waits in the queue add no second read.
TEST_F(SimScanTest, RepeatedRepliesWaitingInTheQueueAreReadOnce) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 3;
  o.firmware = "old";
  o.overrides[1] = {"fault=http-silent"};  // keeps the only worker busy
  o.overrides[3] = {"fault=duplicate"};
  startSim(o, 1000);
  endpoints.detailReadLimit = 1;
  kv::ScriptedPrompts prompts;
  kv::ScanResult r = kv::startScan(prompts, endpoints);
  ASSERT_EQ(r.replies, 4);
  EXPECT_EQ(r.decisions[3].kind, kv::ScanDecision::Known);
  // Four replies leave 3 reads: logger 1 holds the single worker, loggers 2 and 3 wait, and the
  // repeated reply adds none. The count must be taken before the wait below, while the worker is
  // still held up.
  EXPECT_EQ(kv::detailReadsRunning(), 3) << "the second reply of logger 3 joined its waiting read";
  ASSERT_TRUE(kv::waitForDetailReads(15000));
  EXPECT_EQ(text(kv::fieldText(recordAt("127.0.0.4")->serial)), "1700003");
}

// A web server whose body never ends is cut at the detail read's body limit, not left running
// until the time-out; the read then fails as an unclean end.
TEST_F(SimScanTest, EndlessBodyIsCutAtTheBodyLimit) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 2;  // old firmware, then new
  o.faults = {"endless-body"};
  // The time-out of 60 s is long on purpose: a read that ends well before it can have been ended
  // by the body limit alone.
  startSim(o, 60000);
  for (const char* path : {"/base_vars.js", "/index.html"}) {
    SCOPED_TRACE(path);
    kv::HttpExchange x = kv::httpExchange("127.0.0.2", endpoints.httpPort, path, nullptr, endpoints,
                                          kv::kDetailBodyLimit);
    if (std::string(path) == "/index.html") {
      EXPECT_EQ(x.code, kv::HttpOk) << "other pages end as usual";
      continue;
    }
    EXPECT_EQ(x.code, kv::HttpNotEof);
    EXPECT_EQ(x.error, "") << "the limit ended it, not a time-out";
  }
  kv::ScopedLogCapture log;
  kv::ScriptedPrompts prompts;
  scanAndWait(prompts);
  ASSERT_EQ(kv::devices.size(), 2u);
  // Logger 1 has old firmware and fails at /base_vars.js, logger 2 has new firmware and fails in
  // the /getjp query, so the limit is seen to apply to both requests.
  EXPECT_TRUE(log.contains("readKVDetailedInfo<127.0.0.2>: error != eof")) << log.sink().joinedTexts();
  EXPECT_TRUE(log.contains("getFWV3Infos<127.0.0.3>: error != eof")) << log.sink().joinedTexts();
  EXPECT_FALSE(log.contains("no complete answer in time"));
  for (const auto& [key, record] : kv::devices) EXPECT_TRUE(kv::snapshotRecord(*record).detailsFailed);
}
