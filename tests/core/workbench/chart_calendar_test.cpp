// The calendar chart: cells coloured by the day list's marks or by the yield, both shapes, and the
// cell under a canvas position.
#include <gtest/gtest.h>

#include "core/model/aggregation.h"
#include "core/workbench/chart_calendar.h"
#include "core/workbench/chart_svg.h"
#include "workbench_fixture.h"

using namespace kv;
using kvtest::day;

namespace {

class CalendarChartTest : public kvtest::WorkbenchTest {
 protected:
  CalendarChartTest() {
    for (int32_t key : {0, 1}) {
      Inverter& inv = kvtest::addInverter(inst, key, 1000);
      for (int d = 1; d <= 30; ++d) kvtest::addDay(inv, day(2017, 6, d), 3000);
    }
    kvtest::addDay(inst.inverters[0], day(2017, 6, 10), 1500);   // half the best day
    kvtest::addDay(inst.inverters[0], day(2017, 6, 12), 20000);  // "Ertrag zu Hoch"
    kvtest::addDay(inst.inverters[1], day(2017, 6, 15), 0);
    monthsAndYearsFromDays(inst);
  }

  // The colour and note of the cell of `when` in the series of `key`.
  static std::pair<Colour, std::string> cell(const Chart& chart, int32_t key, Stamp when) {
    for (const ChartSeries& s : chart.series)
      if (s.key == key)
        for (size_t i = 0; i < s.days.size(); ++i)
          if (s.days[i] == when) return {s.barColours[i], s.notes[i]};
    ADD_FAILURE() << "no cell";
    return {};
  }

  Installation inst;
};

}  // namespace

TEST_F(CalendarChartTest, CellsTakeTheMarkColourOrTheYieldShare) {
  for (const Chart& chart : {buildCalendarChart(inst, nullptr), buildCalendarChart(inst, &inst.inverters[0])}) {
    SCOPED_TRACE(chart.title);
    EXPECT_EQ(chart.view, ChartView::Calendar);
    const int32_t key = chart.series.front().key == 0 ? 0 : 2017;  // rows are devices, blocks are years
    auto [marked, note] = cell(chart, key, day(2017, 6, 12));
    EXPECT_EQ(marked, kColourRed);
    EXPECT_NE(note.find("Ertrag zu Hoch"), std::string::npos) << note;
    EXPECT_NE(note.find("12.06.2017"), std::string::npos) << note;
    // The best unmarked day is 3000 Wh, not the marked 20000 Wh.
    EXPECT_EQ(cell(chart, key, day(2017, 6, 10)).first, calendarYieldColour(0.5));
    EXPECT_EQ(cell(chart, key, day(2017, 6, 11)).first, calendarYieldColour(1));
    // The mark is in the legend.
    bool legend = false;
    for (const ChartSeries& s : chart.series) legend |= s.points.empty() && s.name == "Ertrag zu Hoch";
    EXPECT_TRUE(legend);
  }
  EXPECT_EQ(cell(buildCalendarChart(inst, nullptr), 1, day(2017, 6, 15)).first, kCalendarZeroColour);
}

TEST_F(CalendarChartTest, BlocksPutWeekdaysInRowsAndTheCellUnderAPointIsFound) {
  const Chart chart = buildCalendarChart(inst, &inst.inverters[0]);
  ASSERT_EQ(chart.series.front().key, 2017);
  const ChartSeries& year = chart.series.front();
  ASSERT_EQ(year.days.front(), day(2017, 6, 1));  // a Thursday
  EXPECT_EQ(year.points[0].y, 3);
  EXPECT_EQ(year.points[4].y, 0);                // 5 June, a Monday, starts the next week
  EXPECT_EQ(year.points[4].x, year.points[0].x + 1);
  const ChartScene scene = chartScene(chart, 900, 400, 12);
  for (size_t i : {size_t(0), size_t(11), size_t(29)}) {
    const SceneItem r = calendarCellRect(chart, scene, {0, i});
    auto hit = calendarCellAt(chart, scene, r.x + r.w / 2, r.y + r.h / 2);
    ASSERT_TRUE(hit) << i;
    EXPECT_EQ(hit->index, i);
  }
  EXPECT_FALSE(calendarCellAt(chart, scene, scene.left - 1, scene.top + 1));
  // The SVG holds the marked cell's colour.
  EXPECT_NE(chartSvg(chart, 900, 400).find("fill=\"#FF0000\""), std::string::npos);
}

TEST_F(CalendarChartTest, WithoutDaysTheChartSaysSo) {
  Installation none;
  kvtest::addInverter(none, 0, 1000);
  EXPECT_TRUE(buildCalendarChart(none, nullptr).empty());
  EXPECT_TRUE(buildCalendarChart(none, &none.inverters[0]).empty());
}
