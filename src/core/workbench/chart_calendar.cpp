/*
 * Turns daily yield records into a calendar chart, lays that chart out on a canvas and finds the
 * cell under a pointer. deviceCells takes colours and notes from the day list view;
 * installationCalendar and deviceCalendar place these cells in whole columns and rows and gather
 * the marks met in a map, which addLegend appends as series without points. calendarScene then
 * fixes the grid's rectangle in canvas units. calendarCellRect and calendarCellAt derive the cell
 * size from that rectangle, so they need the scene made from the same chart.
 */
#include "core/workbench/chart_calendar.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/base/text.h"
#include "core/workbench/workbench_views.h"

namespace kv {

namespace {

// Counts local calendar dates, not hours, so the difference of two results stays a whole number of
// days across a clock change.
int64_t dayNumber(Stamp t) {
  const std::tm tm = localTime(t);
  return daysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Monday 0 ... Sunday 6 (1 January 1970 was a Thursday).
int weekday(int64_t dayNo) { return static_cast<int>(((dayNo + 3) % 7 + 7) % 7); }

// One device's days with their colours and notes, oldest first.
struct DayCell {
  Stamp day;
  Colour colour;
  std::string note;
};

// Pairs the n-th row of the day view with the n-th entry of inv.data.days, so it needs one row per
// day in the same order. The marks it meets are added to `legend`, which installationCalendar
// shares between its devices.
std::vector<DayCell> deviceCells(const Installation& installation, const Inverter& inv,
                                 std::map<std::string, Colour>& legend) {
  // The marks only: the day-curve column (from the minutes) is not needed here.
  const std::vector<MinuteDay> noMinutes;
  const ListView view = buildDayView(installation, inv, &noMinutes);
  uint32_t best = 0;
  size_t i = 0;
  for (const auto& [t, d] : inv.data.days) {
    (void)t;
    // Marked days stay out of the maximum: a single faulty high value would otherwise make the
    // ordinary days look pale.
    if (!view.rows[i].background) best = std::max(best, d.eday);
    ++i;
  }
  std::vector<DayCell> cells;
  cells.reserve(inv.data.days.size());
  i = 0;
  const std::string name = inverterTitle(inv);
  for (const auto& [t, d] : inv.data.days) {
    const ListRow& row = view.rows[i++];
    DayCell c{t, {}, formatStamp(t, FormatDateLong) + "  " + name + ": " + row.columns[2] + " Wh"};
    if (row.background) {
      c.colour = *row.background;
      c.note += "  " + row.columns[3];
      // The text of this mark goes on with the day's figures, so its variants are folded into one
      // legend entry. emplace keeps the colour first seen for a text.
      legend.emplace(row.columns[3].rfind("Abweichung Gesamtzaehler", 0) == 0 ? "Abweichung Gesamtzaehler"
                                                                               : row.columns[3],
                     *row.background);
    } else if (d.eday == 0 || best == 0) {
      // `best` is 0 when no unmarked day has a yield; testing it here keeps the division below
      // from dividing by zero.
      c.colour = kCalendarZeroColour;
    } else {
      // 15000 Wh against a best day of 20000 Wh gives a share of 0.75.
      c.colour = calendarYieldColour(std::min(1.0, static_cast<double>(d.eday) / best));
    }
    cells.push_back(std::move(c));
  }
  return cells;
}

// The map yields each text once and sorted, so the legend's order does not depend on which day
// showed a mark first.
void addLegend(Chart& chart, const std::map<std::string, Colour>& legend) {
  for (const auto& [text, colour] : legend) {
    ChartSeries s;
    s.kind = ChartSeriesKind::Cells;
    s.name = text;
    s.colour = colour;
    s.key = -1;
    chart.series.push_back(std::move(s));
  }
}

Chart installationCalendar(const Installation& installation) {
  Chart chart;
  chart.view = ChartView::Calendar;
  // The configuration file's name, without its folder.
  const size_t slash = installation.name.find_last_of('/');
  chart.title = "Kalender " + (slash == std::string::npos ? installation.name : installation.name.substr(slash + 1));
  Stamp first = 0, last = 0;
  bool any = false;
  for (const auto& [key, inv] : installation.inverters) {
    (void)key;
    if (inv.data.days.empty()) continue;
    const Stamp a = inv.data.days.begin()->first, b = inv.data.days.rbegin()->first;
    // Until `any` is set the two stamps hold no real day, so the first device with days assigns
    // them instead of comparing.
    first = any ? std::min(first, a) : a;
    last = any ? std::max(last, b) : b;
    any = true;
  }
  if (!any) {
    chart.emptyText = "Keine Tageswerte";
    return chart;
  }
  // Column 0 is the earliest day of all devices; a device that starts later begins further right
  // in its row.
  const int64_t origin = dayNumber(first);
  chart.origin = createStartStamp(first, PeriodDay);
  std::map<std::string, Colour> legend;
  int row = 0;
  for (const auto& [key, inv] : installation.inverters) {
    ChartSeries s;
    s.kind = ChartSeriesKind::Cells;
    s.name = inverterTitle(inv);
    s.key = key;
    for (DayCell& c : deviceCells(installation, inv, legend)) {
      s.points.push_back({static_cast<double>(dayNumber(c.day) - origin), static_cast<double>(row)});
      s.barColours.push_back(c.colour);
      s.days.push_back(c.day);
      s.notes.push_back(std::move(c.note));
    }
    chart.y[0].ticks.push_back({row + 0.5, s.name});
    chart.series.push_back(std::move(s));
    ++row;
  }
  chart.x.min = 0;
  // One past the last column: 1 to 31 March gives columns 0 to 30 and a maximum of 31.
  chart.x.max = static_cast<double>(dayNumber(last) - origin + 1);
  chart.y[0].min = 0;
  chart.y[0].max = row;
  // A tick at the first of every month; January names its year.
  const std::tm f = localTime(first);
  // The loop ends at the break, once a month starts beyond the range. With 15 November 2023 as
  // first day, 1 November is column -14 and gets no tick, 1 December is column 16, and 1 January
  // is column 47, labelled 2024.
  for (int y = f.tm_year + 1900, m = f.tm_mon + 1;; ++m) {
    if (m > 12) {
      m = 1;
      ++y;
    }
    const int64_t col = daysFromCivil(y, m, 1) - origin;
    if (col >= chart.x.max) break;
    if (col >= 0) chart.x.ticks.push_back({static_cast<double>(col), m == 1 ? intToText(y) : kMonthNames[m - 1]});
  }
  addLegend(chart, legend);
  return chart;
}

Chart deviceCalendar(const Installation& installation, const Inverter& inv) {
  Chart chart;
  chart.view = ChartView::Calendar;
  chart.title = "Kalender " + inverterTitle(inv);
  if (inv.data.days.empty()) {
    chart.emptyText = "Keine Tageswerte";
    return chart;
  }
  constexpr int kBlockRows = 8;  // seven weekdays and a spacer
  std::map<std::string, Colour> legend;
  // Holds indices into chart.series, which stay valid when push_back moves the elements. The index
  // is also the block's number from the top, so a year without records takes no space.
  std::map<int, size_t> blockOfYear;
  const int firstYear = localTime(inv.data.days.begin()->first).tm_year + 1900;
  for (DayCell& c : deviceCells(installation, inv, legend)) {
    const std::tm tm = localTime(c.day);
    const int year = tm.tm_year + 1900;
    auto found = blockOfYear.find(year);
    if (found == blockOfYear.end()) {
      ChartSeries s;
      s.kind = ChartSeriesKind::Cells;
      s.name = intToText(year);
      s.key = year;
      found = blockOfYear.emplace(year, chart.series.size()).first;
      chart.series.push_back(std::move(s));
    }
    ChartSeries& s = chart.series[found->second];
    const int64_t jan1 = daysFromCivil(year, 1, 1);
    const int64_t dayNo = daysFromCivil(year, tm.tm_mon + 1, tm.tm_mday);
    // Adding the weekday of 1 January makes the columns change on Mondays. In 2023 that day was a
    // Sunday (6), so it falls in week 6 / 7 = 0 and the Monday after it in 7 / 7 = 1.
    const int64_t week = (dayNo - jan1 + weekday(jan1)) / 7;
    const int block = static_cast<int>(found->second);
    // A Wednesday (2) in the second block lands in row 1 * 8 + 2 = 10.
    s.points.push_back({static_cast<double>(week), static_cast<double>(block * kBlockRows + weekday(dayNo))});
    s.barColours.push_back(c.colour);
    s.days.push_back(c.day);
    s.notes.push_back(std::move(c.note));
  }
  // Counted before addLegend runs, because the legend's series are not year blocks.
  const int blocks = static_cast<int>(chart.series.size());
  for (int b = 0; b < blocks; ++b) chart.y[0].ticks.push_back({b * kBlockRows + 3.5, chart.series[b].name});
  chart.x.min = 0;
  // A leap year that starts on a Sunday reaches week (365 + 6) / 7 = 53, so 54 columns hold any
  // year.
  chart.x.max = 54;
  chart.y[0].min = 0;
  // The last block needs no spacer below it: two blocks take 15 rows.
  chart.y[0].max = blocks * kBlockRows - 1;
  // Month ticks of the first year (the others' fall within a week of them).
  const int64_t jan1 = daysFromCivil(firstYear, 1, 1);
  for (int m = 1; m <= 12; ++m)
    chart.x.ticks.push_back(
        {static_cast<double>((daysFromCivil(firstYear, m, 1) - jan1 + weekday(jan1)) / 7), kMonthNames[m - 1]});
  addLegend(chart, legend);
  return chart;
}


// Cell size in canvas units: the grid fills the plot area's width; rows are at most square.
struct Grid {
  double cellW = 0, cellH = 0;
};

// Recovers the cell size from the scene's rectangle, so drawing and hit testing share one
// geometry. The lower limit of 1 keeps an empty range from dividing by zero.
Grid gridOf(const Chart& chart, const ChartScene& sc) {
  Grid g;
  const double cols = std::max(1.0, chart.x.max - chart.x.min);
  const double rows = std::max(1.0, chart.y[0].max - chart.y[0].min);
  g.cellW = (sc.right - sc.left) / cols;
  g.cellH = (sc.bottom - sc.top) / rows;
  return g;
}

}  // namespace

Colour calendarYieldColour(double share) {
  share = std::clamp(share, 0.0, 1.0);
  // From a pale green for a dull day to a deep green for the best one.
  auto mix = [share](int a, int b) { return static_cast<uint8_t>(std::lround(a + (b - a) * share)); };
  // Half the best yield gives 110, 170, 120.
  return {mix(220, 0), mix(240, 100), mix(210, 30)};
}

Chart buildCalendarChart(const Installation& installation, const Inverter* inverter) {
  return inverter ? deviceCalendar(installation, *inverter) : installationCalendar(installation);
}

ChartScene calendarScene(const Chart& chart, double width, double height, double f) {
  ChartScene sc = titledScene(chart, width, height, f);
  auto& items = sc.items;
  if (chart.empty()) {
    items.push_back(textItem(width / 2, height / 2, chart.emptyText, SceneAnchor::Middle));
    return sc;
  }
  double labels = 0;
  for (const auto& t : chart.y[0].ticks) labels = std::max(labels, textWidth(t.label, f));
  sc.left = labels + f * 1.2;
  // Keeps the grid at least 10 units wide when long labels use up a narrow canvas.
  sc.right = std::max(sc.left + 10, width - f * 1.5);
  sc.top = f * 2.6;
  // The legend: the yield scale, then the marks shown; laid out in lines first, to keep room for it.
  std::vector<std::pair<Colour, std::string>> legend = {
      {kCalendarZeroColour, "0 Wh"}, {calendarYieldColour(0.5), "50 %"}, {calendarYieldColour(1), "bester Tag"}};
  for (const ChartSeries& s : chart.series)
    if (s.points.empty()) legend.emplace_back(s.colour, s.name);
  std::vector<std::pair<double, int>> place;  // x and line of each entry
  {
    double x = sc.left;
    int line = 0;
    for (const auto& entry : legend) {
      // The first entry of a line is never wrapped, so one wider than the canvas still gets a
      // place and leaves no empty line.
      if (x > sc.left && x + f * 1.6 + textWidth(entry.second, f) > width - f) {
        x = sc.left;
        ++line;
      }
      place.emplace_back(x, line);
      x += f * 2.6 + textWidth(entry.second, f);
    }
  }
  const int legendLines = place.empty() ? 0 : place.back().second + 1;
  // Room below for the month labels and the legend.
  const double maxBottom = std::max(sc.top + 10, height - f * (2.7 + 1.5 * legendLines));
  const double rows = std::max(1.0, chart.y[0].max - chart.y[0].min);
  const double cols = std::max(1.0, chart.x.max - chart.x.min);
  // Cells no taller than two lines of text, and than they are wide unless that is less than a line.
  const double cellW = (sc.right - sc.left) / cols;
  // With f = 12, cells 2 wide may be 12 high, cells 16 wide 16 high and cells 40 wide 24 high, as
  // far as the height allows.
  const double cellH = std::min({(maxBottom - sc.top) / rows, std::max(cellW, f), f * 2});
  // The bottom moves up to the last row, so that gridOf arrives at this same cellH. It has to be
  // set before calendarCellRect is called below.
  sc.bottom = sc.top + cellH * rows;

  // The grid's background shows days without a record.
  SceneItem back = rectItem({}, sc.left, sc.top, sc.right - sc.left, sc.bottom - sc.top, false);
  back.ink = SceneInk::Grid;
  back.opacity = 0.35;
  // Added before the cells, which then cover it wherever a day has a record.
  items.push_back(std::move(back));
  for (size_t s = 0; s < chart.series.size(); ++s)
    for (size_t i = 0; i < chart.series[s].points.size(); ++i) items.push_back(calendarCellRect(chart, sc, {s, i}));
  // Row labels; where rows are lower than a line, only every so many of them.
  const double rowsPerTick = chart.y[0].ticks.size() > 1 ? chart.y[0].ticks[1].value - chart.y[0].ticks[0].value : 1;
  // With f = 12 and rows 3 high, device labels need ceil(10.8 / 3) = 4, so every fourth is drawn;
  // year blocks are 8 * 3 = 24 high and keep all of theirs.
  const size_t every = static_cast<size_t>(std::max(1.0, std::ceil(f * 0.9 / std::max(cellH * rowsPerTick, 1e-9))));
  for (size_t i = 0; i < chart.y[0].ticks.size(); i += every) {
    const auto& t = chart.y[0].ticks[i];
    items.push_back(textItem(sc.left - f * 0.5, sc.top + t.value * cellH + f * 0.35, t.label, SceneAnchor::End));
  }
  double lastEnd = -1e9;
  for (const auto& t : chart.x.ticks) {
    const double x = sc.left + (t.value - chart.x.min) * cellW;
    SceneItem tick;
    tick.kind = SceneItem::Polyline;
    tick.ink = SceneInk::Axis;
    tick.points = {{x, sc.bottom}, {x, sc.bottom + f * 0.3}};
    items.push_back(std::move(tick));
    const double w = textWidth(t.label, f);
    // The tick line is already added; only its text is dropped.
    if (x < lastEnd + f * 0.3) continue;  // no room for this label
    items.push_back(textItem(x, sc.bottom + f * 1.4, t.label, SceneAnchor::Start));
    lastEnd = x + w;
  }

  for (size_t e = 0; e < legend.size(); ++e) {
    const double x = place[e].first;
    // The first legend line sits 3.2 f below the grid, clear of the month labels at 1.4 f.
    const double y = sc.bottom + f * 3.2 + f * 1.5 * place[e].second;
    SceneItem r = rectItem(legend[e].first, x, y - f * 0.75, f * 1.2, f * 0.75, false);
    r.outline = true;
    items.push_back(std::move(r));
    items.push_back(textItem(x + f * 1.6, y, legend[e].second, SceneAnchor::Start));
  }
  return sc;
}

// Does no bounds check on the cell: both indices must belong to this chart, as those from
// calendarCellAt do.
SceneItem calendarCellRect(const Chart& chart, const ChartScene& scene, const CalendarCell& cell) {
  const Grid g = gridOf(chart, scene);
  const ChartSeries& s = chart.series[cell.series];
  const ChartPoint& p = s.points[cell.index];
  // A hair of space between cells where they are large enough to show it.
  const double gapW = g.cellW >= 4 ? 1 : 0, gapH = g.cellH >= 4 ? 1 : 0;
  return rectItem(cell.index < s.barColours.size() ? s.barColours[cell.index] : s.colour,
                  scene.left + (p.x - chart.x.min) * g.cellW, scene.top + (p.y - chart.y[0].min) * g.cellH,
                  g.cellW - gapW, g.cellH - gapH, false);
}

std::optional<CalendarCell> calendarCellAt(const Chart& chart, const ChartScene& scene, double px, double py) {
  if (chart.view != ChartView::Calendar || chart.empty()) return std::nullopt;
  // Right and bottom edges are excluded, since a position there would round down to a column or
  // row past the last one.
  if (px < scene.left || px >= scene.right || py < scene.top || py >= scene.bottom) return std::nullopt;
  const Grid g = gridOf(chart, scene);
  if (g.cellW <= 0 || g.cellH <= 0) return std::nullopt;
  // With cells 10 wide and the grid starting at 50, x = 73 gives column 2. The gap drawn between
  // two cells counts for the one before it.
  const double col = std::floor((px - scene.left) / g.cellW) + chart.x.min;
  const double row = std::floor((py - scene.top) / g.cellH) + chart.y[0].min;
  for (size_t s = 0; s < chart.series.size(); ++s) {
    const auto& pts = chart.series[s].points;
    // Comparing doubles exactly works because both sides are whole numbers. Spacer rows and days
    // without a record match no point.
    for (size_t i = 0; i < pts.size(); ++i)
      if (pts[i].x == col && pts[i].y == row) return CalendarCell{s, i};
  }
  return std::nullopt;
}

}  // namespace kv
