#pragma once
// Every file the toolkit writes reads back as it was written: generated installations (devices of
// every function, one to three strings, temperature, powers stored divided by ten, meters, gaps,
// both daylight-saving days, the first and last days the layouts' two-digit years and the 32-bit
// stamps reach) go through every writer, are read back into an empty and into the configured
// installation, and are compared as JSON dumps on what the written layout carries; written again,
// the file is the same. Shared by the property test and the fuzz target (which draws its
// installations from the fuzzer's bytes), so each check returns the first difference as text.
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/load_summary.h"
#include "core/base/prompts.h"
#include "core/base/text.h"
#include "core/formats/backup_v3_reader.h"
#include "core/formats/backup_writer.h"
#include "core/formats/data_import.h"
#include "core/formats/days_csv.h"
#include "core/formats/days_hist.h"
#include "core/formats/json_dump.h"
#include "core/formats/minute_files.h"
#include "core/model/calendar.h"
#include "core/model/tables.h"

namespace readback {

using namespace kv;

// The configuration (devices, no series) and the installation with its series.
struct Generated {
  Installation config;
  Installation model;
};

// The last Sunday of a month: the days the clock changes in Central Europe.
inline int lastSunday(int year, int month) {
  for (int day = daysInMonth(month - 1, year - 1900); day > 0; --day) {
    const std::tm tm = localTime(makeStamp(year, month, day, 12));
    if (tm.tm_wday == 0) return day;
  }
  return 1;
}

template <class Rng>
Generated generate(Rng& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Generated g;
  const int n = pick(1, 4);
  const int functions[] = {FunctionInverter, FunctionSpecial, FunctionMeter, FunctionInverterExt};
  const int types[] = {1, 2, 9, 17};
  for (int i = 0; i < n; ++i) {
    Inverter& inv = g.config.inverters[i];
    inv.index = i;
    inv.inverterType = types[pick(0, 3)];
    inv.deviceFunction = functions[pick(0, 3)];
    inv.meterKind = inv.deviceFunction == FunctionMeter ? (pick(0, 1) ? MeterTotal : MeterConsumption) : 0;
    inv.stringCount = pick(1, 3);
    inv.hasTemperature = pick(0, 1) == 1;
    inv.valuesTimesTen = inv.deviceFunction != FunctionSpecial && pick(0, 2) == 0;
    inv.subKind = inv.deviceFunction == FunctionSpecial ? pick(0, 3) : 0;
    inv.serial = "SN-" + std::to_string(pick(0, 99999)) + "-" + std::to_string(i);
    inv.serialAlt = "ALT-" + std::to_string(pick(0, 99999)) + "-" + std::to_string(i);
    inv.name = "WR " + std::to_string(i);
    inv.interfaceIndex = pick(0, 3);
    inv.connectedPdc = pick(1, 90) * 1000;
    for (int c = pick(0, 5); c > 0; --c) inv.channels.push_back(static_cast<uint16_t>(pick(0, 53)));
    inv.channelCount = static_cast<uint16_t>(inv.channels.size());
  }
  g.config.configLoaded = true;
  g.config.countDevicesAsConfigured();
  g.model = g.config;

  // The days: a stretch with gaps in a year, the daylight-saving days of that year, and at times
  // the first day two-digit years name (01.01.2000) or the last day a stamp reaches (19.01.2038).
  const int years[] = {2000, 2015, 2021, 2037};
  const int year = years[pick(0, 3)];
  std::vector<Stamp> days;
  const int firstDay = pick(1, 300);
  for (int d = 0; d < pick(3, 20); ++d) days.push_back(makeStamp(year, 1, firstDay + d * pick(1, 3)));
  const Stamp spring = makeStamp(year, 3, lastSunday(year, 3)), autumn = makeStamp(year, 10, lastSunday(year, 10));
  days.push_back(spring);
  days.push_back(autumn);
  if (pick(0, 3) == 0) days.push_back(makeStamp(2000, 1, 1));
  const Stamp lastDay = createStartStamp(INT32_MAX, PeriodDay);
  if (pick(0, 3) == 0) days.push_back(lastDay);
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());

