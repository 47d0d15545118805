// The chart beside the Backup lists: it follows a selection in the lists by itself (repainting),
// its month bars carry the day list's row colours (a day without a record a grey strip), and
// hovering over a bar tells its value.
#include <gtest/gtest.h>
#include <wx/notebook.h>

#include "gui/chart_panel.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui_test_support.h"
#include "workbench_frame_fixture.h"

namespace {

TEST(ChartPanelTest, FollowsTheSelectionAndRepaints) {
  FrameHolder holder(workbenchOptions());
  KalmoVikToolkitFrame* frame = holder.frame;
  wxTEST_DIALOG(frame->openWorkbenchFiles({guitest::guiFixture("config.dat"), guitest::guiFixture("backup_data_marks.dat")}),
                ExpectMessage());  // the load's summary of the days set aside
  frame->notebook->SetSelection(1);
  auto* panel = dynamic_cast<ChartPanel*>(wxWindow::FindWindowByName("chart", frame));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(guitest::waitFor([&] { return panel->paintCount() > 0 && panel->IsShownOnScreen(); }, 5000));
  // The first inverter is shown with its newest day (or month).
  EXPECT_NE(panel->chart().emptyText, "Wechselrichter wählen");
  EXPECT_GT(panel->GetClientSize().GetHeight(), 100);

  // A day of the day list: its curve (or what the chart says about it), painted again.
  ASSERT_GT(frame->dayList->GetItemCount(), 3);
  int painted = panel->paintCount();
  guitest::selectRow(frame->dayList, 3);
  const std::string dayText = guitest::cellText(frame->dayList, 3, 1);
  ASSERT_TRUE(guitest::waitFor([&] { return panel->paintCount() > painted; }, 5000));
  EXPECT_EQ(panel->chart().view, kv::ChartView::Day);
  const kv::Chart& day = panel->chart();
  EXPECT_NE((day.empty() ? day.emptyText : day.title).find(dayText), std::string::npos) << dayText;

  // A month: its days as bars, each in the colour of its row in the day list.
  ASSERT_GT(frame->monthList->GetItemCount(), 2);
  ASSERT_EQ(guitest::cellText(frame->monthList, 2, 1), "6.2017");  // days with marks, values and none
  painted = panel->paintCount();
  guitest::selectRow(frame->monthList, 2);
  ASSERT_TRUE(guitest::waitFor([&] { return panel->paintCount() > painted; }, 5000));
  ASSERT_EQ(panel->chart().view, kv::ChartView::Month);
  const kv::ChartSeries* bars = nullptr;
  for (const auto& s : panel->chart().series)
    if (s.kind == kv::ChartSeriesKind::Bars) bars = &s;
  ASSERT_NE(bars, nullptr);
  ASSERT_FALSE(bars->points.empty());
  for (size_t i = 0; i < bars->points.size(); ++i) {
    const std::string date = bars->notes[i].substr(0, 10);  // "DD.MM.YYYY: ..."
    long row = -1;
    for (long r = 0; r < frame->dayList->GetItemCount() && row < 0; ++r)
      if (guitest::cellText(frame->dayList, r, 1) == date) row = r;
    if (row < 0) {  // a day without a record: a grey strip
      EXPECT_EQ(bars->barLooks[i], kv::ChartBarLook::Strip) << date;
      EXPECT_EQ(bars->barColours[i], kv::kChartNoValueColour) << date;
      continue;
    }
    const wxColour listColour = frame->dayList->GetItemBackgroundColour(row);
    const kv::Colour c = bars->barColours[i];
    if (listColour.IsOk())
      EXPECT_EQ(wxColour(c.red, c.green, c.blue), listColour) << date;
    else
      EXPECT_EQ(c, bars->barLooks[i] == kv::ChartBarLook::Filled ? kv::kChartBarColour : kv::kChartNoValueColour)
          << date;
  }

  // Hovering across the plot finds the bars and tells their day and value, or that there is none.
  bool value = false, none = false;
  const wxSize size = panel->GetClientSize();
  for (int x = 0; x < size.GetWidth(); x += 3) {
    panel->hoverAt(wxPoint(x, size.GetHeight() / 2));  // inside the plot at any panel height
    const std::string& text = panel->hoverText();
    value = value || text.find(" Wh") != std::string::npos;
    none = none || text.find(": kein Wert") != std::string::npos;
  }
  EXPECT_TRUE(value);
  EXPECT_TRUE(none);  // the month has days without a record
}

}  // namespace
