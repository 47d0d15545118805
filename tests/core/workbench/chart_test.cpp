// Charts as data: the time axis of 23-, 24- and 25-hour days, value axes, gaps, the clear-day
// ceiling, bar colours taken from the lists' marks, the chart that follows the selection, hover
// texts and the SVG text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>

#include "core/base/text.h"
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

// Which scene items are drawn in a colour inside the x range [from, to] of the canvas.
std::vector<const kv::SceneItem*> rectsIn(const kv::ChartScene& scene, kv::Colour colour, double from, double to) {
  std::vector<const kv::SceneItem*> out;
  for (const auto& item : scene.items)
    if (item.kind == kv::SceneItem::Rect && item.colour == colour && item.x >= from - 0.01 && item.x + item.w <= to + 0.01)
      out.push_back(&item);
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
  // The samples set the power axis (Pdc 2 peaks at 4200 W), not the ceiling's 5482 W; the plot
  // cuts the ceiling off at its top.
  EXPECT_EQ(chart.y[0].max, 5000);
  const kv::ChartScene scene = kv::chartScene(chart, 900, 450);
  size_t ceilingStretches = 0;
  for (const auto& item : scene.items) {
    if (item.kind != kv::SceneItem::Polyline || item.colour != kv::kChartCeilingColour ||
        item.points.front().y > scene.bottom)
      continue;  // not the ceiling, or its legend swatch
    ++ceilingStretches;
    for (const auto& p : item.points) {
      EXPECT_GE(p.y, scene.top);
      EXPECT_LE(p.y, scene.bottom);
    }
  }
  EXPECT_EQ(ceilingStretches, 2u);  // before and after the hours above 5000 W

  // Hover: the nearest sample's clock time and the values of the lines there.
  const std::string noon = kv::chartValueText(chart, 12 * 3600 + 40);
  EXPECT_EQ(noon.substr(0, 5), "12:00");
  EXPECT_NE(noon.find("Pac 4000 W"), std::string::npos) << noon;
  EXPECT_NE(noon.find("Pdc 2 4200 W"), std::string::npos) << noon;
  // 12:02:40 is nearer to the sample of 12:05 than to that of 12:00: the hover moves onto it.
  const kv::ChartHover later = kv::chartHover(chart, 12 * 3600 + 160);
  EXPECT_EQ(later.x, 12 * 3600 + 300);
  EXPECT_EQ(later.text.substr(0, 7), "12:05  ") << later.text;
  EXPECT_NE(later.text.find("Pac 3944 W"), std::string::npos) << later.text;
  // In the gap the lines have nothing to say, the ceiling does.
  const std::string gap = kv::chartValueText(chart, 14.5 * 3600);
  EXPECT_EQ(gap.find("Pac"), std::string::npos) << gap;
  EXPECT_NE(gap.find("Klartag"), std::string::npos) << gap;
  EXPECT_EQ(kv::chartValueText(chart, -1), "");

  // A sample with gaps on both sides shows as a dot in its line's colour.
  {
    kv::Inverter& lone = kvtest::addInverter(inst, 1, 6500, kv::FunctionMeter, 0);
    kvtest::addMinute(lone, d + 8 * 3600, 1000, 0);
    kvtest::addMinute(lone, d + 9 * 3600, 400, 1000);
    const Chart hourly = kv::buildDayChart(inst, lone, d);
    const kv::ChartScene sc = kv::chartScene(hourly, 900, 450);
    for (double t : {8.0, 9.0}) {
      const auto dots = rectsIn(sc, kv::kChartPacColour, sc.toX(hourly, t * 3600) - 5, sc.toX(hourly, t * 3600) + 5);
      ASSERT_EQ(dots.size(), 1u) << t;
      EXPECT_NEAR(dots[0]->y + dots[0]->h / 2, sc.toY(hourly, 0, t == 8 ? 1000 : 400), 1e-9);
    }
  }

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
    // Every day of the month has its bar: with a value in its row's colour, without one as a strip.
    ASSERT_EQ(bars->points.size(), kv::localTime(month).tm_mon == 5 ? 30u : 31u);
    ASSERT_EQ(bars->barColours.size(), bars->points.size());
    ASSERT_EQ(bars->barLooks.size(), bars->points.size());
    for (size_t i = 0; i < bars->points.size(); ++i) {
      EXPECT_EQ(bars->points[i].x, double(i + 1));
      const kv::Stamp key = kv::makeStamp(2017, kv::localTime(month).tm_mon + 1, static_cast<int>(i + 1));
      auto row = std::find_if(days.rows.begin(), days.rows.end(), [&](const kv::ListRow& r) { return r.key == key; });
      if (row == days.rows.end()) {
        EXPECT_EQ(bars->barLooks[i], kv::ChartBarLook::Strip) << bars->notes[i];
        EXPECT_EQ(bars->barColours[i], kv::kChartNoValueColour) << bars->notes[i];
      } else {
        EXPECT_EQ(bars->barLooks[i], kv::ChartBarLook::Filled) << bars->notes[i];
        EXPECT_EQ(bars->barColours[i], row->background.value_or(kv::kChartBarColour)) << bars->notes[i];
      }
    }
  }
  const Chart june = kv::buildMonthChart(inst, inst.inverters.at(0), day(2017, 6, 20));
  const ChartSeries* bars = seriesNamed(june, "Tage");
  ASSERT_EQ(bars->points.size(), 30u);
  EXPECT_EQ(bars->barColours[3], kv::kColourRed);          // the 4th
  EXPECT_EQ(bars->barColours[4], kv::kChartBarColour);     // the 5th
  EXPECT_EQ(bars->notes[3], "04.06.2017: 11001 Wh  Ertrag zu Hoch");
  EXPECT_EQ(bars->notes[19], "20.06.2017: kein Wert");
  EXPECT_EQ(kv::chartValueText(june, 4.3), bars->notes[3]);
  EXPECT_EQ(kv::chartValueText(june, 20.5), "");  // between two bars
  EXPECT_EQ(june.x.max, 30.5);
  EXPECT_EQ(labels(june.x), (std::vector<std::string>{"1", "5", "10", "15", "20", "25", "30"}));
  EXPECT_EQ(june.y[0].max, 12000);  // 11001 Wh
  const ChartSeries* sum = seriesNamed(june, "Summe");
  const ChartSeries* total = seriesNamed(june, "Monatswert");
  ASSERT_TRUE(sum && total);
  EXPECT_EQ(sum->axis, 1);
  double expected = 0;
  for (const auto& p : bars->points) expected += p.y;
  EXPECT_EQ(sum->points.back().y, expected);
  EXPECT_EQ(total->points.front().y, 45000);
  // The lines' axis is a scale of its own, in the sum's colour and with its own title, and leaves
  // room above the lines.
  EXPECT_TRUE(june.rightAxis);
  EXPECT_EQ(june.y[1].title, "Summe Wh");
  EXPECT_EQ(june.y[1].colour, kv::kChartSumColour);
  EXPECT_FALSE(june.y[0].colour);
  EXPECT_GT(june.y[1].max, std::max(expected, 45000.0));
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
  // All twelve months: May and June with their values, the others as strips without a value.
  ASSERT_EQ(bars->points.size(), 12u);
  ASSERT_EQ(months.rows.size(), 2u);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(bars->points[i].x, double(i + 1));
    if (i == 4 || i == 5) {
      EXPECT_EQ(bars->barLooks[i], kv::ChartBarLook::Filled);
      EXPECT_EQ(bars->barColours[i], months.rows[i - 4].background.value_or(kv::kChartBarColour));
    } else {
      EXPECT_EQ(bars->barLooks[i], kv::ChartBarLook::Strip);
      EXPECT_EQ(bars->barColours[i], kv::kChartNoValueColour);
    }
  }
  // June's days sum to 45000 - 400 + 11001 + ... : far from its month value, so red or light red.
  EXPECT_NE(bars->barColours[5], kv::kChartBarColour);
  EXPECT_EQ(seriesNamed(chart, "Jahreswert")->points.front().y, 95000);
  EXPECT_EQ(kv::buildYearChart(inv, day(2016, 1, 1)).emptyText, "Keine Monatswerte im Jahr 2016");
}

