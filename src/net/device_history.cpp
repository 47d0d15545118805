/*
 * Keeps a lasting record, in one SQLite file, of the loggers that scans have found and of what
 * happened to them: sightings, address and firmware changes, IP settings sent, firmware updates.
 * The recording and query methods run under mutex_ and pass a lambda to guarded(), which opens and
 * migrates the file on first use, runs the lambda and turns a failure into a report and a false
 * result. When SQLite finds the file damaged, it is renamed and the lambda runs once more on a new
 * one. Loggers are keyed by an upper-case identity text, and events point to the logger's row id.
 */
#include "net/device_history.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/base/line_reader.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "net/device_view.h"

namespace kv {

namespace {

namespace fs = std::filesystem;

// How long SQLite retries a locked database before it gives up with SQLITE_BUSY, which classify()
// turns into Failure::Busy. Calls made meanwhile on the same DeviceHistory wait too, since mutex_
// is held.
constexpr int kBusyTimeoutMs = 3000;

// Schema steps: step n brings a database of version n-1 to version n. Never change a step that
// was released; add one.
const char* const kMigrations[] = {
    // 1: loggers and their events.
    "CREATE TABLE IF NOT EXISTS loggers ("
    " id INTEGER PRIMARY KEY,"
    " identity TEXT NOT NULL UNIQUE,"
    " mac TEXT NOT NULL, device TEXT NOT NULL, idx TEXT NOT NULL,"
    " serial TEXT NOT NULL DEFAULT '', logger_type TEXT NOT NULL DEFAULT '',"
    " firmware TEXT NOT NULL DEFAULT '', firmware_date TEXT NOT NULL DEFAULT '',"
    " rtos TEXT NOT NULL DEFAULT '', ip TEXT NOT NULL DEFAULT '',"
    " first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS events ("
    " id INTEGER PRIMARY KEY,"
    " logger_id INTEGER NOT NULL REFERENCES loggers(id),"
    " time INTEGER NOT NULL, kind TEXT NOT NULL,"
    " before TEXT NOT NULL DEFAULT '', after TEXT NOT NULL DEFAULT '',"
    " result TEXT NOT NULL DEFAULT '', source TEXT NOT NULL DEFAULT '');",
    // 2: one logger's events without reading all of them.
    "CREATE INDEX IF NOT EXISTS events_by_logger ON events(logger_id, time, id);",
};
// A new step does not compile until kHistorySchemaVersion is raised with it; migrateLocked() uses
// that constant as the loop bound into this array.
static_assert(sizeof kMigrations / sizeof kMigrations[0] == kHistorySchemaVersion, "one step per version");

// Changes ASCII letters only, so the result does not depend on the locale. Identities are stored
// in this form, and a search text must go through it as well to match.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// A detail field is worth keeping when it was read.
bool known(std::string_view field) { return !field.empty() && field != "---"; }

// Joins version and date with one blank, the same form recordScan() builds from the two stored
// columns, so the two texts can be compared directly. If both parts are empty the result is a
// single blank, not an empty string.
std::string firmwareText(const DeviceRecord& r) {
  return std::string(fieldText(r.firmware)) + " " + std::string(fieldText(r.firmwareDate));
}

// A user id without a passwd entry gives an empty user part, as in "@host". The zeroed buffer and
// the size less one keep the host name terminated even when it is cut short.
std::string userAndHost() {
  std::string user;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) user = pw->pw_name;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return user + "@" + host;
}

// The logger's row id; a logger not known yet is added with what the record holds.
int64_t loggerId(SQLite::Database& db, const DeviceRecord& r, int64_t now, bool* added = nullptr) {
  // The search and the insert below are two statements, so callers hold an immediate transaction;
  // otherwise another program could add the same identity in between and the insert would break
  // the UNIQUE rule. A row that is found is returned as it is, without taking over newer values
  // from the record.
  const std::string identity = historyIdentity(r);
  SQLite::Statement find(db, "SELECT id FROM loggers WHERE identity = ?");
  find.bind(1, identity);
  if (find.executeStep()) {
    if (added) *added = false;
    return find.getColumn(0).getInt64();
  }
  // Turns the placeholder "---" into an empty text, so that a detail that was not read looks
  // unknown to later comparisons instead of like a real value.
  auto keep = [](std::string_view v) { return known(v) ? std::string(v) : std::string(); };
  SQLite::Statement insert(db,
                           "INSERT INTO loggers (identity, mac, device, idx, serial, logger_type, firmware, "
                           "firmware_date, rtos, ip, first_seen, last_seen) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
  insert.bind(1, identity);
  insert.bind(2, std::string(fieldText(r.mac)));
  insert.bind(3, std::string(fieldText(r.device)));
  insert.bind(4, std::string(fieldText(r.index)));
  insert.bind(5, keep(fieldText(r.serial)));
  insert.bind(6, keep(fieldText(r.loggerType)));
  insert.bind(7, keep(fieldText(r.firmware)));
  insert.bind(8, keep(fieldText(r.firmwareDate)));
  insert.bind(9, std::string(fieldText(r.rtos)));
  insert.bind(10, std::string(fieldText(r.ip)));
  // A new logger starts with first_seen and last_seen equal; recordScan() later moves last_seen
  // only.
  insert.bind(11, static_cast<int64_t>(now));
  insert.bind(12, static_cast<int64_t>(now));
  insert.exec();
  if (added) *added = true;
  return db.getLastInsertRowid();
}

// Writes one row through a statement prepared from kInsertEvent, which callers reuse for many
// events. The reset comes first because SQLite refuses to bind to a statement that has been run
// and not reset. Bindings survive a reset, so all seven are set anew and nothing is carried over
// from the event before.
void addEvent(SQLite::Statement& insert, int64_t logger, int64_t time, const char* kind, const std::string& before,
              const std::string& after, const std::string& result, const std::string& source) {
  insert.reset();
  insert.bind(1, static_cast<int64_t>(logger));
  insert.bind(2, static_cast<int64_t>(time));
  insert.bind(3, kind);
  insert.bind(4, before);
  insert.bind(5, after);
  insert.bind(6, result);
  insert.bind(7, source);
  insert.exec();
}

// The order of the columns must match the bind numbers 1 to 7 in addEvent().
const char* const kInsertEvent =
    "INSERT INTO events (logger_id, time, kind, before, after, result, source) VALUES (?,?,?,?,?,?,?)";

// Reads the current row by position, so the column numbers 0 to 11 must follow the order in
// kLoggerColumns. A column added in the middle there shifts every number after it.
HistoryLogger loggerFrom(SQLite::Statement& q) {
  HistoryLogger l;
  l.identity = q.getColumn(0).getString();
  l.mac = q.getColumn(1).getString();
  l.device = q.getColumn(2).getString();
  l.index = q.getColumn(3).getString();
  l.serial = q.getColumn(4).getString();
  l.loggerType = q.getColumn(5).getString();
  l.firmware = q.getColumn(6).getString();
  l.firmwareDate = q.getColumn(7).getString();
  l.rtos = q.getColumn(8).getString();
  l.ip = q.getColumn(9).getString();
  l.firstSeen = q.getColumn(10).getInt64();
  l.lastSeen = q.getColumn(11).getInt64();
  return l;
}

// Ends in a blank because callers append their own WHERE or ORDER BY clause directly.
const char* const kLoggerColumns =
    "SELECT identity, mac, device, idx, serial, logger_type, firmware, firmware_date, rtos, ip, first_seen, "
    "last_seen FROM loggers ";

}  // namespace

// Gives the UNIQUE key of a logger: mac "ab12", device "1" and index "x" become "AB12:1:X".
// Changing this format would make known loggers look new, as stored keys are not rewritten.
std::string historyIdentity(std::string_view mac, std::string_view device, std::string_view index) {
  return upper(mac) + ":" + upper(device) + ":" + upper(index);
}

std::string historyIdentity(const DeviceRecord& record) {
  return historyIdentity(fieldText(record.mac), fieldText(record.device), fieldText(record.index));
}

// The setting "history.path" wins, then XDG_DATA_HOME, then .local/share under HOME. An
// environment variable that is set but empty counts as not set, and without a HOME the path starts
// at the current folder.
std::string historyDefaultPath(const Settings& settings) {
  std::string configured = settings.get("history.path");
  if (!configured.empty()) return configured;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.local/share";
  }
  return base + "/kalmovik-toolkit/history.sqlite";
}