  // Minute times: a few hours of the day; on the autumn day the repeated hour's first instance
  // (the second one the text of a date cannot tell apart), on the last day up to the last second.
  auto minuteTimes = [&](Stamp day) {
    std::vector<Stamp> times;
    const Stamp end = createEndStamp(day, PeriodDay);
    for (int64_t t = int64_t{day} + 3600 * pick(0, 10); t <= end && times.size() < 12; t += 60 * 5 * pick(1, 6))
      times.push_back(static_cast<Stamp>(t));
    if (day == autumn) {
      const Stamp firstTwoThirty = makeStamp(year, 10, lastSunday(year, 10), 2, 30);
      times.push_back(firstTwoThirty);
      times.erase(std::remove_if(times.begin(), times.end(),
                                 [&](Stamp t) { return t > firstTwoThirty && t < firstTwoThirty + 5400; }),
                  times.end());
    }
    if (day == lastDay) times.push_back(INT32_MAX);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
  };
  std::vector<Stamp> minuteDays;
  for (Stamp d : days)
    if (d == spring || d == autumn || d == lastDay || pick(0, 3) == 0) minuteDays.push_back(d);

  auto dateFields = [](auto& record, Stamp key, bool firstOfMonth, bool firstOfYear) {
    const std::tm tm = localTime(key);
    record.timeStamp = key;
    record.day = static_cast<uint16_t>(firstOfMonth ? 1 : tm.tm_mday);
    record.month = static_cast<uint16_t>(firstOfYear ? 1 : tm.tm_mon + 1);
    record.year = static_cast<uint16_t>(tm.tm_year + 1900 - 2000);
  };
  for (auto& [key, inv] : g.model.inverters) {
    (void)key;
    const int scale = inv.valuesTimesTen ? 10 : 1;
    for (Stamp d : days) {
      if (pick(0, 4) == 0) continue;  // a gap
      DayData& day = inv.data.days[d];
      dateFields(day, d, false, false);
      day.eday = static_cast<uint32_t>(pick(1, 90000));
      day.pacMax = static_cast<uint32_t>(pick(0, 9000));
      day.channel35Energy = static_cast<uint32_t>(pick(0, 3) == 0 ? pick(0, 5000) : 0);
      day.channel36Energy = static_cast<uint32_t>(pick(0, 3) == 0 ? pick(0, 5000) : 0);
      MonthData& month = inv.data.months[createStartStamp(d, PeriodMonth)];
      dateFields(month, createStartStamp(d, PeriodMonth), true, false);
      month.energy += day.eday;
      month.channel35Energy = static_cast<uint32_t>(pick(0, 900));
      YearData& y = inv.data.years[createStartStamp(d, PeriodYear)];
      dateFields(y, createStartStamp(d, PeriodYear), true, true);
      y.energy += day.eday;
      y.channel36Energy = static_cast<uint32_t>(pick(0, 900));
    }
    for (Stamp d : minuteDays)
      for (Stamp t : minuteTimes(d)) {
        if (pick(0, 5) == 0) continue;  // a gap
        MinuteData& m = inv.data.minutes[t];
        m.timeStamp = t;
        m.pac = static_cast<float>(pick(0, 900) * scale);
        for (int s = 0; s < 3; ++s) {
          m.pdc[s] = static_cast<float>(pick(0, 500) * scale);
          m.udc[s] = static_cast<uint16_t>(pick(0, 900));
        }
        m.eday = static_cast<uint32_t>(pick(0, 90000));
        m.setTemperature(static_cast<float>(pick(-20, 70)));
        m.setValue18(static_cast<float>(pick(0, 999)));
        m.setValue19(static_cast<float>(pick(0, 999)));
        if (inv.deviceFunction == FunctionInverterExt) {
          m.setChannel35(static_cast<float>(pick(0, 99)));
          m.setChannel38(static_cast<float>(pick(0, 99)));
        }
        // Pairs as a logger's backup gave them, for the raw variant.
        if (pick(0, 2) == 0)
          for (int p = pick(1, 4); p > 0; --p) m.rawChannels.emplace_back(pick(0, 53), pick(0, 60000));
      }
  }
  // The installation's totals on some of the days, months and years.
  const InverterData& first = g.model.inverters.begin()->second.data;
  for (const auto& [k, d] : first.days)
    if (pick(0, 1)) g.model.totals.days[k].selfConsumptionWs = static_cast<uint32_t>(pick(0, 9000));
  for (const auto& [k, m] : first.months)
    if (pick(0, 1)) g.model.totals.months[k].channel35IntKwh = static_cast<uint32_t>(pick(0, 900));
  for (const auto& [k, y] : first.years)
    if (pick(0, 1)) g.model.totals.years[k].selfConsumptionKwh = static_cast<uint32_t>(pick(0, 900));
  return g;
}

