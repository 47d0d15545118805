// The Backup page with --workbench: a technician's flow through the real frame, with the file
// dialogs answered by the modal-dialog hook and pop-up entries chosen as from the menu.
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <wx/choicdlg.h>
#include <wx/menu.h>

#include "core/workbench/workbench.h"
#include "gui/backup_page.h"
#include "gui/gui_ids.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui/wx_log_forwarder.h"
#include "gui_test_support.h"
#include "workbench_frame_fixture.h"
#include "test_support.h"

namespace {

class BackupPage : public WorkbenchFrameTest {
 protected:
  // Right-clicks a row and returns the pop-up's labels; `choose` (if not 0) is then picked.
  std::vector<std::string> rightClick(wxListCtrl* list, long row, int choose = 0) {
    std::vector<std::string> labels;
    frame->showPopup = [&](wxMenu& menu) {
      for (auto* item : menu.GetMenuItems())
        labels.push_back((item->IsEnabled() ? "" : "-") + fromWx(item->GetItemLabelText()));
      if (choose) {
        wxCommandEvent pick(wxEVT_MENU, choose);
        frame->GetEventHandler()->ProcessEvent(pick);
      }
    };
    wxListEvent e(wxEVT_LIST_ITEM_RIGHT_CLICK, list->GetId());
    e.SetEventObject(list);
    e.m_itemIndex = row;
    list->GetEventHandler()->ProcessEvent(e);
    return labels;
  }
  void loadTool() {
    wxCommandEvent e(wxEVT_MENU, ID_TOOLBARITEM_LOAD);
    frame->GetEventHandler()->ProcessEvent(e);
  }

};

}  // namespace

