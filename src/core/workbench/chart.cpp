#include "core/workbench/chart.h"

#include <algorithm>
#include <cmath>

#include "core/base/text.h"
#include "core/demo/demo_data.h"
#include "core/workbench/chart_calendar.h"
#include "core/workbench/workbench_views.h"

namespace kv {

namespace {

constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                         "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};

// A value axis from 0 to a round number at or above `largest`, in at most six steps of 1, 2, 2.5
// or 5 times a power of ten. Axes of tiny or no values run to 10.
ChartAxis valueAxis(const std::string& title, double largest) {
  constexpr int kMaxSteps = 6;
  ChartAxis axis;
  axis.title = title;
  if (!(largest > 10)) largest = 10;
  const double magnitude = std::pow(10.0, std::floor(std::log10(largest / kMaxSteps)));
  double step = 10 * magnitude;
  for (double f : {1.0, 2.0, 2.5, 5.0}) {
    if (f == 2.5 && magnitude < 10) continue;  // keeps the labels whole numbers
    if (std::ceil(largest / (f * magnitude) - 1e-9) <= kMaxSteps) {
      step = f * magnitude;
      break;
    }
  }
  const double top = std::ceil(largest / step - 1e-9) * step;
  axis.min = 0;
  axis.max = top;
  for (int i = 0; i * step <= top + step / 2; ++i) {
    const double v = i * step;
    axis.ticks.push_back({v, intToText(static_cast<int64_t>(std::llround(v)))});
  }
  return axis;
}

std::string twoDigits(int v) { return zeroPadded(v, 2); }

std::string clockText(const std::tm& tm) { return twoDigits(tm.tm_hour) + ":" + twoDigits(tm.tm_min); }

std::string monthText(Stamp key) {
  const std::tm tm = localTime(key);
  return intToText(tm.tm_mon + 1) + "." + intToText(tm.tm_year + 1900);
}

std::string inverterTitle(const Inverter& inverter) {
  return inverter.name.empty() ? "WR " + intToText(inverter.index) : inverter.name;
}

// Marks of a list's rows by their keys (rows ascend by key, as the series do).
struct RowMarks {
  const ListView& view;
  const ListRow* find(Stamp key) const {
    auto it = std::lower_bound(view.rows.begin(), view.rows.end(), key,
                               [](const ListRow& r, Stamp k) { return r.key < k; });
    return it != view.rows.end() && it->key == key ? &*it : nullptr;
  }
};

// Bars of a period's records with their running sum (right axis) and the period's own value.
template <class Record>
void addBarsAndSums(Chart& chart, const std::vector<std::pair<double, const Record*>>& bars,
                    const std::vector<const ListRow*>& rows, const std::vector<std::string>& labels,
                    uint32_t (*valueOf)(const Record&), const std::optional<uint32_t>& total,
                    const std::string& barName, const std::string& totalName, int markColumn) {
  ChartSeries barSeries;
  barSeries.name = barName;
  barSeries.kind = ChartSeriesKind::Bars;
  barSeries.colour = kChartBarColour;
  ChartSeries sum;
  sum.name = "Summe";
  sum.axis = 1;
  sum.colour = kChartSumColour;
  double largest = 0, running = 0;
  for (size_t i = 0; i < bars.size(); ++i) {
    const double v = valueOf(*bars[i].second);
    running += v;
    largest = std::max(largest, v);
    barSeries.points.push_back({bars[i].first, v});
    const ListRow* row = rows[i];
    barSeries.barColours.push_back(row && row->background ? *row->background : kChartBarColour);
    std::string note = labels[i] + ": " + intToText(static_cast<int64_t>(v)) + " Wh";
    if (row && static_cast<size_t>(markColumn) < row->columns.size() && !row->columns[markColumn].empty())
      note += "  " + trimBlanks(row->columns[markColumn]);
    barSeries.notes.push_back(std::move(note));
    sum.points.push_back({bars[i].first, running});
  }
  chart.y[0] = valueAxis("Wh", largest);
  double right = running;
  chart.series.push_back(std::move(barSeries));
  if (!sum.points.empty()) chart.series.push_back(std::move(sum));
  if (total) {
    ChartSeries line;
    line.name = totalName;
    line.axis = 1;
    line.colour = kChartTotalColour;
    line.points = {{chart.x.min, double(*total)}, {chart.x.max, double(*total)}};
    right = std::max(right, double(*total));
    chart.series.push_back(std::move(line));
  }
  chart.y[1] = valueAxis("Wh", right);
  chart.rightAxis = true;
}

ChartSeries lineSeries(std::string name, int axis, Colour colour) {
  ChartSeries s;
  s.name = std::move(name);
  s.axis = axis;
  s.colour = colour;
  return s;
}

uint32_t dayValue(const DayData& d) { return d.eday; }
uint32_t periodValue(const MonthData& m) { return m.energy; }

}  // namespace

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
  const auto ceiling = clearDayCeiling(installation, inverter, s);
  if (!ceiling.empty()) {
    ChartSeries c = lineSeries("Klartag", 0, kChartCeilingColour);
    c.faint = true;
    c.points.reserve(ceiling.size());
    for (const auto& [t, w] : ceiling) {
      c.points.push_back({double(t - s), w});
      largestPower = std::max(largestPower, double(w));
    }
    chart.series.push_back(std::move(c));
  }
  for (int i = 0; i < 3; ++i) {
    if (!stringSeen[i]) continue;
    strings[i].name = "Pdc " + intToText(i + 1);
    strings[i].colour = kChartStringColours[i];
    for (const auto& p : strings[i].points) largestPower = std::max(largestPower, p.y);
    strings[i].breaks = pac.breaks;
    chart.series.push_back(std::move(strings[i]));
  }
  chart.series.push_back(std::move(pac));
  chart.series.push_back(std::move(eday));
  chart.y[0] = valueAxis("W", largestPower);
  chart.y[1] = valueAxis("Wh", largestEnergy);
  chart.rightAxis = true;
  return chart;
}