std::string historyDefaultPath() {
  Settings settings;
  settings.load(Settings::defaultPath());
  return historyDefaultPath(settings);
}

// The stamp is local time in whole seconds, so two calls within one second give the same name;
// setAsideLocked() adds a number in that case.
std::string damagedHistoryName(const std::string& path, int64_t now) {
  std::time_t t = static_cast<std::time_t>(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  return path + ".damaged-" + stamp;
}

// Does not touch the file; the first use or open() does. The source text is completed once here,
// so "scan" is stored with each event as "scan (user@host)".
DeviceHistory::DeviceHistory(std::string path, std::shared_ptr<Prompts> reporter, std::string source)
    : path_(std::move(path)), reporter_(std::move(reporter)), source_(std::move(source) + " (" + userAndHost() + ")") {}

DeviceHistory::~DeviceHistory() = default;

std::string DeviceHistory::reportedProblem() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return problem_;
}

// Every problem is logged, but only the first is kept in problem_ and shown, so that a history
// that stays unusable does not bring up a message at each scan. It runs with mutex_ held, so the
// reporter must not call back into this object.
void DeviceHistory::report(const std::string& text) {
  KV_LOG_MSG("Device history: %s", text.c_str());
  if (reported_) return;
  reported_ = true;
  problem_ = text;
  if (reporter_) reporter_->message("WARNING", text, PromptIcon::Warning);
}

