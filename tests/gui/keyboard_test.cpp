// Real key presses (XTest through wxUIActionSimulator): F2 rescans, Ctrl+U starts the firmware command.
#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/uiaction.h>

#include "core/workbench/workbench.h"
#include "device_page_fixture.h"
#include "gui_test_support.h"
#include "workbench_frame_fixture.h"
#include "net/firmware_update.h"

namespace {
// Keys go to the window under the pointer (no window manager). Other GUI tests may run at the
// same time on the same display with their frames at the top left, so each keyboard test puts its
// frame in a corner of its own below them.
void placeAlone(KalmoVikToolkitFrame* frame, int slot) {
  frame->SetSize(wxRect(slot * 620, 730, 600, 280));
}
}  // namespace

TEST_F(DevicePage, F2KeyRescans) {
  kvsim::SimOptions o;
  o.loggers = 2;
  ASSERT_NO_FATAL_FAILURE(start(o));
  placeAlone(frame, 0);
  frame->Raise();
  ASSERT_TRUE(guitest::waitFor([&] { return frame->IsShownOnScreen(); }, 5000));
  guitest::pump(300);
  wxUIActionSimulator keys;
  // Without a window manager the key goes to the window under the pointer.
  keys.MouseMove(list->GetScreenRect().GetPosition() + wxPoint(40, 60));
  guitest::pump(100);
  list->SetFocus();
  guitest::pump(100);
  keys.KeyDown(WXK_F2);
  keys.KeyUp(WXK_F2);
  EXPECT_TRUE(guitest::waitFor([&] { return list->GetItemCount() == 2; }, 5000));
}

TEST_F(DevicePage, CtrlUOpensTheFirmwareFileDialog) {
  kvsim::SimOptions o;
  o.loggers = 1;
  ASSERT_NO_FATAL_FAILURE(start(o));
  placeAlone(frame, 1);
  frame->Raise();
  ASSERT_TRUE(guitest::waitFor([&] { return frame->IsShownOnScreen(); }, 5000));
  guitest::pump(300);
  wxUIActionSimulator keys;
  keys.MouseMove(list->GetScreenRect().GetPosition() + wxPoint(40, 60));
  guitest::pump(100);
  list->SetFocus();
  guitest::pump(100);
  // The entry (and its key) wait for a selected logger.
  rescan();
  waitForScan();
  ASSERT_EQ(list->GetItemCount(), 1);
  selectOnly({0});
  guitest::pump(200);  // the menu's state follows on idle
  list->SetFocus();
  bool asked = false;
  struct CancelFile : wxExpectModalBase<wxFileDialog, CancelFile> {
    explicit CancelFile(bool* asked) : asked_(asked) {}
    int OnInvoked(wxFileDialog* dlg) const override {
      EXPECT_EQ(fromWx(dlg->GetMessage()), "Please select the Firmware File.");
      EXPECT_EQ(fromWx(dlg->GetWildcard()), "Firmware Files (*.bin)|*.bin|All Files (*.*)|*.*");
      *asked_ = true;
      return wxID_CANCEL;
    }
    bool* asked_;
  };
  wxTEST_DIALOG((keys.Char('u', wxMOD_CONTROL), guitest::waitFor([&] { return asked; }, 5000)), CancelFile(&asked));
  EXPECT_TRUE(asked);
  EXPECT_EQ(kv::firmwareUpdatesRunning(), 0);
}

// After --workbench FILE the first inverter is shown selected; the user's first plain click on
// another inverter must leave only that one selected, on screen and in the workbench.
TEST(WorkbenchMouse, FirstPlainClickSelectsOnlyTheClickedInverter) {
  FrameHolder holder(workbenchOptions({guitest::guiFixture("config.dat")}), wxRect(0, 0, 1100, 700));
  KalmoVikToolkitFrame* frame = holder.frame;
  frame->Raise();
  ASSERT_TRUE(guitest::waitFor([&] { return frame->IsShownOnScreen(); }, 5000));
  wxListCtrl* inverters = frame->inverterList;
  ASSERT_TRUE(guitest::waitFor([&] { return inverters->GetItemCount() == 3; }, 5000));  // read after Show
  guitest::pump(300);
  ASSERT_EQ(guitest::selectedRows(inverters), (std::vector<long>{0}));
  ASSERT_EQ(frame->workbench().selectedRows(kv::WorkbenchList::Inverters), (std::vector<int>{0}));

  // Clicks the middle of a row's first cell with the real mouse.
  auto click = [&](long r) {
    inverters->EnsureVisible(r);  // as the user scrolls to a row below the strip's edge
    guitest::pump(100);
    wxRect rect;
    ASSERT_TRUE(inverters->GetItemRect(r, rect));
    wxUIActionSimulator mouse;
    mouse.MouseMove(inverters->ClientToScreen(rect.GetPosition() + wxPoint(20, rect.height / 2)));
    guitest::pump(100);
    mouse.MouseClick();
    guitest::waitFor([&] { return frame->workbench().selectedInverter == r; }, 3000);
    guitest::pump(100);
  };
  for (long r : {1L, 2L}) {
    SCOPED_TRACE(r);
    click(r);
    EXPECT_EQ(guitest::selectedRows(inverters), (std::vector<long>{r}));
    EXPECT_EQ(frame->workbench().selectedRows(kv::WorkbenchList::Inverters), (std::vector<int>{int(r)}));
    EXPECT_EQ(frame->workbench().selectedInverterKeys(), (std::vector<int32_t>{int32_t(r)}));
  }
}