enum class Layout { BackupNoMinutes, BackupRebuilt, BackupRaw, DaysHist, MinuteJs };

inline const char* layoutName(Layout layout) {
  switch (layout) {
    case Layout::BackupNoMinutes: return "backup V3 without minutes";
    case Layout::BackupRebuilt: return "backup V3, minutes rebuilt";
    case Layout::BackupRaw: return "backup V3, raw minutes";
    case Layout::DaysHist: return "days_hist.js";
    case Layout::MinuteJs: return "minute .js files";
  }
  return "";
}

inline bool isBackup(Layout layout) {
  return layout == Layout::BackupNoMinutes || layout == Layout::BackupRebuilt || layout == Layout::BackupRaw;
}

// The minute values a layout carries for a device, as the device was written (`layout`).
// `expected`: `m` is the record as written (else as read back, whose values stand as read); `raw`:
// the written record has pairs as a backup gave them.
inline MinuteData carriedMinute(Layout kind, const Inverter& layout, const MinuteData& m, bool alone, bool expected,
                                bool raw) {
  MinuteData c;
  c.timeStamp = m.timeStamp;
  const int fn = layout.deviceFunction;
  const int s = std::clamp(layout.stringCount, 1, 3);
  if (kind == Layout::MinuteJs) {
    if (fn == FunctionSpecial) return c;  // its channel list is not read back as values
    c.pac = m.pac;
    c.pdc[0] = m.pdc[0];
    if (fn == FunctionMeter) {
      if (s == 1) c.eday = m.eday;  // a meter's field is read as pac, pdc, eday
      return c;
    }
    for (int i = 1; i < s; ++i) c.pdc[i] = m.pdc[i];
    c.eday = m.eday;
    for (int i = 0; i < s; ++i) c.udc[i] = m.udc[i];
    if (layout.hasTemperature) c.setTemperature(m.temperature());
    return c;
  }
  if (kind == Layout::BackupRaw && raw) {
    for (auto [code, value] : m.rawChannels) c.rawChannels.emplace_back(map_old_channel(code), value);
    return c;
  }
  // Rebuilt from the fields. Read alone, a device's powers stay divided by ten (the factor is in
  // the configuration).
  const float scale = layout.valuesTimesTen && fn != FunctionSpecial ? 10.f : 1.f;
  auto power = [&](float v) {
    if (!expected) return v;
    return alone ? std::trunc(v / scale) : std::trunc(v / scale) * scale;
  };
  c.eday = m.eday;
  if (fn == FunctionSpecial) {
    c.pac = m.pac;
    c.setTemperature(m.temperature());
    if (layout.subKind == 1 || layout.subKind == 3) c.setValue18(m.value18());
    if (layout.subKind == 2 || layout.subKind == 3) c.setValue19(m.value19());
    return c;
  }
  c.pac = power(m.pac);
  if (fn == FunctionMeter) return c;
  for (int i = 0; i < s; ++i) {
    c.pdc[i] = power(m.pdc[i]);
    c.udc[i] = m.udc[i];
  }
  if (layout.hasTemperature) c.setTemperature(m.temperature());
  if (fn == FunctionInverterExt) {
    c.setChannel35(m.channel35());
    c.setChannel36(m.channel36());
    c.setChannel37(m.channel37());
    c.setChannel38(m.channel38());
  }
  return c;
}

template <class Period>
void copyPeriods(const Series<Period>& from, Series<Period>& to) {
  for (const auto& [k, p] : from) {
    Period& c = to[k];
    c.timeStamp = p.timeStamp;
    c.day = p.day;
    c.month = p.month;
    c.year = p.year;
    c.energy = p.energy;
    c.channel35Energy = p.channel35Energy;
    c.channel36Energy = p.channel36Energy;
  }
}