// The low byte of an extended SQLite code is its primary code: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff
// is 5, SQLITE_BUSY. Only Damaged leads to the file being replaced; a locked file or a full disk
// must not end up there, as the history would then be put away for a passing condition.
DeviceHistory::Failure DeviceHistory::classify(int code) const {
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return Failure::Damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Failure::Busy;
    default: return Failure::Other;
  }
}

void DeviceHistory::closeLocked() { db_.reset(); }

// The damaged file and its write-ahead log keep their bytes under a new name; the shared-memory
// index is only a cache of the log and goes.
void DeviceHistory::setAsideLocked() {
  // The connection has to go before the rename, or SQLite would keep working on the renamed file
  // and its log.
  closeLocked();
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::string target = damagedHistoryName(path_, now);
  std::error_code ec;
  // Tries "-2", "-3" and so on while the name is taken, because a rename would silently replace a
  // file set aside earlier in the same second.
  for (int n = 2; fs::exists(target, ec) && n < 100; ++n) target = damagedHistoryName(path_, now) + "-" + std::to_string(n);
  fs::rename(path_, target, ec);
  if (ec) {
    report("The device history " + path_ + " is damaged and could not be set aside (" + ec.message() +
           "); devices are not recorded.");
    return;
  }
  std::error_code walError;
  // The log takes the database's new name plus "-wal", the name under which SQLite looks for it,
  // so the pair can still be read together. Left behind, it would lie beside a new database it
  // does not belong to.
  if (fs::exists(path_ + "-wal", walError)) fs::rename(path_ + "-wal", target + "-wal", walError);
  fs::remove(path_ + "-shm", walError);
  report("The device history " + path_ + " was damaged. It was set aside as " + target +
         " and a new history was started.");
}

bool DeviceHistory::open() {
  std::lock_guard<std::mutex> lock(mutex_);
  return openLocked();
}

// A file that is there and does not begin as an SQLite database does is not given to SQLite at
// all, which could drop its write-ahead log on closing it.
static bool looksDamaged(const std::string& path) {
  // A missing file, or one that cannot be opened here, is not called damaged, and neither is an
  // empty one, which SQLite accepts as a new database. A file of 1 to 15 bytes is, since the fixed
  // header text takes 16 bytes including its closing zero.
  std::string reason;
  std::FILE* f = kv::openRegularFileStream(path, reason);
  if (!f) return false;
  char head[16] = {};
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return n > 0 && (n < sizeof head || std::memcmp(head, "SQLite format 3\0", sizeof head) != 0);
}

