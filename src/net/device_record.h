#pragma once
// One logger found by a scan, the map of all of them and the shared counters and locks of the
// device side. Records are fixed-size with fixed-width, NUL-terminated text fields; they are held
// by shared_ptr so a worker thread keeps its record alive even when a new scan clears the map.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct DeviceRecord {
  char mac[16];
  char marker[16];
  char dhcp[16];
  char ip[16];
  char netmask[16];
  char gateway[16];
  char device[16];
  char index[16];
  char serial[16];
  char loggerType[16];
  char firmware[16];
  char firmwareDate[16];
  char rtos[32];
  int32_t inverterCount;
  bool dateOk;
  bool changed;
  int32_t pingState;      // 0 not pinged, 1 echo failed, 2 answered (or read finished)
  int32_t infoState;      // 0 not started, 1 running, 2 failed, 3 finished
  int32_t firmwareState;  // 0 no update; 1..5, 7, 8, 9 stages of a firmware update (net/firmware_update.h)
  bool removed;
  int32_t firmwareStart;
  int32_t firmwareEnd;
  // The last finished detail read could read neither /base_vars.js nor /getjp. Kept apart from
  // infoState, which ends at 3 whatever the read gave, so the failure stays visible.
  bool detailsFailed;
  // A finished firmware update: the firmware text (firmware, blank, date) read after the restart,
  // empty when it could not be read, and whether it is still the one read before the update.
  char firmwareAfter[32];
  bool firmwareUnchanged;
  // The detail read ended unread because the scan's deadline for its detail reads had passed.
  bool detailsTimedOut;
  // Addresses the logger (MAC, device and index) answered the scan from, in order of arrival,
  // the first being `ip`: how many different ones, and the first kMaxLoggerAddresses of them.
  int32_t addressCount;
  char addresses[4][16];
};
inline constexpr int kMaxLoggerAddresses = 4;

// Copies `value` into a fixed field, cut to the field's width minus the NUL; the rest is zeroed.
// Returns false when the value had to be cut.
bool setField(char* field, size_t width, std::string_view value);
template <size_t N>
bool setField(char (&field)[N], std::string_view value) {
  return setField(field, N, value);
}
// The text of a fixed field (up to its NUL, never beyond the array).
template <size_t N>
std::string_view fieldText(const char (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string_view(field, n);
}
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The addresses the logger answered from (at most kMaxLoggerAddresses; `ip` alone for a record
// that did not note any). Caller holds recordsLock where other threads write the record.
std::vector<std::string> loggerAddresses(const DeviceRecord& record);
// Notes `ip` as an address of the logger unless noted already; true when it was new.
bool noteLoggerAddress(DeviceRecord& record, std::string_view ip);

// A zeroed record with the detail fields at "---", dateOk set and every state 0.
DeviceRecord makeDeviceRecord();

using DeviceMap = std::map<int, std::shared_ptr<DeviceRecord>>;

// Shared state of the device side. `devices` and `deviceCount` belong to the GUI thread (or the
// thread that runs the scan). `recordsLock` guards every state, flag and detail field of every
// record and `activeDetailReads`; `pingLock` makes ICMP echoes strictly sequential. Nobody holds
// both locks at once.
extern DeviceMap devices;
extern int deviceCount;
extern int activeDetailReads;
extern std::mutex recordsLock;
extern std::mutex pingLock;
extern std::string firmwarePath;

// A copy of the record taken under recordsLock.
DeviceRecord snapshotRecord(const DeviceRecord& record);
// activeDetailReads read under recordsLock.
int detailReadsRunning();

}  // namespace kv
