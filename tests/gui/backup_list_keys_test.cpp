// The Backup lists' keys pressed for real (XTest through wxUIActionSimulator): Shift+F10 opens the
// focused list's pop-up, Ctrl+G finds a date, F3 reaches the next marked row.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/textdlg.h>
#include <wx/uiaction.h>

#include "core/workbench/workbench.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui/wx_log_forwarder.h"
#include "gui/wx_prompts.h"
#include "gui_test_support.h"
#include "workbench_frame_fixture.h"

namespace {

struct TypeDate : wxExpectModalBase<wxTextEntryDialog, TypeDate> {
  explicit TypeDate(const char* text) : text_(text) {}
  int OnInvoked(wxTextEntryDialog* dlg) const override {
    EXPECT_EQ(fromWx(dlg->GetTitle()), "Go to date");
    dlg->SetValue(text_);
    return wxID_OK;
  }
  const char* text_;
};

}  // namespace

TEST(BackupListKeys, ShiftF10CtrlGAndF3WorkInTheDayList) {
  // Keys go to the window under the pointer: a place of its own, beside the other key tests.
  FrameHolder holder(workbenchOptions(), wxRect(0, 20, 1200, 700));
  KalmoVikToolkitFrame* frame = holder.frame;
  wxTEST_DIALOG(frame->openRecent(
                    {guitest::guiFixture("config.dat"), guitest::guiFixture("backup_data_marks.dat")}),
                ExpectMessage());
  ASSERT_GT(frame->dayList->GetItemCount(), 3);
  frame->Raise();
  ASSERT_TRUE(guitest::waitFor([&] { return frame->IsShownOnScreen(); }, 5000));
  guitest::pump(300);
  wxUIActionSimulator keys;
  keys.MouseMove(frame->dayList->GetScreenRect().GetPosition() + wxPoint(40, 60));
  guitest::pump(100);
  frame->dayList->SetFocus();
  guitest::pump(100);

  // Ctrl+G: the date typed is selected.
  wxTEST_DIALOG((keys.Char('g', wxMOD_CONTROL),
                 guitest::waitFor([&] { return !guitest::selectedRows(frame->dayList).empty(); }, 5000)),
                TypeDate("01.06.2017"));
  const long june = guitest::rowWith(frame->dayList, 1, "01.06.2017");
  ASSERT_GE(june, 0);
  EXPECT_EQ(guitest::selectedRows(frame->dayList), std::vector<long>{june});

  // F3: the next row below with a mark.
  const kv::ListView& view = frame->workbench().view(kv::WorkbenchList::Days);
  long nextMarked = -1;
  for (long r = june + 1; r < static_cast<long>(view.rows.size()) && nextMarked < 0; ++r)
    if (view.rows[r].background) nextMarked = r;
  ASSERT_GE(nextMarked, 0);
  frame->dayList->SetFocus();
  guitest::pump(100);
  keys.KeyDown(WXK_F3);
  keys.KeyUp(WXK_F3);
  EXPECT_TRUE(guitest::waitFor([&] { return guitest::selectedRows(frame->dayList) == std::vector<long>{nextMarked}; }, 5000));

  // Shift+F10: the day list's pop-up for that row.
  std::vector<std::string> labels;
  frame->showPopup = [&](wxMenu& menu) {
    for (auto* item : menu.GetMenuItems()) labels.push_back(fromWx(item->GetItemLabelText()));
  };
  keys.KeyDown(WXK_F10, wxMOD_SHIFT);
  keys.KeyUp(WXK_F10, wxMOD_SHIFT);
  EXPECT_TRUE(guitest::waitFor([&] { return !labels.empty(); }, 5000));
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels[0], "Tage(e) loeschen");
  EXPECT_EQ(frame->workbench().selectedDayRow, static_cast<int>(nextMarked));
}
