// The Findings pane of the Backup page in the real frame: choosing a finding selects its inverter
// and day, Enter opens the menu with the suggested repair first, F3 goes on, the calendar's cell of
// a marked day has the mark's colour and a click on a cell selects that day.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/stattext.h>

#include "core/model/calendar.h"
#include "core/workbench/chart_calendar.h"
#include "core/workbench/findings.h"
#include "gui/backup_page.h"
#include "gui/findings_pane.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui/wx_log_forwarder.h"
#include "gui_test_support.h"
#include "workbench_frame_fixture.h"
#include "test_support.h"

namespace {

class FindingsPaneTest : public WorkbenchFrameTest {
 protected:
  void SetUp() override {
    WorkbenchFrameTest::SetUp();
    wxTEST_DIALOG(frame->openWorkbenchFiles({guitest::guiFixture("config.dat"), guitest::guiFixture("backup_data_marks.dat")}),
                  ExpectMessage());
    pane = frame->backup().findingsPane;
    ASSERT_NE(pane, nullptr);
    guitest::pump(50);
  }
  // The row of the shown finding of this kind, inverter and mark; -1 when none.
  long rowOf(kv::FindingKind kind, int32_t inverter, const std::string& mark) const {
    const auto& shown = pane->shownFindings();
    for (size_t i = 0; i < shown.size(); ++i)
      if (shown[i].kind == kind && shown[i].inverter == inverter && shown[i].mark == mark) return static_cast<long>(i);
    return -1;
  }
  static std::string selectedDay(wxListCtrl* list) {
    const long r = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    return r < 0 ? std::string() : guitest::cellText(list, r, 1);
  }

  kvgui::FindingsPane* pane = nullptr;
};

}  // namespace

TEST_F(FindingsPaneTest, ChoosingAFindingSelectsItsInverterAndDayAndEnterOffersItsRepairFirst) {
  ASSERT_EQ(pane->list->GetItemCount(), static_cast<int>(pane->shownFindings().size()));
  EXPECT_TRUE(fromWx(pane->header->GetLabel()).rfind("Befunde: ", 0) == 0) << fromWx(pane->header->GetLabel());
  EXPECT_NE(fromWx(pane->header->GetLabel()).find("Tagesmarke"), std::string::npos);

  // "Monatswert fehlt" of inverter 1 (West): inverter 1 and its first day selected, the chart on it.
  const long missingMonth = rowOf(kv::FindingKind::DayMark, 1, "Monatswert fehlt");
  ASSERT_GE(missingMonth, 0);
  pane->selectRow(missingMonth);
  guitest::pump(20);
  kv::Workbench& wb = frame->workbench();
  EXPECT_EQ(wb.selectedInverter, 1);
  EXPECT_EQ(frame->inverterList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 1);
  EXPECT_EQ(selectedDay(frame->dayList), "01.08.2017");
  EXPECT_EQ(wb.selectedRows(kv::WorkbenchList::Days).size(), 1u);
  ASSERT_TRUE(wb.lastSeriesList);
  EXPECT_EQ(*wb.lastSeriesList, kv::WorkbenchList::Days);
  // The finding stays selected in the pane after the lists were rebuilt.
  EXPECT_EQ(pane->selectedRow(), missingMonth);

  // Enter: the day list's menu, "Eintraege fuer Monatsdaten erstellen" first; chosen, the finding goes.
  std::vector<std::string> labels;
  frame->showPopup = [&](wxMenu& menu) {
    for (auto* item : menu.GetMenuItems()) labels.push_back(fromWx(item->GetItemLabelText()));
    wxCommandEvent pick(wxEVT_MENU, menu.GetMenuItems()[0]->GetId());
    frame->GetEventHandler()->ProcessEvent(pick);
  };
  wxListEvent enter(wxEVT_LIST_ITEM_ACTIVATED, pane->list->GetId());
  enter.SetEventObject(pane->list);
  enter.m_itemIndex = missingMonth;
  pane->list->GetEventHandler()->ProcessEvent(enter);
  ASSERT_EQ(labels.size(), 5u);
  EXPECT_EQ(labels[0], "Eintraege fuer Monatsdaten erstellen");
  EXPECT_EQ(labels[1], "Tage(e) loeschen");
  EXPECT_EQ(rowOf(kv::FindingKind::DayMark, 1, "Monatswert fehlt"), -1);
  EXPECT_GE(rowOf(kv::FindingKind::DayMark, 0, "Monatswert fehlt"), 0);  // inverter 0 still has it

  // F3 goes to the next finding (from the page, wherever the focus is).
  pane->selectRow(0);
  guitest::pump(20);
  wxKeyEvent f3(wxEVT_CHAR_HOOK);
  f3.m_keyCode = WXK_F3;
  f3.SetEventObject(frame->dayList);
  frame->dayList->GetEventHandler()->ProcessEvent(f3);
  guitest::pump(20);
  EXPECT_EQ(pane->selectedRow(), 1);
  const kv::Finding& second = pane->shownFindings()[1];
  EXPECT_EQ(wb.selectedInverter, second.inverter);
}

