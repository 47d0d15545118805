// The chart below the Backup lists: it follows a selection in the lists by itself (repainting),
// its month bars carry the day list's row colours, and hovering over a bar tells its value.
#include <gtest/gtest.h>
#include <wx/notebook.h>

#include "gui/chart_panel.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui_test_support.h"

namespace {

TEST(ChartPanelTest, FollowsTheSelectionAndRepaints) {
  GuiOptions o;
  o.workbench = true;
  auto* frame = new KalmoVikToolkitFrame(nullptr, wxID_ANY, o);
  frame->exitProcess = [](int) {};
  frame->Show();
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
  ASSERT_GT(frame->monthList->GetItemCount(), 0);
  painted = panel->paintCount();
  guitest::selectRow(frame->monthList, 0);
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
    ASSERT_GE(row, 0) << date;
    const wxColour listColour = frame->dayList->GetItemBackgroundColour(row);
    const kv::Colour c = bars->barColours[i];
    if (listColour.IsOk())
      EXPECT_EQ(wxColour(c.red, c.green, c.blue), listColour) << date;
    else
      EXPECT_EQ(c, kv::kChartBarColour) << date;
  }

  // Hovering across the plot finds a bar and tells its day and value.
  bool found = false;
  const wxSize size = panel->GetClientSize();
  for (int x = 0; x < size.GetWidth() && !found; x += 3) {
    panel->hoverAt(wxPoint(x, size.GetHeight() / 2));  // inside the plot at any panel height
    found = !panel->hoverText().empty();
  }
  ASSERT_TRUE(found);
  EXPECT_NE(panel->hoverText().find(" Wh"), std::string::npos) << panel->hoverText();

  frame->Destroy();
  guitest::pump(20);
}

}  // namespace
