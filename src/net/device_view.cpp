/*
 * Turns logger records and history entries into what the device list shows and exports: column
 * texts, advice with its colours, sort order and CSV lines. For the advice, a firmware update
 * stage comes before everything else; otherwise the result of the detail read is shown, preceded
 * by a notice when several addresses answer for one logger. No function here takes recordsLock, so
 * a record that workers may still write should be passed as a snapshot, such as the copies
 * collectChangedRows returns.
 */
#include "net/device_view.h"

#include <strings.h>

#include <ctime>

#include "core/base/log.h"
#include "core/base/text.h"

namespace kv {

// The position in this array is the column number that the row text functions and sortKey use, so
// a change of order has to be made in all of them.
const std::array<const char*, kDeviceColumns> kDeviceColumnHeaders = {
    "MAC-Address:Device:Index", "IP-Address", "Serial", "KVTyp", "Firmware", "RTOS", "Advice"};

namespace {

DeviceAdvice text(const std::string& t) {
  DeviceAdvice a;
  a.setText = true;
  a.text = t;
  return a;
}

DeviceAdvice textAndColour(const std::string& t, Rgb c) {
  DeviceAdvice a = text(t);
  a.setBackground = true;
  a.background = c;
  return a;
}

DeviceAdvice firmwareAdvice(const DeviceRecord& r) {
  const Rgb red{255, 99, 99};
  switch (r.firmwareState) {
    case 1: return textAndColour("FW update Started", red);
    case 2: return textAndColour("FW update reading FW", red);
    case 3: return textAndColour("FW update uploading", red);
    case 4: return text("FW update rebooting ");
    case 5: return textAndColour("FW update installing", Rgb{255, 255, 99});
    case 7:
      if (r.firmwareUnchanged)  // the logger came back with the firmware it had
        return textAndColour("FW update finished, but firmware unchanged (" + std::string(fieldText(r.firmwareAfter)) +
                                 ")",
                             Rgb{255, 165, 0});
      // Widened before the subtraction, so the difference is taken in long: a start of 1000 and an
      // end of 1090 show 90 secs.
      return textAndColour("FW update finished update took " +
                               std::to_string(static_cast<long>(r.firmwareEnd) - r.firmwareStart) + " secs",
                           Rgb{99, 255, 99});
    case 9:  // the logger did not come back within the polling limit
      return textAndColour("FW update failed: logger not back after " +
                               std::to_string(static_cast<long>(r.firmwareEnd) - r.firmwareStart) + " secs",
                           red);
    default: return DeviceAdvice{};  // 8 and unknown stages leave the row as it is
  }
}

}  // namespace

namespace {

// The first match wins, so a failed ping hides whatever the detail read left behind. A record not
// pinged yet matches none of the ping tests; with dateOk set and no failure it gets an empty text
// on white.
DeviceAdvice readAdvice(const DeviceRecord& r) {
  if (r.pingState == 1) return text("Ping failed!");
  if (r.pingState == 2 && r.infoState == 0) return text("Ping OK!");
  if (r.pingState == 2 && r.infoState == 1) return text("Reading Info");
  if (r.pingState == 2 && r.infoState == 2) return text("Read-Info FAILED");
  // A finished read that got no details stays a failure, in red; one the scan's deadline ended
  // says so.
  if (r.detailsFailed)
    return textAndColour(r.detailsTimedOut ? "Read-Info FAILED (time-out)" : "Read-Info FAILED", Rgb{255, 99, 99});
  if (r.dateOk) return textAndColour("", Rgb{255, 255, 255});
  return textAndColour("Check Date settings!", Rgb{255, 140, 140});
}

}  // namespace

// Empty for a logger with one address, which adviceFor takes as nothing to report. A count of 2
// gives "2 addresses" and lists both; a count of 6 gives "more than 4 addresses", the four kept
// ones and ", ...", because past the kept ones the count may include repeats.
std::string loggerAddressesText(const DeviceRecord& r) {
  if (r.addressCount <= 1) return {};
  std::string t = r.addressCount > kMaxLoggerAddresses
                      ? "more than " + std::to_string(kMaxLoggerAddresses) + " addresses"
                      : std::to_string(r.addressCount) + " addresses";
  t += " answer for this logger: ";
  const std::vector<std::string> all = loggerAddresses(r);
  for (size_t i = 0; i < all.size(); ++i) t += (i ? ", " : "") + all[i];
  if (r.addressCount > kMaxLoggerAddresses) t += ", ...";
  return t;
}

std::optional<std::string> chooseLoggerAddress(Prompts& prompts, const DeviceRecord& record, const std::string& forWhat) {
  const std::vector<std::string> all = loggerAddresses(record);
  // loggerAddresses returns at least one entry, so front() is valid. With a single address nobody
  // is asked.
  if (record.addressCount <= 1 || all.size() <= 1) return all.front();
  std::optional<int> chosen =
      prompts.choose("Which address?", loggerAddressesText(record) + ".\nWhich one is to be used for " + forWhat + "?",
                     all, PromptParent::Window);
  // A dismissed question and an index outside the list both give no address, so the caller must be
  // ready to give up its action.
  if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(all.size())) return std::nullopt;
  return all[static_cast<size_t>(*chosen)];
}

