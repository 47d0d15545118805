#pragma once
// The device history: every logger this PC has seen (identity MAC:device:index) with its last
// known details, and the events of its life here (seen by a scan, address changed, IP settings
// sent, firmware update). Kept in an SQLite database in the user's data folder, shared by the
// desktop program and kvtool (write-ahead log, so both may use it at the same time).
//
// The history must never stop the work it records: a database that cannot be opened, is locked
// by someone else for too long or is damaged makes the call return false, is reported once per
// DeviceHistory through Prompts and the log, and the caller goes on without it. A damaged file is
// never deleted: it is renamed with a time stamp and a new history starts in its place.
// No password or other secret is ever stored.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/prompts.h"
#include "net/device_record.h"

namespace SQLite {
class Database;
}

namespace kv {

class Settings;

// Kinds of events.
inline constexpr const char* kEventSeen = "seen";
inline constexpr const char* kEventAddressChanged = "address changed";
inline constexpr const char* kEventFirmwareChanged = "firmware changed";
inline constexpr const char* kEventIpSettingsSent = "IP settings sent";
inline constexpr const char* kEventFirmwareUpdate = "firmware update";

// Current schema version (PRAGMA user_version).
inline constexpr int kHistorySchemaVersion = 2;

struct HistoryLogger {
  std::string identity;  // "MAC:DEVICE:INDEX", upper case
  std::string mac, device, index;
  std::string serial, loggerType, firmware, firmwareDate, rtos, ip;
  int64_t firstSeen = 0;  // seconds since 1970 (UTC)
  int64_t lastSeen = 0;
};

struct HistoryEvent {
  int64_t time = 0;
  std::string identity;
  std::string kind;
  std::string before, after, result;
  std::string source;  // program, user and host that recorded it
};

// The identity of a record: mac ":" device ":" index in upper case (loggers compare their
// identities without regard to case).
std::string historyIdentity(const DeviceRecord& record);
std::string historyIdentity(std::string_view mac, std::string_view device, std::string_view index);

// Where the history lives: the setting "history.path" when given, else
// $XDG_DATA_HOME/kalmovik-toolkit/history.sqlite (~/.local/share when XDG_DATA_HOME is unset).
std::string historyDefaultPath(const Settings& settings);
std::string historyDefaultPath();  // with the user's settings file

// The name a damaged file is set aside under: PATH.damaged-YYYYMMDD-HHMMSS (local time).
std::string damagedHistoryName(const std::string& path, int64_t now);

// One firmware update as the history keeps it.
struct FirmwareUpdateEntry {
  std::string firmwareBefore;  // the firmware text read before the update
  std::string firmwareAfter;   // read after the restart; empty when it could not be read
  std::string result;          // "finished", "firmware unchanged", or why it failed
  std::string states;          // the states passed, e.g. "1 2 3 4 5 7"
  int64_t start = 0, end = 0;
};

class DeviceHistory {
 public:
  // `reporter` gets the one report of a failure (may be null: the log only). `source` names who
  // records ("kvtool", "kalmovik-toolkit"); user and host are added.
  DeviceHistory(std::string path, std::shared_ptr<Prompts> reporter, std::string source);
  ~DeviceHistory();
  DeviceHistory(const DeviceHistory&) = delete;
  DeviceHistory& operator=(const DeviceHistory&) = delete;

  const std::string& path() const { return path_; }

  // Opens (creating the folder and the file when needed) and brings the schema up to date.
  // Every other call opens on demand. False when the history cannot be used now.
  bool open();
  // The failure reported, if any (tests; empty when none).
  std::string reportedProblem() const;

  // One scan: every record in `seen` was seen at `now`. New loggers are added; a known logger gets
  // its address and the details that were read (fields still "---" keep what is known); an address
  // or firmware other than the known one is recorded as its own event. One transaction.
  bool recordScan(const std::vector<DeviceRecord>& seen, int64_t now);
  // New IP settings sent to `record` (its fields are the logger's settings before).
  bool recordIpSettings(const DeviceRecord& record, const std::string& ip, const std::string& netmask,
                        const std::string& gateway, bool useDhcp, bool sent, int64_t now);
  // A firmware update of `record` that ended (however it ended).
  bool recordFirmwareUpdate(const DeviceRecord& record, const FirmwareUpdateEntry& entry, int64_t now);

  // Every known logger, by identity. Nothing when the history cannot be read.
  std::optional<std::vector<HistoryLogger>> loggers();
  // The loggers with this MAC (any device and index), or the one with this identity
  // ("MAC:DEVICE:INDEX"); compared without regard to case.
  std::optional<std::vector<HistoryLogger>> loggersMatching(const std::string& macOrIdentity);
  // The logger seen last at this address, if any.
  std::optional<HistoryLogger> loggerAt(const std::string& ip);
  // One logger's events, oldest first.
  std::optional<std::vector<HistoryEvent>> events(const std::string& identity);
  // The same, each handed to `each` as it is read (none kept). False when the history cannot be
  // read (the events handed over so far stand).
  bool forEachEvent(const std::string& identity, const std::function<void(const HistoryEvent&)>& each);

 private:
  enum class Failure { None, Damaged, Busy, Other };
  bool openLocked();
  void closeLocked();
  bool migrateLocked();
  // Runs `work` in an immediate transaction; handles and reports failures. `what` names the work
  // for the log.
  template <typename Work>
  bool guarded(const char* what, Work&& work);
  Failure classify(int code) const;
  void setAsideLocked();
  void report(const std::string& text);

  std::string path_;
  std::shared_ptr<Prompts> reporter_;
  std::string source_;
  std::unique_ptr<SQLite::Database> db_;
  mutable std::mutex mutex_;
  bool reported_ = false;
  std::string problem_;
};

// The history the desktop program and kvtool record into, unless switched off (--no-history).
// Null when switched off.
std::shared_ptr<DeviceHistory> openDeviceHistory(const std::shared_ptr<Prompts>& reporter, const std::string& source);

}  // namespace kv