Chart buildMonthChart(const Installation& installation, const Inverter& inverter, Stamp month,
                      const ListView* dayView) {
  Chart chart;
  chart.view = ChartView::Month;
  const Stamp s = createStartStamp(month, PeriodMonth);
  const Stamp e = createEndStamp(month, PeriodMonth);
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
  std::vector<std::pair<double, const DayData*>> bars;
  std::vector<const ListRow*> rows;
  std::vector<std::string> labels;
  for (auto it = inverter.data.days.lower_bound(s); it != inverter.data.days.end() && it->first <= e; ++it) {
    bars.emplace_back(double(localTime(it->first).tm_mday), &it->second);
    rows.push_back(marks.find(it->first));
    labels.push_back(formatStamp(it->first, FormatDateLong));
  }
  std::optional<uint32_t> total;
  auto m = inverter.data.months.find(s);
  if (m != inverter.data.months.end()) total = m->second.energy;
  if (bars.empty() && !total) {
    chart.emptyText = "Keine Tageswerte im " + monthText(s);
    return chart;
  }
  addBarsAndSums<DayData>(chart, bars, rows, labels, dayValue, total, "Tage", "Monatswert", 3);
  return chart;
}

Chart buildYearChart(const Inverter& inverter, Stamp year, const ListView* monthView) {
  Chart chart;
  chart.view = ChartView::Year;
  const Stamp s = createStartStamp(year, PeriodYear);
  const Stamp e = createEndStamp(year, PeriodYear);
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
  std::vector<std::pair<double, const MonthData*>> bars;
  std::vector<const ListRow*> rows;
  std::vector<std::string> labels;
  for (auto it = inverter.data.months.lower_bound(s); it != inverter.data.months.end() && it->first <= e; ++it) {
    bars.emplace_back(double(localTime(it->first).tm_mon + 1), &it->second);
    rows.push_back(marks.find(it->first));
    labels.push_back(monthText(it->first));
  }
  std::optional<uint32_t> total;
  auto y = inverter.data.years.find(s);
  if (y != inverter.data.years.end()) total = y->second.energy;
  if (bars.empty() && !total) {
    chart.emptyText = "Keine Monatswerte im Jahr " + yearText;
    return chart;
  }
  addBarsAndSums<MonthData>(chart, bars, rows, labels, periodValue, total, "Monate", "Jahreswert", 3);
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
  if (row < 0 || static_cast<size_t>(row) >= view.rows.size()) return none;
  const Stamp key = view.rows[static_cast<size_t>(row)].key;
  switch (list) {
    case WorkbenchList::Months: return buildMonthChart(inst->second, inv->second, key);
    case WorkbenchList::Years: return buildYearChart(inv->second, key);
    default: return buildDayChart(inst->second, inv->second, key);
  }
}

