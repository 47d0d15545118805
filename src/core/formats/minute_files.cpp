/*
 * Converts between the minute samples of an installation and text files: it writes one .js file
 * per local day and reads such files, or a CSV export, back in. The export and the two whole-file
 * imports match devices by their position in devicesInOrder, not by key. Export first gives all
 * series the same stamps, then lets several threads format days from data that no longer changes.
 * The whole-file imports collect samples in MinuteFileSamples and store them in one step on
 * leaving, while the index import changes one value per line in place. A malformed line is skipped
 * and reading goes on.
 */
#include "core/formats/minute_files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>

#include "core/formats/days_csv.h"
#include "core/formats/days_hist.h"
#include "core/base/file_writer.h"
#include "core/base/line_reader.h"
#include "core/base/load_summary.h"
#include "core/base/log.h"
#include "core/formats/reader_notes.h"
#include "core/base/text.h"
#include "core/base/worker_pool.h"

namespace kv {

std::string wrongCountCaption(int fields) { return "Falsche WR-Anzahl gefunden (" + intToText(fields) + ")"; }

// The position of an answer is its WrongCountDecision value, because the import stores the chosen
// index as the decision; reordering the texts would change what each answer does.
const std::vector<std::string>& wrongCountChoices() {
  static const std::vector<std::string> choices = {
      "Ladevorgang abbrechen.",
      "Ladevorgang fortsetzen, aber fehlerhafte ignorieren",
      "Ladevorgang fortsetzen und gefundene WR-Daten ab index 0 \xC3\xBC" "bernehmen",
  };
  return choices;
}

namespace {

// Nine characters including the opening quote, so the date text starts directly behind it.
constexpr std::string_view kLinePrefix = "m[mi++]=\"";

// Values of a minute file are whole numbers: floats are truncated (and kept in the 32-bit range).
int64_t truncated(float value) {
  // NaN and values out of range are handled before the cast, which would be undefined for them. As
  // a float the upper bound is really 2147483648, so every float below it fits.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int64_t>(value);
}

// The string layout of a device: strings 1 to 3 (a count outside that range is taken as the
// nearest one, so that what the writer writes the reader can read).
int layoutStrings(const Inverter& device) { return std::clamp<int32_t>(device.stringCount, 1, 3); }

// A voltage holds 16 bits, a power the 32-bit range; `clamped` is set for a value outside.
uint16_t voltage(std::string_view text, bool* clamped) {
  return clampedToU16(leadingInt64(text), clamped);
}

// A float holds whole numbers exactly only up to 16777216, larger ones are rounded. The clamped
// maximum becomes 2147483648.0f, which truncated() turns back into the 32-bit maximum.
float power(std::string_view text, bool* clamped) {
  return static_cast<float>(clampedTo(leadingInt64(text), std::numeric_limits<int32_t>::min(),
                                      std::numeric_limits<int32_t>::max(), clamped));
}

// The values of a field: the first nine views and the count of all.
struct FieldValues {
  // Nine is the longest layout: power, three DC powers, yield, three voltages and temperature.
  std::array<std::string_view, 9> value;
  size_t count = 0;