// June 2017 of a 1000 W inverter, logged daily from the 1st to the 20th: the 2nd set aside as
// "Manuelle Datenkorrektur?" (5000 Wh), the 3rd set aside as "Ertrag zu Hoch" (400000 Wh), the
// 4th without yield and unmarked, the 5th too high, the 30th without yield and outside the
// regular range; the 21st to the 29th have no record at all.
kv::Installation repairFixture() {
  kv::Installation inst;
  kv::Inverter& inv = kvtest::addInverter(inst, 0, 1000);
  for (int d = 1; d <= 20; ++d) kvtest::addDay(inv, day(2017, 6, d), 3000);
  for (int d : {2, 3, 4}) inv.data.days[day(2017, 6, d)].eday = 0;
  inv.data.suspiciousDays[day(2017, 6, 2)].eday = 5000;
  inv.data.suspiciousDays[day(2017, 6, 3)].eday = 400000;
  inv.data.days[day(2017, 6, 5)].eday = 11001;
  kvtest::addDay(inv, day(2017, 6, 30), 0);
  kvtest::addMonth(inv, day(2017, 6, 1), 62000);
  kvtest::addYear(inv, day(2017, 1, 1), 62000);
  return inst;
}

TEST_F(ChartTest, MonthShowsEveryDaysMarkAndNamesTheColours) {
  const kv::Installation inst = repairFixture();
  const kv::Inverter& inv = inst.inverters.at(0);
  const Chart chart = kv::buildMonthChart(inst, inv, day(2017, 6, 1));
  const ChartSeries* bars = seriesNamed(chart, "Tage");
  ASSERT_TRUE(bars);
  ASSERT_EQ(bars->points.size(), 30u);
  using Look = kv::ChartBarLook;
  struct Expected {
    int day;
    kv::Colour colour;
    Look look;
    const char* note;
  };
  const Expected expected[] = {
      {1, kv::kChartBarColour, Look::Filled, "01.06.2017: 3000 Wh"},
      {2, kv::kColourLightRed, Look::SetAside, "02.06.2017: kein Wert, beiseitegelegt 5000 Wh  Manuelle Datenkorrektur?"},
      {3, kv::kColourRed, Look::SetAside, "03.06.2017: kein Wert, beiseitegelegt 400000 Wh  Ertrag zu Hoch"},
      {4, kv::kChartNoValueColour, Look::Strip, "04.06.2017: kein Wert"},
      {5, kv::kColourRed, Look::Filled, "05.06.2017: 11001 Wh  Ertrag zu Hoch"},
      {25, kv::kChartNoValueColour, Look::Strip, "25.06.2017: kein Wert"},
      {30, kv::kColourMagenta, Look::Strip, "30.06.2017: kein Wert  Datum ausserhalb Regelbereich"},
  };
  // The set-aside 400000 Wh do not set the scale: the days' own values do (11001 Wh).
  EXPECT_EQ(chart.y[0].max, 12000);
  for (int w : {900, 450}) {
    const kv::ChartScene scene = kv::chartScene(chart, w, 450);
    for (const Expected& e : expected) {
      SCOPED_TRACE(std::to_string(e.day) + " at " + std::to_string(w));
      const size_t i = static_cast<size_t>(e.day - 1);
      EXPECT_EQ(bars->barColours[i], e.colour);
      EXPECT_EQ(bars->barLooks[i], e.look);
      EXPECT_EQ(bars->notes[i], e.note);
      // Something of the day's colour stands visibly on the base line within the day's place.
      const auto drawn = rectsIn(scene, e.colour, scene.toX(chart, e.day - 0.5), scene.toX(chart, e.day + 0.5));
      const bool onBase = std::any_of(drawn.begin(), drawn.end(), [&](const kv::SceneItem* r) {
        return r->h >= 3 && r->w >= 3 && std::fabs(r->y + r->h - scene.bottom) < 0.01;
      });
      EXPECT_TRUE(onBase);
      // A set-aside value stands above its strip as a dashed bar, cut off at the plot's top.
      const auto aside = rectsIn(scene, kv::kChartNoValueColour, scene.toX(chart, e.day - 0.5),
                                 scene.toX(chart, e.day + 0.5));
      const bool dashed = std::any_of(aside.begin(), aside.end(), [](const kv::SceneItem* r) { return r->dashed; });
      EXPECT_EQ(dashed, e.look == Look::SetAside);
      for (const auto* r : aside) EXPECT_GE(r->y, scene.top - 0.01);
    }
  }

  // The legend names every colour that occurs, once, with its mark, and no other.
  std::vector<kv::Colour> occurring;
  for (const auto& c : bars->barColours)
    if (std::find(occurring.begin(), occurring.end(), c) == occurring.end()) occurring.push_back(c);
  const std::pair<kv::Colour, const char*> named[] = {
      {kv::kChartBarColour, "ohne Markierung"},
      {kv::kColourLightRed, "Manuelle Datenkorrektur?"},
      {kv::kColourRed, "Ertrag zu Hoch"},
      {kv::kColourMagenta, "Datum ausserhalb Regelbereich"},
      {kv::kChartNoValueColour, "kein Tageswert"},
  };
  EXPECT_EQ(occurring.size(), std::size(named));
  for (const auto& [colour, text] : named) {
    SCOPED_TRACE(text);
    EXPECT_NE(std::find(occurring.begin(), occurring.end(), colour), occurring.end());
    const auto entries = std::count_if(chart.legend.begin(), chart.legend.end(), [&](const kv::ChartLegendEntry& e) {
      return e.colour == colour && e.look != kv::ChartLegendEntry::Line;
    });
    EXPECT_EQ(entries, 1);
    auto entry = std::find_if(chart.legend.begin(), chart.legend.end(),
                              [&](const kv::ChartLegendEntry& e) { return e.colour == colour; });
    ASSERT_NE(entry, chart.legend.end());
    EXPECT_EQ(entry->text, text);
  }
  const auto aside = std::find_if(chart.legend.begin(), chart.legend.end(),
                                  [](const kv::ChartLegendEntry& e) { return e.look == kv::ChartLegendEntry::SetAside; });
  ASSERT_NE(aside, chart.legend.end());
  EXPECT_EQ(aside->text, "beiseitegelegter Wert");
  // Every legend text is on the canvas, also when the legend wraps on a narrow one.
  for (int w : {900, 300}) {
    const double h = std::max(450.0, kv::chartMinimumHeight(chart, w));
    const kv::ChartScene scene = kv::chartScene(chart, w, h);
    for (const auto& e : chart.legend) {
      auto text = std::find_if(scene.items.begin(), scene.items.end(),
                               [&](const kv::SceneItem& i) { return i.kind == kv::SceneItem::Text && i.text == e.text; });
      ASSERT_NE(text, scene.items.end()) << e.text;
      EXPECT_GT(text->y, scene.bottom) << e.text;
      EXPECT_LE(text->x + 0.6 * 12 * e.text.size(), w) << e.text;
    }
  }

  // The day list's meter marks differ in their percentages: the legend gives what they share.
  kv::Installation meter = repairFixture();
  kv::Inverter& m = meter.inverters.at(0);
  m.deviceFunction = 2;
  m.meterKind = 1;
  kv::Inverter& a = kvtest::addInverter(meter, 1, 1000);
  for (int d = 1; d <= 20; ++d) kvtest::addDay(a, day(2017, 6, d), d == 10 ? 2000 : d == 11 ? 4000 : 3000);
  // The 4th: "... ist 0", the 10th: "... +50%", the 11th: "... -25%".
  const Chart metered = kv::buildMonthChart(meter, m, day(2017, 6, 1));
  auto yellow = std::find_if(metered.legend.begin(), metered.legend.end(),
                             [](const kv::ChartLegendEntry& e) { return e.colour == kv::kColourLightYellow; });
  ASSERT_NE(yellow, metered.legend.end());
  EXPECT_EQ(yellow->text, "Abweichung Gesamtzaehler");
}

