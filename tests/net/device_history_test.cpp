// The device history on temporary databases: what a scan, an IP change and a firmware update
// record, the schema's migration, a damaged file, and two processes writing at once.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/settings.h"
#include "net/device_history.h"
#include "net/device_record.h"
#include "net/device_view.h"
#include "test_support.h"

// Drives the device history through its public calls and checks the result from two sides: through
// the same object's queries, and through separate SQLite connections or plain file access that
// bypass it. Most tests build records with one helper, pass them in with small made-up times such
// as 1000, and then read loggers and events back. Errors are observed through scripted prompts,
// whose message count shows that a fault is reported once. One test starts this very executable
// again as two writers, which take their orders from environment variables and wait for a common
// start file. The path and CSV tests need no database.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A firmware of "---" stands for a logger whose details were not read: serial, type, firmware,
// date and both states then stay as makeDeviceRecord left them. With any other value they are
// filled in, and the serial is the same for every logger, so tests tell loggers apart by MAC and
// index, never by serial.
kv::DeviceRecord logger(const std::string& mac, const std::string& ip, const std::string& firmware = "---",
                        const std::string& index = "0") {
  kv::DeviceRecord r = kv::makeDeviceRecord();
  kv::setField(r.mac, mac);
  kv::setField(r.device, "2");
  kv::setField(r.index, index);
  kv::setField(r.ip, ip);
  kv::setField(r.netmask, "255.255.255.0");
  kv::setField(r.gateway, "192.168.1.1");
  kv::setField(r.dhcp, "0");
  kv::setField(r.rtos, "RTX-4.73");
  if (firmware != "---") {
    kv::setField(r.serial, "1700001");
    kv::setField(r.loggerType, "KVMini");
    kv::setField(r.firmware, firmware);
    kv::setField(r.firmwareDate, "26.06.17");
    r.pingState = 2;
    r.infoState = 3;
  }
  return r;
}

// Reduces events to their kinds in the order returned, so one comparison checks the number, the
// order and the sort of what was recorded.
std::vector<std::string> kinds(const std::vector<kv::HistoryEvent>& events) {
  std::vector<std::string> k;
  for (const auto& e : events) k.push_back(e.kind);
  return k;
}

// Runs one SQL text on a database file directly, as another program (or an older version of
// this one) would.
void rawSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  // The error text belongs to SQLite and is null on success, so it is copied and freed here. The
  // assertion comes last because a failing ASSERT returns at once and would leave the connection
  // open. It leaves only this helper, and the calling test runs on.
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// Reads the first column of the first row through a connection of its own. It gives -1 when the
// SQL does not compile or yields no row, so a missing table shows up as a wrong number in the
// caller's comparison.
int rawInt(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* q = nullptr;
  int value = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
    value = sqlite3_column_int(q, 0);
  // The statement must be finalized before the close, since sqlite3_close refuses while one is
  // open. Finalizing a null statement, as after a failed prepare, does nothing.
  sqlite3_finalize(q);
  sqlite3_close(db);
  return value;
}

// Gives each test a folder and a list of prompts of its own. The folder must be declared before
// the path, which is built from it. The path lies in subfolders, so tests that write the file
// themselves create these first, while the others leave that to the history.
class DeviceHistoryTest : public ::testing::Test {
 protected:
  kvtest::TempDir dir;
  std::string path = dir.file("data/kalmovik-toolkit/history.sqlite");
  std::shared_ptr<kv::ScriptedPrompts> prompts = std::make_shared<kv::ScriptedPrompts>();
};

