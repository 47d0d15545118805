// The Backup page's menus beside the pop-ups: File > Open... (one dialog for configuration and
// data files), the Edit menu's undo text, go to date, next marked row, only marked rows and the
// text colour of marked rows.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/choicdlg.h>
#include <wx/listbox.h>
#include <wx/textdlg.h>

#include "core/workbench/workbench.h"
#include "gui/backup_page.h"
#include "gui/colour_contrast.h"
#include "gui/gui_ids.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui/wx_log_forwarder.h"
#include "gui/wx_prompts.h"
#include "gui_test_support.h"
#include "workbench_frame_fixture.h"
#include "test_support.h"

namespace {

class BackupMenus : public WorkbenchFrameTest {
 protected:
  void menu(long id) {
    wxCommandEvent e(wxEVT_MENU, static_cast<int>(id));
    frame->GetEventHandler()->ProcessEvent(e);
  }
  // Opens the test configuration with its backup (the backup's summary box answered).
  void openFixture() {
    frame->prompts().queueFiles({guitest::guiFixture("config.dat"), guitest::guiFixture("backup_data_marks.dat")});
    wxTEST_DIALOG(menu(idMenuOpen), ExpectMessage());
    ASSERT_GT(frame->dayList->GetItemCount(), 0);
  }
};

}  // namespace

TEST_F(BackupMenus, OpenTakesConfigurationAndBackupInOneGoAndNamesTheFileItDidNotTake) {
  kvtest::TempDir dir;
  const std::string notes = dir.file("notizen.txt");
  kvtest::writeFile(notes, "nothing for the workbench\n");
  const std::string missing = dir.file("config_gone.dat");
  // The data file comes first in the dialog's answer: configurations are read first all the same.
  frame->prompts().queueFiles({guitest::guiFixture("backup_data_marks.dat"), notes, missing,
                               guitest::guiFixture("config.dat")});
  wxString refused, summary;
  wxTEST_DIALOG(menu(idMenuOpen), ExpectMessage(&refused), ExpectMessage(&summary));
  // One box names the files not taken, with their reasons; the other is the backup's summary.
  if (!refused.Contains("notizen.txt")) std::swap(refused, summary);
  EXPECT_TRUE(refused.Contains(toWx(notes) + ": its name matches no data file")) << refused;
  EXPECT_TRUE(refused.Contains(toWx(missing) + ": not readable: No such file or directory")) << refused;
  EXPECT_TRUE(summary.StartsWith("WARNING: ")) << summary;  // the backup's set-aside days
  // The configuration that could not be read stays an (empty) installation, as loading always did;
  // the data went into the one opened last.
  ASSERT_EQ(frame->installationList->GetItemCount(), 2);
  EXPECT_EQ(frame->workbench().view(kv::WorkbenchList::Installations).rows.at(1).columns.at(1),
            guitest::guiFixture("config.dat"));
  EXPECT_TRUE(guitest::showsPath(guitest::cellText(frame->installationList, 1, 1), guitest::guiFixture("config.dat")))
      << guitest::cellText(frame->installationList, 1, 1);
  EXPECT_EQ(frame->inverterList->GetItemCount(), 3);
  EXPECT_GE(guitest::rowWith(frame->dayList, 1, "04.06.2017"), 0) << "the backup went into the installation";
  // What was opened is offered again under File > Recent files, the files not taken are not.
  EXPECT_EQ(frame->recentFiles().GetCount(), 2u);
  for (size_t i = 0; i < frame->recentFiles().GetCount(); ++i)
    EXPECT_FALSE(frame->recentFiles().GetHistoryFile(i).Contains("notizen")) << i;

  // Data files alone, with no installation to take them, are named, not dropped in silence.
  GuiOptions o;
  o.workbench = true;
  auto* other = new KalmoVikToolkitFrame(nullptr, wxID_ANY, o);
  other->exitProcess = [](int) {};
  other->prompts().queueFiles({guitest::guiFixture("backup_data_marks.dat")});
  wxString alone;
  wxCommandEvent open(wxEVT_MENU, idMenuOpen);
  wxTEST_DIALOG(other->GetEventHandler()->ProcessEvent(open), ExpectMessage(&alone));
  EXPECT_TRUE(alone.Contains("backup_data_marks.dat")) << alone;
  EXPECT_EQ(other->installationList->GetItemCount(), 0);
  other->Destroy();
}