bool DeviceHistory::openLocked() {
  if (db_) return true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      std::error_code ec;
      fs::path folder = fs::path(path_).parent_path();
      // An error here is not reported on its own: opening the file then fails, and that is
      // reported. A bare file name has no parent folder to create.
      if (!folder.empty()) fs::create_directories(folder, ec);
      // A FIFO, a device or a folder there (or behind a link) is neither read nor replaced.
      if (!kv::notRegularTarget(path_).empty()) {
        report("The device history " + path_ + ": " + kv::kNotRegularFile + "; devices are not recorded.");
        return false;
      }
      if (attempt == 0 && looksDamaged(path_)) {
        setAsideLocked();
        continue;
      }
      db_ = std::make_unique<SQLite::Database>(path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kBusyTimeoutMs);
      // The desktop program and kvtool share the file: readers never wait for a writer.
      db_->exec("PRAGMA journal_mode=WAL");
      // With a write-ahead log this syncs less often: a power cut can lose the latest commits but
      // does not damage the database.
      db_->exec("PRAGMA synchronous=NORMAL");
      // SQLite leaves foreign keys unchecked unless each connection asks for it; without this line
      // the REFERENCES rule on events.logger_id would have no effect.
      db_->exec("PRAGMA foreign_keys=ON");
      if (!migrateLocked()) {
        closeLocked();
        return false;
      }
      return true;
    } catch (const SQLite::Exception& e) {
      // Drops a connection that may have been opened but not fully set up, so that the next call
      // does not take it for a ready one.
      closeLocked();
      Failure f = classify(e.getErrorCode());
      KV_LOG(LogDebug, "Device history <%s>: %s", path_.c_str(), e.what());
      if (f == Failure::Damaged && attempt == 0) {
        setAsideLocked();
        continue;  // a new history in its place
      }
      if (f == Failure::Busy)
        report("The device history " + path_ + " is in use by another program; devices are not recorded this time.");
      else
        report("The device history " + path_ + " cannot be opened (" + e.what() + "); devices are not recorded.");
      return false;
    }
  }
  return false;
}

// Brings the file to kHistorySchemaVersion. The usual case, a current file, is settled by one read
// without taking the write lock. A new database has user_version 0 and runs all steps; one at
// version 1 runs only kMigrations[1].
bool DeviceHistory::migrateLocked() {
  int version = db_->execAndGet("PRAGMA user_version").getInt();
  if (version == kHistorySchemaVersion) return true;
  if (version > kHistorySchemaVersion) {
    report("The device history " + path_ + " was written by a newer version of this program (schema " +
           std::to_string(version) + "); it is left as it is and devices are not recorded.");
    return false;
  }
  // Another program may be migrating at the same time: the immediate transaction makes one wait,
  // and the version is read again under it.
  SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
  version = db_->execAndGet("PRAGMA user_version").getInt();
  for (int step = version; step < kHistorySchemaVersion; ++step) {
    KV_LOG(LogInfo, "Device history: schema %d -> %d", step, step + 1);
    db_->exec(kMigrations[step]);
  }
  if (version < kHistorySchemaVersion) db_->exec("PRAGMA user_version=" + std::to_string(kHistorySchemaVersion));
  transaction.commit();
  return true;
}

template <typename Work>
bool DeviceHistory::guarded(const char* what, Work&& work) {
  // The work may run twice, the second time on a new, empty database, so it must start from
  // scratch: the queries clear their result list first, and the writers do everything in one
  // transaction. When a catch block is reached, the work's statements and transaction are already
  // destroyed and the transaction rolled back, so the connection can be closed.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!openLocked()) return false;
    try {
      work(*db_);
      return true;
    } catch (const SQLite::Exception& e) {
      KV_LOG(LogDebug, "Device history <%s>, %s: %s", path_.c_str(), what, e.what());
      Failure f = classify(e.getErrorCode());
      if (f == Failure::Damaged && attempt == 0) {
        setAsideLocked();
        continue;
      }
      if (f == Failure::Busy)
        report("The device history " + path_ + " is in use by another program; devices are not recorded this time.");
      else
        report("The device history " + path_ + " cannot be used (" + e.what() + "); devices are not recorded.");
      // Busy and other errors keep the connection open, so the next call tries again on it.
      return false;
    } catch (const std::exception& e) {
      report("The device history " + path_ + " cannot be used (" + e.what() + "); devices are not recorded.");
      return false;
    }
  }
  return false;
}

