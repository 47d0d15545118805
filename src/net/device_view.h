#pragma once
// The device list as data: the seven column texts of a record's row, its text colour, the
// "Advice" column and background from the record's states, the sort keys of the columns and the
// popup's "Configure IP" rule. The GUI copies these into its list; kvtool prints them.
#include <array>
#include <cstdint>
#include <string>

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

}  // namespace kv
