// Charts as data: the time axis of 23-, 24- and 25-hour days, value axes, gaps, the clear-day
// ceiling, bar colours taken from the lists' marks, the chart that follows the selection, hover
// texts and the SVG text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/workbench/chart.h"
#include "core/workbench/chart_svg.h"
#include "core/workbench/workbench_views.h"
#include "workbench_fixture.h"

namespace {

using kv::Chart;
using kv::ChartSeries;
using kvtest::day;

const ChartSeries* seriesNamed(const Chart& c, const std::string& name) {
  for (const auto& s : c.series)
    if (s.name == name) return &s;
  return nullptr;
}

std::vector<std::string> labels(const kv::ChartAxis& a) {
  std::vector<std::string> out;
  for (const auto& t : a.ticks) out.push_back(t.label);
  return out;
}

// Every 5 minutes of the day of `d`: pac rises to `peak` at noon and falls; eday adds pac/12.
void fillDay(kv::Inverter& inv, kv::Stamp d, float peak) {
  const kv::Stamp s = kv::createStartStamp(d, kv::PeriodDay);
  const kv::Stamp e = kv::createEndStamp(d, kv::PeriodDay);
  double energy = 0;
  for (kv::Stamp t = s; t < e; t += 300) {
    const double h = (t - s) / 3600.0;
    const float pac = h > 6 && h < 18 ? static_cast<float>(peak * (1 - std::abs(h - 12) / 6)) : 0.0f;
    kvtest::addMinute(inv, t, pac, static_cast<uint32_t>(energy));
    energy += pac / 12.0;
  }
}

class ChartTest : public kvtest::WorkbenchTest {};

TEST_F(ChartTest, DayTimeAxisCoversTwentyThreeTwentyFourAndTwentyFiveHours) {
  struct Case {
    int y, m, d;
    int hours;
    size_t points;
    double threeOClock;  // where 03:00 lies on the axis
    const char* title;
  };
  const Case cases[] = {
      {2017, 3, 26, 23, 276, 2 * 3600.0, "WR1 – 26.03.2017 (23 Stunden)"},  // clocks go forward at 02:00
      {2017, 6, 15, 24, 288, 3 * 3600.0, "WR1 – 15.06.2017"},
      {2017, 10, 29, 25, 300, 4 * 3600.0, "WR1 – 29.10.2017 (25 Stunden)"},  // 02:00-03:00 twice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    kv::Installation inst;
    kv::Inverter& inv = kvtest::addInverter(inst, 1, 5000, kv::FunctionMeter, 0);  // no ceiling
    fillDay(inv, day(c.y, c.m, c.d), 4800);
    const Chart chart = kv::buildDayChart(inst, inv, day(c.y, c.m, c.d) + 5 * 3600);
    ASSERT_FALSE(chart.empty());
    EXPECT_EQ(chart.title, c.title);
    EXPECT_EQ(chart.x.min, 0);
    EXPECT_EQ(chart.x.max, c.hours * 3600.0);
    EXPECT_EQ(labels(chart.x), (std::vector<std::string>{"00:00", "03:00", "06:00", "09:00", "12:00", "15:00",
                                                         "18:00", "21:00", "24:00"}));
    EXPECT_EQ(chart.x.ticks[1].value, c.threeOClock);
    EXPECT_EQ(chart.x.ticks.back().value, c.hours * 3600.0);
    const ChartSeries* pac = seriesNamed(chart, "Pac");
    const ChartSeries* eday = seriesNamed(chart, "Eday");
    ASSERT_TRUE(pac && eday);
    EXPECT_EQ(pac->points.size(), c.points);
    EXPECT_EQ(eday->points.size(), c.points);
    EXPECT_TRUE(pac->breaks.empty());
    EXPECT_EQ(pac->axis, 0);
    EXPECT_EQ(eday->axis, 1);
    EXPECT_EQ(pac->points.back().x, c.hours * 3600.0 - 300);
    // 4800 W fits an axis to 5000 in steps of 1000.
    EXPECT_EQ(chart.y[0].title, "W");
    EXPECT_EQ(chart.y[0].max, 5000);
    EXPECT_EQ(labels(chart.y[0]), (std::vector<std::string>{"0", "1000", "2000", "3000", "4000", "5000"}));
    EXPECT_EQ(chart.y[1].title, "Wh");
    EXPECT_GE(chart.y[1].max, eday->points.back().y);
    EXPECT_EQ(seriesNamed(chart, "Klartag"), nullptr);
    EXPECT_EQ(seriesNamed(chart, "Pdc 1"), nullptr);  // no string powers in the samples
  }
}

TEST_F(ChartTest, DayShowsStringsCeilingAndGaps) {
  kv::Installation inst;
  kv::Inverter& inv = kvtest::addInverter(inst, 0, 6500);  // an inverter: the ceiling is drawn
  const kv::Stamp d = day(2017, 6, 15);
  fillDay(inv, d, 4000);
  for (auto& [t, m] : inv.data.minutes) m.pdc[1] = m.pac * 1.05f;
  // A gap of an hour in the afternoon.
  inv.data.minutes.erase(inv.data.minutes.lower_bound(d + 14 * 3600), inv.data.minutes.lower_bound(d + 15 * 3600));

  const Chart chart = kv::buildDayChart(inst, inv, d);
  const ChartSeries* pac = seriesNamed(chart, "Pac");
  ASSERT_TRUE(pac);
  EXPECT_EQ(pac->points.size(), 288u - 12u);
  ASSERT_EQ(pac->breaks.size(), 1u);
  EXPECT_EQ(pac->points[pac->breaks[0]].x, 15 * 3600.0);
  EXPECT_EQ(seriesNamed(chart, "Pdc 1"), nullptr);
  const ChartSeries* pdc2 = seriesNamed(chart, "Pdc 2");
  ASSERT_TRUE(pdc2);
  EXPECT_EQ(pdc2->breaks, pac->breaks);

  const ChartSeries* ceiling = seriesNamed(chart, "Klartag");
  ASSERT_TRUE(ceiling);
  EXPECT_TRUE(ceiling->faint);
  ASSERT_EQ(ceiling->points.size(), 288u);
  // A clear 11 o'clock: 6500 / 13 * 0.85 * 12.9 (the month weights are all 0: every month counts
  // fully); half past 11 halfway to noon's 12.7.
  EXPECT_NEAR(ceiling->points[132].y, 6500 / 13.0 * 0.85 * 12.9, 0.01);
  EXPECT_NEAR(ceiling->points[138].y, 6500 / 13.0 * 0.85 * 12.8, 0.01);
  EXPECT_EQ(ceiling->points[0].y, 0);
  // The ceiling sets the power axis: 5482 W -> 6000.
  EXPECT_EQ(chart.y[0].max, 6000);

  // Hover: the clock time and the values of the lines there.
  const std::string noon = kv::chartValueText(chart, 12 * 3600 + 40);
  EXPECT_EQ(noon.substr(0, 5), "12:00");
  EXPECT_NE(noon.find("Pac 4000 W"), std::string::npos) << noon;
  EXPECT_NE(noon.find("Pdc 2 4200 W"), std::string::npos) << noon;
  // In the gap the lines have nothing to say, the ceiling does.
  const std::string gap = kv::chartValueText(chart, 14.5 * 3600);
  EXPECT_EQ(gap.find("Pac"), std::string::npos) << gap;
  EXPECT_NE(gap.find("Klartag"), std::string::npos) << gap;
  EXPECT_EQ(kv::chartValueText(chart, -1), "");

  // The SVG draws one line per stretch: two for pac.
  const std::string svg = kv::chartSvg(chart);
  size_t pacLines = 0;
  for (size_t p = svg.find("stroke=\"" + kv::kChartPacColour.hex() + "\" stroke-width=\"1.6\""); p != std::string::npos;
       p = svg.find("stroke=\"" + kv::kChartPacColour.hex() + "\" stroke-width=\"1.6\"", p + 1))
    ++pacLines;
  EXPECT_EQ(pacLines, 2u);
}

TEST_F(ChartTest, DayWithoutSamplesSaysSo) {
  kv::Installation inst;
  kv::Inverter& inv = kvtest::addInverter(inst, 0, 5000);
  fillDay(inv, day(2017, 6, 15), 4000);
  const Chart chart = kv::buildDayChart(inst, inv, day(2017, 6, 16));
  EXPECT_EQ(chart.emptyText, "Keine Minutenwerte am 16.06.2017");
  EXPECT_TRUE(chart.series.empty());
  EXPECT_EQ(kv::chartValueText(chart, 3600), "");
}

// June 2017 of a 1000 W inverter: a day too high, a day at the limit, a month without a month value.
kv::Installation marksFixture() {
  kv::Installation inst;
  kv::Inverter& inv = kvtest::addInverter(inst, 0, 1000);
  for (int d = 1; d <= 10; ++d) kvtest::addDay(inv, day(2017, 6, d), 3000 + 100 * d);
  inv.data.days[day(2017, 6, 4)].eday = 11001;  // "Ertrag zu Hoch"
  inv.data.days[day(2017, 6, 5)].eday = 11000;  // exactly the limit: no mark
  kvtest::addDay(inv, day(2017, 7, 1), 2000);    // after the regular days: "Datum ausserhalb Regelbereich"
  kvtest::addMonth(inv, day(2017, 6, 1), 45000);
  kvtest::addMonth(inv, day(2017, 5, 1), 50000);  // no year value either: "Jahreswert fehlt"
  kvtest::addYear(inv, day(2017, 1, 1), 95000);
  return inst;
}

TEST_F(ChartTest, MonthBarsTakeTheDayListsMarks) {
  kv::Installation& inst = install(marksFixture());
  selectInstallation(0);
  selectInverters({0});
  const kv::ListView& days = wb.view(kv::WorkbenchList::Days);

  for (kv::Stamp month : {day(2017, 6, 1), day(2017, 7, 1)}) {
    const Chart chart = kv::buildMonthChart(inst, inst.inverters.at(0), month + 86400 * 3);
    const ChartSeries* bars = seriesNamed(chart, "Tage");
    ASSERT_TRUE(bars);
    ASSERT_EQ(bars->barColours.size(), bars->points.size());
    for (size_t i = 0; i < bars->points.size(); ++i) {
      const kv::Stamp key = kv::makeStamp(2017, kv::localTime(month).tm_mon + 1, static_cast<int>(bars->points[i].x));
      auto row = std::find_if(days.rows.begin(), days.rows.end(), [&](const kv::ListRow& r) { return r.key == key; });
      ASSERT_NE(row, days.rows.end());
      EXPECT_EQ(bars->barColours[i], row->background.value_or(kv::kChartBarColour)) << bars->notes[i];
    }
  }
  const Chart june = kv::buildMonthChart(inst, inst.inverters.at(0), day(2017, 6, 20));
  const ChartSeries* bars = seriesNamed(june, "Tage");
  ASSERT_EQ(bars->points.size(), 10u);
  EXPECT_EQ(bars->barColours[3], kv::kColourRed);          // the 4th
  EXPECT_EQ(bars->barColours[4], kv::kChartBarColour);     // the 5th
  EXPECT_EQ(bars->notes[3], "04.06.2017: 11001 Wh  Ertrag zu Hoch");
  EXPECT_EQ(kv::chartValueText(june, 4.3), bars->notes[3]);
  EXPECT_EQ(kv::chartValueText(june, 20), "");  // no bar on the 20th
  EXPECT_EQ(june.x.max, 30.5);
  EXPECT_EQ(labels(june.x), (std::vector<std::string>{"1", "5", "10", "15", "20", "25", "30"}));
  EXPECT_EQ(june.y[0].max, 12000);  // 11001 Wh
  // Running sum and month value on the right axis.
  const ChartSeries* sum = seriesNamed(june, "Summe");
  const ChartSeries* total = seriesNamed(june, "Monatswert");
  ASSERT_TRUE(sum && total);
  EXPECT_EQ(sum->axis, 1);
  double expected = 0;
  for (const auto& p : bars->points) expected += p.y;
  EXPECT_EQ(sum->points.back().y, expected);
  EXPECT_EQ(total->points.front().y, 45000);
  EXPECT_GE(june.y[1].max, std::max(expected, 45000.0));
  // July: the magenta of a day outside the regular range, and no month value line.
  const Chart july = kv::buildMonthChart(inst, inst.inverters.at(0), day(2017, 7, 1));
  EXPECT_EQ(seriesNamed(july, "Tage")->barColours[0], kv::kColourMagenta);
  EXPECT_EQ(seriesNamed(july, "Monatswert"), nullptr);
  EXPECT_EQ(kv::buildMonthChart(inst, inst.inverters.at(0), day(2017, 8, 1)).emptyText, "Keine Tageswerte im 8.2017");
}

TEST_F(ChartTest, YearBarsTakeTheMonthListsMarks) {
  kv::Installation& inst = install(marksFixture());
  const kv::Inverter& inv = inst.inverters.at(0);
  const kv::ListView months = kv::buildMonthView(inv);
  const Chart chart = kv::buildYearChart(inv, day(2017, 8, 8));
  EXPECT_EQ(chart.title, "WR0 – 2017");
  EXPECT_EQ(labels(chart.x), (std::vector<std::string>{"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep",
                                                       "Okt", "Nov", "Dez"}));
  const ChartSeries* bars = seriesNamed(chart, "Monate");
  ASSERT_TRUE(bars);
  ASSERT_EQ(bars->points.size(), 2u);
  EXPECT_EQ(bars->points[0].x, 5);
  EXPECT_EQ(bars->points[1].x, 6);
  ASSERT_EQ(months.rows.size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(bars->barColours[i], months.rows[i].background.value_or(kv::kChartBarColour));
  // June's days sum to 45000 - 400 + 11001 + ... : far from its month value, so red or light red.
  EXPECT_NE(bars->barColours[1], kv::kChartBarColour);
  EXPECT_EQ(seriesNamed(chart, "Jahreswert")->points.front().y, 95000);
  EXPECT_EQ(kv::buildYearChart(inv, day(2016, 1, 1)).emptyText, "Keine Monatswerte im Jahr 2016");
}

TEST_F(ChartTest, SelectionChartFollowsTheLastSelectedList) {
  kv::Installation inst = marksFixture();
  fillDay(inst.inverters.at(0), day(2017, 6, 4), 900);
  install(std::move(inst));
  EXPECT_EQ(kv::buildSelectionChart(wb).emptyText, "Anlage und Wechselrichter wählen");
  selectInstallation(0);
  EXPECT_EQ(kv::buildSelectionChart(wb).emptyText, "Wechselrichter wählen");
  selectInverters({0});
  // Nothing chosen in the series lists: the newest day with samples.
  EXPECT_EQ(kv::buildSelectionChart(wb).title, "WR0 – 04.06.2017");

  selectRows(kv::WorkbenchList::Days, {"04.06.2017"});
  Chart c = kv::buildSelectionChart(wb);
  EXPECT_EQ(c.view, kv::ChartView::Day);
  EXPECT_EQ(c.title, "WR0 – 04.06.2017");
  selectRows(kv::WorkbenchList::Months, {"6.2017"});
  c = kv::buildSelectionChart(wb);
  EXPECT_EQ(c.view, kv::ChartView::Month);
  EXPECT_EQ(c.title, "WR0 – 6.2017");
  selectRows(kv::WorkbenchList::Years, {"2017"});
  EXPECT_EQ(kv::buildSelectionChart(wb).view, kv::ChartView::Year);
  selectRows(kv::WorkbenchList::Minutes, {"04.06.2017"});
  c = kv::buildSelectionChart(wb);
  EXPECT_EQ(c.view, kv::ChartView::Day);
  EXPECT_EQ(seriesNamed(c, "Pac")->points.size(), 288u);

  // A command that rebuilds the list: its row is no longer selected, so the chart shows no day,
  // never the day that now stands at the old row index.
  selectRows(kv::WorkbenchList::Days, {"10.06.2017"});
  wb.installations.at(0).inverters.at(0).data.days.erase(day(2017, 6, 10));
  wb.RefreshSeriesViews();
  EXPECT_EQ(kv::buildSelectionChart(wb).title, "");
  EXPECT_EQ(kv::buildSelectionChart(wb).emptyText, "Tag, Monat oder Jahr wählen");
  // Choosing an inverter again starts over; without samples its newest month is shown.
  wb.installations.at(0).inverters.at(0).data.minutes.clear();
  selectInverters({0});
  EXPECT_EQ(kv::buildSelectionChart(wb).title, "WR0 – 6.2017");
  wb.installations.at(0).inverters.at(0).data.months.clear();
  selectInverters({0});
  EXPECT_EQ(kv::buildSelectionChart(wb).emptyText, "Tag, Monat oder Jahr wählen");
}

TEST_F(ChartTest, SceneAndSvg) {
  kv::Installation inst;
  kv::Inverter& inv = kvtest::addInverter(inst, 0, 5000, kv::FunctionMeter, 0);
  inv.name = "Süd & <West>";
  fillDay(inv, day(2017, 6, 15), 4800);
  const Chart chart = kv::buildDayChart(inst, inv, day(2017, 6, 15));
  const kv::ChartScene scene = kv::chartScene(chart, 800, 400);
  EXPECT_LT(scene.left, scene.right);
  EXPECT_LT(scene.top, scene.bottom);
  EXPECT_LE(scene.right, 800);
  EXPECT_LE(scene.bottom, 400);
  EXPECT_DOUBLE_EQ(scene.toX(chart, 0), scene.left);
  EXPECT_DOUBLE_EQ(scene.toX(chart, chart.x.max), scene.right);
  EXPECT_DOUBLE_EQ(scene.toY(chart, 0, 0), scene.bottom);
  EXPECT_DOUBLE_EQ(scene.toY(chart, 0, chart.y[0].max), scene.top);
  EXPECT_NEAR(scene.fromX(chart, scene.toX(chart, 43200)), 43200, 1e-6);
  // Every drawn point lies on the canvas.
  for (const auto& item : scene.items)
    for (const auto& p : item.points) {
      EXPECT_GE(p.x, 0);
      EXPECT_LE(p.x, 800);
      EXPECT_GE(p.y, 0);
      EXPECT_LE(p.y, 400);
    }

  const std::string svg = kv::chartSvg(chart, 800, 400);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("Süd &amp; &lt;West&gt; – 15.06.2017"), std::string::npos);
  EXPECT_EQ(svg.find("<West>"), std::string::npos);
  // Numbers with a point whatever the locale, and the pac line with one point per sample.
  const std::string marker = "stroke=\"" + kv::kChartPacColour.hex() + "\" stroke-width=\"1.6\"";
  const size_t at = svg.find(marker);
  ASSERT_NE(at, std::string::npos);
  const size_t from = svg.find("points=\"", at) + 8;
  const std::string points = svg.substr(from, svg.find('"', from) - from);
  EXPECT_EQ(std::count(points.begin(), points.end(), ','), 288);
  EXPECT_EQ(std::count(points.begin(), points.end(), ' '), 287);
}

}  // namespace