// Stores a whole scan in one transaction: either all its loggers and events are kept or none. If
// two records share an identity, the second finds the row the first has just added or updated and
// is handled as a further sighting.
bool DeviceHistory::recordScan(const std::vector<DeviceRecord>& seen, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  return guarded("recording a scan", [&](SQLite::Database& db) {
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement find(db, "SELECT id, ip, firmware, firmware_date FROM loggers WHERE identity = ?");
    SQLite::Statement update(db,
                             "UPDATE loggers SET ip = ?2, rtos = ?3, last_seen = max(last_seen, ?4),"
                             " serial = coalesce(?5, serial), logger_type = coalesce(?6, logger_type),"
                             " firmware = coalesce(?7, firmware), firmware_date = coalesce(?8, firmware_date)"
                             " WHERE id = ?1");
    SQLite::Statement event(db, kInsertEvent);
    for (const DeviceRecord& r : seen) {
      const std::string ip(fieldText(r.ip));
      const std::string advice = adviceFor(r).text;
      const std::string result = advice.empty() ? "ok" : advice;
      find.reset();
      find.bind(1, historyIdentity(r));
      if (!find.executeStep()) {
        int64_t id = loggerId(db, r, now);
        addEvent(event, id, now, kEventSeen, "", ip, "first seen; " + result, source_);
        continue;
      }
      // The old values are copied out before the reset, which ends access to the row, and before
      // the update below overwrites what they are compared with.
      const int64_t id = find.getColumn(0).getInt64();
      const std::string oldIp = find.getColumn(1).getString();
      const std::string oldFirmware = find.getColumn(2).getString() + " " + find.getColumn(3).getString();
      // A statement left on its row keeps a read open past the commit, and then the write-ahead log
      // is never copied back into the database and grows without end.
      find.reset();
      addEvent(event, id, now, kEventSeen, "", ip, result, source_);
      if (!oldIp.empty() && oldIp != ip) addEvent(event, id, now, kEventAddressChanged, oldIp, ip, "", source_);
      // A stored text of one blank means both columns are empty: the firmware is being read for
      // the first time, which is not a change. A scan that could not read the firmware is not a
      // change either.
      if (known(fieldText(r.firmware)) && oldFirmware != " " && oldFirmware != firmwareText(r))
        addEvent(event, id, now, kEventFirmwareChanged, oldFirmware, firmwareText(r), "", source_);
      update.reset();
      update.bind(1, static_cast<int64_t>(id));
      update.bind(2, ip);
      update.bind(3, std::string(fieldText(r.rtos)));
      update.bind(4, static_cast<int64_t>(now));
      // NULL has to be bound explicitly for an unread detail, since the statement still holds the
      // binding of the logger before and would write that logger's value here.
      auto detail = [&](int n, std::string_view v) {
        if (known(v)) update.bind(n, std::string(v));
        else update.bind(n);  // NULL: keep what is known
      };
      detail(5, fieldText(r.serial));
      detail(6, fieldText(r.loggerType));
      detail(7, fieldText(r.firmware));
      detail(8, fieldText(r.firmwareDate));
      update.exec();
    }
    transaction.commit();
  });
}

// Records the attempt, sent or not, as one event with the old and new settings as text. The
// logger's row keeps its old address; the next scan that sees the new one updates it and adds the
// address change.
bool DeviceHistory::recordIpSettings(const DeviceRecord& r, const std::string& ip, const std::string& netmask,
                                     const std::string& gateway, bool useDhcp, bool sent, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  return guarded("recording IP settings", [&](SQLite::Database& db) {
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    int64_t id = loggerId(db, r, now);
    auto settings = [](std::string_view a, std::string_view m, std::string_view g, bool dhcp) {
      // Gives "address netmask gateway DHCP" or the same ending in "fixed". For the old settings,
      // any dhcp text other than "0" counts as DHCP.
      return std::string(a) + " " + std::string(m) + " " + std::string(g) + (dhcp ? " DHCP" : " fixed");
    };
    SQLite::Statement event(db, kInsertEvent);
    addEvent(event, id, now, kEventIpSettingsSent,
             settings(fieldText(r.ip), fieldText(r.netmask), fieldText(r.gateway), fieldText(r.dhcp) != "0"),
             settings(ip, netmask, gateway, useDhcp), sent ? "sent" : "not sent", source_);
    transaction.commit();
  });
}

bool DeviceHistory::recordFirmwareUpdate(const DeviceRecord& r, const FirmwareUpdateEntry& e, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  return guarded("recording a firmware update", [&](SQLite::Database& db) {
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    int64_t id = loggerId(db, r, now);
    std::string result = e.result;
    // A start of 1000 and an end of 1090 add "; took 90 s"; an end that is not after the start
    // adds nothing.
    if (e.end > e.start) result += "; took " + std::to_string(e.end - e.start) + " s";
    if (!e.states.empty()) result += "; states " + e.states;
    SQLite::Statement event(db, kInsertEvent);
    // The event carries the time the update began, or `now` if no start is known, so it may sort
    // before events that were written earlier.
    addEvent(event, id, e.start ? e.start : now, kEventFirmwareUpdate, e.firmwareBefore, e.firmwareAfter, result,
             source_);
    // What was read after the restart is the logger's firmware now.
    if (!e.firmwareAfter.empty()) {
      SQLite::Statement update(db, "UPDATE loggers SET firmware = ?2, firmware_date = ?3 WHERE id = ?1");
      // Splits at the first blank: "A B C" gives firmware "A" and date "B C", and without a blank
      // the date becomes empty. Joined again by recordScan() the parts give the same text, so a
      // scan that reads this firmware adds no second change event.
      size_t blank = e.firmwareAfter.find(' ');
      update.bind(1, static_cast<int64_t>(id));
      update.bind(2, e.firmwareAfter.substr(0, blank));
      update.bind(3, blank == std::string::npos ? std::string() : e.firmwareAfter.substr(blank + 1));
      update.exec();
    }
    transaction.commit();
  });
}

