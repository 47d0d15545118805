// Undo on the Backup page with a real Ctrl+Z (XTest through wxUIActionSimulator): a correction
// changes a day, Ctrl+Z brings the old value back into the day list, and the journal pane marks
// the step as undone.
#include <gtest/gtest.h>
#include <wx/settings.h>
#include <wx/menu.h>
#include <wx/numdlg.h>
#include <wx/textdlg.h>
#include <wx/uiaction.h>

#include "core/workbench/workbench.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui/wx_log_forwarder.h"
#include "gui_test_support.h"
#include "workbench_frame_fixture.h"

namespace {

// The yield question: OK with its initial value (0 kWh, which overwrites the day with 0 Wh).
struct AcceptNumber : wxExpectModalBase<wxNumberEntryDialog, AcceptNumber> {
  int OnInvoked(wxNumberEntryDialog*) const override { return wxID_OK; }
};

}  // namespace

TEST(BackupUndoKeys, CtrlZUndoesACorrection) {
  // Keys go to the window under the pointer: a place of its own, beside the other key tests.
  FrameHolder holder(workbenchOptions(), wxRect(0, 20, 1200, 700));
  KalmoVikToolkitFrame* frame = holder.frame;
  frame->notebook->SetSelection(1);  // the Backup page

  frame->openWorkbenchFiles({guitest::guiFixture("config.dat")});
  guitest::selectRow(frame->installationList, 0);
  wxTEST_DIALOG(frame->runCommand(2010), ExpectFile(guitest::guiFixture("backup_data_marks.dat")), ExpectMessage());
  guitest::selectRow(frame->inverterList, 0);
  const long row = guitest::rowWith(frame->dayList, 1, "15.06.2017");
  ASSERT_GE(row, 0);
  const std::string old = guitest::cellText(frame->dayList, row, 2);
  ASSERT_EQ(old, "3000");

  wxTEST_DIALOG(frame->runCommand(2070), AcceptNumber(), EnterText("15.06.17"), EnterText("15.06.17"));
  const long changed = guitest::rowWith(frame->dayList, 1, "15.06.2017");
  ASSERT_GE(changed, 0);
  EXPECT_EQ(guitest::cellText(frame->dayList, changed, 2), "0");
  ASSERT_NE(frame->journalList, nullptr);
  ASSERT_EQ(frame->journalList->GetItemCount(), 3);  // load, data file, correction
  EXPECT_EQ(guitest::cellText(frame->journalList, 2, 1), "2070 Datenkorrektur durchführen");
  EXPECT_EQ(guitest::cellText(frame->journalList, 2, 2), "0 (config.dat)");
  EXPECT_EQ(guitest::cellText(frame->journalList, 2, 3), "0 hinzugefügt, 1 geändert, 0 entfernt");

  frame->Raise();
  ASSERT_TRUE(guitest::waitFor([&] { return frame->IsShownOnScreen(); }, 5000));
  guitest::pump(300);
  wxUIActionSimulator keys;
  keys.MouseMove(frame->dayList->GetScreenRect().GetPosition() + wxPoint(40, 60));
  guitest::pump(100);
  frame->dayList->SetFocus();
  guitest::pump(100);
  keys.Char('z', wxMOD_CONTROL);
  EXPECT_TRUE(guitest::waitFor(
      [&] {
        const long r = guitest::rowWith(frame->dayList, 1, "15.06.2017");
        return r >= 0 && guitest::cellText(frame->dayList, r, 2) == old;
      },
      5000));
  EXPECT_EQ(guitest::cellText(frame->journalList, 2, 1), "2070 Datenkorrektur durchführen (rückgängig gemacht)");
  EXPECT_EQ(frame->journalList->GetItemTextColour(2), wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));

  // Ctrl+Y puts the correction back.
  keys.Char('y', wxMOD_CONTROL);
  EXPECT_TRUE(guitest::waitFor(
      [&] {
        const long r = guitest::rowWith(frame->dayList, 1, "15.06.2017");
        return r >= 0 && guitest::cellText(frame->dayList, r, 2) == "0";
      },
      5000));
}
