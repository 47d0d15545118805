#include "core/formats/backup_v3_reader.h"

#include <map>
#include <utility>

#include "core/base/line_reader.h"
#include "core/base/load_summary.h"
#include "core/base/log.h"
#include "core/base/text.h"
#include "core/formats/minute_batches.h"
#include "core/model/calendar.h"
#include "core/model/date_time_parser.h"
#include "core/model/tables.h"

namespace kv {

void SkippedInput::add(std::string_view reason, long lineNumber) {
  for (auto& e : entries_) {
    if (e.reason == reason) {
      ++e.count;
      return;
    }
  }
  entries_.push_back({std::string(reason), 1, lineNumber});
}

long SkippedInput::total() const {
  long n = 0;
  for (const auto& e : entries_) n += e.count;
  return n;
}

void SkippedInput::logWarnings(const std::string& path) const {
  for (const auto& e : entries_)
    KV_LOG(LogWarning, "%s: %ld skipped: %s (first at line %ld)", path.c_str(), e.count, e.reason.c_str(),
           e.firstLine);
}

bool isBackupV3Header(std::string_view first, std::string_view second) {
  return !first.empty() && first[0] == '#' && second == "8;3";
}

bool isBackupV3File(const std::string& path) {
  LineReader reader;
  if (!reader.open(path)) return false;
  std::string_view line;
  if (!reader.next(line)) return false;
  // Copied because the second next() overwrites `line`, and the header test needs both lines at
  // once.
  const std::string first(line);
  return reader.next(line) && isBackupV3Header(first, line);
}

namespace {

// Reasons for what was left out; the texts of the summary.
constexpr const char* kUnknownRecord = "unknown record";
constexpr const char* kBadDeclaration = "malformed device declaration";
constexpr const char* kBadDate = "not a date";
constexpr const char* kCutOff = "line cut off inside a group (the complete groups before it were read)";
constexpr const char* kGroupsDoNotAddUp = "more fields than the group counts announce (line not read)";
constexpr const char* kUndeclaredDevice = "group of a device the file does not declare";
constexpr const char* kUnknownChannel = "unknown channel number";
constexpr const char* kLongLine = "line longer than 65535 characters (skipped)";

// The channel numbers the day, month and year groups carry.
constexpr int32_t kChEnergy = 7, kChChannel35 = 30, kChChannel36 = 31;
// Day lines and month or year lines use different numbers for the same two totals: 8 and 29 in day
// lines, and 256 more (264 and 285) in month and year lines.
constexpr int32_t kChSelfConsumptionWs = 8, kChChannel35IntWs = 29;
constexpr int32_t kChSelfConsumptionKwh = 264, kChChannel35IntKwh = 285;
constexpr int32_t kNoChannel = 65535;  // an old code without a new number is written so
// Also bounds the per-position vectors, which resolveDevices() sizes by the highest declared
// position.
constexpr int32_t kMaxPosition = 32767;  // a 65535-character line holds no more groups

// The parser for the next data line. The order matters: from Minutes to Years a plain '#' line
// steps to the following value, so the sections have to come in this sequence.
enum class Section { Declarations, Minutes, Days, Months, Years, Events };

struct Declaration {
  bool described = false;  // a "10;0;2" line was read
  int32_t inverterType = 0;
  int32_t deviceFunction = 0;
  int32_t meterKind = 0;
  int32_t stringCount = 0;
  std::string identity;
  long line = 0;  // of the "10;0;2" line
  std::vector<int32_t> channels;  // new numbers, as written
  // Unknown channels are noticed only in resolveDevices(), when lineNumber_ has already moved on,
  // so the line is remembered here for the report.
  long channelsLine = 0;
};

// DD.MM.YY or DD.MM.YYYY, with " HH:MM:SS" when `withTime`; digits only and a real calendar date.
// With `days`, the stamp is converted by it (the same stamp, the day remembered).
bool parseDate(std::string_view text, bool withTime, int& year, int& month, int& day, Stamp& stamp,
               DateTimeParser* days = nullptr) {
  size_t pos = 0;
  auto number = [&](size_t minDigits, size_t maxDigits, int& out) {
    size_t n = 0;
    int v = 0;
    while (pos < text.size() && n < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
      v = v * 10 + (text[pos++] - '0');
      ++n;
    }
    out = v;
    return n >= minDigits;
  };
  auto expect = [&](char c) { return pos < text.size() && text[pos++] == c; };
  int yy = 0;
  if (!number(1, 2, day) || !expect('.') || !number(1, 2, month) || !expect('.')) return false;
  const size_t yearStart = pos;
  if (!number(2, 4, yy) || pos - yearStart == 3) return false;
  year = pos - yearStart == 2 ? 2000 + yy : yy;
  int hour = 0, minute = 0, second = 0;
  if (withTime && (!expect(' ') || !number(1, 2, hour) || !expect(':') || !number(1, 2, minute) || !expect(':') ||
                   !number(1, 2, second)))
    return false;
  if (pos != text.size() || month < 1 || month > 12 || day < 1 || day > daysInMonth(month - 1, year - 1900) ||
      hour > 23 || minute > 59 || second > 59)
    return false;
  stamp = days ? days->stamp(year, month, day, hour, minute, second) : makeStamp(year, month, day, hour, minute, second);
  return stamp != -1;
}

enum class Groups { Complete, CutOff, TooMany };

// The groups of a line: their pairs one after another, and where each group ends.
struct GroupFields {
  std::vector<std::pair<int32_t, int64_t>> pairs;
  std::vector<size_t> ends;
};

// Reads `groups` groups (a pair count, then that many channel;value pairs). A group cut off by
// the line end is dropped with the rest of the line.
Groups readGroups(FieldCursor& f, int32_t groups, GroupFields& out) {
  out.pairs.clear();
  out.ends.clear();
  for (int32_t g = 0; g < groups; ++g) {
    if (!f.more()) return Groups::CutOff;
    const int32_t k = f.nextInt();
    const size_t start = out.pairs.size();
    for (int32_t j = 0; j < k; ++j) {
      if (!f.more()) {
        out.pairs.resize(start);
        return Groups::CutOff;
      }
      const int32_t channel = f.nextInt();
      if (!f.more()) {
        out.pairs.resize(start);
        return Groups::CutOff;
      }
      out.pairs.emplace_back(channel, f.nextInt64());
    }
    if (k < 0) return Groups::TooMany;  // no count of pairs: the line is not sound from here on
    out.ends.push_back(out.pairs.size());
  }
  return f.more() ? Groups::TooMany : Groups::Complete;
}

// How the minute groups at one device position are taken.
struct MinutePosition {
  bool device = false;   // the position has a device (created: made from the file)
  bool created = false;
  bool special = false;  // FunctionSpecial: its own channel numbers
  float scale = 1.f;     // 10 for devices whose logger stores powers divided by ten
};

// A minute line read apart from the installation, as any thread can: its records, and what was
// left out in the order the line gives it. Storing it, in file order on the reading thread, has
// the effects reading the line in place had.
struct MinuteLine {
  enum class Kind : uint8_t { UnknownRecord, BadDate, TooMany, Read };
  struct Record {
    bool temperature = false, value18 = false, value19 = false;  // what the device measures
    MinuteData data;
  };
  // Left out, in order: `count` times `reason` (one of the texts above).
  struct Skips {
    const char* reason;
    uint32_t count;
  };
  Kind kind = Kind::Read;
  bool clamped = false;  // a value outside its field's range, stored as the nearest one
  size_t records = 0;    // record[0, records) hold this line's, position[0, records) their positions
  std::vector<Record> record;  // kept from line to line, so that reading allocates little
  std::vector<int32_t> position;  // apart from the records: the line's effects need only these
  std::vector<Skips> skips;
  void skip(const char* reason) {
    if (!skips.empty() && skips.back().reason == reason) ++skips.back().count;
    else skips.push_back({reason, 1});
  }
};

// A minute line's groups read into out (the line's number of groups follows `f`): a record for
// each group of a position with a device, the groups' faults noted in the order the line has
// them, as a line read in two passes (groups, then records) gives them.
void readMinuteGroups(FieldCursor& f, Stamp t, const std::vector<MinutePosition>& positions, int32_t totalsPosition,
                      MinuteLine& out) {
  // The count includes the device that carries the totals; it has no group in minute lines.
  const int64_t announced = int64_t{f.nextInt()} - 1;
  const int32_t groups = announced < 0 ? 0 : static_cast<int32_t>(announced);
  bool cutOff = false;
  for (int32_t g = 0; g < groups && !cutOff; ++g) {
    if (!f.more()) {
      cutOff = true;
      break;
    }
    const int32_t k = f.nextInt();
    const size_t p = static_cast<size_t>(g);
    const bool totals = g == totalsPosition;
    const bool device = !totals && p < positions.size() && positions[p].device;
    // What the group adds, undone when the line ends inside it.
    const size_t skipsBefore = out.skips.size();
    const uint32_t lastCountBefore = skipsBefore ? out.skips.back().count : 0;
    const bool clampedBefore = out.clamped;
    MinuteLine::Record* r = nullptr;
    if (device) {
      if (out.record.size() <= out.records) {
        out.record.resize(out.records + 1);
        out.position.resize(out.records + 1);
      }
      out.position[out.records] = g;
      r = &out.record[out.records++];
      r->temperature = r->value18 = r->value19 = false;
      r->data = MinuteData{};
      r->data.timeStamp = t;
    }
    const bool special = device && positions[p].special;
    // Powers of a device whose logger stores them divided by ten, as the V2 reader takes them.
    const float scale = device ? positions[p].scale : 1.f;
    for (int32_t j = 0; j < k; ++j) {
      if (!f.more()) {
        cutOff = true;
        break;
      }
      const int32_t channel = f.nextInt();
      if (!f.more()) {
        cutOff = true;
        break;
      }
      const int64_t value = f.nextInt64();
      if (!r) continue;
      MinuteData& rec = r->data;
      const int32_t old = channel == kNoChannel ? -1 : oldChannelOf(channel);
      if (old < 0 && channel != kNoChannel) out.skip(kUnknownChannel);
      // The pairs keep 32 bits, as read from a V2 file; the fields take the whole number.
      rec.rawChannels.emplace_back(old, static_cast<int32_t>(static_cast<uint32_t>(value)));
      const float v = static_cast<float>(value);
      if (special) {
        switch (channel) {
          case 15: rec.pac = v; break;
          case 20: rec.setTemperature(v); r->temperature = true; break;
          case 21: rec.setValue18(v); r->value18 = true; break;
          case 17: rec.setValue19(v); r->value19 = true; break;
          case 16: rec.eday = clampedToU32(value, &out.clamped); break;
          case 12: rec.udc[0] = clampedToU16(value, &out.clamped); break;
          default: break;
        }
        continue;
      }
      switch (channel) {
        case 1: rec.pac = v * scale; break;
        case 261: rec.pdc[0] = v * scale; break;
        case 517: rec.pdc[1] = v * scale; break;
        case 773: rec.pdc[2] = v * scale; break;
        case 7: rec.eday = clampedToU32(value, &out.clamped); break;
        case 268: rec.udc[0] = clampedToU16(value, &out.clamped); break;
        case 524: rec.udc[1] = clampedToU16(value, &out.clamped); break;
        case 780: rec.udc[2] = clampedToU16(value, &out.clamped); break;
        case 6: rec.setTemperature(v); r->temperature = true; break;
        case 25: rec.setChannel35(v); break;
        case 26: rec.setChannel36(v); break;
        case 27: rec.setChannel37(v); break;
        case 28: rec.setChannel38(v); break;
        default: break;
      }
    }
    if (cutOff) {  // the group is dropped with the rest of the line
      if (r) --out.records;
      out.skips.resize(skipsBefore);
      if (skipsBefore) out.skips.back().count = lastCountBefore;
      out.clamped = clampedBefore;
      break;
    }
    if (k < 0) {  // no count of pairs: the line is not sound from here on
      out.kind = MinuteLine::Kind::TooMany;
      return;
    }
    if (!device && !totals) out.skip(kUndeclaredDevice);
  }
  if (!cutOff && f.more()) {
    out.kind = MinuteLine::Kind::TooMany;
    return;
  }
  // The line's first fault: that it ends early.
  if (cutOff) out.skips.insert(out.skips.begin(), MinuteLine::Skips{kCutOff, 1});
}

// What one reading thread keeps from line to line.
struct MinuteScratch {
  DateTimeParser days;
  // By position, for the devices made from the file: what the records stored for them carry
  // (kTemperature, kValue18, kValue19), collected over a batch.
  std::vector<uint8_t> measured;
};
constexpr uint8_t kTemperature = 1, kValue18 = 2, kValue19 = 4;

void readMinuteLine(std::string_view line, const std::vector<MinutePosition>& positions, int32_t totalsPosition,
                    MinuteScratch& scratch, MinuteLine& out) {
  out.clamped = false;
  out.records = 0;
  out.skips.clear();
  FieldCursor f(line);
  if (f.nextInt() != 2 || f.nextInt() != 0) {
    out.kind = MinuteLine::Kind::UnknownRecord;
    return;
  }
  int year, month, day;
  Stamp t;
  if (!parseDate(f.text(), true, year, month, day, t, &scratch.days)) {
    out.kind = MinuteLine::Kind::BadDate;
    return;
  }
  out.kind = MinuteLine::Kind::Read;
  readMinuteGroups(f, t, positions, totalsPosition, out);
  if (out.kind != MinuteLine::Kind::Read) return;
  for (size_t i = 0; i < out.records; ++i) {
    const size_t p = static_cast<size_t>(out.position[i]);
    if (!positions[p].created) continue;
    const MinuteLine::Record& r = out.record[i];
    scratch.measured[p] |= (r.temperature ? kTemperature : 0) | (r.value18 ? kValue18 : 0) | (r.value19 ? kValue19 : 0);
  }
}

class BackupV3Reader {
 public:
  BackupV3Reader(Installation& inst, Prompts& prompts, SkippedInput& skipped)
      : inst_(inst), prompts_(prompts), skipped_(skipped) {}