// An empty list means that no logger is known; nullopt means that the history could not be read.
std::optional<std::vector<HistoryLogger>> DeviceHistory::loggers() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<HistoryLogger> out;
  bool ok = guarded("listing loggers", [&](SQLite::Database& db) {
    out.clear();
    SQLite::Statement q(db, std::string(kLoggerColumns) + "ORDER BY identity");
    while (q.executeStep()) out.push_back(loggerFrom(q));
  });
  if (!ok) return std::nullopt;
  return out;
}

// A mac can match several rows, one for each device and index under it, whereas a full identity
// matches one at most. Identities are stored in upper case but the mac column as it was read,
// hence upper() on that side only.
std::optional<std::vector<HistoryLogger>> DeviceHistory::loggersMatching(const std::string& macOrIdentity) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<HistoryLogger> out;
  const std::string wanted = upper(macOrIdentity);
  bool ok = guarded("finding loggers", [&](SQLite::Database& db) {
    out.clear();
    SQLite::Statement q(db, std::string(kLoggerColumns) + "WHERE identity = ?1 OR upper(mac) = ?1 ORDER BY identity");
    q.bind(1, wanted);
    while (q.executeStep()) out.push_back(loggerFrom(q));
  });
  if (!ok) return std::nullopt;
  return out;
}

// Several loggers can have the same last known address; the one seen latest is taken. A failed
// read also gives nullopt, so the caller cannot tell it from an unknown address.
std::optional<HistoryLogger> DeviceHistory::loggerAt(const std::string& ip) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<HistoryLogger> found;
  guarded("finding a logger by address", [&](SQLite::Database& db) {
    SQLite::Statement q(db, std::string(kLoggerColumns) + "WHERE ip = ? ORDER BY last_seen DESC LIMIT 1");
    q.bind(1, ip);
    if (q.executeStep()) found = loggerFrom(q);
  });
  return found;
}

std::optional<std::vector<HistoryEvent>> DeviceHistory::events(const std::string& identity) {
  std::vector<HistoryEvent> out;
  if (!forEachEvent(identity, [&](const HistoryEvent& e) { out.push_back(e); })) return std::nullopt;
  return out;
}

// Hands over the events oldest first without holding them all in memory. `each` runs with mutex_
// held, so it must not call this object, and a std::exception it throws ends the reading and is
// reported as a failure of the history.
bool DeviceHistory::forEachEvent(const std::string& identity, const std::function<void(const HistoryEvent&)>& each) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool handed = false;
  return guarded("reading events", [&](SQLite::Database& db) {
    // A damaged file set aside after events were handed over has nothing more to say.
    if (handed) return;
    SQLite::Statement q(db,
                        "SELECT e.time, l.identity, e.kind, e.before, e.after, e.result, e.source FROM events e"
                        " JOIN loggers l ON l.id = e.logger_id WHERE l.identity = ? ORDER BY e.time, e.id");
    // Accepts an identity in any letter case. Events of one scan share their time, so the id in
    // the ORDER BY keeps them in the order written: the sighting before the address change.
    q.bind(1, upper(identity));
    HistoryEvent e;  // one event at a time
    while (q.executeStep()) {
      e.time = q.getColumn(0).getInt64();
      e.identity = q.getColumn(1).getString();
      e.kind = q.getColumn(2).getString();
      e.before = q.getColumn(3).getString();
      e.after = q.getColumn(4).getString();
      e.result = q.getColumn(5).getString();
      e.source = q.getColumn(6).getString();
      handed = true;
      // The same object is filled again for the next row, so a receiver that wants to keep an
      // event must copy it, as events() does.
      each(e);
    }
  });
}

// The path is worked out from the settings file at this moment; a later change of "history.path"
// does not move an object that already exists.
std::shared_ptr<DeviceHistory> openDeviceHistory(const std::shared_ptr<Prompts>& reporter, const std::string& source) {
  return std::make_shared<DeviceHistory>(historyDefaultPath(), reporter, source);
}

}  // namespace kv
