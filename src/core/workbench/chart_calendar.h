#pragma once
// The calendar of an installation as a chart: one cell per day, coloured by the day's mark in the
// day list (its colour there) or, without a mark, by its yield against the device's best unmarked
// day. Two shapes:
//   - the installation: one row per device, one column per day of the whole range;
//   - one device: one block per year, a row per weekday (Monday on top) and a column per week.
// Each row or block is a Cells series (its name the row's label, its key the device key or the
// year); a cell is a point (x = column, y = row from the top, both in cells) with its colour,
// its day and its hover note. Cells series without points are the legend's mark entries.
#include <optional>

#include "core/workbench/chart.h"

namespace kv {

// `inverter` nullptr: the installation's rows; else that device's year blocks.
Chart buildCalendarChart(const Installation& installation, const Inverter* inverter);

// The colour of a day without a mark: `share` (0 ... 1) of the best day's yield.
Colour calendarYieldColour(double share);
// A day with a record of 0 Wh and no mark.
inline constexpr Colour kCalendarZeroColour{238, 238, 238};

ChartScene calendarScene(const Chart& chart, double width, double height, double fontSize);

struct CalendarCell {
  size_t series = 0;  // index into chart.series
  size_t index = 0;   // index of the cell in that series
};
// The cell under a canvas position of the scene, if any.
std::optional<CalendarCell> calendarCellAt(const Chart& chart, const ChartScene& scene, double px, double py);
// The canvas rectangle of a cell (x, y, w, h).
SceneItem calendarCellRect(const Chart& chart, const ChartScene& scene, const CalendarCell& cell);

}  // namespace kv
