/*
 * Exchanges day yields with a semicolon-separated file, in two layouts that do not match: the
 * export writes totals without a header, while the import needs a "#" header naming the columns.
 * parseCsvHeader turns that header into a list of column kinds, and ImportFromDaysCSV walks each
 * full data line along that list, handing finished yields to storeDay. Short lines take another
 * path through readShortLine, which splits one total over the inverters. A file in the export's
 * own layout is recognised by isWrittenDayLine only so that the load summary can say why nothing
 * was taken.
 */
#include "core/formats/days_csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/model/aggregation.h"
#include "core/formats/days_hist.h"
#include "core/base/file_writer.h"
#include "core/base/line_reader.h"
#include "core/base/load_summary.h"
#include "core/base/log.h"
#include "core/formats/reader_notes.h"
#include "core/base/text.h"

namespace kv {

int mapHeaderCell(std::string_view cell) {
  struct Name {
    std::string_view text;
    int kind;
  };
  // Several header words lead to one kind, so the code after this does not depend on the header's
  // language. A kind listed here is not necessarily stored: the day import uses only the date,
  // inverter and day sum columns.
  static constexpr Name kNames[] = {
      {"Datum", CsvDate},     {"Date", CsvDate},        {"Uhrzeit", CsvTime},      {"WR", CsvInverter},
      {"Inv", CsvInverter},   {"Pac", CsvPac},          {"DaySum", CsvDaySum},     {"Psum", CsvDaySum},
      {"TagSumme", CsvDaySum}, {"Pdc1", CsvPdc1},
  };
  for (const Name& n : kNames)
    if (cell == n.text) return n.kind;
  return CsvIgnored;
}

CsvHeaderResult parseCsvHeader(std::string_view line, CsvHeader& header) {
  header = CsvHeader();
  std::string_view rest = line.substr(1);  // after "#"
  if (rest.find(';') == std::string_view::npos) return CsvHeaderResult::Ignored;
  for (;;) {
    size_t semi = rest.find(';');
    if (semi == std::string_view::npos) break;
    std::string_view cell = rest.substr(0, semi);
    if (cell.size() < 2) {
      KV_LOG_MSG("Error in DFD");
      return CsvHeaderResult::Dropped;
    }
    header.columns.push_back(mapHeaderCell(cell));
    rest = rest.substr(semi + 1);
  }
  if (rest.size() >= 2) {
    header.columns.push_back(mapHeaderCell(rest));
  } else {
    // With "#Datum;WR;DaySum;" three columns and three separators are expected per data line;
    // without the last ";" it is three columns and two separators. A one-character last cell is
    // not stored as a column but still accounts for its separator.
    header.endsWithSeparator = true;
  }
  for (int kind : header.columns) header.inverterColumns += (kind == CsvInverter);
  return CsvHeaderResult::Parsed;
}

namespace {

size_t countSemicolons(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (c == ';');
  return n;
}

DayData dayRecord(Stamp day, uint32_t eday) {
  DayData d;
  d.timeStamp = day;
  std::tm tm = localTime(day);
  d.day = static_cast<uint16_t>(tm.tm_mday);
  d.month = static_cast<uint16_t>(tm.tm_mon + 1);
  d.year = static_cast<uint16_t>(tm.tm_year + 1900 - 2000);
  d.eday = eday;
  return d;
}



// A day yield stored only where the day is missing or has no yield yet.
void storeDay(Inverter* device, Stamp day, uint32_t eday) {
  // A null device is an expected input: the import passes one before the first inverter column and
  // after an index that names no device.
  if (!device) return;
  auto it = device->data.days.find(day);
  if (it == device->data.days.end()) {
    device->data.days.emplace(day, dayRecord(day, eday));
  } else if (it->second.eday == 0 && eday != 0) {
    it->second = dayRecord(day, eday);
  }
}

// "DATE;VALUE": the installation's day yield, split over the inverters by their generator power.
void readShortLine(const LineReader& reader, std::string_view line, const std::vector<Inverter*>& devices) {
  size_t semi = line.find(';');
  if (semi == std::string_view::npos) {
    KV_LOG_MSG("Corrupt Line! skipping");
    if (!line.empty()) noteLine(reader, LoadIssue::UnknownRecord);
    return;
  }
  std::string date(line.substr(0, semi));
  KV_LOG_MSG("date is %s", date.c_str());
  Stamp day = 0;
  if (!checkedLineDate(reader, line, date, DateDayMonthYear, day)) return;
  // A negative total gives 0; a share beyond 32 bits the largest value; either is said.
  bool clamped = false;
  const int64_t total =
      clampedTo(leadingInt64(line.substr(semi + 1)), 0, std::numeric_limits<int64_t>::max(), &clamped);

  std::vector<Inverter*> producers;
  int64_t power = 0;
  for (Inverter* d : devices) {
    if (d->deviceFunction != FunctionInverter) continue;
    producers.push_back(d);
    power += d->connectedPdc;
  }
  if (producers.empty()) return;
  // With generator powers 3000 and 2000 and a total of 1001 the floored shares are 600 and 400;
  // the 1 left over goes to the first inverter, which ends with 601. Unless a value is clamped,
  // the shares thus add up to the total.
  int64_t given = 0;
  for (Inverter* d : producers) {
    // Without any generator power the first inverter takes the whole yield (below).
    double share = power > 0 ? std::floor(static_cast<double>(d->connectedPdc) / static_cast<double>(power) *
                                          static_cast<double>(total))
                             : 0.0;
    // The cap at 2^32 keeps the cast to int64_t in range, yet lies one above the largest 32-bit
    // value, so clampedToU32 still sees and flags the overflow.
    uint32_t eday = share <= 0 ? 0 : clampedToU32(static_cast<int64_t>(std::min(share, 4294967296.0)), &clamped);
    d->data.days[day] = dayRecord(day, eday);
    given += eday;
  }
  DayData& first = producers.front()->data.days[day];
  first.eday = clampedToU32(static_cast<int64_t>(first.eday) + (total - given), &clamped);
  noteClamped(reader, clamped);
}

// A line as ExportToDaysCSV writes it: DD.MM.YYYY and three numbers (Wh, or kWh with a decimal).
bool isWrittenDayLine(std::string_view line) {
  // The length test comes first because fixed positions up to 10 are read next; "05.07.2017;"
  // fills exactly those 11 characters.
  if (line.size() < 11 || line[2] != '.' || line[5] != '.' || line[10] != ';') return false;
  for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (line[i] < '0' || line[i] > '9') return false;
  Fields cells(line.substr(11));
  if (cells.size() != 3) return false;
  for (size_t c = 0; c < 3; ++c) {
    std::string_view cell = cells[c];
    if (!cell.empty() && cell[0] == '-') cell.remove_prefix(1);
    const size_t dot = cell.find('.');
    if (cell.empty() || dot == 0 || (dot != std::string_view::npos && dot + 1 == cell.size())) return false;
    for (size_t i = 0; i < cell.size(); ++i)
      if (i != dot && (cell[i] < '0' || cell[i] > '9')) return false;
  }
  return true;
}

}  // namespace

namespace {

bool isProducing(const Inverter& d) {
  return d.deviceFunction == FunctionInverter || (d.deviceFunction == FunctionMeter && d.meterKind == 0);
}

// Any meter not counted as producing is consumption; a device that is neither inverter nor meter
// counts only with meterKind MeterConsumption. Each device adds to one sum at most.
bool isConsuming(const Inverter& d) {
  return !isProducing(d) && (d.deviceFunction == FunctionMeter || d.meterKind == MeterConsumption);
}

// Fixed notation, locale-free: Wh without decimals, kWh with one.
void writeEnergy(TextFileWriter& out, double wh, bool kwh) {
  char buf[400];  // room for any double in fixed notation
  // 12345 Wh comes out as 12345, or as 12.3 in kWh.
  auto r = std::to_chars(buf, buf + sizeof buf, kwh ? wh / 1000.0 : wh, std::chars_format::fixed, kwh ? 1 : 0);
  out.write(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

}  // namespace

FileOutcome ExportToDaysCSV(Installation& inst, const std::string& path, int kwh) {
  KV_LOG_MSG("Exporting to <%s>", path.c_str());
  // Must precede the loop, which walks the first device's days alone and looks each one up in the
  // others with []: without it a day known only to another device would be missed. The added
  // records stay in the installation even when the file cannot be opened.
  completeDaySeries(inst);
  TextFileWriter out(path);
  if (!out.ok()) {
    KV_LOG_MSG("Error opening File!");
    return FileOutcome::failed(out.error());
  }
  KV_LOG_MSG("Starting day export");
  const bool inKwh = kwh != 0;
  std::vector<Inverter*> devices = devicesInOrder(inst);
  if (!devices.empty()) {
    for (const auto& entry : devices.front()->data.days) {
      const Stamp day = entry.first;
      float production = 0, consumption = 0;
      for (Inverter* d : devices) {
        const float eday = static_cast<float>(d->data.days[day].eday);
        if (isProducing(*d)) production += eday;
        else if (isConsuming(*d)) consumption += eday;
      }
      const double selfConsumption = getSconsFromMins(inst, day) / 3600.0;
      out.write(formatStamp(day, FormatDateLong)).write(';');
      writeEnergy(out, production, inKwh);
      out.write(';');
      writeEnergy(out, consumption, inKwh);
      out.write(';');
      writeEnergy(out, selfConsumption, inKwh);
      out.endLine();
    }
  }
  return out.commit();
}

FileOutcome ImportFromDaysCSV(Installation& inst, const std::string& path) {
  KV_LOG_MSG("ImportFromDaysCSV: Importing day data from <%s>", path.c_str());
  LineReader reader;
  if (!reader.open(path)) {
    KV_LOG_MSG("ImportFromDaysCSV: Error opening File!");
    return reader.outcome();
  }
  const std::vector<Inverter*> devices = devicesInOrder(inst);
  const int n = static_cast<int>(devices.size());
  CsvHeader header;
  bool haveHeader = false;
  Fields cells;
  std::string_view line;
  long writtenLayoutLine = 0;  // the first line in the layout of our own writer
  while (reader.next(line)) {
    const size_t length = line.size();
    if (!haveHeader) {
      if (length <= 1) {
        readShortLine(reader, line, devices);
        continue;
      }
      if (line[0] != '#') {
        if (writtenLayoutLine == 0 && isWrittenDayLine(line)) writtenLayoutLine = reader.lineNumber();
        continue;
      }
      if (parseCsvHeader(line, header) != CsvHeaderResult::Parsed) continue;
      // Both header checks fail without a reason text, so importDataFiles points the user to the
      // log.
      if (header.inverterColumns != n) {
        KV_LOG_MSG("Wrong number of inverters found!");
        return FileOutcome::failed();
      }
      if (header.columns.size() < 2 || header.columns[0] != CsvDate || header.columns[1] != CsvInverter) {
        KV_LOG_MSG("Can not handle mapping!");
        return FileOutcome::failed();
      }
      haveHeader = true;
      continue;
    }
    if (length <= 8) {
      readShortLine(reader, line, devices);
      continue;
    }
    if (line[0] == '#') continue;
    // Equal counts keep cells and header columns in step, so cells[c] below belongs to the kind in
    // header.columns[c].
    if (countSemicolons(line) != header.separatorsExpected()) {
      KV_LOG_MSG(" Line contains wrong number of entries");
      noteLine(reader, LoadIssue::UnknownRecord);
      continue;
    }
    cells.split(line);
    Inverter* pending = nullptr;
    uint32_t eday = 0;
    Stamp day = 0;
    bool dropped = false;
    bool clamped = false;
    for (size_t c = 0; c < header.columns.size() && !dropped; ++c) {
      std::string_view cell = cells[c];
      switch (header.columns[c]) {
        case CsvDate:
          if (cell.size() != 8 || cell[2] != '.' || cell[5] != '.') {
            KV_LOG_MSG("Date Error");
            noteLine(reader, LoadIssue::BadDate);
            dropped = true;
            break;
          }
          if (!checkedLineDate(reader, line, cell, DateDayMonthYear, day)) dropped = true;
          break;
        case CsvInverter: {
          // An inverter column closes the group before it. For "05.07.17;0;1200;1;900" under date,
          // inverter, sum, inverter, sum, nothing is stored at 0, 1200 goes to device 0 when 1 is
          // met, and the call after the loop stores 900 for device 1.
          storeDay(pending, day, eday);
          int32_t index = leadingInt(cell);
          // The cell is a position in key order, not a device key; one out of range makes the
          // values up to the next inverter column go nowhere.
          pending = (index >= 0 && index < n) ? devices[static_cast<size_t>(index)] : nullptr;
          break;
        }
        case CsvDaySum:
          eday = leadingUnsigned(cell, &clamped);
          break;
        default:
          break;
      }
    }
    if (dropped) continue;
    storeDay(pending, day, eday);
    noteClamped(reader, clamped);
  }
  // The toolkit's own day export (no header) is for the logger; reading it takes nothing, and
  // the user is told why rather than left with an empty import.
  if (!haveHeader && writtenLayoutLine > 0) {
    KV_LOG_MSG("ImportFromDaysCSV: <%s> is written for the logger's import; the toolkit does not read this layout",
               path.c_str());
    noteLoadIssue(LoadIssue::WriteOnlyLayout, path, writtenLayoutLine);
  }
  return reader.outcome();
}

}  // namespace kv