  // An empty field counts as one empty value and a trailing ";" adds another, so count is the
  // number of semicolons plus one. Values after the ninth are counted but not kept.
  explicit FieldValues(std::string_view field) {
    size_t start = 0;
    for (;;) {
      size_t semi = field.find(';', start);
      std::string_view v = semi == std::string_view::npos ? field.substr(start) : field.substr(start, semi - start);
      if (count < value.size()) value[count] = v;
      ++count;
      if (semi == std::string_view::npos) break;
      start = semi + 1;
    }
  }
  // A value the field does not have reads as an empty view, which lets the meter branch of
  // parseMinuteField go without a count check.
  std::string_view operator[](size_t i) const { return i < value.size() && i < count ? value[i] : std::string_view(); }
};

// Returns the text between the bar at `bar` and the following one, and leaves that one in nextBar
// for the next call. For the last field nextBar is npos and the text still includes the line's
// closing quote.
std::string_view fieldAfter(std::string_view line, size_t bar, size_t& nextBar) {
  nextBar = line.find('|', bar + 1);
  return nextBar == std::string_view::npos ? line.substr(bar + 1) : line.substr(bar + 1, nextBar - bar - 1);
}

size_t countSemicolons(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (c == ';');
  return n;
}

// The samples a file gives each device, stored in one pass when reading ends: the files list
// the newest sample first, and storing those one by one would move the stored ones every time.
class MinuteFileSamples {
 public:
  // Keeps a reference to the device list, which must outlive this object; a sample's device number
  // is the index into that list.
  explicit MinuteFileSamples(const std::vector<Inverter*>& devices) : devices_(devices), samples_(devices.size()) {}
  void add(size_t device, Stamp stamp, MinuteData sample) { samples_[device].emplace_back(stamp, std::move(sample)); }
  // Stores what was read and returns `result`, so that every way out of a reader ends with it.
  FileOutcome store(FileOutcome result) {
    // Runs on aborted imports too, so the samples of the lines read before the abort end up in the
    // installation.
    for (size_t i = 0; i < devices_.size(); ++i) {
      devices_[i]->data.minutes.insertOrAssignAll(std::move(samples_[i]));
      samples_[i].clear();
    }
    return result;
  }