std::string chartValueText(const Chart& chart, double x) {
  if (chart.empty() || x < chart.x.min || x > chart.x.max) return {};
  if (chart.view == ChartView::Calendar) return {};  // a cell needs both coordinates: calendarCellAt
  if (chart.view != ChartView::Day) {
    for (const ChartSeries& s : chart.series) {
      if (s.kind != ChartSeriesKind::Bars) continue;
      for (size_t i = 0; i < s.points.size(); ++i)
        if (std::fabs(s.points[i].x - x) <= s.barWidth / 2 && i < s.notes.size()) return s.notes[i];
    }
    return {};
  }
  std::string text = clockText(localTime(static_cast<Stamp>(chart.origin + std::llround(x))));
  for (const ChartSeries& s : chart.series) {
    if (s.points.empty()) continue;
    auto it = std::lower_bound(s.points.begin(), s.points.end(), x,
                               [](const ChartPoint& p, double v) { return p.x < v; });
    if (it == s.points.end() || (it != s.points.begin() && x - std::prev(it)->x < it->x - x)) --it;
    if (std::fabs(it->x - x) > kChartGapSeconds / 2.0) continue;
    text += "  " + s.name + " " + intToText(std::llround(it->y)) + " " + chart.y[s.axis].title;
  }
  return text;
}

// --- layout --------------------------------------------------------------------------------------

double ChartScene::toX(const Chart& chart, double x) const {
  const double span = chart.x.max - chart.x.min;
  return left + (span > 0 ? (x - chart.x.min) / span : 0) * (right - left);
}

double ChartScene::toY(const Chart& chart, int axis, double y) const {
  const ChartAxis& a = chart.y[axis];
  const double span = a.max - a.min;
  return bottom - (span > 0 ? (y - a.min) / span : 0) * (bottom - top);
}

double ChartScene::fromX(const Chart& chart, double px) const {
  if (right <= left) return chart.x.min;
  return chart.x.min + (px - left) / (right - left) * (chart.x.max - chart.x.min);
}