// With "Only marked rows" the day list shows fewer rows than the workbench has: the finding's day is
// selected on screen by its own row, not by the workbench's row number.
TEST_F(FindingsPaneTest, AFindingSelectsItsDayWhenOnlyMarkedRowsAreShown) {
  frame->backup().setOnlyMarked(static_cast<int>(kv::WorkbenchList::Days), true);
  const long missingMonth = rowOf(kv::FindingKind::DayMark, 1, "Monatswert fehlt");
  ASSERT_GE(missingMonth, 0);
  pane->selectRow(missingMonth);
  guitest::pump(20);
  kv::Workbench& wb = frame->workbench();
  EXPECT_EQ(selectedDay(frame->dayList), "01.08.2017");
  ASSERT_EQ(wb.selectedRows(kv::WorkbenchList::Days).size(), 1u);
  const int core = wb.selectedRows(kv::WorkbenchList::Days)[0];
  EXPECT_EQ(wb.view(kv::WorkbenchList::Days).rows[core].columns[1], "01.08.2017");
  EXPECT_LT(frame->dayList->GetItemCount(), static_cast<int>(wb.view(kv::WorkbenchList::Days).rows.size()));
}

TEST_F(FindingsPaneTest, TheCalendarCellOfAMarkedDayHasTheMarkColourAndAClickSelectsTheDay) {
  // The installation's calendar: one row per device.
  const kv::Chart& chart = pane->calendar->chart();
  ASSERT_EQ(chart.view, kv::ChartView::Calendar);
  ASSERT_FALSE(chart.empty());
  const kv::Stamp tooHigh = kv::makeStamp(2017, 6, 4);
  const wxPoint centre = pane->calendar->cellCentre(0, tooHigh);
  ASSERT_GE(centre.x, 0) << "the panel is too small for the cells";
  // As painted: the cell's rectangle in the mark's red, as the day list's row.
  const long row = guitest::rowWith(frame->dayList, 1, "04.06.2017");
  ASSERT_GE(row, 0);
  EXPECT_EQ(frame->dayList->GetItemBackgroundColour(row), wxColour(255, 0, 0));
  wxBitmap bitmap(pane->calendar->GetClientSize());
  wxMemoryDC dc(bitmap);
  pane->calendar->paintOn(dc);
  wxColour painted;
  ASSERT_TRUE(dc.GetPixel(centre, &painted));
  EXPECT_EQ(painted, wxColour(255, 0, 0)) << fromWx(painted.GetAsString(wxC2S_HTML_SYNTAX));
  // An unmarked day of the same row is painted in a green of its yield.
  wxColour plain;
  ASSERT_TRUE(dc.GetPixel(pane->calendar->cellCentre(0, kv::makeStamp(2017, 6, 20)), &plain));
  EXPECT_GT(plain.Green(), plain.Red()) << fromWx(plain.GetAsString(wxC2S_HTML_SYNTAX));

  // Hover names the day, its value and its mark.
  pane->calendar->hoverAt(centre);
  EXPECT_NE(pane->calendar->hoverText().find("04.06.2017"), std::string::npos) << pane->calendar->hoverText();
  EXPECT_NE(pane->calendar->hoverText().find("Ertrag zu Hoch"), std::string::npos);

  // A click on inverter 1's row selects that inverter and the day.
  const kv::Stamp day = kv::makeStamp(2017, 6, 20);
  const wxPoint west = pane->calendar->cellCentre(1, day);
  ASSERT_GE(west.x, 0);
  ASSERT_TRUE(pane->calendar->clickAt(west));
  EXPECT_EQ(frame->workbench().selectedInverter, 1);
  EXPECT_EQ(selectedDay(frame->dayList), "20.06.2017");

  // One inverter's calendar: a block per year of the selected inverter.
  pane->oneInverter->SetValue(true);
  wxCommandEvent toggle(wxEVT_CHECKBOX, pane->oneInverter->GetId());
  toggle.SetEventObject(pane->oneInverter);
  pane->oneInverter->GetEventHandler()->ProcessEvent(toggle);
  EXPECT_EQ(pane->calendarInverter(), 1);
  EXPECT_EQ(pane->calendar->chart().series.front().key, 2016);
}
