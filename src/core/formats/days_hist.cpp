/*
 * Writes and reads the logger's day history and holds the day-series helpers that the day CSV code
 * uses as well. Both importers cut a line at its bars with splitDayLine and fieldAfter, check the
 * date, and leave the decision whether a record is stored to mergeDayRecord. One takes a field per
 * device in key order, the other a single chosen field for one device. A line that cannot be used
 * is skipped, so an import can store part of a file. The export first evens out the day keys with
 * completeDaySeries, which changes the installation.
 */
#include "core/formats/days_hist.h"

#include <limits>
#include <set>

#include "core/base/file_writer.h"
#include "core/base/line_reader.h"
#include "core/base/load_summary.h"
#include "core/base/log.h"
#include "core/formats/reader_notes.h"
#include "core/base/text.h"

namespace kv {

std::vector<Inverter*> devicesInOrder(Installation& inst) {
  std::vector<Inverter*> devices;
  devices.reserve(inst.inverters.size());
  for (auto& entry : inst.inverters) devices.push_back(&entry.second);
  return devices;
}

uint32_t leadingUnsigned(std::string_view text, bool* clamped) {
  return clampedToU32(leadingInt64(text), clamped);
}

// A device with 1 and 2 July and one with 2 and 3 July both end with all three days. A record
// already present is left as it is, so a second run adds nothing.
void completeDaySeries(Installation& inst) {
  std::vector<Inverter*> devices = devicesInOrder(inst);
  for (Inverter* source : devices) {
    for (const auto& entry : source->data.days) {
      for (Inverter* target : devices) {
        if (target == source) continue;
        auto [it, inserted] = target->data.days.try_emplace(entry.first);
        if (!inserted) continue;
        DayData& d = it->second;
        d.timeStamp = entry.first;
        d.day = entry.second.day;
        d.month = entry.second.month;
        d.year = entry.second.year;
      }
    }
  }
}

void mergeDayRecord(DaySeries& days, Stamp day, std::string_view field, bool* clamped) {
  DayData record;
  record.timeStamp = day;
  std::tm tm = localTime(day);
  record.day = static_cast<uint16_t>(tm.tm_mday);
  record.month = static_cast<uint16_t>(tm.tm_mon + 1);
  record.year = static_cast<uint16_t>(tm.tm_year + 1900 - 2000);
  // Reading stops at the ";", so "12345;4210" gives eday 12345 here and pacMax 4210 from the part
  // behind it.
  record.eday = leadingUnsigned(field, clamped);
  // A field without ";" is a yield without power.
  size_t semi = field.find(';');
  record.pacMax = semi == std::string_view::npos ? 0 : leadingUnsigned(field.substr(semi + 1), clamped);

  auto it = days.find(day);
  if (it == days.end()) {
    days.emplace(day, record);
  } else if (it->second.eday == 0 && record.eday != 0) {
    // The record is replaced whole, so pacMax comes from the same field as the yield; for a day
    // that already has a yield the new pacMax is dropped too.
    it->second = record;
  }
}

FileOutcome ExportToDaysHistJS(Installation& inst, const std::string& path) {
  KV_LOG_MSG("Exporting to <%s>", path.c_str());
  completeDaySeries(inst);
  TextFileWriter out(path);
  if (!out.ok()) {
    KV_LOG_MSG("Error opening File!");
    return FileOutcome::failed(out.error());
  }
  KV_LOG_MSG("Starting day export");
  std::vector<Inverter*> devices = devicesInOrder(inst);
  if (!devices.empty()) {
    // The first device's keys stand for all devices only because the series were completed above;
    // [] below then finds a record and adds none during the walk.
    for (const auto& entry : devices.front()->data.days) {
      const Stamp day = entry.first;
      out.write("da[dx++]=\"").write(formatStamp(day, FormatDateShort));
      for (Inverter* device : devices) {
        const DayData& d = device->data.days[day];
        out.write('|').writeInt(d.eday).write(';').writeInt(d.pacMax);
      }
      out.write('"').endLine();
    }
  }
  out.endLine();
  return out.commit();
}

namespace {

// The date text and the position of the first "|" of a day line; false for a corrupt line.
bool splitDayLine(std::string_view line, std::string_view& date, size_t& firstBar) {
  size_t quote = line.find('"');
  firstBar = line.find('|');
  // The order test keeps the length below from wrapping. In da[dx++]="05.07.17|12345;4210" the
  // quote is at 9 and the bar at 18, which gives 18 - 9 - 1 = 8 characters of date.
  if (quote == std::string_view::npos || firstBar == std::string_view::npos || firstBar < quote) return false;
  date = line.substr(quote + 1, firstBar - quote - 1);
  return true;
}

// The field that starts after the "|" at `bar`: up to the next "|" or the end of the line.
std::string_view fieldAfter(std::string_view line, size_t bar, size_t& nextBar) {
  nextBar = line.find('|', bar + 1);
  // The last field keeps the closing quote of the statement; the number parsing stops before it.
  return nextBar == std::string_view::npos ? line.substr(bar + 1) : line.substr(bar + 1, nextBar - bar - 1);
}

}  // namespace

FileOutcome ImportFromDaysHistJS(Installation& inst, const std::string& path) {
  KV_LOG_MSG("ImportFromDaysHistJS: Importing minute data from <%s>", path.c_str());
  LineReader reader;
  if (!reader.open(path)) {
    KV_LOG_MSG("ImportFromDaysHistJS: Error opening File!");
    return reader.outcome();
  }
  std::vector<Inverter*> devices = devicesInOrder(inst);
  const int n = static_cast<int>(devices.size());
  std::string_view line;
  while (reader.next(line)) {
    std::string_view date;
    size_t bar = 0;
    if (!splitDayLine(line, date, bar)) {
      KV_LOG_MSG("Corrupt Line! skipping");
      // The writer's own empty last line is no loss.
      if (!line.empty()) noteLine(reader, LoadIssue::UnknownRecord);
      continue;
    }
    const int fields = countBars(line);
    if (fields != n) {
      KV_LOG_MSG("Import Error: number of inverters is %d but line only has %d inverters!", n, fields);
      noteLine(reader, LoadIssue::WrongInverterCount);
      continue;
    }
    Stamp day = 0;
    if (!checkedLineDate(reader, line, date, DateDayMonthYear, day)) continue;
    bool clamped = false;
    for (int i = 0; i < n; ++i) {
      size_t next = 0;
      mergeDayRecord(devices[static_cast<size_t>(i)]->data.days, day, fieldAfter(line, bar, next), &clamped);
      // After the last field this is npos, but the loop ends there because the bar count equals n.
      bar = next;
    }
    noteClamped(reader, clamped);
  }
  return reader.outcome();  // what was read stays; a read error makes the import a failed one
}

FileOutcome ImportFromDaysHistJSIndex(Installation& inst, const std::string& path, int32_t inverter, int index) {
  KV_LOG_MSG("ImportFromDaysHistJSIndex: Importing minute data from <%s>", path.c_str());
  LineReader reader;
  if (!reader.open(path)) {
    KV_LOG_MSG("ImportFromDaysHistJSIndex: Error opening File!");
    return reader.outcome();
  }
  // Taken after the open, so a file that cannot be opened leaves the installation untouched.
  DaySeries& days = inst.inverters[inverter].data.days;
  std::string_view line;
  while (reader.next(line)) {
    std::string_view date;
    size_t bar = 0;
    if (!splitDayLine(line, date, bar)) {
      KV_LOG_MSG("Corrupt Line! skipping");
      // The writer's own empty last line is no loss.
      if (!line.empty()) noteLine(reader, LoadIssue::UnknownRecord);
      continue;
    }
    const int fields = countBars(line);
    // A negative index (a cancelled question) names no field either.
    if (index < 0 || fields <= index) {
      KV_LOG_MSG("Import Error: import from index is %d but line only has %d inverters! Skipping Line", index,
                 fields);
      noteLine(reader, LoadIssue::WrongInverterCount);
      continue;
    }
    Stamp day = 0;
    if (!checkedLineDate(reader, line, date, DateDayMonthYear, day)) continue;
    // Steps from the first bar to the one before the wanted field: index 0 stays, index 1 moves on
    // once. The check above ensures that each find succeeds.
    for (int i = 0; i < index; ++i) bar = line.find('|', bar + 1);
    size_t next = 0;
    bool clamped = false;
    mergeDayRecord(days, day, fieldAfter(line, bar, next), &clamped);
    noteClamped(reader, clamped);
  }
  return reader.outcome();  // what was read stays; a read error makes the import a failed one
}

}  // namespace kv