TEST_F(ChartTest, YearBarsAndLinesShareOneScale) {
  kv::Installation inst;
  kv::Inverter& inv = kvtest::addInverter(inst, 0, 1000);
  for (int m = 1; m <= 12; ++m) kvtest::addMonth(inv, day(2017, m, 1), m == 3 ? 0 : 20000);
  kvtest::addYear(inv, day(2017, 1, 1), 220000);
  const Chart chart = kv::buildYearChart(inv, day(2017, 6, 1));
  EXPECT_FALSE(chart.rightAxis);
  double largest = 0;
  for (const auto& s : chart.series) {
    EXPECT_EQ(s.axis, 0) << s.name;
    for (const auto& p : s.points) largest = std::max(largest, p.y);
  }
  EXPECT_EQ(largest, 220000);
  EXPECT_GT(chart.y[0].max, largest);  // the year value's line below the top edge
  EXPECT_EQ(chart.y[0].title, "Wh");
  // March: a month with 0 shows as a strip in its mark's colour, named in the legend.
  const ChartSeries* bars = seriesNamed(chart, "Monate");
  ASSERT_TRUE(bars);
  EXPECT_EQ(bars->barLooks[2], kv::ChartBarLook::Strip);
  EXPECT_EQ(bars->barColours[2], kv::kColourPaleRed);
  auto entry = std::find_if(chart.legend.begin(), chart.legend.end(),
                            [](const kv::ChartLegendEntry& e) { return e.colour == kv::kColourPaleRed; });
  ASSERT_NE(entry, chart.legend.end());
  EXPECT_EQ(entry->text, "Keine Ertragsdaten");
  // Every line lies inside the plot, the year value's clearly below its top.
  const kv::ChartScene scene = kv::chartScene(chart, 900, 450);
  for (const auto& item : scene.items) {
    if (item.kind != kv::SceneItem::Polyline || item.ink != kv::SceneInk::Colour || item.points.front().y > scene.bottom)
      continue;  // the legend's swatches lie below the plot
    for (const auto& p : item.points) {
      EXPECT_GE(p.y, scene.top);
      EXPECT_LE(p.y, scene.bottom);
    }
  }
  EXPECT_GT(scene.toY(chart, 0, 220000), scene.top + 3);
}

