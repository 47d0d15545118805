#include "core/workbench/findings.h"

#include <algorithm>

#include "core/model/calendar.h"
#include "core/workbench/workbench_commands.h"
#include "core/workbench/workbench_views.h"

namespace kv {

const char* findingKindName(FindingKind kind) {
  switch (kind) {
    case FindingKind::DayMark: return "day-mark";
    case FindingKind::DayCurve: return "day-curve";
    case FindingKind::MonthMark: return "month-mark";
    case FindingKind::YearMark: return "year-mark";
    case FindingKind::MinuteDay: return "minute-day";
    case FindingKind::SetAside: return "set-aside";
    case FindingKind::MissingDay: return "missing-day";
    case FindingKind::SilentInverter: return "silent-inverter";
    case FindingKind::Count: break;
  }
  return "";
}

const char* findingKindTitle(FindingKind kind) {
  switch (kind) {
    case FindingKind::DayMark: return "Tagesmarke";
    case FindingKind::DayCurve: return "Tageskurve";
    case FindingKind::MonthMark: return "Monatsmarke";
    case FindingKind::YearMark: return "Jahresmarke";
    case FindingKind::MinuteDay: return "Minutentag";
    case FindingKind::SetAside: return "Beiseitegelegt";
    case FindingKind::MissingDay: return "Tag fehlt";
    case FindingKind::SilentInverter: return "Ohne Ertrag";
    case FindingKind::Count: break;
  }
  return "";
}

std::vector<int> findingCounts(const std::vector<Finding>& list) {
  std::vector<int> counts(kFindingKindCount, 0);
  for (const Finding& f : list) ++counts[static_cast<size_t>(f.kind)];
  return counts;
}

namespace {

enum class Step { Day, Month, Year };

Stamp startOf(Stamp t, Step step) {
  return createStartStamp(t, step == Step::Day ? PeriodDay : step == Step::Month ? PeriodMonth : PeriodYear);
}
// The start of the day, month or year after the one of `t`.
Stamp nextStart(Stamp t, Step step) {
  return createEndStamp(t, step == Step::Day ? PeriodDay : step == Step::Month ? PeriodMonth : PeriodYear) + 1;
}
// The start of the last day of the period of `t`.
Stamp lastDayOf(Stamp t, Step step) {
  if (step == Step::Day) return startOf(t, Step::Day);
  return createStartStamp(createEndStamp(t, step == Step::Month ? PeriodMonth : PeriodYear), PeriodDay);
}

FindingRepair repair(int id) { return {id, commandLabel(id)}; }

// The list and commands that repair a mark, in the order to try them.
struct MarkRepair {
  WorkbenchList list;
  std::vector<int> ids;
};

MarkRepair dayMarkRepair(const std::string& mark) {
  if (mark == "Manuelle Datenkorrektur?") return {WorkbenchList::Days, {2055, 2053, 2052}};
  if (mark == "Ertrag zu Hoch") return {WorkbenchList::Days, {2053, 2055, 2013}};
  if (mark == "Datum ausserhalb Regelbereich") return {WorkbenchList::Days, {2013}};
  if (mark == "Monatswert fehlt") return {WorkbenchList::Days, {2031}};
  if (mark.rfind("Abweichung Gesamtzaehler", 0) == 0) return {WorkbenchList::Inverters, {2047}};
  return {WorkbenchList::Days, {}};
}

MarkRepair monthMarkRepair(const std::string& mark) {
  if (mark.rfind("Keine Ertragsdaten", 0) == 0) return {WorkbenchList::Months, {2016}};
  if (mark == "Manuelle Datenkorrektur?") return {WorkbenchList::Months, {2051, 2021}};
  if (mark.rfind("Abweichung zu Tagesdaten", 0) == 0) return {WorkbenchList::Months, {2021, 2051}};
  if (mark == "Jahreswert fehlt") return {WorkbenchList::Months, {2032}};
  return {WorkbenchList::Months, {}};
}

MarkRepair yearMarkRepair(const std::string& mark) {
  if (mark.rfind("Abweichung zu Monatsdaten", 0) == 0) return {WorkbenchList::Years, {2022}};
  return {WorkbenchList::Years, {}};
}

// Marks whose texts carry the day's figures are grouped by the text without them.
std::string groupText(const std::string& mark) {
  static const std::string meter = "Abweichung Gesamtzaehler ";
  if (mark.rfind(meter, 0) == 0 && mark != "Abweichung Gesamtzaehler ist 0")
    return "Abweichung Gesamtzaehler";
  return mark;
}

// Collects one inverter's findings of one kind into runs of consecutive periods.
class Runs {
 public:
  Runs(std::vector<Finding>& out, int32_t inverter) : out_(out), inverter_(inverter) {}
  ~Runs() { close(); }

