// Real key presses (XTest through wxUIActionSimulator): F2 rescans, Ctrl+U starts the firmware command.
#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/uiaction.h>

#include "device_page_fixture.h"
#include "gui_test_support.h"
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
  start(o);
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
  start(o);
  placeAlone(frame, 1);
  frame->Raise();
  ASSERT_TRUE(guitest::waitFor([&] { return frame->IsShownOnScreen(); }, 5000));
  guitest::pump(300);
  wxUIActionSimulator keys;
  keys.MouseMove(list->GetScreenRect().GetPosition() + wxPoint(40, 60));
  guitest::pump(100);
  list->SetFocus();
  guitest::pump(100);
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