TEST_F(DeviceHistoryTest, ScansRecordNewAndKnownLoggersAndWhatChanged) {
  kv::DeviceHistory history(path, prompts, "test");
  // First scan: one logger read, one whose details could not be read yet.
  ASSERT_TRUE(history.recordScan({logger("0019a7000001", "192.168.1.10", "3.4-58"), logger("0019A7000002", "192.168.1.11")},
                                 1000));
  // Second scan: the first logger moved and has new firmware; the second (MAC now in upper case,
  // the same logger) gets its details; a third logger with the same MAC but index 1 is another.
  kv::DeviceRecord second = logger("0019A7000002", "192.168.1.11", "4.1.2");
  // The first logger's MAC changes from lower to upper case between the scans, yet it must stay
  // one logger. The last record shares its MAC with the second and differs only in index, so three
  // loggers are expected in all.
  ASSERT_TRUE(history.recordScan({logger("0019A7000001", "192.168.1.20", "3.9-77"), second,
                                  logger("0019A7000002", "192.168.1.12", "---", "1")},
                                 2000));
  // Third scan: the first logger's details fail; what is known stays.
  ASSERT_TRUE(history.recordScan({logger("0019A7000001", "192.168.1.20")}, 3000));

  auto loggers = history.loggers();
  ASSERT_TRUE(loggers);
  ASSERT_EQ(loggers->size(), 3u);
  // The positions used below rely on the loggers coming back in the order 01 index 0, 02 index 0,
  // 02 index 1. The identity is MAC:device:index with the MAC in upper case, while the mac field
  // keeps its first spelling.
  const kv::HistoryLogger& first = (*loggers)[0];
  EXPECT_EQ(first.identity, "0019A7000001:2:0");
  EXPECT_EQ(first.mac, "0019a7000001") << "the MAC as the logger first sent it";
  EXPECT_EQ(first.ip, "192.168.1.20");
  EXPECT_EQ(first.firmware, "3.9-77") << "a failed read keeps the firmware known";
  EXPECT_EQ(first.serial, "1700001");
  EXPECT_EQ(first.firstSeen, 1000);
  EXPECT_EQ(first.lastSeen, 3000);
  EXPECT_EQ((*loggers)[1].serial, "1700001") << "details read later fill the empty fields";
  EXPECT_EQ((*loggers)[1].firstSeen, 1000);
  EXPECT_EQ((*loggers)[2].identity, "0019A7000002:2:1");

  // Asked for in lower case although the identity is stored in upper case, so the lookup must
  // ignore case. The five events are one from the scan at 1000, three from the scan at 2000 (seen,
  // address, firmware) and one from the scan at 3000, whose unread firmware must not count as a
  // change.
  auto events = history.events("0019a7000001:2:0");
  ASSERT_TRUE(events);
  EXPECT_EQ(kinds(*events), (std::vector<std::string>{"seen", "seen", "address changed", "firmware changed", "seen"}));
  EXPECT_EQ((*events)[0].result, "first seen; ok");
  EXPECT_EQ((*events)[2].before, "192.168.1.10");
  EXPECT_EQ((*events)[2].after, "192.168.1.20");
  EXPECT_EQ((*events)[3].before, "3.4-58 26.06.17");
  EXPECT_EQ((*events)[3].after, "3.9-77 26.06.17");
  EXPECT_EQ((*events)[4].time, 3000);
  // The source starts with the name given to the constructor, followed by an opening bracket. Only
  // this prefix is compared, and the full text is printed on failure.
  EXPECT_EQ((*events)[0].source.rfind("test (", 0), 0u) << (*events)[0].source;

  auto events2 = history.events("0019A7000002:2:0");
  ASSERT_TRUE(events2);
  EXPECT_EQ(kinds(*events2), (std::vector<std::string>{"seen", "seen"})) << "details read later are no firmware change";

  // A bare MAC matches every index under it, here 0 and 1, while a full identity matches exactly
  // one logger.
  auto byMac = history.loggersMatching("0019a7000002");
  ASSERT_TRUE(byMac);
  EXPECT_EQ(byMac->size(), 2u) << "both indexes of the MAC";
  auto one = history.loggersMatching("0019A7000002:2:1");
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_TRUE(prompts->messages().empty());
}

