/*
 * Holds the shared state of the device side and the helpers that fill, compare and copy its
 * fixed-width records. Text goes in through setField and comes out through fieldText, so each
 * value written this way ends with a NUL. The address helpers take no lock themselves, while
 * snapshotRecord and detailReadsRunning take recordsLock and must not be called by a thread that
 * already holds it.
 */
#include "net/device_record.h"

#include <cstring>

namespace kv {

DeviceMap devices;
int deviceCount = 0;
int activeDetailReads = 0;
std::mutex recordsLock;
std::mutex pingLock;
std::string firmwarePath;

// A 16-byte field takes 15 characters: a value of 17 is cut to 15 and gives false. Zeroing the
// tail writes the NUL and leaves nothing of a longer earlier value.
bool setField(char* field, size_t width, std::string_view value) {
  if (width == 0) return value.empty();
  size_t n = value.size() < width - 1 ? value.size() : width - 1;
  std::memcpy(field, value.data(), n);
  std::memset(field + n, 0, width - n);
  return n == value.size();
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string> loggerAddresses(const DeviceRecord& record) {
  std::vector<std::string> out;
  // addressCount may exceed the slots, since it also counts addresses that were not kept.
  const int kept = record.addressCount < kMaxLoggerAddresses ? record.addressCount : kMaxLoggerAddresses;
  for (int i = 0; i < kept; ++i) out.emplace_back(fieldText(record.addresses[i]));
  if (out.empty()) out.emplace_back(fieldText(record.ip));
  return out;
}

// With nothing noted and `ip` at A, a reply from A returns false and leaves the count at 0. A
// reply from B first stores A in slot 0, then B in slot 1, and the count becomes 2.
bool noteLoggerAddress(DeviceRecord& record, std::string_view ip) {
  if (record.addressCount == 0) {  // the first address is the record's own
    if (equalsIgnoringCase(fieldText(record.ip), ip)) return false;
    setField(record.addresses[0], fieldText(record.ip));
    record.addressCount = 1;
  }
  const int kept = record.addressCount < kMaxLoggerAddresses ? record.addressCount : kMaxLoggerAddresses;
  for (int i = 0; i < kept; ++i)
    if (equalsIgnoringCase(fieldText(record.addresses[i]), ip)) return false;
  // Past the kept ones an address cannot be told from one counted before: a storm of forged
  // replies counts every reply past them, which still says that more than one address answers.
  if (record.addressCount < kMaxLoggerAddresses) setField(record.addresses[record.addressCount], ip);
  ++record.addressCount;
  return true;
}

DeviceRecord makeDeviceRecord() {
  DeviceRecord r;
  std::memset(&r, 0, sizeof r);
  setField(r.serial, "---");
  setField(r.loggerType, "---");
  setField(r.firmware, "---");
  setField(r.firmwareDate, "---");
  r.dateOk = true;
  return r;
}

DeviceRecord snapshotRecord(const DeviceRecord& record) {
  std::lock_guard<std::mutex> lock(recordsLock);
  return record;
}

int detailReadsRunning() {
  std::lock_guard<std::mutex> lock(recordsLock);
  return activeDetailReads;
}

}  // namespace kv