  FileOutcome run(const std::string& path);

 private:

  // Left out: kept for the reader's own warnings and noted in the load summary.
  // The summary counts lines: a line with several faults is noted once, by its first.
  void skip(const char* reason) {
    skipped_.add(reason, lineNumber_);
    if (notedLine_ == lineNumber_) return;
    notedLine_ = lineNumber_;
    noteLoadIssue(reason == kBadDate ? LoadIssue::BadDate : LoadIssue::UnknownRecord, path_, lineNumber_);
  }
  void sectionLine(std::string_view line);
  void declaration(std::string_view line);
  void resolveDevices();
  Inverter* deviceAt(int32_t position);
  // Minute lines are gathered into batches (see MinuteBatches), read on the reading threads and
  // stored in file order.
  void storeMinuteLines();
  void storeBatch();
  void storeMinuteLine(MinuteLine& read);
  void periodLine(std::string_view line, int kind);
  void storeDay(int32_t position, Inverter& inv, const DayData& read, std::string_view line);
  template <class Period>
  void storePeriod(int32_t position, Series<Period>& series, const PeriodData& read, std::string_view line,
                   const char* what);
  const char* text(std::string_view line) {
    lineText_.assign(line.data(), line.size());
    return lineText_.c_str();
  }

  Installation& inst_;
  Prompts& prompts_;
  SkippedInput& skipped_;
  std::string path_;
  LineReader reader_;
  Section section_ = Section::Declarations;
  long lineNumber_ = 0;
  long notedLine_ = 0;  // the last line noted in the load summary
  std::string lineText_;