TEST_F(DeviceHistoryTest, IpSettingsAndFirmwareUpdatesAreEvents) {
  kv::DeviceHistory history(path, prompts, "test");
  kv::DeviceRecord r = logger("0019A7000001", "192.168.1.10", "3.4-58");
  // No scan has run before this, so recording the settings must itself create the logger, and no
  // "seen" event appears below. The two flags are DHCP and whether the settings were sent: false,
  // true gives "fixed" and "sent"; true, false in the next call gives "DHCP" and "not sent".
  ASSERT_TRUE(history.recordIpSettings(r, "192.168.1.50", "255.255.255.0", "192.168.1.1", false, true, 500));
  ASSERT_TRUE(history.recordIpSettings(r, "192.168.1.10", "255.255.255.0", "192.168.1.1", true, false, 600));
  // The entry holds the firmware before and after, the outcome, the states passed through, and the
  // start and end times. From 700 to 712 the result text must say "took 12 s", and the event
  // carries the time 700 although 712 is passed as the time of recording.
  kv::FirmwareUpdateEntry update{"3.4-58 26.06.17", "3.4-58 26.06.17", "finished, but firmware unchanged",
                                 "1 2 3 4 5 7", 700, 712};
  ASSERT_TRUE(history.recordFirmwareUpdate(r, update, 712));
  kv::FirmwareUpdateEntry taken{"3.4-58 26.06.17", "3.9-77 26.06.17", "finished", "1 2 3 4 5 7", 800, 809};
  ASSERT_TRUE(history.recordFirmwareUpdate(r, taken, 809));

  auto events = history.events("0019A7000001:2:0");
  ASSERT_TRUE(events);
  ASSERT_EQ(kinds(*events),
            (std::vector<std::string>{"IP settings sent", "IP settings sent", "firmware update", "firmware update"}));
  EXPECT_EQ((*events)[0].before, "192.168.1.10 255.255.255.0 192.168.1.1 fixed");
  EXPECT_EQ((*events)[0].after, "192.168.1.50 255.255.255.0 192.168.1.1 fixed");
  EXPECT_EQ((*events)[0].result, "sent");
  EXPECT_EQ((*events)[1].after, "192.168.1.10 255.255.255.0 192.168.1.1 DHCP");
  EXPECT_EQ((*events)[1].result, "not sent");
  EXPECT_EQ((*events)[2].time, 700) << "an update is recorded at its start";
  EXPECT_EQ((*events)[2].result, "finished, but firmware unchanged; took 12 s; states 1 2 3 4 5 7");
  EXPECT_EQ((*events)[3].after, "3.9-77 26.06.17");
  auto loggers = history.loggers();
  ASSERT_TRUE(loggers);
  ASSERT_EQ(loggers->size(), 1u);
  // The record passed in still says 3.4-58, so this value can only come from the entry's "after"
  // text, which has to be split at the space into firmware and date.
  EXPECT_EQ((*loggers)[0].firmware, "3.9-77") << "the firmware read after the update is the logger's now";
  EXPECT_EQ((*loggers)[0].firmwareDate, "26.06.17");
}