// What the layout carries of `inst`, device by device as `written` has them; `expected` as in
// carriedMinute.
inline Installation carried(Layout kind, const Installation& written, const Installation& inst, bool alone,
                            bool expected) {
  Installation c;
  for (const auto& [key, inv] : inst.inverters) {
    auto layoutIt = written.inverters.find(key);
    if (layoutIt == written.inverters.end()) {
      c.inverters[key].name = "device not written";
      continue;
    }
    const Inverter& layout = layoutIt->second;
    Inverter& out = c.inverters[key];
    if (isBackup(kind)) {
      out.index = inv.index;
      out.inverterType = inv.inverterType;
      out.deviceFunction = inv.deviceFunction;
      out.meterKind = inv.meterKind;
      out.stringCount = inv.stringCount;
      out.serial = inv.identity();
      for (uint16_t ch : inv.channels) out.channels.push_back(static_cast<uint16_t>(map_old_channel(ch)));
      for (const auto& [k, d] : inv.data.days) {
        DayData& e = out.data.days[k];
        e.timeStamp = d.timeStamp;
        e.day = d.day;
        e.month = d.month;
        e.year = d.year;
        e.eday = d.eday;
        e.channel35Energy = d.channel35Energy;
        e.channel36Energy = d.channel36Energy;
      }
      copyPeriods(inv.data.months, out.data.months);
      copyPeriods(inv.data.years, out.data.years);
      if (kind != Layout::BackupNoMinutes)
        for (const auto& [t, m] : inv.data.minutes) {
          const auto w = layout.data.minutes.find(t);
          const bool raw = w != layout.data.minutes.end() && !w->second.rawChannels.empty();
          out.data.minutes[t] = carriedMinute(kind, layout, m, alone, expected, raw);
        }
    } else if (kind == Layout::DaysHist) {
      for (const auto& [k, d] : inv.data.days) {
        if (d.eday == 0) continue;  // the reader takes a day with a yield only
        DayData& e = out.data.days[k];
        e.timeStamp = d.timeStamp;
        e.day = d.day;
        e.month = d.month;
        e.year = d.year;
        e.eday = d.eday;
        e.pacMax = d.pacMax;
      }
    } else if (layout.deviceFunction != FunctionSpecial) {  // a channel list is not read back at all
      for (const auto& [t, m] : inv.data.minutes)
        out.data.minutes[t] = carriedMinute(kind, layout, m, alone, expected, false);
    }
  }
  if (isBackup(kind)) {
    for (const auto& [k, d] : inst.totals.days) {
      c.totals.days[k].selfConsumptionWs = d.selfConsumptionWs;
      c.totals.days[k].channel35IntWs = d.channel35IntWs;
    }
    auto totals = [](const auto& from, auto& to) {
      for (const auto& [k, p] : from) {
        to[k].selfConsumptionKwh = p.selfConsumptionKwh;
        to[k].channel35IntKwh = p.channel35IntKwh;
      }
    };
    totals(inst.totals.months, c.totals.months);
    totals(inst.totals.years, c.totals.years);
  }
  return c;
}

inline std::string json(const Installation& inst) {
  std::string out;
  writeInstallationJson(inst, out);
  return out;
}

// Where two texts first differ, with some context.
inline std::string firstDifference(const std::string& what, const std::string& a, const std::string& b) {
  if (a == b) return {};
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const size_t from = i > 120 ? i - 120 : 0;
  return what + " differ at " + std::to_string(i) + ":\n  expected ..." + a.substr(from, 240) + "\n  got      ..." +
         b.substr(from, 240);
}

class Folder {
 public:
  Folder() {
    char templ[] = "/tmp/kvreadback-XXXXXX";
    if (::mkdtemp(templ)) path_ = templ;
  }
  ~Folder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  bool ok() const { return !path_.empty(); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string sub(const std::string& name) const {
    std::filesystem::create_directories(file(name));
    return file(name);
  }

 private:
  std::string path_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string withoutFirstLine(const std::string& text) {
  const size_t n = text.find('\n');
  return n == std::string::npos ? std::string() : text.substr(n + 1);
}

// The files of a folder, name by name, as one text.
inline std::string folderText(const std::string& dir) {
  std::vector<std::string> paths;
  dataDirectoryFiles(dir, paths);
  std::string all;
  for (const auto& p : paths) all += "== " + p.substr(p.rfind('/') + 1) + "\n" + readFile(p);
  return all;
}

// A minute file's fields of the devices whose values the layout does not carry whole (a function-1
// channel list, a meter's voltages and strings) as "*": the rest must come back byte for byte.
inline std::string maskedMinuteText(const std::string& text, const Installation& written) {
  std::vector<bool> masked;
  for (const auto& [key, inv] : written.inverters) {
    (void)key;
    masked.push_back(inv.deviceFunction == FunctionSpecial || inv.deviceFunction == FunctionMeter);
  }
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind("m[mi++]=", 0) == 0) {
      std::vector<std::string> parts;
      size_t start = 0;
      for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
        parts.push_back(line.substr(start, bar - start));
      parts.push_back(line.substr(start));
      for (size_t i = 1; i < parts.size() && i - 1 < masked.size(); ++i)
        if (masked[i - 1]) parts[i] = i + 1 == parts.size() ? "*\"\r" : "*";
      line.clear();
      for (size_t i = 0; i < parts.size(); ++i) line += (i ? "|" : "") + parts[i];
    }
    out += line + "\n";
  }
  return out;
}

