/*
 * Builds the rows of the workbench's lists from the loaded data without changing it, and finds a
 * row by a typed date. The day, month and year lists also compare values: a day with its power
 * limit, its minute curve or the meter, a month with its days, a year with its months. The checks
 * form chains in which the first match sets the mark and colour, so their order matters. The
 * figures from minuteDays() serve both the minute and the day list and must be in ascending day
 * order for the latter. Each row keeps its model key, which selection and date search rely on.
 */
#include "core/workbench/workbench_views.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/model/aggregation.h"
#include "core/model/calendar.h"
#include "core/model/tables.h"
#include "core/base/text.h"

namespace kv {

namespace {

// Gives the row all its cells at once, so the builders can assign them by index. A cell that is
// not assigned stays empty but keeps its place.
ListRow makeRow(WorkbenchList list, int32_t key) {
  ListRow row;
  row.key = key;
  row.columns.resize(static_cast<size_t>(columnCount(list)));
  return row;
}

// A value shown as a whole number: truncated toward zero.
std::string wholeText(double value) {
  // Only NaN differs from itself; it is shown as 0.
  if (!(value == value)) return "0";
  // Casting a double outside the range of int64_t is undefined. 9.2e18 lies just below the type's
  // limit of about 9.223e18, so the cast below sees only values that fit, and infinities end here
  // as well. Inside the range -3.9 becomes -3.
  if (value >= 9.2e18) return intToText(INT64_MAX);
  if (value <= -9.2e18) return intToText(INT64_MIN);
  return intToText(static_cast<int64_t>(value));
}

// printf's "%.0f" without the C library's locale.
std::string noDecimals(double value) {
  // The largest double has 309 digits before the point, so 400 bytes hold any finite value with
  // its sign. to_chars writes no terminating zero, hence the length is taken from res.ptr.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 0);
  if (res.ec != std::errc()) return "0";
  return std::string(buf, res.ptr);
}

std::string dayText(Stamp t) { return formatStamp(t, FormatDateLong); }

std::string monthText(Stamp key) {
  // std::tm counts months from 0 and years from 1900: July 2017 is held as 6 and 117 and gives
  // 7.2017, without a leading zero.
  const std::tm tm = localTime(key);
  return intToText(tm.tm_mon + 1) + "." + intToText(tm.tm_year + 1900);
}

std::string yearText(Stamp key) { return intToText(localTime(key).tm_year + 1900); }

}  // namespace

ListView buildInstallationView(const InstallationMap& installations) {
  ListView view;
  for (const auto& [key, inst] : installations) {
    ListRow row = makeRow(WorkbenchList::Installations, key);
    row.columns[0] = intToText(key);
    row.columns[1] = escapedUtf8(inst.name);  // a file's path: any bytes but NUL and '/'
    // The four device counts fill columns 2 to 5, so the list needs at least six columns.
    for (size_t i = 0; i < 4; ++i) row.columns[2 + i] = intToText(inst.deviceCounts[i]);
    view.rows.push_back(std::move(row));
  }
  return view;
}

ListView buildInverterView(const Installation& installation) {
  ListView view;
  for (const auto& [key, inv] : installation.inverters) {
    ListRow row = makeRow(WorkbenchList::Inverters, key);
    row.columns[0] = intToText(inv.index);
    // Values only a configuration gives are shown as unknown for devices made from a data file.
    const bool unknown = configurationUnknown(installation, inv);
    // Names and serials come from the files as they stand (Windows-1252): shown as text that can
    // neither break a line nor drive a terminal.
    row.columns[1] = unknown ? kUnknownValueText : escapeControls(utf8OrWindows1252(inv.name));
    row.columns[2] = unknown ? kUnknownValueText : interfaceName(inv.interfaceIndex);
    row.columns[3] = unknown ? typeName(inv.inverterType) : deviceTypeText(installation, inv);
    row.columns[4] = escapeControls(utf8OrWindows1252(inv.identity()));
    row.columns[5] = intToText(inv.stringCount);
    // Inserted at the inverter's index, as a list control puts an item beyond its end last.
    size_t at = inv.index < 0 ? 0 : std::min(static_cast<size_t>(inv.index), view.rows.size());
    // This is not a sort. Devices met with the indices 1, 0, 2 end up as 0, 1, 2, but 2, 1, 0 ends
    // up as 0, 2, 1, because index 1 is put behind the only row there is. Of two devices with the
    // same index, the later one can land in front.
    view.rows.insert(view.rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
  }
  return view;
}

// Jumps from day to day with upper_bound instead of stepping through the samples. The result has
// entries only for days with samples, in ascending order, and is empty for an inverter without
// minute data.
std::vector<MinuteDay> minuteDays(const Inverter& inverter) {
  std::vector<MinuteDay> days;
  const MinuteSeries& minutes = inverter.data.minutes;
  for (auto it = minutes.begin(); it != minutes.end();) {
    const Stamp t = it->first;
    const Stamp dayEnd = createEndStamp(t, PeriodDay);
    days.push_back({createStartStamp(t, PeriodDay), dayFiguresOf(inverter, t)});
    // Next day: the first sample after this day's end (an odd stamp outside its own day still
    // moves the walk on).
    it = minutes.upper_bound(std::max(dayEnd, t));
  }
  return days;
}

ListView buildMinuteView(const std::vector<MinuteDay>& days) {
  ListView view;
  view.rows.reserve(days.size());
  for (auto it = days.rbegin(); it != days.rend(); ++it) {  // newest day on top
    const DayFigures& f = it->figures;
    const double e = f.edayFromCounter;
    const double p = f.edayFromPac;
    ListRow row = makeRow(WorkbenchList::Minutes, it->day);
    row.columns[0] = dayText(it->day);
    row.columns[1] = intToText(f.count);
    row.columns[2] = wholeText(e);
    row.columns[3] = wholeText(p);
    row.columns[4] = wholeText(f.pacMax);
    // Yellow marks a day on which exactly one of the two yields is zero; with both at zero the row
    // stays plain. Otherwise red needs a gap of more than 30% of the counter's yield: for 1000
    // against 1400 the gap of 400 exceeds 300, for 1000 against 1250 it does not.
    if ((e == 0) != (p == 0))
      row.background = kColourYellow;
    else if (std::fabs(e - p) > 0.3 * e)
      row.background = kColourRed;
    view.rows.push_back(std::move(row));
  }
  return view;
}

// Works out the figures itself. A caller that also needs the day list can call minuteDays() once
// and pass the result to both builders.
ListView buildMinuteView(const Inverter& inverter) { return buildMinuteView(minuteDays(inverter)); }

// Finds the span in which the day series is dense. The start is the first key of the earliest run
// of eight neighbouring days, the end the last key of the latest such run. Stray days before or
// after, in runs shorter than eight, fall outside.
RegulationRange regulationRange(const DaySeries& days) {
  constexpr Stamp kMaxGap = 90000;
  constexpr int kRunLength = 8;
  RegulationRange range;
  {
    Stamp runStart = 0, previous = 0;
    int count = 0;
    for (const auto& [key, d] : days) {
      (void)d;
      // The first day opens a run without being compared with the initial zero. The gap is
      // computed in 64 bits so that two distant stamps cannot overflow, and a gap of exactly 90000
      // still continues the run.
      if (count == 0 || static_cast<int64_t>(key) - previous > kMaxGap) {
        runStart = key;
        count = 1;
      } else {
        ++count;
      }
      previous = key;
      if (count >= kRunLength) {
        range.start = runStart;
        break;
      }
    }
  }
  {
    Stamp runStart = 0, previous = 0;
    int count = 0;
    // The same search from the newest day backwards: previous is now the later key, so the
    // subtraction is turned round, and runStart holds the newest key of the run.
    for (auto it = days.rbegin(); it != days.rend(); ++it) {
      const Stamp key = it->first;
      if (count == 0 || static_cast<int64_t>(previous) - key > kMaxGap) {
        runStart = key;
        count = 1;
      } else {
        ++count;
      }
      previous = key;
      if (count >= kRunLength) {
        range.end = runStart;
        break;
      }
    }
  }
  // A run found in one direction is found in the other too, so either both ends are set or neither
  // is. Without such a run the range keeps its defaults, and callers have to ask applies() first.
  return range;
}

namespace {

// The meter's day value against the inverters' sum of the same day; empty when they agree.
std::string meterComparison(const Installation& installation, Stamp day, uint32_t meterValue) {
  // Summed in 64 bits, because several 32-bit day values together could exceed 32 bits.
  uint64_t sum = 0;
  for (const auto& [key, dev] : installation.inverters) {
    (void)key;
    // Meters and other devices are left out; otherwise the meter's own value would enter the sum
    // it is compared with.
    if (dev.deviceFunction != FunctionInverter) continue;
    auto found = dev.data.days.find(day);
    if (found != dev.data.days.end()) sum += found->second.eday;
  }
  const float s = static_cast<float>(sum);
  const float m = static_cast<float>(meterValue);
  if (s <= 0 && meterValue == 0) return {};
  // Sums within 10% of the meter count as agreement: for a meter value of 1000 that is roughly 900
  // to 1100.
  if (!(s > 1.1f * m || s < 0.9f * m)) return {};
  if (meterValue == 0) return "Abweichung Gesamtzaehler ist 0";
  // Has to come before the percentage, which divides by s.
  if (s == 0) return "Abweichung WR-Ertrag ist 0";
  // The deviation is relative to the inverters' sum, and the sign tells where the meter lies. A
  // sum of 800 against a meter of 1000 gives 200 / 800, so +25; a sum of 1250 gives 250 / 1250, so
  // -20.
  const float percent = s > m ? (s - m) / s * 100.0f : (m - s) / s * 100.0f;
  return std::string("Abweichung Gesamtzaehler ") + (s > m ? "-" : "+") + floatToText(percent) + "%";
}

// The day's minute curve against the day value: the largest counter value and the power integral.
std::string dayCurveCheck(const DayFigures& f, uint32_t dayValue) {
  // The counter is tried first, the power integral only if the counter misses the 10% band. For a
  // day value of 1000, a counter of 950 gives TK OK, while a counter of 500 with an integral of
  // 1050 gives TKpac OK. A day value of 0 satisfies neither test and gets the last label.
  const double x = f.edayMax;
  const double q = f.pacEnergy;
  const double e = dayValue;
  const char* label;
  if (x < 1.1 * e && x > 0.9 * e)
    label = "TK OK (";
  else if (q < 1.1 * e && q > 0.9 * e)
    label = "TKpac OK (";
  else
    label = "TK present (";
  return label + noDecimals(x) + " / " + noDecimals(q) + ")";
}

}  // namespace

ListView buildDayView(const Installation& installation, const Inverter& inverter,
                      const std::vector<MinuteDay>* minutes) {
  ListView view;
  std::vector<MinuteDay> own;
  // Figures are computed here only if the caller passed none and there are samples. own is
  // declared outside this block because minutes points to it for the rest of the function.
  if (!minutes && !inverter.data.minutes.empty()) {
    own = minuteDays(inverter);
    minutes = &own;
  }
  auto nextMinuteDay = minutes ? minutes->begin() : std::vector<MinuteDay>::const_iterator();
  const InverterData& data = inverter.data;
  const bool totalMeter = installation.hasTotalMeter();
  const RegulationRange range = regulationRange(data.days);
  const uint32_t g = static_cast<uint32_t>(inverter.connectedPdc);
  // Without the installed power the checks against it are not made, and the column says why.
  const bool powerKnown = !configurationUnknown(installation, inverter);
  const bool hasMinutes = !data.minutes.empty();
  int i = 0;
  for (const auto& [t, d] : data.days) {
    ListRow row = makeRow(WorkbenchList::Days, t);
    row.columns[0] = intToText(i);
    auto sIt = data.suspiciousDays.find(t);
    // The suspicious value stored for the same stamp, or null if there is none.
    const DayData* s = sIt != data.suspiciousDays.end() ? &sIt->second : nullptr;
    const std::tm tm = localTime(t);
    const uint32_t daysOfMonth = static_cast<uint32_t>(daysInMonth(tm.tm_mon, tm.tm_year));

    std::string mark;
    // The limit is eleven times the connected power for each day of the month. With a power of
    // 5000 and 31 days that is 1705000: a day of 0 with a suspicious value of 300000 gets this
    // mark, while one at or above the limit can still reach the too-high check below, which also
    // accepts a zero day with a suspicious value.
    if (powerKnown && s && d.eday == 0 && s->eday < 11u * g * daysOfMonth) {
      mark = "Manuelle Datenkorrektur?";
      row.background = kColourLightRed;
    } else if (range.applies() && (t < range.start || t > range.end)) {
      mark = "Datum ausserhalb Regelbereich";
      row.background = kColourMagenta;
    } else if (powerKnown && (d.eday > 11u * g || (d.eday == 0 && s))) {
      mark = "Ertrag zu Hoch";
      row.background = kColourRed;
    } else if (data.months.find(createStartStamp(t, PeriodMonth)) == data.months.end()) {
      mark = "Monatswert fehlt";
      row.background = kColourTealGrey;
    } else if (totalMeter && inverter.deviceFunction == FunctionMeter) {
      // An empty result means that meter and inverters agree, and the row then stays without a
      // colour.
      mark = meterComparison(installation, t, d.eday);
      if (!mark.empty()) row.background = kColourLightYellow;
    }
    // Fills the column only when no other check has left a mark, so a date or missing-month mark
    // takes precedence.
    if (mark.empty() && !powerKnown) mark = "Leistung unbekannt";
    // The position in the minute days is kept from row to row, so the whole loop passes over them
    // once. A day without samples leaves column 4 empty.
    if (hasMinutes && minutes) {
      // Both walk in day order: move to the figures of T's day, if it has samples.
      const Stamp start = createStartStamp(t, PeriodDay);
      while (nextMinuteDay != minutes->end() && nextMinuteDay->day < start) ++nextMinuteDay;
      if (nextMinuteDay != minutes->end() && nextMinuteDay->day == start && nextMinuteDay->figures.count > 0)
        row.columns[4] = dayCurveCheck(nextMinuteDay->figures, d.eday);
    }

    row.columns[1] = dayText(t);
    // A suspicious value is added in brackets, as in 0 (300000).
    row.columns[2] = s ? intToText(d.eday) + " (" + intToText(s->eday) + ")" : intToText(d.eday);
    row.columns[3] = std::move(mark);
    view.rows.push_back(std::move(row));
    ++i;
  }
  return view;
}

ListView buildMonthView(const Inverter& inverter) {
  ListView view;
  const InverterData& data = inverter.data;
  int i = 0;
  for (const auto& [key, r] : data.months) {
    ListRow row = makeRow(WorkbenchList::Months, key);
    row.columns[0] = intToText(i);
    const std::string text = monthText(key);
    // Going through the shown text drops the day and time of the key, so the range below is that
    // of the month the row displays, even if the key is not the month's start.
    const Stamp k = parseDateText(text, DateMonthYear);
    const Stamp start = createStartStamp(k, PeriodMonth);
    const Stamp end = createEndStamp(k, PeriodMonth);
    float a = 0, b = 0;
    forEachInRange(data.days, start, end, [&](const DayData& d) { a += static_cast<float>(d.eday); });
    forEachInRange(data.suspiciousDays, start, end, [&](const DayData& d) { b += static_cast<float>(d.eday); });
    const float e = static_cast<float>(r.energy);
    // Fractions are cut off, so a difference below 1 counts as none.
    const double diff = std::trunc(std::fabs(static_cast<double>(a - e)));
    // The percentages refer to the smaller of the two values. If that is 0, any difference of 1 or
    // more is over 10%. For 1000 and 1150 the difference of 150 exceeds 100 and is over 10%; for
    // 1000 and 1050 it exceeds only 10 and is over 1%.
    const double smaller = std::min(a, e);

    std::string mark;
    if (a < 50 && b < 50 && r.energy == 0) {
      mark = "Keine Ertragsdaten ";
      row.background = kColourPaleRed;
    } else if (diff > 0.1 * smaller && (b > 0 || a == 0)) {
      // Applies where suspicious yields exist or the days add up to nothing. It must stand before
      // the plain 10% check, which would catch the same months.
      mark = "Manuelle Datenkorrektur?";
      row.background = kColourLightRed;
    } else if (diff > 0.1 * smaller) {
      mark = "Abweichung zu Tagesdaten >10%";
      row.background = kColourRed;
    } else if (diff > 0.01 * smaller) {
      mark = "Abweichung zu Tagesdaten >1%";
      row.background = kColourYellow;
    } else if (data.years.find(createStartStamp(k, PeriodYear)) == data.years.end()) {
      mark = "Jahreswert fehlt";
      row.background = kColourTealGrey;
    } else {
      // One month that passes all the checks is enough to set the colour of the whole list; rows
      // with a finding keep their own background.
      view.wholeListColour = kColourListGrey;
    }
    row.columns[1] = text;
    row.columns[2] = intToText(r.energy);
    row.columns[3] = std::move(mark);
    view.rows.push_back(std::move(row));
    ++i;
  }
  return view;
}

ListView buildYearView(const Inverter& inverter) {
  ListView view;
  const InverterData& data = inverter.data;
  int i = 0;
  for (const auto& [key, r] : data.years) {
    ListRow row = makeRow(WorkbenchList::Years, key);
    row.columns[0] = intToText(i);
    const std::string text = yearText(key);
    const Stamp y = parseDateText(text, DateYear);
    float a = 0;
    // Adds up the months of the year the row shows. Without months the sum is 0, so any year value
    // of 1 or more is reported as over 10%.
    forEachInRange(data.months, createStartStamp(y, PeriodYear), createEndStamp(y, PeriodYear),
                   [&](const MonthData& m) { a += static_cast<float>(m.energy); });
    const float e = static_cast<float>(r.energy);
    const double diff = std::trunc(std::fabs(static_cast<double>(a - e)));
    const double smaller = std::min(a, e);
    if (diff > 0.1 * smaller) {
      row.columns[3] = "Abweichung zu Monatsdaten >10%";
      row.background = kColourRed;
    } else if (diff > 0.01 * smaller) {
      row.columns[3] = "Abweichung zu Monatsdaten >1%";
      row.background = kColourYellow;
    } else {
      // As in the month list, a single matching year sets the whole list's colour, and its remark
      // column stays empty.
      view.wholeListColour = kColourListGrey;
    }
    row.columns[1] = text;
    row.columns[2] = intToText(r.energy);
    view.rows.push_back(std::move(row));
    ++i;
  }
  return view;
}

namespace {

// The day, month and year of a typed date, as many as it has, the year last (two digits are
// 20YY); empty when the text is no date.
std::vector<int> typedDateParts(std::string_view text) {
  std::vector<int> parts;
  int value = 0;
  size_t digits = 0;
  auto endPart = [&] {
    // A separator with no digits before it adds no part, so 5. 7. 2017 with blanks gives the same
    // three parts as 5.7.2017.
    if (digits == 0) return true;
    if (digits > 4) return false;
    parts.push_back(value);
    value = 0;
    digits = 0;
    return true;
  };
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      ++digits;
    } else if (c == '.' || c == '/' || c == '-' || c == ' ') {
      if (!endPart()) return {};
    } else {
      return {};
    }
  }
  // The last part has no separator behind it and is closed here. A text without digits or with
  // more than three parts is no date.
  if (!endPart() || parts.empty() || parts.size() > 3) return {};
  // Only the last part is taken as a year: 5.7.17 becomes 5, 7, 2017.
  if (parts.back() < 100) parts.back() += 2000;
  return parts;
}

}  // namespace

// Accepts a fuller date than the list shows by dropping parts from the front: 05.07.2017 typed in
// the month list looks for 7, 2017. Returns the first matching row, or -1 if there is none.
int rowOfTypedDate(const ListView& view, WorkbenchList list, std::string_view typed) {
  std::vector<int> wanted = typedDateParts(typed);
  const size_t have = list == WorkbenchList::Years ? 1 : list == WorkbenchList::Months ? 2 : 3;
  // Relies on the enum's order: the lists before Minutes have no dates, and their keys must not be
  // read as time stamps.
  if (wanted.empty() || list < WorkbenchList::Minutes) return -1;
  while (wanted.size() > have) wanted.erase(wanted.begin());
  // Too few parts find nothing: 2017 alone gives no row in the day list.
  if (wanted.size() != have) return -1;
  for (size_t r = 0; r < view.rows.size(); ++r) {
    const std::tm tm = localTime(view.rows[r].key);
    const int all[] = {tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900};
    // The offset skips the parts the list does not have: for months 3 - 2 = 1 starts at the month,
    // for years 3 - 1 = 2 starts at the year.
    if (std::equal(wanted.begin(), wanted.end(), all + (3 - have))) return static_cast<int>(r);
  }
  return -1;
}

}  // namespace kv