// A history written by the first version (no index on the events) is brought up to date on
// start and keeps every row; one written by a newer version is left alone and reported.
TEST_F(DeviceHistoryTest, OlderSchemaIsMigratedNewerIsLeftAlone) {
  fs::create_directories(fs::path(path).parent_path());
  // Builds the old layout by hand, with user_version 1, one logger and one event. It must stay as
  // it is when the current schema changes, or the migration is no longer exercised.
  rawSql(path,
         "CREATE TABLE loggers (id INTEGER PRIMARY KEY, identity TEXT NOT NULL UNIQUE, mac TEXT NOT NULL,"
         " device TEXT NOT NULL, idx TEXT NOT NULL, serial TEXT NOT NULL DEFAULT '', logger_type TEXT NOT NULL"
         " DEFAULT '', firmware TEXT NOT NULL DEFAULT '', firmware_date TEXT NOT NULL DEFAULT '', rtos TEXT NOT NULL"
         " DEFAULT '', ip TEXT NOT NULL DEFAULT '', first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL);"
         "CREATE TABLE events (id INTEGER PRIMARY KEY, logger_id INTEGER NOT NULL REFERENCES loggers(id),"
         " time INTEGER NOT NULL, kind TEXT NOT NULL, before TEXT NOT NULL DEFAULT '', after TEXT NOT NULL DEFAULT '',"
         " result TEXT NOT NULL DEFAULT '', source TEXT NOT NULL DEFAULT '');"
         "INSERT INTO loggers VALUES (1, '0019A7000009:2:0', '0019A7000009', '2', '0', '1700009', 'KVMini', '3.4-58',"
         " '26.06.17', 'RTX', '10.0.0.9', 100, 200);"
         "INSERT INTO events VALUES (1, 1, 100, 'seen', '', '10.0.0.9', 'first seen; ok', 'old');"
         "PRAGMA user_version=1;");
  {
    // The inner block closes the history before the file is inspected and altered through other
    // connections.
    kv::DeviceHistory history(path, prompts, "test");
    ASSERT_TRUE(history.open());
    ASSERT_TRUE(history.recordScan({logger("0019A7000009", "10.0.0.10", "3.4-58")}, 300));
    auto events = history.events("0019A7000009:2:0");
    ASSERT_TRUE(events);
    EXPECT_EQ(kinds(*events), (std::vector<std::string>{"seen", "seen", "address changed"}));
  }
  EXPECT_EQ(rawInt(path, "PRAGMA user_version"), kv::kHistorySchemaVersion);
  EXPECT_EQ(rawInt(path, "SELECT count(*) FROM sqlite_master WHERE name = 'events_by_logger'"), 1);
  // The old value 100 must survive both the migration and the scan at 300.
  EXPECT_EQ(rawInt(path, "SELECT first_seen FROM loggers"), 100);

  rawSql(path, "PRAGMA user_version=99;");
  kv::DeviceHistory newer(path, prompts, "test");
  // Two calls are made so that the single message below proves that the refusal is reported once
  // per history object. That count also shows that the migration before it raised no message, as
  // both objects share the prompts.
  EXPECT_FALSE(newer.recordScan({logger("0019A7000009", "10.0.0.11")}, 400));
  EXPECT_FALSE(newer.recordScan({logger("0019A7000009", "10.0.0.12")}, 500));
  ASSERT_EQ(prompts->messages().size(), 1u) << "reported once";
  EXPECT_NE(prompts->messages()[0].text.find("newer version"), std::string::npos) << prompts->messages()[0].text;
  // The three are the migrated event and the two from the scan at 300; the refused scans at 400
  // and 500 add none.
  EXPECT_EQ(rawInt(path, "SELECT count(*) FROM events"), 3) << "nothing written into it";
  EXPECT_EQ(rawInt(path, "PRAGMA user_version"), 99);
}

// A damaged file is never lost: it keeps its bytes under a name with a time stamp, the user is
// told once, and a new history starts in its place.
TEST_F(DeviceHistoryTest, DamagedFileIsSetAsideReportedOnceAndANewHistoryStarts) {
  fs::create_directories(fs::path(path).parent_path());
  const std::string garbage = "this is no database, but someone's bytes\n" + std::string(5000, 'x');
  kvtest::writeFile(path, garbage);
  // A log next to the damaged file has to move along with it, otherwise the new database would
  // start beside a log that is not its own.
  kvtest::writeFile(path + "-wal", "stray log");

  kv::DeviceHistory history(path, prompts, "test");
  // The first call already succeeds: setting the file aside and starting afresh happen within it,
  // and the scan is not lost. The second finds a working history and must not report again.
  EXPECT_TRUE(history.recordScan({logger("0019A7000001", "192.168.1.10", "3.4-58")}, 1000));
  EXPECT_TRUE(history.recordScan({logger("0019A7000001", "192.168.1.10", "3.4-58")}, 2000));

  std::vector<std::string> setAside;
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
    std::string name = entry.path().filename().string();
    if (name.find(".damaged-") != std::string::npos) setAside.push_back(entry.path().string());
  }
  // Directory order is unspecified. Sorting puts the database first, because its new name is the
  // shorter one and the log's follows it, and the indexes below depend on that.
  std::sort(setAside.begin(), setAside.end());
  ASSERT_EQ(setAside.size(), 2u) << "the file and its log";
  EXPECT_EQ(kvtest::readFile(setAside[0]), garbage);
  EXPECT_EQ(kvtest::readFile(setAside[1]), "stray log");
  EXPECT_EQ(setAside[0].rfind(path + ".damaged-", 0), 0u);
  // Only the length is compared, as the stamp depends on the clock: the placeholder stands for 15
  // characters, eight for the date, a hyphen and six for the time.
  EXPECT_EQ(setAside[0].size(), (path + ".damaged-YYYYMMDD-HHMMSS").size()) << setAside[0];

  ASSERT_EQ(prompts->messages().size(), 1u);
  EXPECT_EQ(prompts->messages()[0].caption, "WARNING");
  EXPECT_NE(prompts->messages()[0].text.find("set aside as " + setAside[0]), std::string::npos)
      << prompts->messages()[0].text;
  auto events = history.events("0019A7000001:2:0");
  ASSERT_TRUE(events);
  EXPECT_EQ(events->size(), 2u) << "the new history records";
}