// A days_hist.js text as the reader keeps it: a device's day without yield is not taken (so its
// power is lost, and written again as 0), and a day without any yield is not written again.
inline std::string carriedDaysHistText(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    const size_t bar = line.find('|');
    if (line.rfind("da[dx++]=", 0) != 0 || bar == std::string::npos) {
      out += line + "\n";
      continue;
    }
    std::string rebuilt = line.substr(0, bar);
    bool anyYield = false;
    size_t start = bar + 1;
    for (;;) {
      size_t next = line.find('|', start);
      std::string field = line.substr(start, next == std::string::npos ? std::string::npos : next - start);
      const size_t semi = field.find(';');
      const std::string eday = field.substr(0, semi);
      if (eday == "0") {
        const size_t quote = field.find('"');
        field = "0;0" + (quote == std::string::npos ? std::string() : field.substr(quote));
      } else {
        anyYield = true;
      }
      rebuilt += "|" + field;
      if (next == std::string::npos) break;
      start = next + 1;
    }
    if (anyYield) out += rebuilt + "\n";
  }
  return out;
}

// Runs one layout over the generated installation; empty when everything held.
inline std::string checkLayout(const Generated& g, Layout kind, const Folder& dir) {
  ScriptedPrompts prompts;
  const std::string what = std::string(layoutName(kind)) + ": ";
  // The installation as written: the writers give every device every key first.
  Installation written = g.model;
  const bool minutes = kind == Layout::BackupRebuilt || kind == Layout::BackupRaw;
  std::string first;
  const std::string path = isBackup(kind) ? dir.file("kalmovik_backup.dat")
                           : kind == Layout::DaysHist ? dir.file("days_hist.js")
                                                      : dir.sub("minutes1");
  auto write = [&](Installation& inst, const std::string& to, std::time_t now) -> bool {
    switch (kind) {
      case Layout::BackupNoMinutes:
      case Layout::BackupRebuilt:
      case Layout::BackupRaw:
        return ExportToBackupV3DAT(inst, to, minutes, kind == Layout::BackupRaw, 0, 0, now).ok();
      case Layout::DaysHist:
        return ExportToDaysHistJS(inst, to).ok();
      case Layout::MinuteJs:
        return ExportToMinXXXXXX(inst, to).ok();
    }
    return false;
  };
  auto text = [&](const std::string& at) { return kind == Layout::MinuteJs ? folderText(at) : readFile(at); };
  auto read = [&](Installation& inst, const std::string& from, LoadSummary& summary) -> bool {
    LoadSummaryScope scope(summary);
    if (kind == Layout::MinuteJs) {
      std::vector<std::string> paths;
      dataDirectoryFiles(from, paths);
      bool ok = true;
      int decision = WrongCountUndecided;
      for (const auto& p : paths) ok = ImportFromMinJS(inst, p, prompts, decision).ok() && ok;
      return ok;
    }
    if (kind == Layout::DaysHist) return ImportFromDaysHistJS(inst, from).ok();
    return ImportFromBackupV3DAT(inst, from, prompts).ok();
  };
  if (!write(written, path, 1500000000)) return what + "not written";
  first = text(path);
  // (Done here as well, so the expectation does not hang on the writers changing their input.)
  if (kind != Layout::DaysHist) padSeriesForExport(written);
  completeDaySeries(written);
  if (isBackup(kind) && !written.inverters.empty()) {
    // A backup has a totals group on every line: a record for every key of the first device.
    const InverterData& first0 = written.inverters.begin()->second.data;
    for (const auto& entry : first0.days) written.totals.days[entry.first];
    for (const auto& entry : first0.months) written.totals.months[entry.first];
    for (const auto& entry : first0.years) written.totals.years[entry.first];
  }

  // Into the configured installation, and alone (only a backup declares its devices).
  for (bool alone : {false, true}) {
    const std::string how = alone ? "read alone: " : "read into the configuration: ";
    Installation back = alone ? Installation{} : g.config;
    LoadSummary summary;
    const bool ok = read(back, path, summary);
    if (alone && !isBackup(kind)) {
      // Nothing to put the values in: nothing is taken, and that is said.
      for (const auto& [key, inv] : back.inverters)
        if (!inv.data.days.empty() || !inv.data.minutes.empty()) return what + how + "values without devices";
      if (ok && summary.empty()) return what + how + "nothing read and nothing said";
      continue;
    }
    if (!ok) return what + how + "reading failed";
    // A function-1 device's field in a minute file is a channel list the reader does not take
    // (it says so); everything else reads back without a word.
    bool channelLists = false;
    for (const auto& [key, inv] : written.inverters) channelLists |= inv.deviceFunction == FunctionSpecial;
    if (alone) {
      if (summary.count(LoadIssue::NoConfiguration) != 1 || summary.lines().size() != 1)
        return what + how + "load summary: " + summary.text();
    } else if (!summary.empty() && !(kind == Layout::MinuteJs && channelLists)) {
      return what + how + "load summary: " + summary.text();
    }
    const std::string d = firstDifference(what + how + "dumps", json(carried(kind, written, written, alone, true)),
                                          json(carried(kind, written, back, alone, false)));
    if (!d.empty()) return d;
    // Written again: the same file, apart from the export time in the header.
    const std::string again = isBackup(kind)              ? dir.file("again.dat")
                              : kind == Layout::DaysHist ? dir.file("again_days_hist.js")
                                                         : dir.sub(alone ? "minutes3" : "minutes2");
    if (!write(back, again, 1600000000)) return what + how + "not written again";
    const std::string second = text(again);
    std::string e;
    if (isBackup(kind)) {
      if (first.substr(0, first.find('\n')) == second.substr(0, second.find('\n')))
        return what + how + "the header keeps the old export time";
      e = firstDifference(what + how + "files", withoutFirstLine(first), withoutFirstLine(second));
    } else if (kind == Layout::DaysHist) {
      e = firstDifference(what + how + "files", carriedDaysHistText(first), second);
    } else if (!std::all_of(written.inverters.begin(), written.inverters.end(),
                            [](const auto& entry) { return entry.second.deviceFunction == FunctionSpecial; })) {
      // (With channel lists only, no line keeps a value the reader takes.)
      e = firstDifference(what + how + "files", maskedMinuteText(first, written), maskedMinuteText(second, written));
    }
    if (!e.empty()) return e;
  }
  return {};
}

