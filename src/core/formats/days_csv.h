#pragma once
// days.csv: day values separated by ";". The writer makes the logger's initial-stock file (Wh) or
// the FTP correction file (kWh), without a header; the reader takes the logger's own day export,
// whose first line "#..." names the columns.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/file_outcome.h"
#include "core/model/installation.h"

namespace kv {

// Column kinds of a CSV header cell; the values are the old channel codes where a cell names one.
enum CsvColumn : int {
  CsvPac = 0,
  CsvPdc1 = 1,
  CsvDaySum = 4,
  CsvDate = 1001,
  CsvTime = 1002,
  CsvInverter = 1003,
  CsvIgnored = 9999,
};

// The kind of one header cell (exact, case-sensitive names).
int mapHeaderCell(std::string_view cell);

// A header line "#cell;cell;..." of the day and minute CSV files.
struct CsvHeader {
  std::vector<int> columns;
  int inverterColumns = 0;
  bool endsWithSeparator = false;  // the header ends with ";" (or a one-character last cell)

  // The number of ";" a data line must have.
  size_t separatorsExpected() const { return endsWithSeparator ? columns.size() : columns.size() - 1; }
};

enum class CsvHeaderResult { Ignored, Dropped, Parsed };
// Parses a line that begins with "#". Ignored: no ";" at all; Dropped: a cell shorter than two
// characters ("Error in DFD" is logged).
CsvHeaderResult parseCsvHeader(std::string_view line, CsvHeader& header);

// Writes one line per day: date; production; consumption; self-consumption. `kwh` 0 writes Wh
// without decimals, 1 kWh with one decimal. Completes the day series first. Failed when the
// file cannot be written.
FileOutcome ExportToDaysCSV(Installation& inst, const std::string& path, int kwh);
// Reads a logger day export. Failed when the file cannot be opened or read, or (without a
// reason, logged) when its header does not fit the installation. A file in the layout
// ExportToDaysCSV writes is for the logger and is not read: that is logged and noted in the
// load summary.
FileOutcome ImportFromDaysCSV(Installation& inst, const std::string& path);

}  // namespace kv