TEST_F(ChartTest, DayScaleFollowsTheSamplesAndIdenticalStringsShow) {
  kv::Installation inst;
  kv::Inverter& inv = kvtest::addInverter(inst, 0, 6500);  // the ceiling rises to about 5500 W
  const kv::Stamp d = day(2017, 6, 15);
  fillDay(inv, d, 300);  // a small curve
  for (auto& [t, m] : inv.data.minutes) m.pdc[0] = m.pdc[1] = m.pac * 1.05f;
  const Chart chart = kv::buildDayChart(inst, inv, d);
  const ChartSeries* ceiling = seriesNamed(chart, "Klartag");
  ASSERT_TRUE(ceiling);
  double ceilingTop = 0;
  for (const auto& p : ceiling->points) ceilingTop = std::max(ceilingTop, p.y);
  EXPECT_GT(ceilingTop, 5000);
  EXPECT_EQ(chart.y[0].max, 400);  // 315 W of Pdc: the curve fills the plot

  // Pdc 2 lies on Pdc 1 all day: dashed, and the legend says so.
  const ChartSeries* pdc1 = seriesNamed(chart, "Pdc 1");
  const ChartSeries* pdc2 = seriesNamed(chart, "Pdc 2");
  ASSERT_TRUE(pdc1 && pdc2);
  EXPECT_FALSE(pdc1->dashed);
  EXPECT_TRUE(pdc2->dashed);
  std::vector<std::string> legend;
  for (const auto& e : chart.legend) legend.push_back(e.text);
  EXPECT_EQ(legend, (std::vector<std::string>{"Pac (W)", "Eday (Wh)", "Pdc 1 (W)", "Pdc 2 (W) (identical)", "Klartag (W)"}));
  const std::string svg = kv::chartSvg(chart);
  EXPECT_NE(svg.find("stroke=\"" + kv::kChartStringColours[1].hex() + "\" stroke-width=\"1.6\" stroke-dasharray"),
            std::string::npos);
  EXPECT_EQ(svg.find("stroke=\"" + kv::kChartStringColours[0].hex() + "\" stroke-width=\"1.6\" stroke-dasharray"),
            std::string::npos);
  // Strings that differ are drawn solid.
  inv.data.minutes.begin()->second.pdc[1] = 1;
  EXPECT_FALSE(seriesNamed(kv::buildDayChart(inst, inv, d), "Pdc 2")->dashed);
}