TEST_F(BackupMenus, UndoAndRedoNameTheirStepAndAreGreyedWithoutOne) {
  wxMenuBar* bar = frame->GetMenuBar();
  frame->notebook->SetSelection(1);
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_FALSE(bar->FindItem(wxID_UNDO)->IsEnabled());
  EXPECT_FALSE(bar->FindItem(wxID_REDO)->IsEnabled());
  ASSERT_NO_FATAL_FAILURE(openFixture());
  frame->notebook->SetSelection(1);
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_EQ(fromWx(bar->FindItem(wxID_UNDO)->GetItemLabel()), "Rückgängig: Dateien laden\tCtrl+Z");
  EXPECT_TRUE(bar->FindItem(wxID_UNDO)->IsEnabled());
  EXPECT_FALSE(bar->FindItem(wxID_REDO)->IsEnabled());

  menu(wxID_UNDO);
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_EQ(fromWx(bar->FindItem(wxID_REDO)->GetItemLabel()), "Wiederherstellen: Dateien laden\tCtrl+Y");
  EXPECT_TRUE(bar->FindItem(wxID_REDO)->IsEnabled());
  EXPECT_EQ(fromWx(bar->FindItem(wxID_UNDO)->GetItemLabel()), "Rückgängig\tCtrl+Z");
  EXPECT_FALSE(bar->FindItem(wxID_UNDO)->IsEnabled());

  // A command's step is named by its id and label.
  frame->prompts().queueFiles({guitest::guiFixture("config.dat")});
  menu(idMenuOpen);
  frame->notebook->SetSelection(1);
  guitest::selectRow(frame->installationList, 0);
  frame->prompts().queueFiles({guitest::guiFixture("backup_data_marks.dat")});
  wxTEST_DIALOG(menu(idMenuAddData), ExpectMessage());
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_EQ(fromWx(bar->FindItem(wxID_UNDO)->GetItemLabel()),
            "Rückgängig: 2010 Daten hinzufuegen (Backup,days_hist,min,csv)\tCtrl+Z");
}