 private:
  const std::vector<Inverter*>& devices_;
  std::vector<std::vector<std::pair<Stamp, MinuteData>>> samples_;
};

}  // namespace

namespace {

// minuteField appended to `out`.
void appendMinuteField(std::string& out, const Inverter& device, const MinuteData& sample) {
  // The text starts with ";", which leaves the first value empty: power 500 and yield 1200 give
  // ";2;16;500;22;1200".
  if (device.deviceFunction == FunctionSpecial) {
    // A channel list: two channels, 16 with the power and 22 with the energy.
    out += ";2;16;";
    appendInt(out, truncated(sample.pac));
    out += ";22;";
    appendInt(out, sample.eday);
    return;
  }
  // Order is power, DC power per string, yield, voltage per string, then temperature if the device
  // has one. Two strings without temperature give six values, as in
  // "3000;1500;1400;12000;350;340".
  const int s = layoutStrings(device);
  appendInt(out, truncated(sample.pac));
  for (int i = 0; i < s; ++i) {
    out += ';';
    appendInt(out, truncated(sample.pdc[static_cast<size_t>(i)]));
  }
  out += ';';
  appendInt(out, sample.eday);
  for (int i = 0; i < s; ++i) {
    out += ';';
    appendInt(out, sample.udc[static_cast<size_t>(i)]);
  }
  if (device.hasTemperature) {
    out += ';';
    appendInt(out, truncated(sample.temperature()));
  }
}

}  // namespace

std::string minuteField(const Inverter& device, const MinuteData& sample) {
  std::string field;
  appendMinuteField(field, device, sample);
  return field;
}

bool parseMinuteField(const Inverter& device, std::string_view field, MinuteData& sample, bool* clamped) {
  FieldValues v(field);
  // Only the first three values count for a meter, whatever its string count; further ones are
  // ignored.
  if (device.deviceFunction == FunctionMeter) {
    sample.pac = power(v[0], clamped);
    sample.pdc[0] = power(v[1], clamped);
    sample.eday = leadingUnsigned(v[2], clamped);
    return true;
  }
  const size_t s = static_cast<size_t>(layoutStrings(device));
  // Two strings with temperature need 1 + 4 + 2 = 7 values.
  const size_t expected = (device.hasTemperature ? 1 : 0) + 2 * s + 2;
  // Surplus values at the end are tolerated. When this test and the short form both fail, the
  // sample is left untouched.
  if (v.count >= expected) {
    size_t i = 0;
    sample.pac = power(v[i++], clamped);
    for (size_t k = 0; k < s; ++k) sample.pdc[k] = power(v[i++], clamped);
    sample.eday = leadingUnsigned(v[i++], clamped);
    for (size_t k = 0; k < s; ++k) sample.udc[k] = voltage(v[i++], clamped);
    // In a field longer than the layout the value at this place need not be the temperature, so it
    // is taken only when the count fits exactly.
    if (device.hasTemperature && v.count == expected) sample.setTemperature(power(v[i], clamped));
    return true;
  }
  // Reached with four values only when the layout needs more, for example five for one string with
  // temperature; the remaining strings and the temperature are then not set.
  if (v.count == 4 && device.inverterType != 9) {  // the short form; never for an S0 input
    sample.pac = power(v[0], clamped);
    sample.pdc[0] = power(v[1], clamped);
    sample.eday = leadingUnsigned(v[2], clamped);
    sample.udc[0] = voltage(v[3], clamped);
    return true;
  }
  return false;
}

FileOutcome ExportToMinXXXXXX(Installation& inst, const std::string& directory, std::string* failedFile) {
  KV_LOG_MSG("Exporting to directory %s", directory.c_str());
  completeDaySeries(inst);
  std::vector<Inverter*> devices = devicesInOrder(inst);
  // Without devices no file is written, and the result is the same default outcome that a
  // successful export returns.
  if (devices.empty()) return {};

  // Every time stamp any device has: a sample of one device at a time the others lack is written
  // with empty groups for them, never dropped. The series are in order: merged one after another.
  std::vector<Stamp> stamps, merged, own, missing;
  for (Inverter* device : devices) {
    own.clear();
    own.reserve(device->data.minutes.size());
    for (const auto& entry : std::as_const(device->data.minutes)) own.push_back(entry.first);
    merged.clear();
    merged.reserve(stamps.size() + own.size());
    // Both inputs must be sorted. A stamp in both comes out once: 10:00, 10:05 merged with 10:05,
    // 10:10 gives three stamps.
    std::set_union(stamps.begin(), stamps.end(), own.begin(), own.end(), std::back_inserter(merged));
    stamps.swap(merged);
  }
  // Every device gets an empty sample where it lacks one (they stay in the installation), so that
  // all series then hold exactly these stamps.
  for (Inverter* device : devices) {
    // The union contains all of this device's stamps, so equal sizes mean that none is missing.
    if (device->data.minutes.size() == stamps.size()) continue;
    own.clear();
    for (const auto& entry : std::as_const(device->data.minutes)) own.push_back(entry.first);
    missing.clear();
    std::set_difference(stamps.begin(), stamps.end(), own.begin(), own.end(), std::back_inserter(missing));
    std::vector<std::pair<Stamp, MinuteData>> empty(missing.size());
    for (size_t i = 0; i < missing.size(); ++i) {
      empty[i].first = missing[i];
      // The stamp is needed in the record as well as in the key, because the day sums in
      // aggregation.cpp take their intervals from the record's timeStamp.
      empty[i].second.timeStamp = missing[i];
    }
    device->data.minutes.insertOrAssignAll(std::move(empty));
  }

  // The local time of every stamp: it names the stamp's file and starts its line.
  struct Clock {
    int16_t year;  // since 1900
    int8_t month, day, hour, minute, second;
  };
  auto clockOf = [](const std::tm& tm) {
    return Clock{static_cast<int16_t>(tm.tm_year), static_cast<int8_t>(tm.tm_mon), static_cast<int8_t>(tm.tm_mday),
                 static_cast<int8_t>(tm.tm_hour), static_cast<int8_t>(tm.tm_min), static_cast<int8_t>(tm.tm_sec)};
  };
  // Converted once, before the threads start; they only read this table, by the same index as
  // stamps.
  std::vector<Clock> clocks(stamps.size());
  {
    LocalClock clock;
    for (size_t i = 0; i < stamps.size(); ++i) clocks[i] = clockOf(clock.at(stamps[i]));
  }
  const size_t threads = static_cast<size_t>(usableCores());
  WorkerPool pool;
  // Fills date and time only. Weekday, day of the year and the daylight saving flag stay zero and
  // must not be relied on.
  auto tmOf = [&](size_t i) {
    std::tm tm{};
    tm.tm_year = clocks[i].year;
    tm.tm_mon = clocks[i].month;
    tm.tm_mday = clocks[i].day;
    tm.tm_hour = clocks[i].hour;
    tm.tm_min = clocks[i].minute;
    tm.tm_sec = clocks[i].second;
    return tm;
  };
  auto sameDay = [&](size_t a, size_t b) {
    return clocks[a].year == clocks[b].year && clocks[a].month == clocks[b].month && clocks[a].day == clocks[b].day;
  };
  // One file for each run of stamps of one day, newest first: stamps[first, last] written from last
  // down to first.
  struct Run {
    size_t first, last;
  };
  std::vector<Run> runs;
  // Walks from the newest stamp back, extending the current run downwards while the day stays the
  // same. With stamps 0 to 2 on one day and 3 to 4 on the next, the runs are {3, 4} and then {0,
  // 2}.
  for (size_t i = stamps.size(); i-- > 0;) {
    if (runs.empty() || !sameDay(i, runs.back().first)) runs.push_back({i, i});
    else runs.back().first = i;
  }

  // Every file made and written on all usable cores, each thread taking the next day not yet
  // taken, as one folder of many new files: leftovers looked for and new files synced once, at the
  // end. The first file (newest first) that failed is the one named, with its own reason.
  WriteBatch batch;
  struct Failure {
    std::string path;
    FileOutcome outcome;
  };
  // One slot per run, written only by the thread that took the run, so no lock is needed.
  std::vector<Failure> failures(runs.size());
  // The counter does nothing but hand each run number to exactly one thread, so relaxed ordering
  // is enough.
  std::atomic<size_t> next{0};
  pool.run(std::min(threads, runs.size()), [&](size_t) {
    // Each thread has its own buffers and reuses them from day to day.
    std::string text, day;
    std::vector<const MinuteData*> recs;
    for (size_t r; (r = next.fetch_add(1, std::memory_order_relaxed)) < runs.size();) {
      const Run run = runs[r];
      const size_t lines = run.last - run.first + 1;
      // A table with one row per stamp and one column per device: with two devices, row 3 of
      // device 1 is at 3 * 2 + 1 = 7.
      recs.resize(lines * devices.size());
      for (size_t d = 0; d < devices.size(); ++d) {  // every series holds every stamp
        // The search lands exactly on the run's first stamp, and the iterator then advances in
        // step with k. A series with a gap would shift all later records to wrong stamps. Several
        // threads read the same series here, so nothing in this loop may change them.
        auto it = std::as_const(devices[d]->data.minutes).lower_bound(stamps[run.first]);
        for (size_t k = 0; k < lines; ++k, ++it) recs[k * devices.size() + d] = &it->second;
      }
      text.clear();
      // Rows were filled oldest first and are written from the last one down.
      for (size_t k = lines; k-- > 0;) {
        text += kLinePrefix;
        appendStamp(text, tmOf(run.first + k), FormatDateTimeShort);
        for (size_t d = 0; d < devices.size(); ++d) {
          text += '|';
          appendMinuteField(text, *devices[d], *recs[k * devices.size() + d]);
        }
        // The closing quote matters to ImportFromMinJS, which rejects a line that does not end
        // with it.
        text += "\"\r\n";
      }
      day.clear();
      // All stamps of a run share the day, so any of them could name the file.
      appendStamp(day, tmOf(run.first), FormatCompact);
      const std::string path = directory + "/min" + day + ".js";
      KV_LOG_MSG("Writing <min%s.js>", day.c_str());
      TextFileWriter file(path, batch);
      if (!file.ok()) {
        KV_LOG_MSG("Could not open file <%s> for writing", path.c_str());
        // Recorded in the slot of this run, after which the thread goes on with the next day.
        failures[r] = {path, FileOutcome::failed(file.error())};
        continue;
      }
      file.write(text);
      if (FileOutcome written = file.commit(); !written) failures[r] = {file.path(), written};
    }
  });
  FileOutcome outcome;
  // Keeps the first failure it is given and ignores later ones. The loop below goes through the
  // slots in run order, so the file named does not depend on which thread finished first.
  auto failed = [&](const std::string& path, const FileOutcome& written) {
    if (!outcome.ok()) return;
    if (failedFile) *failedFile = path;
    outcome = written;
  };
  for (const Failure& f : failures)
    if (!f.outcome) failed(f.path, f.outcome);
  // Finished even when some files failed. A failure here is reported under the directory's name,
  // and only if no single file failed before.
  if (FileOutcome synced = batch.finish(); !synced) failed(directory, synced);
  return outcome;
}

FileOutcome ImportFromMinJS(Installation& inst, const std::string& path, Prompts& prompts, int& decision) {
  KV_LOG_MSG("Importing minute data from <%s>", path.c_str());
  LineReader reader;
  if (!reader.open(path)) {
    KV_LOG_MSG("Error opening file!!!");
    return reader.outcome();
  }
  std::vector<Inverter*> devices = devicesInOrder(inst);
  const int n = static_cast<int>(devices.size());
  MinuteFileSamples samples(devices);
  // Decides only whether the closing log message appears; skipped lines do not make the outcome a
  // failure.
  bool faulty = false;
  std::string_view line;
  while (reader.next(line)) {
    if (line.size() < kLinePrefix.size() || line.substr(0, kLinePrefix.size()) != kLinePrefix) {
      KV_LOG_MSG("Invalid Line Found");
      // An empty line is logged but gets no note in the load summary.
      if (!line.empty()) noteLine(reader, LoadIssue::UnknownRecord);
      faulty = true;
      continue;
    }
    // A line that is just the prefix also ends with a quote, the opening one, so it is ruled out
    // by its length.
    if (line.back() != '"' || line.size() == kLinePrefix.size()) {
      KV_LOG_MSG("Truncated Line found!");
      noteLine(reader, LoadIssue::UnknownRecord);
      faulty = true;
      continue;
    }
    size_t bar = line.find('|');
    // Allows at most 17 characters of date text, the length of "05.07.17 12:05:00": the bar is
    // then at 26, and 26 - 8 = 18. The prefix contains no bar, so the subtraction cannot go below
    // zero.
    if (bar == std::string_view::npos || bar - (kLinePrefix.size() - 1) > 18) {
      KV_LOG_MSG("Invalid Line Found");
      noteLine(reader, LoadIssue::UnknownRecord);
      faulty = true;
      continue;
    }
    std::string_view date = line.substr(kLinePrefix.size(), bar - kLinePrefix.size());
    // Each device's field follows a bar, so the number of bars is the number of fields.
    const int fields = countBars(line);
    if (fields != n) {
      // `decision` belongs to the caller, so an answer given for one line also holds for later
      // lines and for later files read with the same variable.
      if (decision == WrongCountUndecided) {
        KV_LOG_MSG("Import Error: number of inverters is %d but line only has  %d inverters", n, fields);
        std::optional<int> answer = prompts.choose(wrongCountCaption(fields), kWrongCountQuestion, wrongCountChoices(),
                                                    PromptParent::None);
        // A cancelled question leaves the decision undecided, so another import with it would ask
        // again. What was read so far is still stored.
        if (!answer) return samples.store(FileOutcome::failed());
        decision = *answer;
      }
      if (decision == WrongCountSkipLines) {
        noteLine(reader, LoadIssue::WrongInverterCount);
        faulty = true;
        continue;
      }
      if (decision != WrongCountFromZero) return samples.store(FileOutcome::failed());  // abort
    }
    Stamp stamp = 0;
    if (!checkedLineDate(reader, line, date, DateTime, stamp)) {
      faulty = true;
      continue;
    }
    // With two fields and three devices the third gets no sample for this stamp; with four fields
    // the last is ignored.
    const int used = std::min(fields, n);
    bool clamped = false;
    for (int i = 0; i < used; ++i) {
      size_t next = 0;
      std::string_view field = fieldAfter(line, bar, next);
      bar = next;
      Inverter& device = *devices[static_cast<size_t>(i)];
      MinuteData sample;
      sample.timeStamp = stamp;
      // A field that cannot be read costs only its own device the sample; the line's other fields
      // are still taken.
      if (parseMinuteField(device, field, sample, &clamped)) {
        samples.add(static_cast<size_t>(i), stamp, std::move(sample));
      } else {
        noteLine(reader, LoadIssue::UnknownRecord);
        faulty = true;
      }
    }
    // One note per line, however many of its values were clamped.
    noteClamped(reader, clamped);
  }
  if (faulty) KV_LOG_MSG("Errors during import found!");
  return samples.store(reader.outcome());
}

// Works directly on one device's series and leaves the other values of existing samples alone. It
// asks no question about the inverter count, since only the wanted field has to exist.
FileOutcome ImportFromMinJSIndex(Installation& inst, const std::string& path, int32_t inverter, int inverterIndex,
                                 int dataIndex, bool isPac) {
  KV_LOG_MSG("Importing minute data from <%s> index %d,%d", path.c_str(), inverterIndex, dataIndex);
  LineReader reader;
  if (!reader.open(path)) {
    KV_LOG_MSG("Error opening file!!!");
    return reader.outcome();
  }
  MinuteSeries& minutes = inst.inverters[inverter].data.minutes;
  std::string_view line;
  while (reader.next(line)) {
    size_t quote = line.find('"');
    size_t bar = line.find('|');
    // Looser than the full import: any text may precede the quote, and the closing quote is not
    // checked.
    if (quote == std::string_view::npos || bar == std::string_view::npos || bar < quote) {
      KV_LOG_MSG("Error found, skipping line!");
      if (!line.empty()) noteLine(reader, LoadIssue::UnknownRecord);
      continue;
    }
    const int fields = countBars(line);
    if (inverterIndex < 0 || fields <= inverterIndex) {
      KV_LOG_MSG("Import Error: import index is %d but line only has  %d inverters", inverterIndex, fields);
      noteLine(reader, LoadIssue::WrongInverterCount);
      continue;
    }
    Stamp stamp = 0;
    if (!checkedLineDate(reader, line, line.substr(quote + 1, bar - quote - 1), DateTime, stamp)) continue;
    // `bar` starts at the bar before field 0 and ends at the one before the wanted field. The
    // count check above guarantees that it exists.
    for (int i = 0; i < inverterIndex; ++i) bar = line.find('|', bar + 1);
    size_t next = 0;
    std::string_view field = fieldAfter(line, bar, next);
    if (dataIndex < 0) continue;
    // Skip dataIndex values, each ending with ";".
    size_t start = 0;
    bool found = true;
    // For index 3 in "3000;1500;1400;12000;350;340" three semicolons are passed and start points
    // at 12000.
    for (int i = 0; i < dataIndex && found; ++i) {
      size_t semi = field.find(';', start);
      if (semi == std::string_view::npos) found = false;
      else start = semi + 1;
    }
    // A field with too few values is passed over without a note, and no sample is created.
    if (!found) continue;
    bool clamped = false;
    const uint32_t value = leadingUnsigned(field.substr(start), &clamped);
    noteClamped(reader, clamped);
    // An existing sample is kept and only one value changed; a new one still needs its time stamp.
    auto [it, created] = minutes.try_emplace(stamp);
    if (created) it->second.timeStamp = stamp;
    if (isPac) it->second.pac = static_cast<float>(value);
    else it->second.eday = value;
  }
  return reader.outcome();
}

FileOutcome ImportFromMinCSV(Installation& inst, const std::string& path) {
  KV_LOG_MSG("ImportFromMinCSV: Importing minute data from <%s>", path.c_str());
  LineReader reader;
  if (!reader.open(path)) {
    KV_LOG_MSG("ImportFromMinCSV: Error opening File!");
    return reader.outcome();
  }
  const std::vector<Inverter*> devices = devicesInOrder(inst);
  const int64_t n = static_cast<int64_t>(devices.size());
  MinuteFileSamples samples(devices);
  CsvHeader header;
  bool haveHeader = false;
  Fields cells;
  std::string dateTime;
  std::string_view line;
  while (reader.next(line)) {
    // Blank lines, and below all lines before a usable header, are skipped without a note.
    if (line.size() <= 1) continue;
    if (!haveHeader) {
      if (line[0] != '#') continue;
      if (parseCsvHeader(line, header) != CsvHeaderResult::Parsed) continue;
      // The cell loop relies on this order: the time is joined to a date already seen, and the
      // stamp must be known before a device's values are stored.
      if (header.inverterColumns != n || header.columns.size() < 3 || header.columns[0] != CsvDate ||
          header.columns[1] != CsvTime || header.columns[2] != CsvInverter) {
        KV_LOG_MSG("Can not handle mapping!");
        return samples.store(FileOutcome::failed());
      }
      haveHeader = true;
      continue;
    }
    if (line[0] == '#') continue;
    // The count has to match before the cells are addressed by the header's column numbers.
    if (countSemicolons(line) != header.separatorsExpected()) {
      KV_LOG_MSG(" Line contains wrong number of entries");
      noteLine(reader, LoadIssue::UnknownRecord);
      continue;
    }
    cells.split(line);
    MinuteData sample;
    // -1 means that no valid device is selected and store() does nothing.
    int64_t pending = -1;  // the device index
    Stamp stamp = 0;
    std::string_view date;
    bool dropped = false;
    bool clamped = false;
    // Called when the next inverter column begins and once more at the end of the line. It passes
    // on a copy, because the same sample object is filled further for the next device.
    auto store = [&] {
      if (pending < 0) return;
      sample.timeStamp = stamp;
      samples.add(static_cast<size_t>(pending), stamp, sample);
    };
    for (size_t c = 0; c < header.columns.size() && !dropped; ++c) {
      std::string_view cell = cells[c];
      switch (header.columns[c]) {
        case CsvDate:
          // Checks only the shape DD.MM.YY; whether the day exists is checked together with the
          // time.
          if (cell.size() != 8 || cell[2] != '.' || cell[5] != '.') {
            KV_LOG_MSG("Date Error");
            noteLine(reader, LoadIssue::BadDate);
            dropped = true;
          } else {
            date = cell;
          }
          break;
        case CsvTime:
          if (cell.size() != 8 || cell[2] != ':' || cell[5] != ':') {
            KV_LOG_MSG("Time Error");
            noteLine(reader, LoadIssue::BadDate);
            dropped = true;
            break;
          }
          // Gives the same form as in the .js files: "05.07.17" and "12:05:00" become "05.07.17
          // 12:05:00".
          dateTime.assign(date);
          dateTime += ' ';
          dateTime += cell;
          if (!checkedLineDate(reader, line, dateTime, DateTime, stamp)) dropped = true;
          break;
        case CsvInverter: {
          // The sample still holds the previous device's values, so it must be stored before
          // `pending` changes.
          store();
          // Numbers in the file start at 1. Widening first keeps the subtraction from overflowing,
          // and 0 or a number above n selects no device, so the values that follow are dropped.
          int64_t index = static_cast<int64_t>(leadingInt(cell)) - 1;
          pending = (index >= 0 && index < n) ? index : -1;
          break;
        }
        case CsvPac:
          // Negative powers become 0 and count as clamped here, while the .js reader keeps them.
          sample.pac =
              static_cast<float>(clampedTo(leadingInt64(cell), 0, std::numeric_limits<int32_t>::max(), &clamped));
          break;
        case CsvPdc1:
          sample.pdc[0] =
              static_cast<float>(clampedTo(leadingInt64(cell), 0, std::numeric_limits<int32_t>::max(), &clamped));
          break;
        case CsvDaySum:
          sample.eday = leadingUnsigned(cell, &clamped);
          break;
        default:
          break;
      }
    }
    if (dropped) continue;
    // The last device has no inverter column after it that would store its sample.
    store();
    noteClamped(reader, clamped);
  }
  return samples.store(reader.outcome());
}

}  // namespace kv