  // One period (day, month or year with start `t`) of a finding; `group` decides which periods
  // belong to one run, `mark` is the period's own text.
  void add(FindingKind kind, Step step, Stamp t, const std::string& group, const std::string& mark,
           const std::optional<Colour>& colour, const MarkRepair& repairs, Stamp anchor) {
    t = startOf(t, step);
    if (open_ && open_->kind == kind && group_ == group && step_ == step && t == next_) {
      ++open_->count;
      open_->last = lastDayOf(t, step);
      if (open_->mark != mark) open_->mark = group;
      next_ = nextStart(t, step);
      return;
    }
    close();
    Finding f;
    f.kind = kind;
    f.inverter = inverter_;
    f.first = t;
    f.last = lastDayOf(t, step);
    f.count = 1;
    f.mark = mark;
    f.colour = colour;
    f.list = repairs.list;
    f.anchor = repairs.list == WorkbenchList::Inverters ? inverter_ : anchor;
    for (int id : repairs.ids) f.repairs.push_back(repair(id));
    open_ = std::move(f);
    group_ = group;
    step_ = step;
    next_ = nextStart(t, step);
  }

  void close() {
    if (open_) out_.push_back(std::move(*open_));
    open_.reset();
  }

 private:
  std::vector<Finding>& out_;
  int32_t inverter_;
  std::optional<Finding> open_;
  std::string group_;
  Step step_ = Step::Day;
  Stamp next_ = 0;
};

bool producesYield(int32_t function) { return function == FunctionInverter || function == FunctionInverterExt; }

// What the look across devices needs of each device's days: sorted stamps and values.
struct DayColumn {
  int32_t key = 0;
  double perWatt = 0;  // 1 / connectedPdc, 0 without one
  const DaySeries* days = nullptr;
};

// The findings of one device from its own lists (marks, set-aside days).
void listFindings(const Installation& installation, int32_t key, const Inverter& inv, std::vector<Finding>& out,
                  std::vector<Stamp>& markedDays) {
  std::vector<MinuteDay> minutes;
  if (!inv.data.minutes.empty()) minutes = minuteDays(inv);
  const ListView dayView = buildDayView(installation, inv, &minutes);

  {
    Runs runs(out, key);
    for (const ListRow& row : dayView.rows) {
      const std::string& mark = row.columns[3];
      if (mark.empty()) continue;
      markedDays.push_back(row.key);
      const std::string group = groupText(mark);
      runs.add(FindingKind::DayMark, Step::Day, row.key, group, mark, row.background, dayMarkRepair(group), row.key);
    }
  }
  {
    static const std::string present = "TK present";
    Runs runs(out, key);
    for (const ListRow& row : dayView.rows)
      if (row.columns[4].rfind(present, 0) == 0)
        runs.add(FindingKind::DayCurve, Step::Day, row.key, present, row.columns[4], std::nullopt,
                 {WorkbenchList::Minutes, {2043, 2044}}, row.key);
  }
  {
    Runs runs(out, key);
    const ListView monthView = buildMonthView(inv);
    for (const ListRow& row : monthView.rows) {
      const std::string& mark = row.columns[3];
      if (mark.empty()) continue;
      runs.add(FindingKind::MonthMark, Step::Month, row.key, mark, mark, row.background, monthMarkRepair(mark),
               row.key);
    }
  }
  {
    Runs runs(out, key);
    const ListView yearView = buildYearView(inv);
    for (const ListRow& row : yearView.rows) {
      const std::string& mark = row.columns[3];
      if (mark.empty()) continue;
      runs.add(FindingKind::YearMark, Step::Year, row.key, mark, mark, row.background, yearMarkRepair(mark), row.key);
    }
  }
  if (!minutes.empty()) {
    Runs runs(out, key);
    const ListView minuteView = buildMinuteView(minutes);  // newest first, one row per minute day
    for (size_t i = minuteView.rows.size(); i-- > 0;) {
      const ListRow& row = minuteView.rows[i];
      if (!row.background) continue;
      const DayFigures& f = minutes[minuteView.rows.size() - 1 - i].figures;
      std::string text;
      MarkRepair fix{WorkbenchList::Minutes, {}};
      if (*row.background == kColourRed) {
        text = "Zaehler- und Pac-Ertrag weichen >30% ab";
        fix.ids = {2046, 2045};
      } else if (f.edayFromCounter == 0) {
        text = "Zaehlerertrag fehlt";
        fix.ids = {2046};
      } else {
        text = "Pac fehlt";
        fix.ids = {2045};
      }
      runs.add(FindingKind::MinuteDay, Step::Day, row.key, text, text, row.background, fix, row.key);
    }
  }
  {
    // Set-aside values whose day no mark names already.
    std::sort(markedDays.begin(), markedDays.end());
    Runs runs(out, key);
    const DaySeries& days = inv.data.days;
    for (const auto& [t, s] : inv.data.suspiciousDays) {
      (void)s;
      if (std::binary_search(markedDays.begin(), markedDays.end(), t)) continue;
      // The row to select: the day itself, else the nearest day before it.
      Stamp anchor = t;
      if (days.find(t) == days.end()) {
        auto at = days.lower_bound(t);
        if (at != days.begin()) anchor = std::prev(at)->first;
        else if (at != days.end()) anchor = at->first;
      }
      runs.add(FindingKind::SetAside, Step::Day, t, "Beiseitegelegter Wert", "Beiseitegelegter Wert", std::nullopt,
               {WorkbenchList::Days, {2055}}, anchor);
    }
  }
}

// Missing days and days without yield while the siblings produce, for one device.
void crossFindings(const std::vector<DayColumn>& columns, size_t self, const std::vector<Stamp>& allDays,
                   const std::vector<Stamp>& markedDays, const FindingOptions& options, std::vector<Finding>& out) {
  const DayColumn& me = columns[self];
  const DaySeries& days = *me.days;
  {
    Runs runs(out, me.key);
    // Every stamp some device has; the walk keeps an iterator into this device's days.
    auto own = days.begin();
    for (Stamp t : allDays) {
      while (own != days.end() && own->first < t) ++own;
      if (own != days.end() && own->first == t) continue;
      // The row to select and the command: inside the device's range the day after the gap
      // spreads its yield back over it; before the first or after
      // the last record nothing can be spread, the finding only informs.
      MarkRepair fix{WorkbenchList::Days, {}};
      Stamp anchor = t;
      if (own != days.end() && own != days.begin()) {
        anchor = own->first;
        fix.ids = {2053};
      } else if (own != days.end()) {
        anchor = own->first;
      } else if (own != days.begin()) {
        anchor = std::prev(own)->first;
      }
      // A run's anchor is its first day's: the repair command is chosen from there.
      runs.add(FindingKind::MissingDay, Step::Day, t, "Tag fehlt", "Kein Tageswert, andere Geraete haben einen",
               std::nullopt, fix, anchor);
    }
  }
  if (columns.size() < 2) return;
  Runs runs(out, me.key);
  for (const auto& [t, d] : days) {
    if (d.eday != 0) continue;
    if (std::binary_search(markedDays.begin(), markedDays.end(), t)) continue;
    int siblings = 0;
    bool allProduce = true;
    for (size_t c = 0; c < columns.size() && allProduce; ++c) {
      if (c == self) continue;
      auto it = columns[c].days->find(t);
      if (it == columns[c].days->end()) continue;
      ++siblings;
      if (columns[c].perWatt <= 0 || it->second.eday * columns[c].perWatt <= options.siblingYieldPerWatt)
        allProduce = false;
    }
    if (siblings == 0 || !allProduce) continue;
    runs.add(FindingKind::SilentInverter, Step::Day, t, "Ohne Ertrag", "Kein Ertrag, die anderen Geraete erzeugen",
             std::nullopt, {WorkbenchList::Inverters, {2070}}, t);
  }
}

}  // namespace

std::vector<Finding> findings(const Installation& installation, const FindingOptions& options) {
  std::vector<const Inverter*> devices;
  std::vector<int32_t> keys;
  for (const auto& [key, inv] : installation.inverters) {
    devices.push_back(&inv);
    keys.push_back(key);
  }
  const size_t n = devices.size();
  std::vector<std::vector<Finding>> perDevice(n);
  std::vector<std::vector<Stamp>> marked(n);

  // Each device's own lists. (Side by side on several threads this is no faster here: the walk
  // over the minute samples is bound by memory, not by the cores.)
  for (size_t i = 0; i < n; ++i) listFindings(installation, keys[i], *devices[i], perDevice[i], marked[i]);

  // Across the devices that produce yield.
  std::vector<DayColumn> columns;
  std::vector<size_t> columnDevice;
  for (size_t i = 0; i < n; ++i) {
    if (!producesYield(devices[i]->deviceFunction)) continue;
    DayColumn c;
    c.key = keys[i];
    c.perWatt = devices[i]->connectedPdc > 0 ? 1.0 / devices[i]->connectedPdc : 0;
    c.days = &devices[i]->data.days;
    columns.push_back(c);
    columnDevice.push_back(i);
  }
  if (columns.size() >= 2) {
    std::vector<Stamp> all;
    for (const DayColumn& c : columns)
      for (const auto& [t, d] : *c.days) {
        (void)d;
        all.push_back(t);
      }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (size_t c = 0; c < columns.size(); ++c)
      crossFindings(columns, c, all, marked[columnDevice[c]], options, perDevice[columnDevice[c]]);
  }

  std::vector<Finding> result;
  for (auto& list : perDevice) {
    std::stable_sort(list.begin(), list.end(), [](const Finding& a, const Finding& b) {
      if (a.kind != b.kind) return a.kind < b.kind;
      return a.first < b.first;
    });
    for (Finding& f : list) result.push_back(std::move(f));
  }
  return result;
}

}  // namespace kv