TEST_F(BackupMenus, GoToDateNextMarkAndOnlyMarkedRowsFindTheCoresRows) {
  ASSERT_NO_FATAL_FAILURE(openFixture());
  kvgui::BackupPage& page = frame->backup();
  const int days = static_cast<int>(kv::WorkbenchList::Days);
  // Typed as the technician would: two-digit year, no leading zeros.
  EXPECT_TRUE(page.goToDate(days, "4.6.17"));
  const long row = guitest::rowWith(frame->dayList, 1, "04.06.2017");
  EXPECT_EQ(frame->dayList->GetItemState(row, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
  EXPECT_EQ(frame->workbench().selectedRows(kv::WorkbenchList::Days), std::vector<int>{static_cast<int>(row)});
  EXPECT_FALSE(page.goToDate(days, "01.01.1999"));
  // The dialog of Ctrl+G.
  wxTEST_DIALOG(page.askGoToDate(days), EnterText("05.06.2017"));
  EXPECT_EQ(frame->workbench().selectedRows(kv::WorkbenchList::Days),
            std::vector<int>{static_cast<int>(guitest::rowWith(frame->dayList, 1, "05.06.2017"))});

  // F3 from the top reaches every marked row in turn and only those.
  const kv::ListView& view = frame->workbench().view(kv::WorkbenchList::Days);
  std::vector<int> marked;
  for (size_t r = 0; r < view.rows.size(); ++r)
    if (view.rows[r].background) marked.push_back(static_cast<int>(r));
  ASSERT_GE(marked.size(), 2u);
  guitest::selectRow(frame->dayList, 0);
  std::vector<int> reached;
  if (view.rows[0].background) reached.push_back(0);
  while (page.jumpToMark(days, true)) reached.push_back(frame->workbench().selectedRows(kv::WorkbenchList::Days)[0]);
  EXPECT_EQ(reached, marked);
  ASSERT_TRUE(page.jumpToMark(days, false));  // Shift+F3 goes back
  EXPECT_EQ(frame->workbench().selectedRows(kv::WorkbenchList::Days)[0], marked[marked.size() - 2]);

  // Only marked rows: the core's marked rows, and a selection on screen reaches the core's row.
  page.setOnlyMarked(days, true);
  ASSERT_EQ(frame->dayList->GetItemCount(), static_cast<int>(marked.size()));
  guitest::selectRow(frame->dayList, 1);
  EXPECT_EQ(frame->workbench().selectedRows(kv::WorkbenchList::Days), std::vector<int>{marked[1]});
  EXPECT_EQ(guitest::cellText(frame->dayList, 1, 1), view.rows[marked[1]].columns[1]);
  page.setOnlyMarked(days, false);
  EXPECT_EQ(frame->dayList->GetItemCount(), static_cast<int>(view.rows.size()));
}

// Whatever the theme's text colour, a marked row's text contrasts with its mark (WCAG: 4.5).
TEST_F(BackupMenus, MarkedRowsKeepReadableText) {
  ASSERT_NO_FATAL_FAILURE(openFixture());
  int checked = 0;
  for (int l = 0; l < kv::kWorkbenchListCount; ++l) {
    wxListCtrl* list = frame->backup().backupList(l);
    const kv::ListView& view = frame->workbench().view(static_cast<kv::WorkbenchList>(l));
    for (long r = 0; r < list->GetItemCount(); ++r) {
      if (!view.rows[r].background) continue;
      SCOPED_TRACE(::testing::Message() << "list " << l << " row " << r);
      EXPECT_GE(kvgui::contrastRatio(list->GetItemTextColour(r), list->GetItemBackgroundColour(r)), 4.5);
      ++checked;
    }
  }
  EXPECT_GT(checked, 3);
}

// File > Save as suggests a name the loggers' naming rules know again and warns before another.
TEST_F(BackupMenus, SaveAsWarnsBeforeANameThatWouldNotBeRecognised) {
  ASSERT_NO_FATAL_FAILURE(openFixture());
  kvtest::TempDir dir;
  struct SuggestedName : wxExpectModalBase<wxFileDialog, SuggestedName> {
    explicit SuggestedName(std::string path) : path_(std::move(path)) {}
    int OnInvoked(wxFileDialog* dlg) const override {
      EXPECT_EQ(fromWx(dlg->GetFilename()), "days_hist.js");
      dlg->SetPath(toWx(path_));
      guitest::waitFor([&] { return !dlg->GetPath().empty(); }, 3000);
      return wxID_OK;
    }
    std::string path_;
  };
  struct RefuseName : wxExpectModalBase<wxMessageDialog, RefuseName> {
    int OnInvoked(wxMessageDialog* dlg) const override {
      EXPECT_EQ(fromWx(dlg->GetTitle()), "WARNING");
      EXPECT_TRUE(dlg->GetMessage().Contains("\"tage.js\" would not be recognised")) << dlg->GetMessage();
      return wxID_NO;
    }
  };
  wxTEST_DIALOG(menu(2019), SuggestedName(dir.file("tage.js")), RefuseName(), ExpectFile(toWx(dir.file("days_hist.js"))));
  EXPECT_FALSE(kvtest::fileExists(dir.file("tage.js")));
  EXPECT_TRUE(kvtest::fileExists(dir.file("days_hist.js")));
  EXPECT_EQ(fromWx(frame->statusBar->GetStatusText()),
            "Gespeichert: " + dir.file("days_hist.js") + " (3 Wechselrichter, 66 Tage)");
}

// A choice box (the Export Type question of 2012) shows all its choices without scrolling.
TEST_F(BackupMenus, ChoiceBoxesShowEveryChoice) {
  struct CountShown : wxExpectModalBase<wxSingleChoiceDialog, CountShown> {
    explicit CountShown(int* shown) : shown_(shown) {}
    int OnInvoked(wxSingleChoiceDialog* dlg) const override {
      dlg->Show();
      guitest::pump(200);
      for (wxWindow* child : dlg->GetChildren())
        if (auto* list = dynamic_cast<wxListBox*>(child)) *shown_ = list->GetCountPerPage();
      dlg->Hide();
      return wxID_CANCEL;
    }
    int* shown_;
  };
  int shown = 0;
  wxTEST_DIALOG(frame->prompts().choose("Export Type", "Choose Minute-Data Export type",
                                        {"Keine Minutendaten exportieren.",
                                         "Original Minutendaten exportieren, falls vorhanden",
                                         "Vereinfachte Minutendaten exportieren"},
                                        kv::PromptParent::Window),
                CountShown(&shown));
  EXPECT_GE(shown, 3);
}

// Delete on the installation list runs "Anlage Loeschen" with its question (more than 31 records
// go), and the status bar says that Ctrl+Z brings it back.
TEST_F(BackupMenus, DeleteAsksAndCtrlZBringsItBack) {
  ASSERT_NO_FATAL_FAILURE(openFixture());
  kvgui::BackupPage& page = frame->backup();
  struct Answer : wxExpectModalBase<wxMessageDialog, Answer> {
    Answer(int id, wxString* text) : id_(id), text_(text) {}
    int OnInvoked(wxMessageDialog* dlg) const override {
      *text_ = dlg->GetMessage();
      return id_;
    }
    int id_;
    wxString* text_;
  };
  wxString asked;
  wxTEST_DIALOG(page.deleteInList(static_cast<int>(kv::WorkbenchList::Installations)), Answer(wxID_CANCEL, &asked));
  EXPECT_TRUE(asked.Contains("gelöscht")) << asked;
  EXPECT_EQ(frame->installationList->GetItemCount(), 1) << "cancelled: nothing deleted";

  guitest::selectRow(frame->installationList, 0);  // the cancelled command's rebuilt list lost it
  wxTEST_DIALOG(page.deleteInList(static_cast<int>(kv::WorkbenchList::Installations)), Answer(wxID_OK, &asked));
  EXPECT_EQ(frame->installationList->GetItemCount(), 0);
  EXPECT_TRUE(frame->statusBar->GetStatusText().Contains("(Ctrl+Z nimmt es zurück)")) << frame->statusBar->GetStatusText();
  frame->notebook->SetSelection(1);
  menu(wxID_UNDO);
  EXPECT_EQ(frame->installationList->GetItemCount(), 1);
}