// Someone else holds the write lock longer than the history waits: this scan is not recorded,
// the caller hears false at once after the wait, it is reported once, and the next call works.
TEST_F(DeviceHistoryTest, LockedHistoryIsSkippedAndReportedOnce) {
  kv::DeviceHistory history(path, prompts, "test");
  // Opened first so that the tables exist before the other connection inserts into them.
  ASSERT_TRUE(history.open());
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, and leaving the transaction open keeps it. The
  // inserted row stays uncommitted, so the reader further down must still see an empty list of
  // loggers.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO loggers (identity, mac, device, idx, first_seen, last_seen)"
                                " VALUES ('X:2:0', 'X', '2', '0', 1, 1);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_FALSE(history.recordScan({logger("0019A7000001", "192.168.1.10")}, 1000));
  EXPECT_FALSE(history.recordScan({logger("0019A7000001", "192.168.1.10")}, 1001));
  ASSERT_EQ(prompts->messages().size(), 1u);
  EXPECT_NE(prompts->messages()[0].text.find("in use by another program"), std::string::npos);
  auto whileLocked = history.loggers();
  ASSERT_TRUE(whileLocked) << "readers do not wait for a writer";
  EXPECT_TRUE(whileLocked->empty());
  // The commit releases the lock, after which the same history object must record again without
  // being reopened.
  sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(history.recordScan({logger("0019A7000001", "192.168.1.10")}, 1002));
  EXPECT_TRUE(fs::exists(path)) << "a locked file is never set aside";
}

// Many scans into one history: the write-ahead log is copied back into the database as it grows
// (a statement left open across a commit stops that, and the log then grows without end).
TEST_F(DeviceHistoryTest, WriteAheadLogIsCheckpointedAsScansAccumulate) {
  kv::DeviceHistory history(path, prompts, "test");
  std::vector<kv::DeviceRecord> scan;
  for (int n = 0; n < 2000; ++n) {
    char mac[16];
    std::snprintf(mac, sizeof mac, "0019A7%06X", n);
    scan.push_back(logger(mac, "10.0." + std::to_string(n / 250) + "." + std::to_string(n % 250), "3.4-58"));
  }
  // Forty scans of 2000 loggers give 80000 "seen" events, far more than either size limit below
  // needs to tell a growing log from one that is copied back.
  for (int s = 0; s < 40; ++s) ASSERT_TRUE(history.recordScan(scan, 1000 + s));
  // Both sizes are taken while the history is still open, because SQLite normally copies the log
  // back and removes it when the last connection closes, which would hide a log that had grown.
  EXPECT_GT(fs::file_size(path), 1000000u) << "the events reached the database file";
  EXPECT_LT(fs::file_size(path + "-wal"), 20000000u);
}