  // Declarations, by the file's device position.
  std::map<int32_t, Declaration> declarations_;
  int32_t declaredCount_ = -1;  // from "10;0;1"; its position carries the totals
  int32_t totalsPosition_ = -1;
  bool resolved_ = false;
  // Position -> internal key (-1: none), the device once looked up, and whether this read made it.
  std::vector<int32_t> keyOf_;
  // Filled by deviceAt() on the first group of a position, so that later lines need no map lookup.
  std::vector<Inverter*> deviceOf_;
  // Only devices made by this read take their measured features from the samples; the settings of
  // devices that existed before are left alone.
  std::vector<bool> created_;

  // The groups of the day, month or year line being read.
  GroupFields groups_;

  MinuteBatches batches_{reader_};
  std::vector<MinuteLine> batchRead_;
  std::vector<MinuteLine> storedRead_;  // the lines of the records handed over, until they are in their series
  std::vector<MinutePosition> positions_;
  std::vector<MinuteScratch> scratch_ = std::vector<MinuteScratch>(static_cast<size_t>(batches_.threads()));
};

FileOutcome BackupV3Reader::run(const std::string& path) {
  KV_LOG_MSG("Importing data (V3 layout)");
  path_ = path;
  LineReader& reader = reader_;
  if (!reader.open(path)) return reader.outcome();
  std::string_view line;
  std::string first;
  if (reader.next(line)) first.assign(line);
  if (!reader.next(line) || !isBackupV3Header(first, line)) {
    KV_LOG_MSG("Not a backup file in the V3 layout <%s>", path.c_str());
    return reader.readError() ? reader.outcome() : FileOutcome::failed();
  }
  while (batches_.nextLine(line)) {
    lineNumber_ = reader.lineNumber();
    if (line.empty()) continue;
    if (line[0] == '#') {
      storeMinuteLines();
      sectionLine(line);
      continue;
    }
    switch (section_) {
      case Section::Declarations:
        declaration(line);
        break;
      case Section::Minutes:
        if (batches_.add(line)) storeMinuteLines();
        break;
      case Section::Days:
        periodLine(line, 1);
        break;
      case Section::Months:
        periodLine(line, 2);
        break;
      case Section::Years:
        periodLine(line, 3);
        break;
      case Section::Events:
        break;
    }
  }
  storeMinuteLines();
  // Over-long lines were skipped by the line reader, which notes them itself.
  if (reader.skippedLongLines() > 0) skipped_.add(kLongLine, 0);
  if (!resolved_) resolveDevices();  // a file without minute section still declares its devices
  inst_.countDevicesAsBackup();
  KV_LOG_MSG("Number of Inverters is %d", static_cast<int>(inst_.inverters.size()));
  KV_LOG_MSG("import finished");
  if (reader.readError()) KV_LOG(LogError, "Error reading <%s>", path.c_str());
  return reader.outcome();
}

// Only "#MIN" and "#Event" are recognised by their text. Any other '#' line means "next section"
// while in Minutes, Days or Months, and is a comment elsewhere, so a stray '#' line among the
// minute lines would send the rest to the day parser.
void BackupV3Reader::sectionLine(std::string_view line) {
  if (line == "#MIN") {
    // The mapping must exist before the first minute line, since deviceAt() finds nothing without
    // it. The check keeps a second "#MIN" from rebuilding it.
    if (!resolved_) resolveDevices();
    KV_LOG_MSG("Reading Minute-Data");
    section_ = Section::Minutes;
  } else if (line == "#Event") {
    KV_LOG_MSG("Reading Events");
    section_ = Section::Events;
  } else if (section_ == Section::Minutes) {
    KV_LOG_MSG("Reading Day-Data");
    section_ = Section::Days;
  } else if (section_ == Section::Days) {
    KV_LOG_MSG("Reading Month-Data");
    section_ = Section::Months;
  } else if (section_ == Section::Months) {
    KV_LOG_MSG("Reading Year-Data");
    section_ = Section::Years;
  } else {
    KV_LOG_MSG("Skipping comment");
  }
}

void BackupV3Reader::declaration(std::string_view line) {
  Fields f(line);
  if (f.intAt(0) != 10 || f.intAt(1) != 0) return skip(kUnknownRecord);
  const int32_t kind = f.intAt(2);
  if (kind == 1) {
    const int32_t n = f.intAt(4);
    if (n < 0) return skip(kBadDeclaration);
    declaredCount_ = n;
    return;
  }
  if (kind != 2 && kind != 3) return skip(kUnknownRecord);
  const int32_t position = f.intAt(3);
  if (position < 0 || position > kMaxPosition || resolved_) return skip(kBadDeclaration);
  Declaration& d = declarations_[position];
  if (kind == 2) {
    d.described = true;
    d.line = lineNumber_;
    d.inverterType = f.intAt(5);
    d.deviceFunction = f.intAt(6);
    d.meterKind = f.intAt(7);
    d.stringCount = f.intAt(8);
    d.identity.assign(restAfterFields(line, 9));
    return;
  }
  d.channels.clear();
  d.channelsLine = lineNumber_;
  for (size_t i = 4; i < f.size(); ++i) d.channels.push_back(f.intAt(i));
}

// The file's devices become the installation's: in an installation without devices each declared
// device is made under its position; otherwise each is looked up by its identity string.
void BackupV3Reader::resolveDevices() {
  resolved_ = true;
  if (declaredCount_ >= 0) {
    totalsPosition_ = declaredCount_;
  } else {
    for (const auto& [position, d] : declarations_)
      if (d.described && d.deviceFunction == 42) totalsPosition_ = position;
  }
  const size_t size = declarations_.empty() ? 0 : static_cast<size_t>(declarations_.rbegin()->first) + 1;
  keyOf_.assign(size, -1);
  deviceOf_.assign(size, nullptr);
  created_.assign(size, false);
  const bool makeDevices = inst_.inverters.empty();
  // The file names its devices' types and functions, but not their names, interfaces or
  // installed power: only a configuration does.
  if (makeDevices && !inst_.configLoaded && !declarations_.empty())
    noteLoadIssue(LoadIssue::NoConfiguration, path_, 0);
  for (const auto& [position, d] : declarations_) {
    if (position == totalsPosition_) continue;
    const size_t p = static_cast<size_t>(position);
    if (makeDevices) {
      Inverter& inv = inst_.inverters[position];
      inv.index = position;
      inv.inverterType = d.inverterType;
      inv.deviceFunction = d.deviceFunction;
      inv.meterKind = d.meterKind;
      inv.stringCount = d.stringCount;
      (inv.usesAltSerial() ? inv.serialAlt : inv.serial) = d.identity;
      for (int32_t channel : d.channels) {
        const int32_t old = channel == kNoChannel ? -1 : oldChannelOf(channel);
        if (old < 0 && channel != kNoChannel) skipped_.add(kUnknownChannel, d.channelsLine);
        inv.channels.push_back(static_cast<uint16_t>(old));
      }
      inv.channelCount = static_cast<uint16_t>(inv.channels.size());
      keyOf_[p] = position;
      created_[p] = true;
      KV_LOG_MSG("Inverter %s is at index %d: taken from the backup", d.identity.c_str(), position);
      continue;
    }
    const std::string_view identity = trimBlanksView(d.identity);
    int32_t found = -1;
    for (const auto& [key, inv] : inst_.inverters)
      if (trimBlanksView(inv.identity()) == identity) found = key;
    if (found >= 0) {
      KV_LOG_MSG("Inverter %s is at index %d internal index %d", d.identity.c_str(), position, found);
      keyOf_[p] = found;
    } else {
      KV_LOG_MSG("Inverter %s is at index %d internal not found", d.identity.c_str(), position);
      if (inst_.inverters.size() == 1) {
        prompts_.message("Message", "Achtung WR-Zuordnung fehlerhaft, muss nach export manuell korrigiert werden!",
                         PromptIcon::Information);
        keyOf_[p] = inst_.inverters.begin()->first;
      } else {
        keyOf_[p] = 999;
        noteLoadIssue(LoadIssue::UnmatchedPosition, path_, d.line);
      }
    }
  }
}

// Returns null for a position the file doesn't declare; callers count that group as skipped and go
// on. The map's operator[] creates the device if the mapped key has none yet, which is how an
// entry for key 999 comes into being.
Inverter* BackupV3Reader::deviceAt(int32_t position) {
  const size_t p = static_cast<size_t>(position);
  if (p >= keyOf_.size() || keyOf_[p] < 0) return nullptr;
  if (!deviceOf_[p]) deviceOf_[p] = &inst_.inverters[keyOf_[p]];  // map nodes stay where they are
  return deviceOf_[p];
}

void BackupV3Reader::storeMinuteLines() {
  batches_.storeBatches([this] { storeBatch(); });
}

void BackupV3Reader::storeBatch() {
  const size_t count = batches_.size();
  // How each position's groups are taken, as deviceAt(position) will find its device: a device not
  // there yet (999, for a position that matched none) is made as a default one.
  static const Inverter kMadeDevice{};
  positions_.assign(keyOf_.size(), MinutePosition{});
  for (size_t p = 0; p < keyOf_.size(); ++p) {
    if (keyOf_[p] < 0) continue;
    auto dev = inst_.inverters.find(keyOf_[p]);
    const Inverter& inv = dev == inst_.inverters.end() ? kMadeDevice : dev->second;
    MinutePosition& position = positions_[p];
    position.device = true;
    position.created = created_[p];
    position.special = inv.deviceFunction == FunctionSpecial;
    position.scale = inv.valuesTimesTen ? 10.f : 1.f;
  }
  if (batchRead_.size() < count) batchRead_.resize(count);
  for (MinuteScratch& scratch : scratch_) scratch.measured.assign(positions_.size(), 0);
  batches_.read([this](size_t part, size_t i) {
    readMinuteLine(batches_.line(i), positions_, totalsPosition_, scratch_[part], batchRead_[i]);
  });
  // Each line's own effects (devices looked up and made, what was left out, notes) in file order;
  // the records are only handed over.
  for (size_t i = 0; i < count; ++i) {
    lineNumber_ = batches_.lineNumber(i);
    storeMinuteLine(batchRead_[i]);
  }
  // A device made from the file measures what its samples carry.
  for (size_t p = 0; p < positions_.size(); ++p) {
    uint8_t measured = 0;
    for (const MinuteScratch& scratch : scratch_) measured |= scratch.measured[p];
    if (!measured) continue;
    Inverter& inv = *deviceAt(static_cast<int32_t>(p));  // made for the records that carry it
    if (inv.deviceFunction == FunctionSpecial)
      inv.subKind |= ((measured & kValue18) ? 1 : 0) | ((measured & kValue19) ? 2 : 0);
    else if (measured & kTemperature)
      inv.hasTemperature = true;
  }
  // The lines stay while their records wait; the next batch is read into the other set.
  batches_.next(deviceOf_);
  batchRead_.swap(storedRead_);
}

void BackupV3Reader::storeMinuteLine(MinuteLine& read) {
  switch (read.kind) {
    case MinuteLine::Kind::UnknownRecord: return skip(kUnknownRecord);
    case MinuteLine::Kind::BadDate: return skip(kBadDate);
    case MinuteLine::Kind::TooMany: return skip(kGroupsDoNotAddUp);
    case MinuteLine::Kind::Read: break;
  }
  for (const MinuteLine::Skips& s : read.skips)
    for (uint32_t n = 0; n < s.count; ++n) skip(s.reason);
  for (size_t r = 0; r < read.records; ++r) {
    const int32_t position = read.position[r];
    deviceAt(position);  // made with its first record
    // The record replaces any record with that stamp.
    batches_.handOver(static_cast<size_t>(position), &read.record[r].data);
  }
  if (read.clamped) noteLoadIssue(LoadIssue::ValueClamped, path_, lineNumber_);
}

void BackupV3Reader::periodLine(std::string_view line, int kind) {
  FieldCursor f(line);
  if (f.nextInt() != 2 || f.nextInt() != kind) return skip(kUnknownRecord);
  int year, month, day;
  Stamp date;
  if (!parseDate(f.text(), false, year, month, day, date)) return skip(kBadDate);
  if (kind != 1) day = 1;
  if (kind == 3) month = 1;
  const Stamp key = kind == 1 ? date : makeStamp(year, month, 1);
  if (key == -1) return skip(kBadDate);
  const int32_t groups = f.nextInt();
  const Groups read = readGroups(f, groups < 0 ? 0 : groups, groups_);
  if (read == Groups::TooMany) return skip(kGroupsDoNotAddUp);
  if (read == Groups::CutOff) skip(kCutOff);

  bool clamped = false;  // a value outside its field's range, stored as the nearest one
  size_t begin = 0;
  for (size_t g = 0; g < groups_.ends.size(); begin = groups_.ends[g++]) {
    const int32_t position = static_cast<int32_t>(g);
    const bool totals = position == totalsPosition_;
    Inverter* inv = totals ? nullptr : deviceAt(position);
    if (!totals && !inv) {
      skip(kUndeclaredDevice);
      continue;
    }
    DayData dayRead;
    PeriodData periodRead;
    for (size_t i = begin; i < groups_.ends[g]; ++i) {
      const auto [channel, value] = groups_.pairs[i];
      const uint32_t v = clampedToU32(value, &clamped);
      bool known = true;
      if (!totals && channel == kChEnergy) dayRead.eday = periodRead.energy = v;
      else if (!totals && channel == kChChannel35) dayRead.channel35Energy = periodRead.channel35Energy = v;
      else if (!totals && channel == kChChannel36) dayRead.channel36Energy = periodRead.channel36Energy = v;
      else if (totals && kind == 1 && channel == kChSelfConsumptionWs) dayRead.selfConsumptionWs = v;
      else if (totals && kind == 1 && channel == kChChannel35IntWs) dayRead.channel35IntWs = v;
      else if (totals && kind != 1 && channel == kChSelfConsumptionKwh) periodRead.selfConsumptionKwh = v;
      else if (totals && kind != 1 && channel == kChChannel35IntKwh) periodRead.channel35IntKwh = v;
      else known = false;
      if (!known) skip(kUnknownChannel);
    }
    if (kind == 1) {
      dayRead.timeStamp = key;
      dayRead.day = static_cast<uint16_t>(day);
      dayRead.month = static_cast<uint16_t>(month);
      dayRead.year = static_cast<uint16_t>(year - 2000);
      if (totals) {
        auto [it, inserted] = inst_.totals.days.try_emplace(key, dayRead);
        if (!inserted && it->second.selfConsumptionWs == 0 && it->second.channel35IntWs == 0) {
          it->second.selfConsumptionWs = dayRead.selfConsumptionWs;
          it->second.channel35IntWs = dayRead.channel35IntWs;
        }
      } else {
        storeDay(position, *inv, dayRead, line);
      }
      continue;
    }
    periodRead.timeStamp = key;
    periodRead.day = static_cast<uint16_t>(day);
    periodRead.month = static_cast<uint16_t>(month);
    periodRead.year = static_cast<uint16_t>(year - 2000);
    if (totals) {
      auto store = [&](auto& series) {
        auto [it, inserted] = series.try_emplace(key);
        if (inserted) {
          static_cast<PeriodData&>(it->second) = periodRead;
        } else if (it->second.selfConsumptionKwh == 0 && it->second.channel35IntKwh == 0) {
          it->second.selfConsumptionKwh = periodRead.selfConsumptionKwh;
          it->second.channel35IntKwh = periodRead.channel35IntKwh;
        }
      };
      if (kind == 2) store(inst_.totals.months);
      else store(inst_.totals.years);
    } else if (kind == 2) {
      storePeriod(position, inv->data.months, periodRead, line, "Emonth");
    } else {
      storePeriod(position, inv->data.years, periodRead, line, "Eyear");
    }
  }
  if (clamped) noteLoadIssue(LoadIssue::ValueClamped, path_, lineNumber_);
}

// A day the device has already keeps its values unless they were zero or set aside as
// implausible; the maximum power (which the layout does not carry) stays.
void BackupV3Reader::storeDay(int32_t position, Inverter& inv, const DayData& read, std::string_view line) {
  // try_emplace leaves an existing record untouched, which makes the comparison with the old
  // values below possible.
  auto [it, inserted] = inv.data.days.try_emplace(read.timeStamp, read);
  if (inserted) return;
  DayData& old = it->second;
  // Importing the same backup again ends here, without a log entry.
  if (old.eday == read.eday && old.channel35Energy == read.channel35Energy &&
      old.channel36Energy == read.channel36Energy)
    return;
  KV_LOG_MSG("Duplicate Line found Inv. %d Eday old: %u new: %u<%s>", position, old.eday, read.eday, text(line));
  if (inv.data.suspiciousDays.count(read.timeStamp) || old.eday == 0) {
    KV_LOG_MSG("Replacing Old Line!");
    // Saved first because the next assignment overwrites the whole record.
    const uint32_t pacMax = old.pacMax;
    old = read;
    old.pacMax = pacMax;
  }
}

// A month or year the device has already is never replaced.
template <class Period>
void BackupV3Reader::storePeriod(int32_t position, Series<Period>& series, const PeriodData& read,
                                 std::string_view line, const char* what) {
  auto [it, inserted] = series.try_emplace(read.timeStamp);
  if (inserted) {
    static_cast<PeriodData&>(it->second) = read;
    return;
  }
  // Only a differing energy is logged; the other values of the refused record are dropped
  // silently.
  if (it->second.energy != read.energy)
    KV_LOG_MSG("Duplicate Line found Inv. %d %s old: %u new: %u<%s>", position, what, it->second.energy, read.energy,
               text(line));
}

}  // namespace

FileOutcome ImportFromBackupV3DAT(Installation& installation, const std::string& path, Prompts& prompts,
                                  SkippedInput* skipped) {
  SkippedInput local;
  SkippedInput& report = skipped ? *skipped : local;
  BackupV3Reader reader(installation, prompts, report);
  FileOutcome outcome = reader.run(path);
  report.logWarnings(path);
  return outcome;
}

}  // namespace kv