DeviceAdvice adviceFor(const DeviceRecord& r) {
  // While the update state is not 0, the notice about several addresses is not shown.
  if (r.firmwareState != 0) return firmwareAdvice(r);
  DeviceAdvice a = readAdvice(r);
  const std::string addresses = loggerAddressesText(r);
  if (addresses.empty()) return a;
  // Which address is the logger's is the first thing to know; what the read found follows.
  a.text = a.text.empty() ? addresses : addresses + "; " + a.text;
  a.setText = true;
  // White is what readAdvice gives when all is well, so it turns orange to make the address notice
  // stand out. The reds of a failure or a date warning stay, and advice without a background
  // remains without one.
  if (a.setBackground && a.background == (Rgb{255, 255, 255})) a.background = Rgb{255, 165, 0};
  return a;
}

// Just the first character of the index counts: "0" gives black, while "1" or an empty index gives
// grey.
Rgb rowTextColour(const DeviceRecord& r) {
  return r.index[0] == '0' ? Rgb{0, 0, 0} : Rgb{168, 168, 168};
}

std::string firstColumnText(const DeviceRecord& r) {
  std::string t(fieldText(r.mac));
  t += ':';
  t += fieldText(r.device);
  t += ':';
  t += fieldText(r.index);
  return t;
}

std::array<std::string, kDeviceColumns> rowTexts(const DeviceRecord& r) {
  std::array<std::string, kDeviceColumns> c;
  c[0] = firstColumnText(r);
  c[1] = std::string(fieldText(r.ip));
  c[2] = std::string(fieldText(r.serial));
  c[3] = std::string(fieldText(r.loggerType));
  c[4] = std::string(fieldText(r.firmware)) + " " + std::string(fieldText(r.firmwareDate));
  c[5] = std::string(fieldText(r.rtos));
  c[6] = adviceFor(r).text;
  return c;
}

std::array<std::string, kDeviceColumns> newRowTexts(const DeviceRecord& r) {
  std::array<std::string, kDeviceColumns> c;
  c[0] = firstColumnText(r);
  c[1] = std::string(fieldText(r.ip));
  c[2] = "---";
  c[3] = "---";
  c[4] = "--- ---";
  c[5] = std::string(fieldText(r.rtos));
  // Written outright, since adviceFor would give an empty text for a fresh record with one
  // address.
  c[6] = "scanning";
  return c;
}

// The advice column and unknown columns give an empty key, which makes all rows compare equal.
std::string sortKey(const DeviceRecord& r, int column) {
  switch (column) {
    case 0: return std::string(fieldText(r.mac)) + std::string(fieldText(r.device)) + std::string(fieldText(r.index));
    case 1: return std::string(fieldText(r.ip));
    case 2: return std::string(fieldText(r.serial));
    case 3: return std::string(fieldText(r.loggerType));
    case 4: return std::string(fieldText(r.firmware)) + std::string(fieldText(r.firmwareDate));
    case 5: return std::string(fieldText(r.rtos));
    default: return {};
  }
}