// The toolkit's own days.csv (Wh and kWh) is for the logger: read back, it changes nothing and
// the load summary says why.
inline std::string checkDaysCsv(const Generated& g, const Folder& dir) {
  for (int kwh : {0, 1}) {
    const std::string what = std::string("days.csv ") + (kwh ? "(kWh)" : "(Wh)") + ": ";
    Installation written = g.model;
    const std::string path = dir.file("days.csv");
    if (!ExportToDaysCSV(written, path, kwh)) return what + "not written";
    for (bool alone : {false, true}) {
      Installation back = alone ? Installation{} : g.model;
      const std::string before = json(back);
      LoadSummary summary;
      {
        LoadSummaryScope scope(summary);
        if (!ImportFromDaysCSV(back, path)) return what + "not read";
      }
      if (json(back) != before) return what + "reading changed the installation";
      if (summary.count(LoadIssue::WriteOnlyLayout) != 1) return what + "load summary: " + summary.text();
    }
  }
  return {};
}

inline std::string checkAll(const Generated& g) {
  Folder dir;
  if (!dir.ok()) return "no temporary folder";
  for (Layout kind :
       {Layout::BackupNoMinutes, Layout::BackupRebuilt, Layout::BackupRaw, Layout::DaysHist, Layout::MinuteJs}) {
    const std::string d = checkLayout(g, kind, dir);
    if (!d.empty()) return d;
  }
  return checkDaysCsv(g, dir);
}

}  // namespace readback
