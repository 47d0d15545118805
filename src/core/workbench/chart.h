#pragma once
// Charts of the workbench as data: what a day, a month or a year of one inverter looks like, as
// axes with ticks and labels, lines and bars with their colours and a legend. Built from the
// model (and the marks of the workbench lists); painted by the desktop program, written as SVG
// by kvtool plot. A chart knows nothing of pixels; chartScene() lays it out on a canvas of a
// given size as lines, rectangles and texts that every painter draws the same way.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/calendar.h"
#include "core/model/installation.h"
#include "core/workbench/workbench.h"

namespace kv {

enum class ChartView { Day, Month, Year, Calendar };
// "day", "month", "year", "calendar"
const char* chartViewName(ChartView view);
std::optional<ChartView> chartViewFromName(const std::string& name);

struct ChartTick {
  double value = 0;
  std::string label;
};

struct ChartAxis {
  std::string title;
  double min = 0;
  double max = 1;
  std::vector<ChartTick> ticks;
  // A second value scale: its title and labels in the colour of the lines it measures.
  std::optional<Colour> colour;
};

struct ChartPoint {
  double x = 0;
  double y = 0;
};

// Cells: the calendar's days (chart_calendar.h); a Cells series without points is a legend entry.
enum class ChartSeriesKind { Line, Bars, Cells };

// How a bar is drawn. A day (or month) without a value still shows where it is: a short strip
// across the bar's width on the base line, in its mark colour. One whose value was set aside as
// implausible shows that strip and the set-aside value as a pale bar with a dashed outline.
enum class ChartBarLook { Filled, SetAside, Strip };

struct ChartSeries {
  std::string name;  // legend text
  ChartSeriesKind kind = ChartSeriesKind::Line;
  int axis = 0;      // 0: left value axis, 1: right value axis
  Colour colour;
  bool faint = false;  // a reference drawn thin and pale (the clear-day ceiling)
  bool dashed = false;  // a line that lies on another one (identical string powers)
  // Lines: the vertices in order. Bars: x = centre of the bar, y = its height.
  std::vector<ChartPoint> points;
  // Lines: indexes of the points that start a new stretch after a gap in the data.
  std::vector<size_t> breaks;
  // Bars: the colour of each bar (the mark of its row in the workbench list; else `colour`).
  std::vector<Colour> barColours;
  // Bars: how each bar is drawn (Filled where missing).
  std::vector<ChartBarLook> barLooks;
  // Bars: what hovering over each bar says (date, value, mark).
  std::vector<std::string> notes;
  double barWidth = 0.8;  // in x units
  // Cells: the day of each cell, and the inverter key (or year) the series stands for.
  std::vector<Stamp> days;
  int32_t key = 0;
};

// One entry of the legend: a swatch and its text.
struct ChartLegendEntry {
  enum Look { Line, Box, Strip, SetAside } look = Line;
  std::optional<Colour> colour;  // none: the axis ink
  bool faint = false;
  bool dashed = false;
  std::string text;
};

struct Chart {
  ChartView view = ChartView::Day;
  std::string title;
  Stamp origin = 0;  // day charts: x is the seconds since this midnight
  ChartAxis x;
  ChartAxis y[2];
  bool rightAxis = false;
  std::vector<ChartSeries> series;
  // The bars' colours that occur (with the marks' texts) and the lines (with their units).
  std::vector<ChartLegendEntry> legend;
  // Shown instead of the plot when there is nothing to draw.
  std::string emptyText;
  bool empty() const { return !emptyText.empty(); }
};

// The colour of bars without a mark, and the lines' colours.
inline constexpr Colour kChartBarColour{70, 130, 180};
inline constexpr Colour kChartPacColour{31, 119, 180};
inline constexpr Colour kChartEdayColour{230, 120, 20};
inline constexpr Colour kChartStringColours[3] = {{44, 160, 44}, {148, 103, 189}, {140, 86, 75}};
inline constexpr Colour kChartCeilingColour{128, 128, 128};
inline constexpr Colour kChartSumColour{230, 120, 20};
inline constexpr Colour kChartTotalColour{214, 39, 40};
// The strip of a day or month without a value and without a mark.
inline constexpr Colour kChartNoValueColour{150, 150, 150};

// The least canvas of a chart with its legend at font size 12 (larger fonts need proportionally
// more): below it the labels and a legend of a few entries leave no room for the plot.
inline constexpr int kChartMinWidth = 300;
inline constexpr int kChartMinHeight = 150;

// Minute samples further apart than this break a day line.
inline constexpr int kChartGapSeconds = 900;

// The day of `day`: pac (W, left) and eday (Wh, right) over the time of day, the strings' DC
// powers where the day has any (a string whose powers equal another's dashed, "(identical)" in
// the legend), and the demo generator's clear-day ceiling when the inverter has one. The time
// axis runs over the whole day: 23, 24 or 25 hours; the power axis follows the samples, and the
// ceiling is cut off where it rises above it.
Chart buildDayChart(const Installation& installation, const Inverter& inverter, Stamp day);
// Every day of the month of `month` as a bar coloured by its mark in the day list (`dayView`:
// the rows of buildDayView for this inverter; built here when nullptr; a day without a value or
// set aside as a strip, see ChartBarLook), their running sum and the month value on a second
// axis of their own colour; the legend names the marks that occur.
Chart buildMonthChart(const Installation& installation, const Inverter& inverter, Stamp month,
                      const ListView* dayView = nullptr);
// Every month of the year of `year` as a bar coloured by its mark in the month list (`monthView`
// as above; a month without a value as a strip), their running sum and the year value, all on
// one axis.
Chart buildYearChart(const Inverter& inverter, Stamp year, const ListView* monthView = nullptr);
Chart buildChart(const Installation& installation, const Inverter& inverter, ChartView view, Stamp period);

// What the workbench's selection asks to be drawn: the row last selected in the minute or day
// list (its day), the month list (its month) or the year list (its year), for the selected
// inverter; before any of them was chosen, the inverter's newest day with minute samples (or its
// newest month). A chart saying what to select when nothing fits.
Chart buildSelectionChart(const Workbench& workbench);

// What hovering at x (in the chart's x units) shows: for a day the sample nearest to x (its time
// and the values of the lines there, and x moved onto it), for a month or a year the note of the
// bar under x; empty text outside the data.
struct ChartHover {
  double x = 0;
  std::string text;
};
ChartHover chartHover(const Chart& chart, double x);
inline std::string chartValueText(const Chart& chart, double x) { return chartHover(chart, x).text; }

// --- layout ------------------------------------------------------------------------------------

// Where things go on a canvas: the same for the screen, SVG and every other painter.
enum class SceneInk { Text, Axis, Grid, Colour };
enum class SceneAnchor { Start, Middle, End };

struct SceneItem {
  enum Kind { Polyline, Rect, Text } kind = Polyline;
  SceneInk ink = SceneInk::Colour;
  Colour colour;       // for SceneInk::Colour
  double opacity = 1;  // 0 ... 1
  double width = 1;    // line width
  std::vector<ChartPoint> points;   // Polyline
  double x = 0, y = 0, w = 0, h = 0;  // Rect; Text: x, y = anchor point on the baseline
  std::string text;
  SceneAnchor anchor = SceneAnchor::Start;
  bool bold = false;
  bool outline = false;  // Rect: a thin outline in the axis ink as well
  bool dashed = false;   // Polyline, and a Rect's outline: dashed
};

struct ChartScene {
  double width = 0;
  double height = 0;
  double fontSize = 12;
  // The plot area and the mapping of data to canvas positions.
  double left = 0, top = 0, right = 0, bottom = 0;
  std::vector<SceneItem> items;  // in painting order
  double toX(const Chart& chart, double x) const;
  double toY(const Chart& chart, int axis, double y) const;
  double fromX(const Chart& chart, double px) const;
};

// The pieces scenes are built of (the charts' and the calendar's): a text's width at a font size
// (0.6 of it per character), a text, a line, a rectangle (with a thin outline in the axis ink).
double textWidth(const std::string& text, double font);
SceneItem textItem(double x, double y, std::string text, SceneAnchor anchor, bool bold = false);
SceneItem lineItem(SceneInk ink, std::vector<ChartPoint> points, double width = 1);
SceneItem rectItem(Colour colour, double x, double y, double w, double h, bool outline = true);
// The months' short names, January first.
extern const char* const kMonthNames[12];
// An inverter as the charts name it: its name from the configuration (Windows-1252 there,
// decoded), else "WR N".
std::string inverterTitle(const Inverter& inverter);
// A width x height scene holding the chart's title, where every scene begins.
ChartScene titledScene(const Chart& chart, double width, double height, double fontSize);

// Lays the chart out on a width x height canvas (font size in the same units). Texts' widths are
// estimated from their length, so every painter places them alike; tick labels that would
// overlap are left out, the legend wraps, lines are cut at the plot's edges. A canvas too low
// for the legend's rows (below chartMinimumHeight) keeps the plot and leaves the legend out; one
// that chartTooSmall() refuses shows the title and says so.
ChartScene chartScene(const Chart& chart, double width, double height, double fontSize = 12);
// Narrower than kChartMinWidth (scaled with the font), or too low for the title, the labels and
// the least plot even without a legend.
bool chartTooSmall(double width, double height, double fontSize = 12);
// The least height at which the chart's plot still has room beside its whole legend at that
// width (a legend of many marks wraps into more rows on a narrow canvas); never below
// kChartMinHeight (scaled with the font).
double chartMinimumHeight(const Chart& chart, double width, double fontSize = 12);

}  // namespace kv