namespace {

// Characters of a UTF-8 text.
size_t glyphs(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

double textWidth(const std::string& text, double font) { return 0.6 * font * static_cast<double>(glyphs(text)); }

SceneItem textItem(double x, double y, std::string text, SceneAnchor anchor, bool bold = false) {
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

SceneItem lineItem(SceneInk ink, std::vector<ChartPoint> points, double width = 1) {
  SceneItem l;
  l.kind = SceneItem::Polyline;
  l.ink = ink;
  l.points = std::move(points);
  l.width = width;
  return l;
}

}  // namespace

ChartScene chartScene(const Chart& chart, double width, double height, double f) {
  if (chart.view == ChartView::Calendar) return calendarScene(chart, width, height, f);
  ChartScene sc;
  sc.width = width;
  sc.height = height;
  sc.fontSize = f;
  auto& items = sc.items;
  items.push_back(textItem(f, f * 1.4, chart.title, SceneAnchor::Start, true));
  if (chart.empty()) {
    items.push_back(textItem(width / 2, height / 2, chart.emptyText, SceneAnchor::Middle));
    return sc;
  }
  double leftLabels = 0, rightLabels = 0;
  for (const auto& t : chart.y[0].ticks) leftLabels = std::max(leftLabels, textWidth(t.label, f));
  for (const auto& t : chart.y[1].ticks) rightLabels = std::max(rightLabels, textWidth(t.label, f));
  sc.left = leftLabels + f * 1.2;
  sc.right = width - (chart.rightAxis ? rightLabels + f * 1.2 : f * 1.5);
  sc.top = f * 3.2;
  sc.bottom = height - f * 3.6;
  if (sc.right < sc.left + 10) sc.right = sc.left + 10;
  if (sc.bottom < sc.top + 10) sc.bottom = sc.top + 10;

  // Grid and value ticks.
  for (const auto& t : chart.y[0].ticks) {
    const double y = sc.toY(chart, 0, t.value);
    items.push_back(lineItem(SceneInk::Grid, {{sc.left, y}, {sc.right, y}}));
    items.push_back(textItem(sc.left - f * 0.5, y + f * 0.35, t.label, SceneAnchor::End));
  }
  if (chart.rightAxis)
    for (const auto& t : chart.y[1].ticks) {
      const double y = sc.toY(chart, 1, t.value);
      items.push_back(lineItem(SceneInk::Axis, {{sc.right, y}, {sc.right + f * 0.3, y}}));
      items.push_back(textItem(sc.right + f * 0.5, y + f * 0.35, t.label, SceneAnchor::Start));
    }
  items.push_back(textItem(sc.left, sc.top - f * 0.6, chart.y[0].title, SceneAnchor::End));
  if (chart.rightAxis) items.push_back(textItem(sc.right, sc.top - f * 0.6, chart.y[1].title, SceneAnchor::Start));

  // Bars first, then lines (faint ones below the others, as they come in the series order).
  for (const ChartSeries& s : chart.series) {
    if (s.kind != ChartSeriesKind::Bars) continue;
    const double half = s.barWidth / 2;
    const double base = sc.toY(chart, s.axis, 0);
    for (size_t i = 0; i < s.points.size(); ++i) {
      const ChartPoint& p = s.points[i];
      SceneItem r;
      r.kind = SceneItem::Rect;
      r.colour = i < s.barColours.size() ? s.barColours[i] : s.colour;
      r.outline = true;
      r.x = sc.toX(chart, p.x - half);
      r.w = sc.toX(chart, p.x + half) - r.x;
      const double top = sc.toY(chart, s.axis, p.y);
      r.y = std::min(top, base);
      r.h = std::fabs(base - top);
      items.push_back(std::move(r));
    }
  }
  for (const ChartSeries& s : chart.series) {
    if (s.kind != ChartSeriesKind::Line) continue;
    size_t from = 0;
    std::vector<size_t> ends = s.breaks;
    ends.push_back(s.points.size());
    for (size_t to : ends) {
      if (to <= from) continue;
      SceneItem l = lineItem(SceneInk::Colour, {}, s.faint ? 1.0 : 1.6);
      l.colour = s.colour;
      l.opacity = s.faint ? 0.45 : 1.0;
      l.points.reserve(to - from);
      for (size_t i = from; i < to; ++i)
        l.points.push_back({sc.toX(chart, s.points[i].x), sc.toY(chart, s.axis, s.points[i].y)});
      items.push_back(std::move(l));
      from = to;
    }
  }

  // Axes and the time or date ticks.
  items.push_back(lineItem(SceneInk::Axis, {{sc.left, sc.top}, {sc.left, sc.bottom}, {sc.right, sc.bottom}}));
  if (chart.rightAxis) items.push_back(lineItem(SceneInk::Axis, {{sc.right, sc.top}, {sc.right, sc.bottom}}));
  for (const auto& t : chart.x.ticks) {
    const double x = sc.toX(chart, t.value);
    items.push_back(lineItem(SceneInk::Axis, {{x, sc.bottom}, {x, sc.bottom + f * 0.3}}));
    items.push_back(textItem(x, sc.bottom + f * 1.4, t.label, SceneAnchor::Middle));
  }

  // Legend: a swatch and the name (with the unit) of every series, in one row at the bottom.
  double x = sc.left;
  const double y = height - f * 0.8;
  for (const ChartSeries& s : chart.series) {
    if (s.kind == ChartSeriesKind::Bars) {
      SceneItem r;
      r.kind = SceneItem::Rect;
      r.colour = s.colour;
      r.outline = true;
      r.x = x;
      r.y = y - f * 0.75;
      r.w = f * 1.5;
      r.h = f * 0.75;
      items.push_back(std::move(r));
    } else {
      SceneItem l = lineItem(SceneInk::Colour, {{x, y - f * 0.35}, {x + f * 1.5, y - f * 0.35}}, s.faint ? 1.0 : 2.0);
      l.colour = s.colour;
      l.opacity = s.faint ? 0.45 : 1.0;
      items.push_back(std::move(l));
    }
    const std::string name = s.name + " (" + chart.y[s.axis].title + ")";
    items.push_back(textItem(x + f * 2, y, name, SceneAnchor::Start));
    x += f * 3.5 + textWidth(name, f);
  }
  return sc;
}

}  // namespace kv
