#include "core/formats/backup_reader.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>

#include "core/base/line_reader.h"
#include "core/base/load_summary.h"
#include "core/base/log.h"
#include "core/base/text.h"
#include "core/formats/backup_v3_reader.h"
#include "core/formats/minute_batches.h"
#include "core/model/date_time_parser.h"

namespace kv {
namespace {

enum class Section { Preamble, PositionList, SerialList, Minutes, Days, SkippedSums, Months, Years, Events };

// A NUL-terminated copy of the line for the log (lines are always arguments, never formats).
struct LineText {
  std::string text;
  const char* of(std::string_view line) {
    text.assign(line.data(), line.size());
    return text.c_str();
  }
};

// Local midnight of the numbers as read; false when they name no representable time.
bool checkedStamp(int64_t year, int64_t month, int64_t day, Stamp& out) {
  if (year < -100000 || year > 100000 || month < -1000000 || month > 1000000 || day < -100000000 ||
      day > 100000000)
    return false;
  // The calendar's one rule for local times, as every reader converts them.
  const Stamp t = makeStamp(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
  if (t == -1) return false;
  out = t;
  return true;
}

// How a minute line's values are taken for the device at one position.
struct MinuteTraits {
  bool special = false;  // FunctionSpecial: its own channel codes
  float scale = 1.f;     // 10 for devices whose values are stored divided by ten
};

// One minute line read apart from the installation, as any thread can: what it holds, or why it
// holds nothing. Storing it, in file order on the reading thread, has the effects reading the
// line in place had: the same records, log lines and notes.
struct MinuteLine {
  enum class Kind : uint8_t { WrongStart, NoSample, BadDate, Sample };
  struct Group {
    bool complete = false;  // false: cut off by the line end (the record is not to be stored)
    bool clamped = false;   // a value lay outside its field's range and was taken as its nearest end
    MinuteData record;
  };
  Kind kind = Kind::NoSample;
  int32_t count = 0;          // groups the line announces
  size_t groupsRead = 0;      // groups[0, groupsRead) hold this line's groups
  bool endsEarly = false;     // the line ended before group groupsRead began
  std::vector<Group> groups;  // kept from line to line, so that reading allocates little
};

// Reads a minute line's fields, date and groups into `out`; the groups beyond `traits` are not
// read (the caller stores no more than that).
void readMinuteLine(std::string_view line, DateTimeParser& dates, const std::vector<MinuteTraits>& traits,
                    MinuteLine& out) {
  out.groupsRead = 0;
  out.endsEarly = false;
  FieldCursor f(line);
  if (f.nextInt() != 2) {
    out.kind = MinuteLine::Kind::WrongStart;
    return;
  }
  if (f.nextInt() != 0) {
    out.kind = MinuteLine::Kind::NoSample;
    return;
  }
  // A date that is no calendar date, or one a stamp cannot hold, never makes a record.
  const Stamp t = dates.parse(f.text());
  if (t < 0) {
    out.kind = MinuteLine::Kind::BadDate;
    return;
  }
  out.kind = MinuteLine::Kind::Sample;
  out.count = f.nextInt();
  const size_t n = static_cast<size_t>(std::max<int32_t>(0, std::min<int64_t>(out.count, traits.size())));
  if (out.groups.size() < n) out.groups.resize(n);
  for (size_t i = 0; i < n; ++i) {
    if (!f.more()) {
      out.endsEarly = true;
      return;
    }
    MinuteLine::Group& group = out.groups[i];
    out.groupsRead = i + 1;
    MinuteData& rec = group.record;
    rec = MinuteData{};
    rec.timeStamp = t;
    const bool special = traits[i].special;
    const float scale = traits[i].scale;
    const int32_t k = f.nextInt();
    group.complete = true;
    group.clamped = false;
    for (int32_t j = 0; j < k; ++j) {
      // A pair cut off by the line end ends the line: the lone code is no group count.
      const int32_t code = f.nextInt();
      if (!f.more()) {
        group.complete = false;
        break;
      }
      const int32_t value = f.nextInt();
      rec.rawChannels.emplace_back(code, value);
      if (!special) {
        switch (code) {
          case 0: rec.pac = static_cast<float>(value) * scale; break;
          case 1: case 2: case 3: rec.pdc[static_cast<size_t>(code - 1)] = static_cast<float>(value) * scale; break;
          case 4: rec.eday = clampedToU32(value, &group.clamped); break;
          case 12: case 13: case 14: rec.udc[static_cast<size_t>(code - 12)] = clampedToU16(value, &group.clamped); break;
          default: break;
        }
      } else {
        switch (code) {
          case 16: rec.pac = static_cast<float>(value); break;
          case 22: rec.eday = clampedToU32(value, &group.clamped); break;
          case 8: rec.udc[0] = clampedToU16(value, &group.clamped); break;
          default: break;
        }
      }
    }
  }
}

class BackupReader {
 public:
  BackupReader(Installation& inst, Prompts& prompts) : inst_(inst), prompts_(prompts) {
    std::tm now = localTime(static_cast<Stamp>(std::time(nullptr)));
    currentYear_ = now.tm_year + 1900 - 2000;
  }

  FileOutcome run(const std::string& path);

 private:
  void sectionLine(std::string_view line);
  bool positionRecord(std::string_view line);
  bool serialRecord(std::string_view line);
  // Minute lines are gathered into batches (see MinuteBatches), read in parts on the reading
  // threads and stored in file order.
  void storeMinuteLines();
  void storeBatch();
  void storeMinuteLine(std::string_view line, MinuteLine& read);
  void dayRecord(std::string_view line);
  template <class Period>
  void periodRecord(std::string_view line, bool isYear);
  bool dateOf(std::string_view line, std::string_view date, int& day, int& month, int& year);
  // Notes what was not taken as it stood, at the line being read.
  void note(LoadIssue kind) {
    noteLoadIssue(kind, reader_.path(), storingLine_ ? storingLine_ : reader_.lineNumber());
  }

  Inverter& deviceAt(int32_t position);
  // deviceAt for the groups of minute lines, remembered until the position map changes.
  Inverter& minuteDevice(int32_t position);
  int32_t deviceCount() const { return static_cast<int32_t>(inst_.inverters.size()); }
  void reportMapping(const std::string& identity, int32_t position, int32_t key);
  void reportUnmapped(const std::string& identity, int32_t position);

  Installation& inst_;
  Prompts& prompts_;
  LineReader reader_;
  Section section_ = Section::Preamble;
  std::map<int32_t, int32_t> positions_;
  bool positionListSeen_ = false;
  int currentYear_ = 0;
  Fields f_;
  LineText lt_;
  std::vector<Inverter*> minuteDevices_;  // by position; devices stay where they are in the map
  MinuteBatches batches_{reader_};
  std::vector<MinuteLine> batchRead_;
  std::vector<MinuteLine> storedRead_;  // the lines of the records handed over, until they are in their series
  std::vector<MinuteTraits> traits_;
  long storingLine_ = 0;
  std::vector<DateTimeParser> dates_ = std::vector<DateTimeParser>(static_cast<size_t>(batches_.threads()));  // one a thread
};

// A position the file's list did not name goes to the device for unmatched positions (999), not
// to device 0, whose own values it would overwrite.
Inverter& BackupReader::deviceAt(int32_t position) {
  auto it = positions_.find(position);
  if (it == positions_.end()) {
    KV_LOG_MSG("Position %d is not in the position list: its values go to internal index 999", position);
    note(LoadIssue::UnmatchedPosition);
    it = positions_.emplace(position, 999).first;
  }
  return inst_.inverters[it->second];
}

Inverter& BackupReader::minuteDevice(int32_t position) {
  const size_t p = static_cast<size_t>(position);  // 0 <= position < the number of devices
  if (p >= minuteDevices_.size()) minuteDevices_.resize(p + 1, nullptr);
  if (!minuteDevices_[p]) minuteDevices_[p] = &deviceAt(position);
  return *minuteDevices_[p];
}

FileOutcome BackupReader::run(const std::string& path) {
  KV_LOG_MSG("Importing data");
  LineReader& reader = reader_;
  if (!reader.open(path)) return reader.outcome();
  std::string_view line;
  bool firstIsHeader = false;
  while (batches_.nextLine(line)) {
    // The V3 layout would read as nonsense here (its groups taken for yields): refused.
    if (reader.lineNumber() == 1) firstIsHeader = !line.empty() && line[0] == '#';
    if (reader.lineNumber() == 2 && firstIsHeader && isBackupV3Header("#", line)) {
      KV_LOG_MSG("Backup file in the V3 layout: not read as V2 <%s>", path.c_str());
      return FileOutcome::failed();
    }
    if (line.empty()) continue;
    if (line[0] == '#') {
      storeMinuteLines();
      sectionLine(line);
      continue;
    }
    switch (section_) {
      case Section::Preamble:
        KV_LOG_MSG("Skipping unknown line");
        break;
      case Section::PositionList:
        if (!positionRecord(line)) return FileOutcome::failed();
        break;
      case Section::SerialList:
        if (!serialRecord(line)) return FileOutcome::failed();
        break;
      case Section::Minutes:
        if (batches_.add(line)) storeMinuteLines();
        break;
      case Section::Days:
        dayRecord(line);
        break;
      case Section::Months:
        periodRecord<MonthData>(line, false);
        break;
      case Section::Years:
        periodRecord<YearData>(line, true);
        break;
      case Section::SkippedSums:
      case Section::Events:
        break;
    }
  }
  storeMinuteLines();
  KV_LOG_MSG("Determining number of Inverters ");
  inst_.countDevicesAsBackup();
  KV_LOG_MSG("Number of Inverters is %d", deviceCount());
  KV_LOG_MSG("import finished");
  // What was read before a read error stays; the import as a whole failed.
  return reader.outcome();
}

void BackupReader::sectionLine(std::string_view line) {
  KV_LOG_MSG("Checking current mode");
  minuteDevices_.clear();  // the position map may change from here on
  if (line == "#Pos-List" || line == "#SN") {
    KV_LOG_MSG("Reading position List");
    positions_.clear();
    positionListSeen_ = true;
    section_ = line == "#SN" ? Section::SerialList : Section::PositionList;
  } else if (line == "#MIN") {
    if (!inst_.configLoaded) {
      prompts_.message("Achtung", "Wechselrichter-Seriennummern und Schnittstellen wurden aus Backup übernommen!",
                       PromptIcon::Error);
      inst_.configLoaded = true;
    }
    if (!positionListSeen_) {
      KV_LOG_MSG("Datensicherung enthält keine WR-Zuordnung!!!");
      const int32_t n = deviceCount();
      for (int32_t p = 0; p < n; ++p) positions_[p] = p;
    }
    KV_LOG_MSG("Reading Minute-Data");
    section_ = Section::Minutes;
  } else if (line == "#Event") {
    KV_LOG_MSG("Reading Events");
    std::puts("Reading Events");
    section_ = Section::Events;
  } else if (section_ == Section::Minutes) {
    KV_LOG_MSG("Reading Day-Data");
    std::puts("Reading Day-Data");
    section_ = Section::Days;
  } else if (section_ == Section::Days) {
    if (inst_.smallLoggerConfig) {
      KV_LOG_MSG("Skipping sums for KVMini/Midi");
      section_ = Section::SkippedSums;
    } else {
      KV_LOG_MSG("Reading Month-Data");
      std::puts("Reading Month-Data");
      section_ = Section::Months;
    }
  } else if (section_ == Section::SkippedSums) {
    KV_LOG_MSG("Reading Month-Data");
    section_ = Section::Months;
  } else if (section_ == Section::Months) {
    KV_LOG_MSG("Reading Year-Data");
    std::puts("Reading Year-Data");
    section_ = Section::Years;
  } else {
    KV_LOG_MSG("Skipping comment");
  }
}

void BackupReader::reportMapping(const std::string& identity, int32_t position, int32_t key) {
  std::printf("Inverter <%s> is at index %d internal index %d\n", identity.c_str(), position, key);
  KV_LOG_MSG("Inverter %s is at index %d internal index %d", identity.c_str(), position, key);
  positions_[position] = key;
}

void BackupReader::reportUnmapped(const std::string& identity, int32_t position) {
  std::printf("Inverter <%s> is at index %d internal index NOT FOUND!\n", identity.c_str(), position);
  KV_LOG_MSG("Inverter %s is at index %d internal not found", identity.c_str(), position);
}

bool BackupReader::positionRecord(std::string_view line) {
  f_.split(line);
  if (f_.intAt(0) != 7) {
    std::puts("Error in Backup File: Inverter Position wrong line start!");
    return false;
  }
  const int32_t position = f_.intAt(1);
  const int32_t iface = f_.intAt(2);
  const std::string identity = trimBlanks(restAfterFields(line, 3));
  bool found = false;
  int32_t result = 0;
  for (auto& [key, inv] : inst_.inverters) {
    const bool matches = inv.usesAltSerial() ? identity == inv.serialAlt : identity == inv.serial;
    if (matches && inv.interfaceIndex == iface) {
      found = true;
      result = key;
    } else if (!inst_.configLoaded && inv.index == position) {
      inv.interfaceIndex = iface;
      (inv.usesAltSerial() ? inv.serialAlt : inv.serial) = identity;
      found = true;
      result = inv.index;
    }
  }
  if (found) {
    reportMapping(identity, position, result);
  } else {
    reportUnmapped(identity, position);
    note(LoadIssue::UnmatchedPosition);
    positions_[position] = 999;
  }
  KV_LOG_MSG("NUmber of Inverters is %d", deviceCount());
  return true;
}

bool BackupReader::serialRecord(std::string_view line) {
  f_.split(line);
  if (f_.intAt(0) != 1) {
    std::puts("Error in Backup File: Inverter Position wrong line start!");
    return false;
  }
  const int32_t position = f_.intAt(1);
  const std::string serial = trimBlanks(restAfterFields(line, 2));
  bool found = false;
  int32_t result = 0;
  for (const auto& [key, inv] : inst_.inverters) {
    KV_LOG_MSG("Checking inverter %d <%s>", key, inv.serial.c_str());
    if (inv.serial == serial) {
      KV_LOG_MSG("Found inverter %d <%s>", key, inv.serial.c_str());
      found = true;
      result = key;
    }
  }
  if (found) {
    reportMapping(serial, position, result);
  } else {
    reportUnmapped(serial, position);
    if (deviceCount() == 1) {
      prompts_.message("Message", "Achtung WR-Zuordnung fehlerhaft, muss nach export manuell korrigiert werden!",
                       PromptIcon::Information);
      positions_[position] = 0;
    } else {
      note(LoadIssue::UnmatchedPosition);
      positions_[position] = 999;
    }
  }
  KV_LOG_MSG("NUmber of Invetrers is %d", deviceCount());
  return true;
}

void BackupReader::storeMinuteLines() {
  batches_.storeBatches([this] { storeBatch(); });
}

void BackupReader::storeBatch() {
  const size_t count = batches_.size();
  // How each position's values are taken: as minuteDevice(p) will find its device. A position
  // outside the list goes to device 999, which storing may create (a default device) and which
  // then counts among the devices: one position more than there are devices now.
  const int32_t devices = deviceCount();
  traits_.assign(static_cast<size_t>(devices) + 1, MinuteTraits{});
  for (int32_t p = 0; p <= devices; ++p) {
    auto pos = positions_.find(p);
    auto dev = inst_.inverters.find(pos == positions_.end() ? 999 : pos->second);
    if (dev == inst_.inverters.end()) continue;
    traits_[static_cast<size_t>(p)].special = dev->second.deviceFunction == FunctionSpecial;
    traits_[static_cast<size_t>(p)].scale = dev->second.valuesTimesTen ? 10.f : 1.f;
  }
  if (batchRead_.size() < count) batchRead_.resize(count);
  batches_.read([this](size_t part, size_t i) { readMinuteLine(batches_.line(i), dates_[part], traits_, batchRead_[i]); });
  // Each line's own effects (devices looked up, log lines, notes) in file order; the records are
  // only handed over.
  for (size_t i = 0; i < count; ++i) {
    storingLine_ = batches_.lineNumber(i);
    storeMinuteLine(batches_.line(i), batchRead_[i]);
  }
  storingLine_ = 0;
  // The lines stay while their records wait; the next batch is read into the other set.
  batches_.next(minuteDevices_);
  batchRead_.swap(storedRead_);
}

void BackupReader::storeMinuteLine(std::string_view line, MinuteLine& read) {
  switch (read.kind) {
    case MinuteLine::Kind::WrongStart:
      KV_LOG_MSG("Error in Backup File: Min Data wrong line start: <%s>", lt_.of(line));
      note(LoadIssue::UnknownRecord);
      return;
    case MinuteLine::Kind::NoSample:
      return;
    case MinuteLine::Kind::BadDate:
      KV_LOG_MSG("Suspicious Date found <%s>", lt_.of(line));
      note(LoadIssue::BadDate);
      return;
    case MinuteLine::Kind::Sample:
      break;
  }
  const int32_t n = std::min(read.count, deviceCount());
  bool clamped = false;
  for (int32_t i = 0; i < n; ++i) {
    minuteDevice(i);  // looked up (a position outside the list reported) even for a group the line lacks
    const size_t g = static_cast<size_t>(i);
    // Past the groups read the line has ended (n never exceeds the positions read for).
    if (g >= read.groupsRead) {
      KV_LOG_MSG("Error in backup File (@ #MIN)");
      note(LoadIssue::UnknownRecord);
      break;
    }
    MinuteLine::Group& group = read.groups[g];
    // A group cut off by the line end stores nothing.
    if (!group.complete) {
      KV_LOG_MSG("Error in backup File (@ #MIN)");
      note(LoadIssue::UnknownRecord);
      continue;
    }
    // The record replaces any record with that stamp (stored after the batch's lines: see
    // storeMinuteLines).
    if (group.clamped) clamped = true;
    batches_.handOver(g, &group.record);
  }
  if (clamped) note(LoadIssue::ValueClamped);
}

bool BackupReader::dateOf(std::string_view line, std::string_view date, int& day, int& month, int& year) {
  Fields parts(date, '.');
  // Parts without a number name no date: the record would land under a made-up one.
  if (parts.size() < 3 || !holdsLeadingNumber(parts[0]) || !holdsLeadingNumber(parts[1]) ||
      !holdsLeadingNumber(parts[2]))
    return false;
  day = parts.intAt(0);
  month = parts.intAt(1);
  year = parts.intAt(2);
  if (day < 1 || day > 31) KV_LOG_MSG("Suspicious Line found wrong Day: <%s>", lt_.of(line));
  if (month < 1 || month > 12) KV_LOG_MSG("Suspicious Line found wrong Month: <%s>", lt_.of(line));
  if (year >= 2000) year -= 2000;
  if (year < 0 || year > currentYear_) KV_LOG_MSG("Suspicious Line found wrong Year: <%s>", lt_.of(line));
  return true;
}

void BackupReader::dayRecord(std::string_view line) {
  f_.split(line);
  if (f_.intAt(0) != 2) {
    KV_LOG_MSG("Error in Backup File: Day Data wrong line start: <%s>", lt_.of(line));
    note(LoadIssue::UnknownRecord);
    return;
  }
  if (f_.intAt(1) != 1) {
    KV_LOG_MSG("Error in Backup File: Day Data wrong line type: <%s>", lt_.of(line));
    note(LoadIssue::UnknownRecord);
    return;
  }
  int day, month, year;
  Stamp key;
  if (!dateOf(line, f_[2], day, month, year) || !checkedStamp(int64_t{year} + 2000, month, day, key)) {
    KV_LOG_MSG("Suspicious Date found <%s>", lt_.of(line));
    note(LoadIssue::BadDate);
    return;
  }
  const int32_t n = f_.intAt(3);
  if (n == 0 || inst_.inverters.empty()) return;
  DayData read;
  read.timeStamp = key;
  read.day = static_cast<uint16_t>(day);
  read.month = static_cast<uint16_t>(month);
  read.year = static_cast<uint16_t>(year);
  bool clamped = false;
  for (int32_t i = 0; i < n && i < deviceCount(); ++i) {
    Inverter& inv = deviceAt(i);
    const size_t field = 4 + 2 * static_cast<size_t>(i);
    const uint32_t e = clampedToU32(leadingInt64(f_[field]), &clamped);
    const uint32_t p = clampedToU32(leadingInt64(f_[field + 1]), &clamped);
    bool suspicious = false;
    if (static_cast<double>(p) > 3.0 * inv.connectedPdc) {
      KV_LOG_MSG("Suspicious Line found Inv. %d PacMax : %u<%s>", i, p, lt_.of(line));
      suspicious = true;
    }
    if (static_cast<double>(e) > 20.0 * inv.connectedPdc && !inst_.smallLoggerConfig) {
      KV_LOG_MSG("Suspicious Line found Inv. %d Eday : %u<%s>", i, e, lt_.of(line));
      suspicious = true;
    }
    read.eday = e;
    read.pacMax = p;
    auto& days = inv.data.days;
    auto it = days.find(key);
    if (it == days.end()) {
      if (suspicious) {
        DayData zero = read;
        zero.eday = 0;
        zero.pacMax = 0;
        days.emplace(key, zero);
        inv.data.suspiciousDays[key] = read;
        note(LoadIssue::DaySetAside);
      } else {
        days.emplace(key, read);
      }
    } else if (it->second.eday != e || it->second.pacMax != p) {
      const DayData& old = it->second;
      if (suspicious) {
        KV_LOG_MSG("Duplicate Suspicious Line found Inv. %d Eday old: %u new: %u PACmax old: %u new: %u<%s>", i,
                   old.eday, e, old.pacMax, p, lt_.of(line));
      } else {
        KV_LOG_MSG("Duplicate Line found Inv. %d Eday old: %u new: %u PACmax old: %u new: %u<%s>", i, old.eday, e,
                   old.pacMax, p, lt_.of(line));
        if (inv.data.suspiciousDays.count(key) || old.eday == 0) {
          KV_LOG_MSG("Replacing Old Line!");
          it->second = read;
        }
      }
    }
  }
  if (clamped) note(LoadIssue::ValueClamped);
}

template <class Period>
void BackupReader::periodRecord(std::string_view line, bool isYear) {
  f_.split(line);
  const int32_t start = f_.intAt(0);
  const int32_t type = f_.intAt(1);
  if (isYear && start == 9 && inst_.smallLoggerConfig) {
    KV_LOG_MSG("Reading Events");
    section_ = Section::Events;
    return;
  }
  const bool typeAccepted =
      !inst_.smallLoggerConfig || (isYear ? (type == 3 || type == 4) : (type == 2 || type == 3));
  if (start != 2) {
    if (isYear) KV_LOG_MSG("Error in Backup File: wrong line start: <%s>", lt_.of(line));
    else KV_LOG_MSG("Error in Backup File: Month Data wrong line start: <%s>", lt_.of(line));
    note(LoadIssue::UnknownRecord);
    return;
  }
  if (!typeAccepted) {
    if (isYear) KV_LOG_MSG("Error in Backup File: wrong line type: <%s>", lt_.of(line));
    else KV_LOG_MSG("Error in Backup File: Month Data wrong line type: <%s>", lt_.of(line));
    note(LoadIssue::UnknownRecord);
    return;
  }
  int day, month, year;
  Stamp key;
  if (!dateOf(line, f_[2], day, month, year) || !checkedStamp(int64_t{year} + 2000, isYear ? 1 : month, 1, key)) {
    KV_LOG_MSG("Suspicious Date found <%s>", lt_.of(line));
    note(LoadIssue::BadDate);
    return;
  }
  const int32_t n = f_.intAt(3);
  if (n == 0 || inst_.inverters.empty()) return;
  bool clamped = false;
  for (int32_t i = 0; i < n && i < deviceCount(); ++i) {
    Inverter& inv = deviceAt(i);
    const uint32_t value = clampedToU32(leadingInt64(f_[4 + static_cast<size_t>(i)]), &clamped);
    const double limit = static_cast<double>(inv.connectedPdc) * 20.0 * (isYear ? 400.0 : 34.0);
    const bool suspicious = static_cast<double>(value) > limit;
    if (suspicious) {
      if (isYear) KV_LOG_MSG("Suspicious Line found Inv. %d Eyear too high: <%s>", i, lt_.of(line));
      else KV_LOG_MSG("Suspicious Line found Inv. %d Emonth too high: <%s>", i, lt_.of(line));
    }
    auto& series = [&]() -> Series<Period>& {
      if constexpr (std::is_same_v<Period, YearData>) return inv.data.years;
      else return inv.data.months;
    }();
    auto it = series.find(key);
    if (it == series.end()) {
      Period rec;
      rec.energy = suspicious ? 0 : value;
      if (suspicious) note(isYear ? LoadIssue::YearSetAside : LoadIssue::MonthSetAside);
      rec.timeStamp = key;
      rec.day = 1;
      rec.month = static_cast<uint16_t>(isYear ? 1 : month);
      rec.year = static_cast<uint16_t>(year);
      series.emplace(key, rec);
    } else if (it->second.energy != value) {
      const uint32_t old = it->second.energy;
      if (isYear) {
        if (suspicious)
          KV_LOG_MSG("Suspicious line is Duplicate Inv. %d Eyear old: %u new: %u<%s>", i, old, value, lt_.of(line));
        else
          KV_LOG_MSG("Duplicate Line found Inv. %d Eyear old: %u new: %u<%s>", i, old, value, lt_.of(line));
      } else {
        if (suspicious)
          KV_LOG_MSG("Suspicious Line is Duplicate Inv. %d Emonth old: %u new: %u<%s>", i, old, value, lt_.of(line));
        else
          KV_LOG_MSG("Duplicate Line found Inv. %d Emonth old: %u new: %u<%s>", i, old, value, lt_.of(line));
      }
    }
  }
  if (clamped) note(LoadIssue::ValueClamped);
}

}  // namespace

FileOutcome ImportFromBackupDAT(Installation& installation, const std::string& path, Prompts& prompts) {
  BackupReader reader(installation, prompts);
  return reader.run(path);
}

}  // namespace kv