// Canvases from the least size up (seeded): tick labels never overlap, the legend stays on the
// canvas and below the plot, every line inside the plot; below the least size the chart says so.
TEST_F(ChartTest, SmallCanvasesThinLabelsAndWrapTheLegend) {
  kv::Installation inst = repairFixture();
  kv::Inverter& inv = inst.inverters.at(0);
  fillDay(inv, day(2017, 6, 15), 4800);
  for (auto& [t, m] : inv.data.minutes) m.pdc[0] = m.pdc[1] = m.pac;
  const Chart charts[] = {kv::buildDayChart(inst, inv, day(2017, 6, 15)), kv::buildMonthChart(inst, inv, day(2017, 6, 1)),
                          kv::buildYearChart(inv, day(2017, 6, 1))};
  const double f = 12;
  auto width = [f](const std::string& t) {
    return 0.6 * f * static_cast<double>(std::count_if(t.begin(), t.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  };
  std::mt19937 random(33);
  size_t thinned = 0;
  for (int run = 0; run < 60; ++run) {
    const Chart& chart = charts[run % 3];
    const double w = std::uniform_int_distribution<int>(kv::kChartMinWidth, 1000)(random);
    const double least = kv::chartMinimumHeight(chart, w);
    const double h = run < 3 ? least : std::uniform_real_distribution<double>(least, 600)(random);
    SCOPED_TRACE(chart.title + " at " + std::to_string(w) + "x" + std::to_string(h));
    const kv::ChartScene scene = kv::chartScene(chart, w, h, f);
    ASSERT_GE(scene.bottom - scene.top, 3 * f - 0.01);
    std::vector<const kv::SceneItem*> timeLabels;
    for (const auto& item : scene.items) {
      if (item.kind == kv::SceneItem::Text) {
        EXPECT_NE(item.text, "Zu wenig Platz für das Diagramm");
        if (std::fabs(item.y - (scene.bottom + f * 1.4)) < 0.01) timeLabels.push_back(&item);
        if (item.y > scene.bottom + f * 1.5) {  // legend
          EXPECT_GE(item.x, 0);
          EXPECT_LE(item.x + width(item.text), w) << item.text;
        }
      }
      if (item.kind == kv::SceneItem::Polyline && item.ink == kv::SceneInk::Colour && item.points.front().y <= scene.bottom)
        for (const auto& p : item.points) {
          EXPECT_GE(p.y, scene.top - 1e-9);
          EXPECT_LE(p.y, scene.bottom + 1e-9);
        }
    }
    ASSERT_GE(timeLabels.size(), 2u);
    for (size_t i = 1; i < timeLabels.size(); ++i)
      EXPECT_LE(timeLabels[i - 1]->x + width(timeLabels[i - 1]->text) / 2, timeLabels[i]->x - width(timeLabels[i]->text) / 2)
          << timeLabels[i - 1]->text << " " << timeLabels[i]->text;
    if (timeLabels.size() < chart.x.ticks.size()) ++thinned;
  }
  EXPECT_GT(thinned, 0u);  // some canvases were too narrow for every label

  // 300 wide: the day's time labels every six hours.
  const kv::ChartScene narrow = kv::chartScene(charts[0], 300, kv::chartMinimumHeight(charts[0], 300));
  std::vector<std::string> shown;
  for (const auto& item : narrow.items)
    if (item.kind == kv::SceneItem::Text && std::fabs(item.y - (narrow.bottom + f * 1.4)) < 0.01) shown.push_back(item.text);
  EXPECT_EQ(shown, (std::vector<std::string>{"00:00", "06:00", "12:00", "18:00", "24:00"}));
  // Too low for the legend's rows: the plot keeps its room, the legend is left out.
  const double least = kv::chartMinimumHeight(charts[1], 300);
  EXPECT_GT(least, 150);
  const kv::ChartScene low = kv::chartScene(charts[1], 300, least - 1);
  EXPECT_GE(low.bottom - low.top, 3 * f);
  for (const auto& e : charts[1].legend)
    EXPECT_TRUE(std::none_of(low.items.begin(), low.items.end(), [&](const kv::SceneItem& i) { return i.text == e.text; }))
        << e.text;
  // Narrower than the least width, or too low even for the plot: the chart says so.
  for (const auto& [chart, w, h] : {std::tuple{&charts[0], 299.0, 300.0}, std::tuple{&charts[0], 600.0, 101.0},
                                    std::tuple{&charts[1], 600.0, 100.0}}) {
    EXPECT_TRUE(kv::chartTooSmall(w, h));
    const kv::ChartScene scene = kv::chartScene(*chart, w, h);
    ASSERT_EQ(scene.items.size(), 2u);
    EXPECT_EQ(scene.items[1].text, "Zu wenig Platz für das Diagramm");
  }
  EXPECT_FALSE(kv::chartTooSmall(300, 150));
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

// Whether every byte of the text belongs to a well-formed UTF-8 sequence.
bool wellFormedUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = kv::utf8SequenceLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Configuration files keep names in Windows-1252: the charts decode them, and the SVG writer
// never writes a byte that is not UTF-8, whatever a text holds.
TEST_F(ChartTest, Windows1252NamesInTitleAndSvg) {
  kv::Installation inst = repairFixture();
  kv::Inverter& inv = inst.inverters.at(0);
  inv.name = "Dach S\xfc" "d & <Ost> \x80";
  fillDay(inv, day(2017, 6, 15), 900);
  const std::string name = "Dach S\xc3\xbc" "d & <Ost> \xe2\x82\xac";
  const std::string escaped = "Dach S\xc3\xbc" "d &amp; &lt;Ost&gt; \xe2\x82\xac";
  for (const Chart& chart : {kv::buildDayChart(inst, inv, day(2017, 6, 15)), kv::buildMonthChart(inst, inv, day(2017, 6, 1)),
                             kv::buildYearChart(inv, day(2017, 6, 1))}) {
    SCOPED_TRACE(kv::chartViewName(chart.view));
    EXPECT_EQ(chart.title.rfind(name + " \xe2\x80\x93 ", 0), 0u) << chart.title;
    const std::string svg = kv::chartSvg(chart);
    EXPECT_TRUE(wellFormedUtf8(svg));
    EXPECT_NE(svg.find("<title>" + escaped + " \xe2\x80\x93 "), std::string::npos);
    EXPECT_NE(svg.find("font-weight=\"bold\" fill=\"#222222\">" + escaped), std::string::npos);
  }
  // A text that reaches the writer undecoded, with control characters and U+FFFF.
  Chart raw;
  raw.title = std::string("S\xfc" "d\x01\x1b \xef\xbf\xbf\xc3", 11);
  raw.emptyText = "x";
  const std::string svg = kv::chartSvg(raw);
  EXPECT_TRUE(wellFormedUtf8(svg));
  EXPECT_NE(svg.find("<title>S\xc3\xbc" "d \xc3\x83</title>"), std::string::npos) << svg;
}

}  // namespace
