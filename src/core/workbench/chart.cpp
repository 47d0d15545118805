#include "core/workbench/chart.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/base/text.h"
#include "core/demo/demo_data.h"
#include "core/workbench/chart_calendar.h"
#include "core/workbench/workbench_views.h"

namespace kv {

namespace {

// A value axis from 0 to a round number at or above `largest`, in at most six steps of 1, 2, 2.5
// or 5 times a power of ten. Axes of tiny or no values run to 10.
ChartAxis valueAxis(const std::string& title, double largest) {
  // For 4300 the magnitude is 100, since 4300 / 6 is about 717. Steps of 100, 200, 250 and 500
  // would need 43, 22, 18 and 9 intervals, so the step stays at 1000 and the axis ends at 5000.
  constexpr int kMaxSteps = 6;
  ChartAxis axis;
  axis.title = title;
  // Written as a negated comparison so that NaN also ends up as 10, and log10 below never sees
  // zero or a negative number.
  if (!(largest > 10)) largest = 10;
  const double magnitude = std::pow(10.0, std::floor(std::log10(largest / kMaxSteps)));
  // The fallback when no factor fits: largest / 6 is below ten times the magnitude, so this step
  // needs at most six intervals.
  double step = 10 * magnitude;
  for (double f : {1.0, 2.0, 2.5, 5.0}) {
    if (f == 2.5 && magnitude < 10) continue;  // keeps the labels whole numbers
    // The small subtraction keeps a value that lies exactly on a step from being pushed to the
    // next one by rounding in the division.
    if (std::ceil(largest / (f * magnitude) - 1e-9) <= kMaxSteps) {
      step = f * magnitude;
      break;
    }
  }
  const double top = std::ceil(largest / step - 1e-9) * step;
  axis.min = 0;
  axis.max = top;
  // The half step of tolerance makes sure the tick at the top is kept even if i * step comes out
  // slightly above it.
  for (int i = 0; i * step <= top + step / 2; ++i) {
    const double v = i * step;
    axis.ticks.push_back({v, intToText(static_cast<int64_t>(std::llround(v)))});
  }
  return axis;
}

std::string twoDigits(int v) { return zeroPadded(v, 2); }

std::string clockText(const std::tm& tm) { return twoDigits(tm.tm_hour) + ":" + twoDigits(tm.tm_min); }

// tm_mon counts from 0 and tm_year from 1900, so a key in March 2024 gives "3.2024".
std::string monthText(Stamp key) {
  const std::tm tm = localTime(key);
  return intToText(tm.tm_mon + 1) + "." + intToText(tm.tm_year + 1900);
}

// Marks of a list's rows by their keys (rows ascend by key, as the series do).
struct RowMarks {
  const ListView& view;
  const ListRow* find(Stamp key) const {
    // The binary search gives the first row not below the key, which counts only if its key is
    // equal. A record without a row gives nullptr. The pointer leads into the view's rows, so the
    // view has to outlive it.
    auto it = std::lower_bound(view.rows.begin(), view.rows.end(), key,
                               [](const ListRow& r, Stamp k) { return r.key < k; });
    return it != view.rows.end() && it->key == key ? &*it : nullptr;
  }
};

// Lines get this much room above their largest value, so none runs along the plot's top edge.
constexpr double kLineHeadroom = 1.04;

// One bar of a month or a year chart.
struct PeriodBar {
  double x = 0;
  double value = 0;                 // 0: no value
  std::optional<double> setAside;   // a day's value set aside as implausible
  const ListRow* row = nullptr;     // its row in the day or month list
  std::string label;                // the date text of the hover note
};

struct PeriodTexts {
  const char* bars;      // the bar series' name
  const char* unmarked;  // legend: bars without a mark
  const char* noValue;   // legend: the strip of a bar without a value
  const char* total;     // the period's own value
};

// The text the legend gives a mark colour: the mark, or what the marks of that colour share
// (the meter comparison's "Abweichung Gesamtzaehler -12.5%" and "... +3%" give "Abweichung
// Gesamtzaehler").
std::string legendText(const std::vector<std::string>& marks) {
  if (marks.size() <= 1) return marks.empty() ? std::string() : marks.front();
  std::string common = marks.front();
  for (const std::string& m : marks) {
    size_t n = 0;
    while (n < common.size() && n < m.size() && common[n] == m[n]) ++n;
    common.resize(n);
  }
  const size_t blank = common.rfind(' ');  // whole words only
  const std::string shared = blank == std::string::npos ? std::string() : trimBlanks(common.substr(0, blank));
  if (!shared.empty()) return shared;
  std::string joined;
  for (const std::string& m : marks) joined += (joined.empty() ? "" : " / ") + m;
  return joined;
}

// The bars of a period with their running sum and the period's own value. `secondAxis`: the
// lines get an axis of their own (a month's sum outgrows its days thirtyfold), else bars and
// lines share one.
void addPeriodBars(Chart& chart, const std::vector<PeriodBar>& bars, const std::optional<uint32_t>& total,
                   const PeriodTexts& texts, int markColumn, bool secondAxis) {
  ChartSeries barSeries;
  barSeries.name = texts.bars;
  barSeries.kind = ChartSeriesKind::Bars;
  barSeries.colour = kChartBarColour;
  const int lineAxis = secondAxis ? 1 : 0;
  ChartSeries sum;
  sum.name = "Summe";
  sum.axis = lineAxis;
  sum.colour = kChartSumColour;
  // The legend's colours in the order they first occur, each with its marks' texts.
  std::vector<std::pair<Colour, std::vector<std::string>>> colours;
  bool unmarked = false, unmarkedEmpty = false, setAside = false;
  double largest = 0, largestAside = 0, running = 0;
  for (const PeriodBar& bar : bars) {
    const bool marked = bar.row && bar.row->background;
    std::string mark;
    if (marked && static_cast<size_t>(markColumn) < bar.row->columns.size())
      mark = trimBlanks(bar.row->columns[markColumn]);
    const Colour colour = marked ? *bar.row->background : bar.value > 0 ? kChartBarColour : kChartNoValueColour;
    ChartBarLook look = ChartBarLook::Filled;
    double height = bar.value;
    if (!(bar.value > 0)) {
      look = bar.setAside && *bar.setAside > 0 ? ChartBarLook::SetAside : ChartBarLook::Strip;
      height = look == ChartBarLook::SetAside ? *bar.setAside : 0;
      unmarkedEmpty = unmarkedEmpty || !marked;
      setAside = setAside || look == ChartBarLook::SetAside;
    }
    if (marked) {
      auto it = std::find_if(colours.begin(), colours.end(), [&](const auto& c) { return c.first == colour; });
      if (it == colours.end()) it = colours.insert(colours.end(), {colour, {}});
      if (!mark.empty() && std::find(it->second.begin(), it->second.end(), mark) == it->second.end())
        it->second.push_back(mark);
    } else if (look == ChartBarLook::Filled) {
      unmarked = true;
    }
    running += bar.value;
    // A value set aside is implausible, often far too high: it does not set the scale unless
    // there is nothing else (the plot cuts it off, its note tells it).
    largest = std::max(largest, bar.value);
    largestAside = std::max(largestAside, look == ChartBarLook::SetAside ? height : 0.0);
    barSeries.points.push_back({bar.x, height});
    barSeries.barColours.push_back(colour);
    barSeries.barLooks.push_back(look);
    std::string note = bar.label + ": ";
    note += bar.value > 0 ? intToText(static_cast<int64_t>(bar.value)) + " Wh" : std::string("kein Wert");
    if (bar.setAside) note += ", beiseitegelegt " + intToText(static_cast<int64_t>(*bar.setAside)) + " Wh";
    if (!mark.empty()) note += "  " + mark;
    barSeries.notes.push_back(std::move(note));
    sum.points.push_back({bar.x, running});
  }
  if (!(largest > 0)) largest = largestAside;
  double lines = running;
  if (total) lines = std::max(lines, double(*total));

  if (unmarked) chart.legend.push_back({ChartLegendEntry::Box, kChartBarColour, false, false, texts.unmarked});
  for (const auto& [colour, marks] : colours) {
    std::string text = legendText(marks);
    chart.legend.push_back({ChartLegendEntry::Box, colour, false, false, text.empty() ? "markiert" : text});
  }
  if (unmarkedEmpty) chart.legend.push_back({ChartLegendEntry::Strip, kChartNoValueColour, false, false, texts.noValue});
  if (setAside) chart.legend.push_back({ChartLegendEntry::SetAside, std::nullopt, false, false, "beiseitegelegter Wert"});
  const std::string where = secondAxis ? " (rechts)" : "";
  chart.legend.push_back({ChartLegendEntry::Line, kChartSumColour, false, false, "Summe" + where});

  chart.series.push_back(std::move(barSeries));
  chart.series.push_back(std::move(sum));
  if (total) {
    ChartSeries line;
    line.name = texts.total;
    line.axis = lineAxis;
    line.colour = kChartTotalColour;
    line.points = {{chart.x.min, double(*total)}, {chart.x.max, double(*total)}};
    chart.series.push_back(std::move(line));
    chart.legend.push_back({ChartLegendEntry::Line, kChartTotalColour, false, false, texts.total + where});
  }
  if (secondAxis) {
    chart.y[0] = valueAxis("Wh", largest);
    chart.y[1] = valueAxis("Summe Wh", lines * kLineHeadroom);
    chart.y[1].colour = kChartSumColour;
    chart.rightAxis = true;
  } else {
    chart.y[0] = valueAxis("Wh", std::max(largest, lines * kLineHeadroom));
  }
}

ChartSeries lineSeries(std::string name, int axis, Colour colour) {
  ChartSeries s;
  s.name = std::move(name);
  s.axis = axis;
  s.colour = colour;
  return s;
}


}  // namespace

const char* const kMonthNames[12] = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                     "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};

std::string inverterTitle(const Inverter& inverter) {
  return inverter.name.empty() ? "WR " + intToText(inverter.index) : utf8OrWindows1252(inverter.name);
}

const char* chartViewName(ChartView view) {
  switch (view) {
    case ChartView::Day: return "day";
    case ChartView::Month: return "month";
    case ChartView::Year: return "year";
    case ChartView::Calendar: return "calendar";
  }
  return "";
}

std::optional<ChartView> chartViewFromName(const std::string& name) {
  for (ChartView v : {ChartView::Day, ChartView::Month, ChartView::Year, ChartView::Calendar})
    if (name == chartViewName(v)) return v;
  return std::nullopt;
}

Chart buildDayChart(const Installation& installation, const Inverter& inverter, Stamp day) {
  Chart chart;
  chart.view = ChartView::Day;
  const Stamp s = createStartStamp(day, PeriodDay);
  const Stamp e = createEndStamp(day, PeriodDay);
  const double length = static_cast<double>(int64_t(e) - s + 1);
  chart.origin = s;
  chart.title = inverterTitle(inverter) + " – " + formatStamp(s, FormatDateLong);
  if (length != 86400) chart.title += " (" + intToText(static_cast<int64_t>(length / 3600)) + " Stunden)";

  // Time axis: every third hour of the clock where it falls on this day, and the day's end.
  chart.x.title = "Uhrzeit";
  chart.x.min = 0;
  chart.x.max = length;
  const std::tm dayTm = localTime(s);
  for (int h = 0; h < 24; h += 3) {
    const Stamp t = makeStamp(dayTm.tm_year + 1900, dayTm.tm_mon + 1, dayTm.tm_mday, h);
    if (t < s || t > e) continue;
    chart.x.ticks.push_back({double(t - s), twoDigits(localTime(t).tm_hour) + ":00"});
  }
  chart.x.ticks.push_back({length, "24:00"});

  ChartSeries pac = lineSeries("Pac", 0, kChartPacColour);
  ChartSeries eday = lineSeries("Eday", 1, kChartEdayColour);
  ChartSeries strings[3];
  bool stringSeen[3] = {false, false, false};
  double largestPower = 0, largestEnergy = 0;
  int64_t previous = INT64_MIN;
  const MinuteSeries& minutes = inverter.data.minutes;
  for (auto it = minutes.lower_bound(s); it != minutes.end() && it->first <= e; ++it) {
    const MinuteData& m = it->second;
    const double x = double(it->first - s);
    if (previous != INT64_MIN && it->first - previous > kChartGapSeconds) {
      pac.breaks.push_back(pac.points.size());
      eday.breaks.push_back(eday.points.size());
    }
    previous = it->first;
    pac.points.push_back({x, m.pac});
    eday.points.push_back({x, double(m.eday)});
    largestPower = std::max(largestPower, double(m.pac));
    largestEnergy = std::max(largestEnergy, double(m.eday));
    for (int i = 0; i < 3; ++i) {
      strings[i].points.push_back({x, m.pdc[i]});
      if (m.pdc[i] != 0) stringSeen[i] = true;
    }
  }
  if (pac.points.empty()) {
    chart.emptyText = "Keine Minutenwerte am " + formatStamp(s, FormatDateLong);
    return chart;
  }
  // The strings: one whose powers are another's all day lies on it, so it is drawn dashed.
  std::vector<ChartLegendEntry> stringLegend;
  std::vector<ChartSeries> stringLines;
  for (int i = 0; i < 3; ++i) {
    if (!stringSeen[i]) continue;
    strings[i].name = "Pdc " + intToText(i + 1);
    strings[i].colour = kChartStringColours[i];
    for (const auto& p : strings[i].points) largestPower = std::max(largestPower, p.y);
    strings[i].breaks = pac.breaks;
    bool identical = false;
    for (const ChartSeries& before : stringLines)
      identical = identical || std::equal(strings[i].points.begin(), strings[i].points.end(), before.points.begin(),
                                          before.points.end(),
                                          [](const ChartPoint& a, const ChartPoint& b) { return a.y == b.y; });
    strings[i].dashed = identical;
    stringLegend.push_back({ChartLegendEntry::Line, strings[i].colour, false, identical,
                            strings[i].name + " (W)" + (identical ? " (identical)" : "")});
    stringLines.push_back(std::move(strings[i]));
  }
  chart.y[0] = valueAxis("W", largestPower * kLineHeadroom);
  chart.y[1] = valueAxis("Wh", largestEnergy * kLineHeadroom);
  chart.rightAxis = true;
  chart.legend.push_back({ChartLegendEntry::Line, pac.colour, false, false, "Pac (W)"});
  chart.legend.push_back({ChartLegendEntry::Line, eday.colour, false, false, "Eday (Wh)"});
  chart.legend.insert(chart.legend.end(), stringLegend.begin(), stringLegend.end());

  // The clear-day ceiling for comparison; it does not set the scale (a small inverter's curve would
  // be a flat line at the bottom), the plot cuts it off.
  const auto ceiling = clearDayCeiling(installation, inverter, s);
  if (!ceiling.empty()) {
    ChartSeries c = lineSeries("Klartag", 0, kChartCeilingColour);
    c.faint = true;
    c.points.reserve(ceiling.size());
    for (const auto& [t, w] : ceiling) c.points.push_back({double(t - s), w});
    chart.series.push_back(std::move(c));
    chart.legend.push_back({ChartLegendEntry::Line, kChartCeilingColour, true, false, "Klartag (W)"});
  }
  for (ChartSeries& line : stringLines) chart.series.push_back(std::move(line));
  chart.series.push_back(std::move(pac));
  chart.series.push_back(std::move(eday));
  return chart;
}

Chart buildMonthChart(const Installation& installation, const Inverter& inverter, Stamp month,
                      const ListView* dayView) {
  Chart chart;
  chart.view = ChartView::Month;
  const Stamp s = createStartStamp(month, PeriodMonth);
  const std::tm tm = localTime(s);
  const int days = daysInMonth(tm.tm_mon, tm.tm_year);
  chart.origin = s;
  chart.title = inverterTitle(inverter) + " – " + monthText(s);
  chart.x.title = "Tag";
  chart.x.min = 0.5;
  chart.x.max = days + 0.5;
  for (int d : {1, 5, 10, 15, 20, 25, 30})
    if (d <= days) chart.x.ticks.push_back({double(d), intToText(d)});

  ListView own;
  if (!dayView) {
    const std::vector<MinuteDay> noMinutes;  // the marks do not depend on the minutes
    own = buildDayView(installation, inverter, &noMinutes);
    dayView = &own;
  }
  const RowMarks marks{*dayView};
  const InverterData& data = inverter.data;
  // A bar for every day; the records put their values in (walked, not looked up day by day).
  std::vector<PeriodBar> bars(static_cast<size_t>(days));
  const std::string monthYear = "." + twoDigits(tm.tm_mon + 1) + "." + intToText(tm.tm_year + 1900);
  for (int d = 1; d <= days; ++d) {
    bars[d - 1].x = d;
    bars[d - 1].label = twoDigits(d) + monthYear;
  }
  bool any = false;
  const Stamp e = createEndStamp(month, PeriodMonth);
  auto dayOf = [&](Stamp key) -> PeriodBar* {
    const int d = localTime(key).tm_mday;
    return d >= 1 && d <= days ? &bars[static_cast<size_t>(d - 1)] : nullptr;
  };
  for (auto it = data.days.lower_bound(s); it != data.days.end() && it->first <= e; ++it)
    if (PeriodBar* bar = dayOf(it->first)) {
      bar->value = it->second.eday;
      bar->row = marks.find(it->first);
      any = true;
    }
  for (auto it = data.suspiciousDays.lower_bound(s); it != data.suspiciousDays.end() && it->first <= e; ++it)
    if (PeriodBar* bar = dayOf(it->first)) {
      bar->setAside = it->second.eday;
      any = true;
    }
  std::optional<uint32_t> total;
  auto m = data.months.find(s);
  if (m != data.months.end()) total = m->second.energy;
  if (!any && !total) {
    chart.emptyText = "Keine Tageswerte im " + monthText(s);
    return chart;
  }
  addPeriodBars(chart, bars, total, {"Tage", "ohne Markierung", "kein Tageswert", "Monatswert"}, 3, true);
  return chart;
}

Chart buildYearChart(const Inverter& inverter, Stamp year, const ListView* monthView) {
  Chart chart;
  chart.view = ChartView::Year;
  const Stamp s = createStartStamp(year, PeriodYear);
  chart.origin = s;
  const std::string yearText = intToText(localTime(s).tm_year + 1900);
  chart.title = inverterTitle(inverter) + " – " + yearText;
  chart.x.title = "Monat";
  chart.x.min = 0.5;
  chart.x.max = 12.5;
  for (int i = 0; i < 12; ++i) chart.x.ticks.push_back({double(i + 1), kMonthNames[i]});

  ListView own;
  if (!monthView) {
    own = buildMonthView(inverter);
    monthView = &own;
  }
  const RowMarks marks{*monthView};
  const std::string yearSuffix = "." + yearText;
  std::vector<PeriodBar> bars(12);
  for (int i = 0; i < 12; ++i) {
    bars[i].x = i + 1;
    bars[i].label = intToText(i + 1) + yearSuffix;
  }
  bool any = false;
  const Stamp e = createEndStamp(year, PeriodYear);
  for (auto it = inverter.data.months.lower_bound(s); it != inverter.data.months.end() && it->first <= e; ++it) {
    PeriodBar& bar = bars[static_cast<size_t>(localTime(it->first).tm_mon)];
    bar.value = it->second.energy;
    bar.row = marks.find(it->first);
    any = true;
  }
  std::optional<uint32_t> total;
  auto y = inverter.data.years.find(s);
  if (y != inverter.data.years.end()) total = y->second.energy;
  if (!any && !total) {
    chart.emptyText = "Keine Monatswerte im Jahr " + yearText;
    return chart;
  }
  addPeriodBars(chart, bars, total, {"Monate", "ohne Markierung", "kein Monatswert", "Jahreswert"}, 3, false);
  return chart;
}

Chart buildChart(const Installation& installation, const Inverter& inverter, ChartView view, Stamp period) {
  switch (view) {
    case ChartView::Day: return buildDayChart(installation, inverter, period);
    case ChartView::Month: return buildMonthChart(installation, inverter, period);
    case ChartView::Year: return buildYearChart(inverter, period);
    case ChartView::Calendar: return buildCalendarChart(installation, &inverter);
  }
  return {};
}

Chart buildSelectionChart(const Workbench& workbench) {
  // The answer for each case that cannot be drawn; its text is replaced as the checks get further,
  // so it names the next choice to make.
  Chart none;
  auto inst = workbench.installations.find(workbench.selectedInstallation);
  if (inst == workbench.installations.end()) {
    none.emptyText = "Anlage und Wechselrichter wählen";
    return none;
  }
  auto inv = inst->second.inverters.find(workbench.selectedInverter);
  if (inv == inst->second.inverters.end()) {
    none.emptyText = "Wechselrichter wählen";
    return none;
  }
  none.emptyText = "Tag, Monat oder Jahr wählen";
  if (!workbench.lastSeriesList) {
    // Nothing chosen yet: the newest day with samples, else the newest month.
    const InverterData& data = inv->second.data;
    // The map is ordered by stamp, so its last entry is the newest sample. Any stamp inside the
    // day will do, as buildDayChart goes back to the day's start itself.
    if (!data.minutes.empty()) return buildDayChart(inst->second, inv->second, data.minutes.rbegin()->first);
    if (!data.months.empty()) return buildMonthChart(inst->second, inv->second, data.months.rbegin()->first);
    return none;
  }
  const WorkbenchList list = *workbench.lastSeriesList;
  int row = -1;
  switch (list) {
    case WorkbenchList::Minutes: row = workbench.selectedMinuteRow; break;
    case WorkbenchList::Days: row = workbench.selectedDayRow; break;
    case WorkbenchList::Months: row = workbench.selectedMonthRow; break;
    case WorkbenchList::Years: row = workbench.selectedYearRow; break;
    default: return none;
  }
  const ListView& view = workbench.view(list);
  // The row number may be negative for no selection or lie beyond the list's present rows; both
  // are caught before the key is read.
  if (row < 0 || static_cast<size_t>(row) >= view.rows.size()) return none;
  const Stamp key = view.rows[static_cast<size_t>(row)].key;
  switch (list) {
    case WorkbenchList::Months: return buildMonthChart(inst->second, inv->second, key);
    case WorkbenchList::Years: return buildYearChart(inv->second, key);
    // Only the minute and day lists get here, since the first switch has already returned for
    // other lists. Both mean the day that contains the key.
    default: return buildDayChart(inst->second, inv->second, key);
  }
}

ChartHover chartHover(const Chart& chart, double x) {
  ChartHover hover;
  hover.x = x;
  if (chart.empty() || x < chart.x.min || x > chart.x.max) return hover;
  if (chart.view == ChartView::Calendar) return hover;  // a cell needs both coordinates: calendarCellAt
  if (chart.view != ChartView::Day) {
    for (const ChartSeries& s : chart.series) {
      if (s.kind != ChartSeriesKind::Bars) continue;
      for (size_t i = 0; i < s.points.size(); ++i)
        if (std::fabs(s.points[i].x - x) <= s.barWidth / 2 && i < s.notes.size()) {
          hover.text = s.notes[i];
          return hover;
        }
    }
    return hover;
  }
  // The point of any line nearest to x: a sample (or, in a gap of the samples, the ceiling).
  auto nearest = [x](const ChartSeries& s) -> const ChartPoint* {
    if (s.points.empty()) return nullptr;
    auto it = std::lower_bound(s.points.begin(), s.points.end(), x,
                               [](const ChartPoint& p, double v) { return p.x < v; });
    if (it == s.points.end() || (it != s.points.begin() && x - std::prev(it)->x <= it->x - x)) --it;
    return &*it;
  };
  const ChartPoint* snap = nullptr;
  for (const ChartSeries& s : chart.series) {
    const ChartPoint* p = nearest(s);
    if (p && (!snap || std::fabs(p->x - x) < std::fabs(snap->x - x))) snap = p;
  }
  if (!snap || std::fabs(snap->x - x) > kChartGapSeconds / 2.0) return hover;
  hover.x = snap->x;
  hover.text = clockText(localTime(static_cast<Stamp>(chart.origin + std::llround(snap->x))));
  for (const ChartSeries& s : chart.series) {
    const ChartPoint* p = nearest(s);
    if (!p || std::fabs(p->x - hover.x) > 0.5) continue;  // no value at that moment
    hover.text += "  " + s.name + " " + intToText(std::llround(p->y)) + " " + chart.y[s.axis].title;
  }
  return hover;
}

// --- layout --------------------------------------------------------------------------------------

double ChartScene::toX(const Chart& chart, double x) const {
  const double span = chart.x.max - chart.x.min;
  // An axis without extent puts everything on the left edge instead of dividing by zero.
  return left + (span > 0 ? (x - chart.x.min) / span : 0) * (right - left);
}

double ChartScene::toY(const Chart& chart, int axis, double y) const {
  const ChartAxis& a = chart.y[axis];
  const double span = a.max - a.min;
  // Canvas y grows downwards, so the value is subtracted from the bottom edge: a.min lies at the
  // bottom and a.max at the top.
  return bottom - (span > 0 ? (y - a.min) / span : 0) * (bottom - top);
}

// The inverse of toX. It does not clamp, so a position beside the plot gives an x outside the
// axis, for which chartValueText returns an empty text. The guard covers scenes of empty charts,
// whose plot edges all stay 0.
double ChartScene::fromX(const Chart& chart, double px) const {
  if (right <= left) return chart.x.min;
  return chart.x.min + (px - left) / (right - left) * (chart.x.max - chart.x.min);
}

// Characters of a UTF-8 text.
static size_t glyphs(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

double textWidth(const std::string& text, double font) { return 0.6 * font * static_cast<double>(glyphs(text)); }

SceneItem textItem(double x, double y, std::string text, SceneAnchor anchor, bool bold) {
  SceneItem t;
  t.kind = SceneItem::Text;
  t.ink = SceneInk::Text;
  t.x = x;
  t.y = y;
  t.text = std::move(text);
  t.anchor = anchor;
  t.bold = bold;
  return t;
}

ChartScene titledScene(const Chart& chart, double width, double height, double f) {
  ChartScene sc;
  sc.width = width;
  sc.height = height;
  sc.fontSize = f;
  sc.items.push_back(textItem(f, f * 1.4, chart.title, SceneAnchor::Start, true));
  return sc;
}

SceneItem lineItem(SceneInk ink, std::vector<ChartPoint> points, double width) {
  SceneItem l;
  l.kind = SceneItem::Polyline;
  l.ink = ink;
  l.points = std::move(points);
  l.width = width;
  return l;
}

SceneItem rectItem(Colour colour, double x, double y, double w, double h, bool outline) {
  SceneItem r;
  r.kind = SceneItem::Rect;
  r.colour = colour;
  r.outline = outline;
  r.x = x;
  r.y = y;
  r.w = w;
  r.h = h;
  return r;
}

namespace {

// The stretches of a polyline that lie between the heights lo and hi (canvas units, lo < hi).
std::vector<std::vector<ChartPoint>> clipToBand(const std::vector<ChartPoint>& points, double lo, double hi) {
  std::vector<std::vector<ChartPoint>> out;
  std::vector<ChartPoint> current;
  auto flush = [&] {
    if (current.size() >= 2) out.push_back(std::move(current));
    current.clear();
  };
  if (points.size() == 1) {
    if (points[0].y >= lo && points[0].y <= hi) out.push_back(points);
    return out;
  }
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const ChartPoint a = points[i], b = points[i + 1];
    const double dy = b.y - a.y;
    double t0 = 0, t1 = 1;
    if (dy == 0) {
      if (a.y < lo || a.y > hi) {
        flush();
        continue;
      }
    } else {
      const double ta = (lo - a.y) / dy, tb = (hi - a.y) / dy;
      t0 = std::max(0.0, std::min(ta, tb));
      t1 = std::min(1.0, std::max(ta, tb));
      if (t0 > t1) {
        flush();
        continue;
      }
    }
    auto at = [&](double t) { return ChartPoint{a.x + (b.x - a.x) * t, std::clamp(a.y + dy * t, lo, hi)}; };
    if (t0 > 0) flush();
    if (current.empty()) current.push_back(at(t0));
    current.push_back(at(t1));
    if (t1 < 1) flush();
  }
  flush();
  return out;
}

// The tick labels that fit side by side: each keeps half a character to the one before it and
// stays on the canvas.
std::vector<bool> labelsThatFit(const std::vector<double>& centres, const std::vector<double>& widths, double gap,
                                double canvasWidth) {
  std::vector<bool> keep(centres.size(), false);
  double lastRight = -1e300;
  for (size_t i = 0; i < centres.size(); ++i) {
    const double l = centres[i] - widths[i] / 2, r = centres[i] + widths[i] / 2;
    if (l < lastRight + gap || l < 0 || r > canvasWidth) continue;
    keep[i] = true;
    lastRight = r;
  }
  return keep;
}

struct LegendSlot {
  const ChartLegendEntry* entry;
  double x;
  int row;
};

constexpr double kSwatch = 1.5;     // swatch width (in font sizes)
constexpr double kLegendRow = 1.3;  // legend row height

double legendEntryWidth(const ChartLegendEntry& e, double f) { return f * (kSwatch + 0.5) + textWidth(e.text, f); }

// The legend's entries in rows from `left` to `right`: a new row where the next entry would not fit.
std::vector<LegendSlot> legendSlots(const Chart& chart, double left, double right, double f, int& rows) {
  std::vector<LegendSlot> slots;
  rows = chart.legend.empty() ? 0 : 1;
  double x = left;
  for (const ChartLegendEntry& e : chart.legend) {
    const double w = legendEntryWidth(e, f);
    if (x > left && x + w > right) {
      ++rows;
      x = left;
    }
    slots.push_back({&e, x, rows - 1});
    x += w + f * 1.5;
  }
  return slots;
}

}  // namespace

namespace {

// Canvas heights (in font sizes) above and below the plot without the legend's rows: the title
// and the axis titles, the time or date labels and the space under the last legend row.
constexpr double kAbovePlot = 3.2;
constexpr double kBelowPlot = 1.5 + 0.8;
constexpr double kLeastPlot = 3;  // the lowest plot worth drawing

}  // namespace

bool chartTooSmall(double width, double height, double fontSize) {
  return width < kChartMinWidth * fontSize / 12 || height < fontSize * (kAbovePlot + kLeastPlot + kBelowPlot);
}

double chartMinimumHeight(const Chart& chart, double width, double f) {
  const double least = kChartMinHeight * f / 12;
  if (chart.empty()) return least;
  int rows = 0;
  legendSlots(chart, f, width - f * 2, f, rows);
  return std::max(least, f * (kAbovePlot + kLeastPlot + kBelowPlot + rows * kLegendRow));
}

ChartScene chartScene(const Chart& chart, double width, double height, double f) {
  if (chart.view == ChartView::Calendar) return calendarScene(chart, width, height, f);
  ChartScene sc = titledScene(chart, width, height, f);
  auto& items = sc.items;
  if (chart.empty() || chartTooSmall(width, height, f)) {
    const std::string text = chart.empty() ? chart.emptyText : "Zu wenig Platz für das Diagramm";
    items.push_back(textItem(width / 2, height / 2, text, SceneAnchor::Middle));
    return sc;
  }
  double leftLabels = 0, rightLabels = 0;
  for (const auto& t : chart.y[0].ticks) leftLabels = std::max(leftLabels, textWidth(t.label, f));
  for (const auto& t : chart.y[1].ticks) rightLabels = std::max(rightLabels, textWidth(t.label, f));
  sc.left = leftLabels + f * 1.2;
  sc.right = width - (chart.rightAxis ? rightLabels + f * 1.2 : f * 1.5);
  if (sc.right < sc.left + 10) sc.right = sc.left + 10;
  int legendRows = 0;
  std::vector<LegendSlot> slots = legendSlots(chart, f, width - f * 2, f, legendRows);
  // Too low for the legend's rows: the plot keeps its room and the legend is left out.
  if (height < f * (kAbovePlot + kLeastPlot + kBelowPlot + legendRows * kLegendRow)) {
    slots.clear();
    legendRows = 0;
  }
  const double legendBottom = height - f * 0.8;  // the baseline of the legend's last row
  sc.top = f * kAbovePlot;
  sc.bottom = height - f * (kBelowPlot + legendRows * kLegendRow);
  if (sc.bottom < sc.top + 10) sc.bottom = sc.top + 10;

  // Grid and value ticks; labels closer than a line to the one before are left out.
  auto valueLabels = [&](int axis) {
    const auto& ticks = chart.y[axis].ticks;
    size_t every = 1;
    if (ticks.size() >= 2) {
      const double spacing = std::fabs(sc.toY(chart, axis, ticks[0].value) - sc.toY(chart, axis, ticks[1].value));
      if (spacing > 0) every = static_cast<size_t>(std::ceil(f * 1.5 / spacing));
      every = std::max<size_t>(every, 1);
    }
    return every;
  };
  const size_t leftEvery = valueLabels(0);
  for (size_t i = 0; i < chart.y[0].ticks.size(); ++i) {
    const auto& t = chart.y[0].ticks[i];
    const double y = sc.toY(chart, 0, t.value);
    items.push_back(lineItem(SceneInk::Grid, {{sc.left, y}, {sc.right, y}}));
    if (i % leftEvery == 0) items.push_back(textItem(sc.left - f * 0.5, y + f * 0.35, t.label, SceneAnchor::End));
  }
  auto axisInk = [&](SceneItem item, int axis) {
    if (chart.y[axis].colour) {
      item.ink = SceneInk::Colour;
      item.colour = *chart.y[axis].colour;
    }
    return item;
  };
  if (chart.rightAxis) {
    const size_t rightEvery = valueLabels(1);
    for (size_t i = 0; i < chart.y[1].ticks.size(); ++i) {
      const auto& t = chart.y[1].ticks[i];
      const double y = sc.toY(chart, 1, t.value);
      items.push_back(axisInk(lineItem(SceneInk::Axis, {{sc.right, y}, {sc.right + f * 0.3, y}}), 1));
      if (i % rightEvery == 0)
        items.push_back(axisInk(textItem(sc.right + f * 0.5, y + f * 0.35, t.label, SceneAnchor::Start), 1));
    }
  }
  items.push_back(axisInk(textItem(sc.left, sc.top - f * 0.6, chart.y[0].title, SceneAnchor::End), 0));
  if (chart.rightAxis)
    items.push_back(axisInk(textItem(width - f * 0.5, sc.top - f * 0.6, chart.y[1].title, SceneAnchor::End), 1));

  // Bars first, then lines (faint ones below the others, as they come in the series order).
  const double strip = std::max(4.0, f * 0.7);
  std::vector<SceneItem> strips;
  for (const ChartSeries& s : chart.series) {
    if (s.kind != ChartSeriesKind::Bars) continue;
    const double half = s.barWidth / 2;
    const double base = sc.toY(chart, s.axis, 0);
    for (size_t i = 0; i < s.points.size(); ++i) {
      const ChartPoint& p = s.points[i];
      const Colour colour = i < s.barColours.size() ? s.barColours[i] : s.colour;
      const ChartBarLook look = i < s.barLooks.size() ? s.barLooks[i] : ChartBarLook::Filled;
      const double x0 = sc.toX(chart, p.x - half);
      const double w = sc.toX(chart, p.x + half) - x0;
      const double top = std::clamp(sc.toY(chart, s.axis, p.y), sc.top, sc.bottom);
      if (look == ChartBarLook::Filled) {
        // A value too small for the scale still shows as a sliver.
        const double h = std::max(std::fabs(base - top), p.y > 0 ? 1.0 : 0.0);
        items.push_back(rectItem(colour, x0, base - h, w, h));
        continue;
      }
      if (look == ChartBarLook::SetAside && base - top > strip) {
        // Neutral, so that it is not taken for a paler mark colour; the strip carries the mark.
        SceneItem r = rectItem(kChartNoValueColour, x0, top, w, base - top);
        r.opacity = 0.25;
        r.dashed = true;
        items.push_back(std::move(r));
        // A value beyond the scale: an arrow at the top says it goes on.
        if (sc.toY(chart, s.axis, p.y) < sc.top)
          items.push_back(lineItem(SceneInk::Axis, {{x0 + w * 0.25, top + f * 0.6}, {x0 + w * 0.5, top + f * 0.15},
                                                    {x0 + w * 0.75, top + f * 0.6}}, 1.2));
      }
      // The strips come after the lines, so that no line hides them.
      strips.push_back(rectItem(colour, x0, base - strip, w, strip));
    }
  }
  for (const ChartSeries& s : chart.series) {
    if (s.kind != ChartSeriesKind::Line) continue;
    size_t from = 0;
    std::vector<size_t> ends = s.breaks;
    ends.push_back(s.points.size());
    for (size_t to : ends) {
      if (to <= from) continue;
      std::vector<ChartPoint> points;
      points.reserve(to - from);
      for (size_t i = from; i < to; ++i)
        points.push_back({sc.toX(chart, s.points[i].x), sc.toY(chart, s.axis, s.points[i].y)});
      from = to;
      if (points.size() == 1) {
        // A sample with gaps on both sides: a dot, or it would not show at all.
        const ChartPoint& p = points.front();
        if (p.y < sc.top || p.y > sc.bottom) continue;
        const double d = std::max(3.0, f * 0.35);
        SceneItem dot = rectItem(s.colour, p.x - d / 2, p.y - d / 2, d, d);
        dot.outline = false;
        dot.opacity = s.faint ? 0.45 : 1.0;
        items.push_back(std::move(dot));
        continue;
      }
      for (auto& stretch : clipToBand(points, sc.top, sc.bottom)) {
        SceneItem l = lineItem(SceneInk::Colour, std::move(stretch), s.faint ? 1.0 : 1.6);
        l.colour = s.colour;
        l.opacity = s.faint ? 0.45 : 1.0;
        l.dashed = s.dashed;
        items.push_back(std::move(l));
      }
    }
  }

  items.insert(items.end(), std::make_move_iterator(strips.begin()), std::make_move_iterator(strips.end()));

  // Axes and the time or date ticks.
  items.push_back(lineItem(SceneInk::Axis, {{sc.left, sc.top}, {sc.left, sc.bottom}, {sc.right, sc.bottom}}));
  if (chart.rightAxis) items.push_back(axisInk(lineItem(SceneInk::Axis, {{sc.right, sc.top}, {sc.right, sc.bottom}}), 1));
  std::vector<double> centres, widths;
  for (const auto& t : chart.x.ticks) {
    centres.push_back(sc.toX(chart, t.value));
    widths.push_back(textWidth(t.label, f));
  }
  const std::vector<bool> fits = labelsThatFit(centres, widths, f * 0.6, width);
  for (size_t i = 0; i < chart.x.ticks.size(); ++i) {
    const double x = centres[i];
    items.push_back(lineItem(SceneInk::Axis, {{x, sc.bottom}, {x, sc.bottom + f * 0.3}}));
    if (fits[i]) items.push_back(textItem(x, sc.bottom + f * 1.4, chart.x.ticks[i].label, SceneAnchor::Middle));
  }

  // Legend: a swatch and the text of every entry, in rows at the bottom.
  for (const LegendSlot& slot : slots) {
    const ChartLegendEntry& e = *slot.entry;
    const double x = slot.x;
    const double y = legendBottom - (legendRows - 1 - slot.row) * kLegendRow * f;
    const Colour colour = e.colour.value_or(kChartNoValueColour);
    switch (e.look) {
      case ChartLegendEntry::Line: {
        SceneItem l = lineItem(SceneInk::Colour, {{x, y - f * 0.35}, {x + f * kSwatch, y - f * 0.35}}, e.faint ? 1.0 : 2.0);
        l.colour = colour;
        l.opacity = e.faint ? 0.45 : 1.0;
        l.dashed = e.dashed;
        items.push_back(std::move(l));
        break;
      }
      case ChartLegendEntry::Box: items.push_back(rectItem(colour, x, y - f * 0.75, f * kSwatch, f * 0.75)); break;
      case ChartLegendEntry::Strip:
        items.push_back(rectItem(colour, x, y - std::min(strip, f * 0.75), f * kSwatch, std::min(strip, f * 0.75)));
        break;
      case ChartLegendEntry::SetAside: {
        SceneItem r = rectItem(colour, x, y - f * 0.75, f * kSwatch, f * 0.75);
        r.opacity = 0.25;
        r.dashed = true;
        items.push_back(std::move(r));
        break;
      }
    }
    items.push_back(textItem(x + f * (kSwatch + 0.5), y, e.text, SceneAnchor::Start));
  }
  return sc;
}

}  // namespace kv