TEST(DeviceHistoryPath, SettingThenDataFolderThenHome) {
  const char* savedData = std::getenv("XDG_DATA_HOME");
  // The text is copied because setenv may invalidate what getenv returned. Afterwards the pointer
  // only tells whether the variable was set.
  std::string saved = savedData ? savedData : "";
  kv::Settings settings;
  ::setenv("XDG_DATA_HOME", "/tmp/kv-data", 1);
  EXPECT_EQ(kv::historyDefaultPath(settings), "/tmp/kv-data/kalmovik-toolkit/history.sqlite");
  ::unsetenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  EXPECT_EQ(kv::historyDefaultPath(settings), std::string(home ? home : ".") + "/.local/share/kalmovik-toolkit/history.sqlite");
  // The setting is added last, after both fallbacks have been checked, since it takes precedence
  // over them.
  settings.set("history.path", "/srv/kv/h.sqlite");
  EXPECT_EQ(kv::historyDefaultPath(settings), "/srv/kv/h.sqlite");
  // If the variable was not set at the start, the unsetenv above has already restored that state.
  // The checks are EXPECTs, so this line is reached even when one fails.
  if (savedData) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST(DeviceListCsv, HeaderAndRowsAsASpreadsheetReadsThem) {
  // The zone is fixed because the expected texts hold local times: 1797325200 is 09:00 UTC, hence
  // 10:00 in Berlin's winter time.
  kvtest::ZoneScope berlin("Europe/Berlin");  // "Last seen" is local time
  EXPECT_EQ(kv::deviceCsvHeader(),
            "MAC-Address:Device:Index,IP-Address,Serial,KVTyp,Firmware,RTOS,Advice,MAC,Last seen\r\n");
  kv::DeviceRecord r = logger("0019A7000001", "192.168.1.10", "3.4-58");
  // The comma and quotes force the cell into quotes with its inner quotes doubled, and the Latin-1
  // byte e9 must come out as the UTF-8 pair c3 a9.
  kv::setField(r.rtos, "RTX,\"4\"\xe9");  // a comma, quotes and a Latin-1 byte from the network
  auto columns = kv::rowTexts(r);
  // 15.12.2026 10:00:00 in Berlin.
  EXPECT_EQ(kv::deviceCsvLine(columns, kv::fieldText(r.mac), 1797325200),
            "0019A7000001:2:0,192.168.1.10,1700001,KVMini,3.4-58 26.06.17,\"RTX,\"\"4\"\"\xc3\xa9\",,0019A7000001,"
            "2026-12-15 10:00:00\r\n");
  // A logger that names itself a formula and sends control bytes: neither reaches a cell as it is.
  kv::setField(r.rtos, "=HYPERLINK(\"http://evil\")\x1b[2J");
  kv::setField(r.serial, "@1\x01");
  columns = kv::rowTexts(r);
  // Spreadsheets evaluate cells that begin with = or @, so an apostrophe is put in front, and
  // control bytes are written out as visible text such as \x01. The serial needs no quotes, having
  // neither comma nor quote. A time of 0 gives an empty last cell.
  EXPECT_EQ(kv::deviceCsvLine(columns, kv::fieldText(r.mac), 0),
            "0019A7000001:2:0,192.168.1.10,'@1\\x01,KVMini,3.4-58 26.06.17,"
            "\"'=HYPERLINK(\"\"http://evil\"\")\\x1b[2J\",,0019A7000001,\r\n");
  kv::HistoryLogger gone;
  gone.mac = "0019A7000003";
  gone.device = "2";
  gone.index = "0";
  gone.ip = "10.0.0.3";
  gone.lastSeen = 1797325200;
  // This logger comes from the history alone, without a live record. Its firmware and date were
  // left unset and show as "--- ---", and the advice column carries the local date it was last
  // seen.
  auto unseen = kv::unseenRowTexts(gone);
  EXPECT_EQ(unseen[0], "0019A7000003:2:0");
  EXPECT_EQ(unseen[4], "--- ---");
  EXPECT_EQ(unseen[6], "nicht gesehen seit 15.12.2026");
}

// Two processes record into one history at the same time (the desktop program and kvtool):
// every scan of both arrives, none is lost to a lock.
TEST_F(DeviceHistoryTest, TwoProcessesRecordAtOnce) {
  kv::DeviceHistory history(path, prompts, "test");
  // The schema is created here, before the children start, so they compete over recording scans
  // and not over setting up the file.
  ASSERT_TRUE(history.open());
  constexpr int kScans = 300;
  std::vector<pid_t> children;
  for (const char* name : {"A", "B"}) {
    std::string filter = "--gtest_filter=DeviceHistoryChild.RecordsScans";
    // The link to the running executable is resolved so that the children run this same binary,
    // with the filter limiting them to the writer test.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> env = {"KV_HISTORY_CHILD_PATH=" + path, std::string("KV_HISTORY_CHILD_NAME=") + name,
                                    "KV_HISTORY_CHILD_GO=" + dir.file("go"),
                                    "KV_HISTORY_CHILD_SCANS=" + std::to_string(kScans)};
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> envp, argv = {self.data(), filter.data(), nullptr};
    // Pointers are taken only once env is complete: adding another string could move the earlier
    // ones and leave the pointers dangling. Both arrays must end with a null pointer.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    children.push_back(pid);
  }
  // Both start writing at the same moment; meanwhile this process reads.
  kvtest::writeFile(dir.file("go"), "");
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(history.loggers());
  for (pid_t pid : children) {
    int status = 0;
    // Waiting for both children before counting ensures that all their scans are in. A child with
    // a failed check exits with a nonzero status, and one ended by a signal fails WIFEXITED.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }
  // Each child writes its own MAC, ending in its name twice (AA or BB), and the shared one ending
  // in 99. The addresses never change, so each scan adds exactly one "seen" per logger: 300 each,
  // and 600 for the shared one, although both children use the same times.
  auto a = history.events("0019A70000AA:2:0");
  auto b = history.events("0019A70000BB:2:0");
  auto shared = history.events("0019A7000099:2:0");
  ASSERT_TRUE(a && b && shared);
  EXPECT_EQ(a->size(), static_cast<size_t>(kScans));
  EXPECT_EQ(b->size(), static_cast<size_t>(kScans));
  EXPECT_EQ(shared->size(), static_cast<size_t>(2 * kScans)) << "both wrote the logger they share";
  EXPECT_TRUE(prompts->messages().empty());
}

// The writer of TwoProcessesRecordAtOnce; does nothing when run on its own.
TEST(DeviceHistoryChild, RecordsScans) {
  const char* path = std::getenv("KV_HISTORY_CHILD_PATH");
  const char* name = std::getenv("KV_HISTORY_CHILD_NAME");
  if (!path || !name) GTEST_SKIP() << "started by TwoProcessesRecordAtOnce only";
  auto prompts = std::make_shared<kv::ScriptedPrompts>();
  kv::DeviceHistory history(path, prompts, std::string("child ") + name);
  const int scans = std::atoi(std::getenv("KV_HISTORY_CHILD_SCANS"));
  const std::string own = std::string("0019A70000") + name + name;
  const char* go = std::getenv("KV_HISTORY_CHILD_GO");
  // Waits for the start file in steps of 10 ms, up to about 10 seconds, and then writes anyway, so
  // a missing file cannot hang the child.
  for (int i = 0; i < 1000 && go && !kvtest::fileExists(go); ++i) ::usleep(10000);
  for (int i = 0; i < scans; ++i) {
    ASSERT_TRUE(history.recordScan({logger(own, "10.0.0.1"), logger("0019A7000099", "10.0.0.99")}, 1000 + i))
        << (prompts->messages().empty() ? std::string() : prompts->messages().front().text);
    // Reading after each write makes the next write follow a read on the same history object,
    // while the other process is writing too.
    ASSERT_TRUE(history.loggers());
  }
}

}  // namespace