TEST_F(BackupPage, LoadAddBackupSelectInverterShowsMarkedDays) {
  wxTEST_DIALOG(loadTool(), ExpectFile(guitest::guiFixture("config.dat")));
  ASSERT_EQ(frame->installationList->GetItemCount(), 1);
  // Its path, shortened at the front where the column is narrower (the tooltip has it whole).
  const std::string path = frame->workbench().view(kv::WorkbenchList::Installations).rows.at(0).columns.at(1);
  EXPECT_EQ(path, guitest::guiFixture("config.dat"));
  EXPECT_TRUE(guitest::showsPath(guitest::cellText(frame->installationList, 0, 1), path))
      << guitest::cellText(frame->installationList, 0, 1);
  // The Load tool opens as File > Open... does: the new installation is shown with its inverters.
  EXPECT_EQ(frame->workbench().selectedInstallation, 0);
  EXPECT_EQ(frame->installationList->GetItemState(0, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);

  guitest::selectRow(frame->installationList, 0);
  ASSERT_EQ(frame->inverterList->GetItemCount(), 3);
  EXPECT_EQ(guitest::cellText(frame->inverterList, 0, 4), "SN-A");

  // "Daten hinzufuegen" from the installation's pop-up, the backup file chosen in its dialog.
  // The days the backup sets aside as implausible are said in one message box afterwards.
  wxString summary;
  std::vector<std::string> menu;
  wxTEST_DIALOG(menu = rightClick(frame->installationList, 0, 2010), ExpectFile(guitest::guiFixture("backup_data_marks.dat")),
                ExpectMessage(&summary));
  EXPECT_TRUE(summary.StartsWith("WARNING: ")) << summary;
  EXPECT_TRUE(summary.Contains("set aside as implausible (first: line ")) << summary;
  ASSERT_FALSE(menu.empty());
  EXPECT_EQ(menu[0], "Daten hinzufuegen (Backup,days_hist,min,csv)");
  EXPECT_EQ(menu[2], "Als Backup speichern");  // enabled: the installation came from a config file
  EXPECT_EQ(frame->workbench().selectedInstallation, 0);

  guitest::selectRow(frame->inverterList, 0);
  EXPECT_EQ(frame->workbench().selectedInverter, 0);
  ASSERT_GT(frame->dayList->GetItemCount(), 0);
  long tooHigh = guitest::rowWith(frame->dayList, 1, "04.06.2017");
  ASSERT_GE(tooHigh, 0);
  EXPECT_EQ(guitest::cellText(frame->dayList, tooHigh, 3), "Ertrag zu Hoch");
  EXPECT_EQ(frame->dayList->GetItemBackgroundColour(tooHigh), wxColour(255, 0, 0));
  long exactlyLimit = guitest::rowWith(frame->dayList, 1, "05.06.2017");
  ASSERT_GE(exactlyLimit, 0);
  EXPECT_NE(guitest::cellText(frame->dayList, exactlyLimit, 3), "Ertrag zu Hoch");
  EXPECT_GT(frame->monthList->GetItemCount(), 0);
  EXPECT_GT(frame->minuteList->GetItemCount(), 0);

  // A day command through the dispatcher changes the model and the list is rebuilt.
  const int daysBefore = frame->dayList->GetItemCount();
  guitest::selectRow(frame->dayList, tooHigh);
  struct Confirm : wxExpectModalBase<wxMessageDialog, Confirm> {
    int OnInvoked(wxMessageDialog*) const override { return wxID_OK; }
  };
  wxTEST_DIALOG(rightClick(frame->dayList, tooHigh, 2013), Confirm().Optional());
  EXPECT_EQ(frame->dayList->GetItemCount(), daysBefore - 1);
  EXPECT_EQ(guitest::rowWith(frame->dayList, 1, "04.06.2017"), -1);

  // The inverter menu: four entries for an inverter, five for the total meter.
  EXPECT_EQ(rightClick(frame->inverterList, 0).size(), 4u);
  EXPECT_EQ(rightClick(frame->inverterList, 2).size(), 5u);
}

TEST_F(BackupPage, CommandsWithoutSelectionAskForOne) {
  struct ExpectAchtung : wxExpectModalBase<wxMessageDialog, ExpectAchtung> {
    explicit ExpectAchtung(const char* text) : text_(text) {}
    int OnInvoked(wxMessageDialog* dlg) const override {
      EXPECT_EQ(fromWx(dlg->GetTitle()), "Achtung");
      EXPECT_EQ(fromWx(dlg->GetMessage()), text_);
      return wxID_OK;
    }
    std::string text_;
  };
  wxTEST_DIALOG(frame->runCommand(2012), ExpectAchtung("Bitte Anlage auswählen"));
  frame->openWorkbenchFiles({guitest::guiFixture("config.dat")});
  EXPECT_EQ(frame->inverterList->GetItemCount(), 3);
  // The inverter list was rebuilt, so no inverter row is selected.
  for (long r = 0; r < 3; ++r) frame->inverterList->SetItemState(r, 0, wxLIST_STATE_SELECTED);
  frame->workbench().setSelectedRows(kv::WorkbenchList::Inverters, {});
  wxTEST_DIALOG(frame->runCommand(2070), ExpectAchtung("Bitte WR auswählen"));
}

TEST_F(BackupPage, SavedBackupAloneMakesAnInstallation) {
  kvtest::TempDir dir;
  const std::string path = dir.file("kalmovik_backup_saved.dat");
  kvtest::writeFile(path,
                    "# Kalmo-VikGrand - Complete statistic data as of 05.07.2017 13:04:09\r\n8;3\r\n"
                    "10;0;1;978307200;2\r\n10;0;2;0;0;1;0;0;1;SMA-1\r\n10;0;3;0\r\n10;0;2;1;0;2;0;0;1;KACO-7\r\n"
                    "10;0;3;1\r\n10;0;2;2;0;0;42;0;0;0\r\n10;0;3;2;9;6;24;280\r\n#MIN\r\n#\r\n"
                    "2;1;05.07.17;3;3;7;8000;30;0;31;0;3;7;9000;30;0;31;0;2;8;0;29;0\r\n#\r\n#\r\n#Event\r\n9;\r\n");
  // Without its configuration the load summary says once what is unknown.
  wxString summary;
  wxTEST_DIALOG(frame->openWorkbenchFiles({path}), ExpectMessage(&summary));
  EXPECT_TRUE(summary.Contains(
      "no configuration loaded: names, interfaces and the yield ceiling are unknown; load config.dat first"))
      << summary;
  EXPECT_EQ(frame->installationList->GetItemCount(), 1);
  EXPECT_EQ(frame->inverterList->GetItemCount(), 2);
  EXPECT_EQ(fromWx(frame->inverterList->GetItemText(0, 2)), "\u2014");  // no interface known
  const long row = guitest::rowWith(frame->dayList, 1, "05.07.2017");
  ASSERT_NE(row, -1);
  EXPECT_EQ(fromWx(frame->dayList->GetItemText(row, 2)), "8000");
  // 8000 Wh over an unknown installed power is not "Ertrag zu Hoch"; the checks that need no
  // power still mark the day (the file has no month values).
  EXPECT_EQ(fromWx(frame->dayList->GetItemText(row, 3)), "Monatswert fehlt");

  // Opening it alone was one step, through the same open path as kvtool workbench's load: undo
  // takes the installation away, redo brings it back, shown selected with its inverters.
  frame->notebook->SetSelection(1);
  wxCommandEvent undo(wxEVT_MENU, wxID_UNDO);
  frame->GetEventHandler()->ProcessEvent(undo);
  EXPECT_EQ(frame->installationList->GetItemCount(), 0);
  EXPECT_EQ(frame->inverterList->GetItemCount(), 0);
  EXPECT_TRUE(frame->workbench().installations.empty());
  wxCommandEvent redo(wxEVT_MENU, wxID_REDO);
  frame->GetEventHandler()->ProcessEvent(redo);
  ASSERT_EQ(frame->installationList->GetItemCount(), 1);
  EXPECT_EQ(frame->installationList->GetItemState(0, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
  EXPECT_EQ(frame->inverterList->GetItemCount(), 2);
}

TEST_F(BackupPage, LoadShowsItsProgressAndASaveNamesItsFile) {
  // What the status bar shows each time it is painted. The list is shared with the handler, which
  // may still be called while the fixture closes the window after this body has returned.
  auto paintedTexts = std::make_shared<std::vector<std::string>>();
  std::vector<std::string>& painted = *paintedTexts;
  wxStatusBar* bar = frame->statusBar;
  bar->Bind(wxEVT_PAINT, [paintedTexts, bar](wxPaintEvent& e) {
    paintedTexts->push_back(fromWx(bar->GetStatusText()));
    e.Skip();
  });
  guitest::pump(100);
  painted.clear();
  frame->SetStatusText("before");
  wxTEST_DIALOG(frame->openWorkbenchFiles({guitest::guiFixture("config.dat"), guitest::guiFixture("backup_data_marks.dat")}),
                ExpectMessage());
  // A reader's line was painted while the load held the event loop; afterwards the status bar
  // says what was read, with its counts.
  EXPECT_TRUE(std::any_of(painted.begin(), painted.end(), [](const std::string& t) { return t != "before"; }));
  const std::string words = fromWx(frame->statusBar->GetStatusText());
  EXPECT_EQ(words.rfind("Dateien laden: ", 0), 0u) << words;  // one step: the configuration with its data
  const size_t added = frame->workbench().journal.entries().back().counts.added;
  ASSERT_GT(added, 0u);
  EXPECT_NE(words.find(std::to_string(added) + " hinzugefügt, 0 geändert, 0 entfernt (Ctrl+Z nimmt es zurück)"),
            std::string::npos)
      << words;
  ASSERT_GT(frame->dayList->GetItemCount(), 0);

  kvtest::TempDir dir;
  const std::string path = dir.file("days_hist.js");
  guitest::selectRow(frame->installationList, 0);
  wxTEST_DIALOG(rightClick(frame->installationList, 0, 2019), ExpectFile(path));
  EXPECT_TRUE(kvtest::fileExists(path));
  // The status bar says what the file holds: a line a day.
  EXPECT_EQ(fromWx(frame->statusBar->GetStatusText()), "Gespeichert: " + path + " (3 Wechselrichter, 66 Tage)");
  const std::string written = kvtest::readFile(path);
  size_t lines = 0;
  for (size_t at = written.find("da[dx++]="); at != std::string::npos; at = written.find("da[dx++]=", at + 1)) ++lines;
  EXPECT_EQ(lines, 66u);

}

// At the default window size every column of every Backup list is readable once the window has
// its size: each list is as wide as its columns, which are as wide as their contents.
TEST(BackupPageLayout, EveryColumnFitsAtTheDefaultSize) {
  kvtest::TempDir dir;  // a short path for the configuration column
  kvtest::writeFile(dir.file("config.dat"), kvtest::readFile(guitest::guiFixture("config.dat")));
  GuiOptions o;
  o.workbench = true;
  o.files = {dir.file("config.dat"), guitest::guiFixture("backup_data_marks.dat")};
  auto* frame = new KalmoVikToolkitFrame(nullptr, wxID_ANY, o);
  frame->exitProcess = [](int) {};
  frame->Show();
  // The files are read once the window is up; the load's summary box comes in front of it.
  wxTEST_DIALOG(guitest::waitFor([&] { return frame->dayList->GetItemCount() > 0; }, 10000), ExpectMessage());
  ASSERT_GT(frame->dayList->GetItemCount(), 0);
  ASSERT_GT(frame->minuteList->GetItemCount(), 0);
  // The window takes its size and the sashes their shares in steps of the event loop.
  auto allFit = [&] {
    for (int l = 0; l < kv::kWorkbenchListCount; ++l) {
      wxListCtrl* list = frame->backup().backupList(l);
      int columns = 0;
      for (int c = 0; c < list->GetColumnCount(); ++c) columns += list->GetColumnWidth(c);
      if (columns > list->GetClientSize().x) return false;
    }
    return true;
  };
  guitest::waitFor(allFit, 10000);
  for (int l = 0; l < kv::kWorkbenchListCount; ++l) {
    wxListCtrl* list = frame->backup().backupList(l);
    SCOPED_TRACE(l);
    int columns = 0;
    for (int c = 0; c < list->GetColumnCount(); ++c) columns += list->GetColumnWidth(c);
    EXPECT_LE(columns, list->GetClientSize().x);
  }
  frame->Destroy();
  guitest::pump(20);
}

// A minute file with fewer inverters than the installation: the question what to do is a box of
// its own, not one of the frame's dialogs.
TEST_F(BackupPage, WrongInverterCountQuestionHasNoParent) {
  kvtest::TempDir dir;
  const std::string minutes = dir.file("min170705.js");
  kvtest::writeFile(minutes, "m[mi++]=\"05.07.17 12:00:00|1;2;3;4|5;6;7;8\"\r\n");
  struct ExpectParentless : wxExpectModalBase<wxSingleChoiceDialog, ExpectParentless> {
    int OnInvoked(wxSingleChoiceDialog* dlg) const override {
      EXPECT_EQ(fromWx(dlg->GetTitle()), "Falsche WR-Anzahl gefunden (2)");
      EXPECT_EQ(dlg->GetParent(), nullptr);
      EXPECT_TRUE(dlg->HasFlag(wxDIALOG_NO_PARENT));
      return wxID_CANCEL;
    }
  };
  // The file left unread is then named in a box.
  struct ExpectNotTaken : wxExpectModalBase<wxMessageDialog, ExpectNotTaken> {
    explicit ExpectNotTaken(std::string path) : path_(std::move(path)) {}
    int OnInvoked(wxMessageDialog* dlg) const override {
      EXPECT_NE(fromWx(dlg->GetMessage()).find(path_ + ": not read"), std::string::npos) << fromWx(dlg->GetMessage());
      return wxID_OK;
    }
    std::string path_;
  };
  wxTEST_DIALOG(frame->openWorkbenchFiles({guitest::guiFixture("config.dat"), minutes}), ExpectParentless(),
                ExpectNotTaken(minutes));
  EXPECT_EQ(frame->installationList->GetItemCount(), 1);
}
