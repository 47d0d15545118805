#pragma once
// The device list as data: the seven column texts of a record's row, its text colour, the
// "Advice" column and background from the record's states, the sort keys of the columns and the
// popup's "Configure IP" rule. The GUI copies these into its list; kvtool prints them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/prompts.h"
#include "net/device_history.h"
#include "net/device_record.h"

namespace kv {

inline constexpr int kDeviceColumns = 7;
extern const std::array<const char*, kDeviceColumns> kDeviceColumnHeaders;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// Column 6 and the background as the state table gives them; "unchanged" leaves the row as it is.
struct DeviceAdvice {
  bool setText = false;
  std::string text;
  bool setBackground = false;
  Rgb background;
};
DeviceAdvice adviceFor(const DeviceRecord& record);

// "2 addresses answer for this logger: A, B" when the logger answered the scan from more than one
// address (past the ones a record keeps: "more than 4 addresses answer ...: A, B, C, D, ...");
// empty otherwise.
std::string loggerAddressesText(const DeviceRecord& record);

// The address to act on for a logger that answered the scan from several: asks through `prompts`
// (caption "Which address?", the text names them all, the addresses are the choices; `forWhat`
// names the action); the record's only address without asking. Nothing when cancelled.
std::optional<std::string> chooseLoggerAddress(Prompts& prompts, const DeviceRecord& record, const std::string& forWhat);

// Black when `index` starts with '0', otherwise grey.
Rgb rowTextColour(const DeviceRecord& record);

// Column 0: mac ":" device ":" index.
std::string firstColumnText(const DeviceRecord& record);

// Columns 0..5 of a refreshed row (column 6 comes from adviceFor).
std::array<std::string, kDeviceColumns> rowTexts(const DeviceRecord& record);
// The texts of a row when it is inserted: "---" details and "scanning" in column 6.
std::array<std::string, kDeviceColumns> newRowTexts(const DeviceRecord& record);

// The text key of a record for sorting by `column` (0..5); empty for other columns.
std::string sortKey(const DeviceRecord& record, int column);
// <0, 0, >0 like strcmp, comparing sort keys without regard to case; reversed when descending.
int compareDevices(const DeviceRecord& a, const DeviceRecord& b, int column, bool ascending);

// OnColClick's state: the clicked column and the direction, toggled after every click.
struct DeviceListSort {
  int column = -1;
  bool ascending = true;
  // Logs "Comparison start: col=%d"; returns true when the rows are to be sorted now (columns
  // 0..5) with `sortAscending`; toggles the direction in every case.
  bool onColumnClick(int clicked, bool& sortAscending);
};

// "Configure IP" is offered when character 13 of column 0 is '2' and character 15 is '0'.
bool configureIpAllowed(const DeviceRecord& record);
// The logger's web page: "http://" + ip.
std::string deviceUrl(const DeviceRecord& record);

// A logger of the history that did not answer this scan, shown (when the View menu asks for it)
// as a grey row: its last known details and "nicht gesehen seit DD.MM.YYYY" in column 6.
std::array<std::string, kDeviceColumns> unseenRowTexts(const HistoryLogger& logger);
inline constexpr Rgb kUnseenRowColour{168, 168, 168};
// "nicht gesehen seit DD.MM.YYYY" (local date of `lastSeen`).
std::string notSeenSinceText(int64_t lastSeen);

// The device list as CSV (RFC 4180, UTF-8, CR LF): the seven columns, then "MAC" and "Last seen".
std::string deviceCsvHeader();
// One row: the seven column texts as shown, the MAC and when the logger was seen last
// ("YYYY-MM-DD HH:MM:SS", local time; empty when never). Each text cell as csvSafeText makes
// it: bytes that are not UTF-8 taken as Latin-1, control characters escaped as in kvtool scan's
// list, a cell that a spreadsheet would take for a formula begun with "'".
std::string deviceCsvLine(const std::array<std::string, kDeviceColumns>& columns, std::string_view mac,
                          int64_t lastSeen);
std::string csvTimeText(int64_t time);

}  // namespace kv
