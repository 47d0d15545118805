#pragma once
// Findings: what is wrong with a whole installation, every device over its whole time range, in
// one list. Built on the marks of the workbench lists (the same rules, by building those lists),
// plus what only a look across devices shows: days one device lacks while others have them, and a
// device without yield on days its siblings produce. Consecutive days (months, years) of the same
// kind are one finding. Each finding names the commands that repair it, the one to try first
// first; a finding that only informs names none.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/calendar.h"
#include "core/model/installation.h"
#include "core/workbench/workbench.h"

namespace kv {

enum class FindingKind : int {
  DayMark = 0,     // a mark of the day list
  DayCurve,        // the day list's day-curve check: the minute curve disagrees with the day value
  MonthMark,       // a mark of the month list
  YearMark,        // a mark of the year list
  MinuteDay,       // a row of the minute list marked: counter and power yields disagree
  SetAside,        // a day whose imported value a reader set aside, not covered by a day mark
  MissingDay,      // no day record while other devices of the installation have one
  SilentInverter,  // no yield on a day every sibling produced
  Count
};
inline constexpr int kFindingKindCount = static_cast<int>(FindingKind::Count);

// "day-mark", "day-curve", "month-mark", "year-mark", "minute-day", "set-aside", "missing-day",
// "silent-inverter": the kind's name in JSON and on the command line.
const char* findingKindName(FindingKind kind);
// What the Findings pane and kvtool check show in the kind column ("Tagesmarke", ...).
const char* findingKindTitle(FindingKind kind);

struct FindingRepair {
  int id = 0;
  std::string label;  // the command's menu label
  bool operator==(const FindingRepair& o) const { return id == o.id && label == o.label; }
};

struct Finding {
  FindingKind kind = FindingKind::DayMark;
  int32_t inverter = 0;  // inverter key
  Stamp first = 0;       // first day (of the first month or year for those kinds)
  Stamp last = 0;        // last day (the last month's or year's last day)
  int count = 0;         // days, months or years
  // The mark text of the list row it comes from (where runs' texts differ in their figures, the
  // text without them) or, for the kinds that are no list mark, a short description.
  std::string mark;
  std::optional<Colour> colour;  // the mark's colour, where it has one
  // The list that holds the repair commands' menu (the one to open), and the row's key to select
  // in it: a day (minutes, days), a month, a year or the inverter.
  WorkbenchList list = WorkbenchList::Days;
  Stamp anchor = 0;
  std::vector<FindingRepair> repairs;  // in the order to try them; empty: informs only
  bool operator==(const Finding& o) const {
    return kind == o.kind && inverter == o.inverter && first == o.first && last == o.last && count == o.count &&
           mark == o.mark && colour == o.colour && list == o.list && anchor == o.anchor && repairs == o.repairs;
  }
  bool operator!=(const Finding& o) const { return !(*this == o); }
};

// Thresholds of the look across devices.
struct FindingOptions {
  // A sibling "produced" on a day when its yield per installed power is above this (Wh per W).
  double siblingYieldPerWatt = 0.5;
};

// Every finding of the installation, ordered by inverter key, then by kind, then by first day.
std::vector<Finding> findings(const Installation& installation, const FindingOptions& options = {});

// Counts per kind.
std::vector<int> findingCounts(const std::vector<Finding>& list);

}  // namespace kv