int compareDevices(const DeviceRecord& a, const DeviceRecord& b, int column, bool ascending) {
  std::string ka = sortKey(a, column), kb = sortKey(b, column);
  // Descending order swaps the arguments, so equal keys still give 0 in both directions.
  return ascending ? ::strcasecmp(ka.c_str(), kb.c_str()) : ::strcasecmp(kb.c_str(), ka.c_str());
}

// Hands out the direction for this click and flips it for the next. The direction belongs to the
// list, not to a column: if column 0 was just sorted ascending, a click on column 2 sorts
// descending. A click on column 6 sorts nothing but still flips it.
bool DeviceListSort::onColumnClick(int clicked, bool& sortAscending) {
  column = clicked;
  KV_LOG_MSG("Comparison start: col=%d", clicked);
  bool sortNow = clicked >= 0 && clicked <= 5;
  sortAscending = ascending;
  ascending = !ascending;
  return sortNow;
}

// The positions fit a 12-character MAC and a one-character device: colons at 12 and 14, the device
// at 13 and the index at 15. Device 2 with index 0 is allowed, device 2 with index 1 is not. The
// size test keeps both accesses inside the text.
bool configureIpAllowed(const DeviceRecord& r) {
  std::string c = firstColumnText(r);
  return c.size() > 15 && c[13] == '2' && c[15] == '0';
}

std::string deviceUrl(const DeviceRecord& r) { return "http://" + std::string(fieldText(r.ip)); }

std::string notSeenSinceText(int64_t lastSeen) {
  std::time_t t = static_cast<std::time_t>(lastSeen);
  std::tm tm{};
  localtime_r(&t, &tm);
  // A date with a four-digit year takes 10 characters and the NUL.
  char date[16];
  std::strftime(date, sizeof date, "%d.%m.%Y", &tm);
  return std::string("nicht gesehen seit ") + date;
}

// The history may lack details that were never read, and these show as dashes: a known firmware
// without a date becomes the firmware followed by " ---". Address and RTOS are shown as stored,
// even when empty.
std::array<std::string, kDeviceColumns> unseenRowTexts(const HistoryLogger& l) {
  auto orDashes = [](const std::string& v) { return v.empty() ? std::string("---") : v; };
  std::array<std::string, kDeviceColumns> c;
  c[0] = l.mac + ":" + l.device + ":" + l.index;
  c[1] = l.ip;
  c[2] = orDashes(l.serial);
  c[3] = orDashes(l.loggerType);
  c[4] = orDashes(l.firmware) + " " + orDashes(l.firmwareDate);
  c[5] = l.rtos;
  c[6] = notSeenSinceText(l.lastSeen);
  return c;
}

std::string csvTimeText(int64_t time) {
  // Zero or less counts as no known time and leaves the cell empty instead of showing a date
  // around 1970.
  if (time <= 0) return {};
  std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

std::string deviceCsvHeader() {
  std::vector<std::string> fields(kDeviceColumnHeaders.begin(), kDeviceColumnHeaders.end());
  fields.push_back("MAC");
  fields.push_back("Last seen");
  return csvLine(fields);
}

// The order must match deviceCsvHeader: the list's columns, then the MAC, then the time. The time
// is formatted here from a number, so unlike the texts it does not pass through csvSafeText.
std::string deviceCsvLine(const std::array<std::string, kDeviceColumns>& columns, std::string_view mac,
                          int64_t lastSeen) {
  std::vector<std::string> fields;
  fields.reserve(kDeviceColumns + 2);
  for (const auto& c : columns) fields.push_back(csvSafeText(c));
  fields.push_back(csvSafeText(mac));
  fields.push_back(csvTimeText(lastSeen));
  return csvLine(fields);
}

}  // namespace kv
