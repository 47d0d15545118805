// The main window's menus beside the pop-ups: File (open, add, save as, recent files), Edit (undo
// and redo naming their step, the lists' keys), View (chart, journal, only marked rows) and the
// firmware entry of the KalmoVik menu. Each entry forwards to its page.
#include <wx/filename.h>
#include <wx/menu.h>

#include "gui/backup_page.h"
#include "gui/device_page.h"
#include "gui/gui_ids.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui/wx_log_forwarder.h"
#include "gui/wx_prompts.h"

void KalmoVikToolkitFrame::openFromDialog() {
  auto paths = prompts().chooseFiles("Select file", true, "*.*");
  if (!paths || paths->empty()) return;
  openRecent(*paths);
}

void KalmoVikToolkitFrame::openRecent(const std::vector<std::string>& paths) {
  notebook->SetSelection(1);  // show what is opened
  for (const auto& p : backup_->openFiles(paths)) recentFiles_.AddFileToHistory(toWx(p));
}

void KalmoVikToolkitFrame::bindMenuKeys() {
  kvgui::BackupPage& page = *backup_;
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { openFromDialog(); }, ID_TOOLBARITEM_LOAD);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { openFromDialog(); }, idMenuOpen);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { runCommand(2010); }, idMenuAddData);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { runCommand(2066); }, idMenuAddFolder);
  Bind(
      wxEVT_MENU,
      [this](wxCommandEvent& e) {
        const size_t i = static_cast<size_t>(e.GetId() - wxID_FILE1);
        if (i >= recentFiles_.GetCount()) return;
        const wxString path = recentFiles_.GetHistoryFile(i);
        if (!wxFileName::FileExists(path)) recentFiles_.RemoveFileFromHistory(i);
        openRecent({pathFromWx(path)});
      },
      wxID_FILE1, wxID_FILE9);

  // Undo and redo: the step they take back or do again, greyed when there is none.
  Bind(wxEVT_MENU, [&page](wxCommandEvent&) { page.undo(true); }, wxID_UNDO);
  Bind(wxEVT_MENU, [&page](wxCommandEvent&) { page.undo(false); }, wxID_REDO);
  for (bool back : {true, false})
    Bind(
        wxEVT_UPDATE_UI,
        [&page, back](wxUpdateUIEvent& e) {
          const bool can = back ? page.workbench().canUndo() : page.workbench().canRedo();
          e.Enable(can && page.isCurrent());
          e.SetText(page.undoMenuText(back) + (back ? "\tCtrl+Z" : "\tCtrl+Y"));
        },
        back ? wxID_UNDO : wxID_REDO);

  // The lists' keys work on the focused Backup list.
  Bind(wxEVT_MENU, [&page](wxCommandEvent&) { page.selectAll(page.focusedList()); }, idMenuSelectAll);
  Bind(wxEVT_MENU, [&page](wxCommandEvent&) { page.askGoToDate(page.focusedList()); }, idMenuGoToDate);
  Bind(wxEVT_MENU, [&page](wxCommandEvent&) { page.nextMarkOrFinding(true); }, idMenuNextMark);
  Bind(wxEVT_MENU, [&page](wxCommandEvent&) { page.nextMarkOrFinding(false); }, idMenuPrevMark);
  Bind(wxEVT_MENU, [&page](wxCommandEvent&) { page.deleteInList(page.focusedList()); }, idMenuDeleteRows);
  Bind(wxEVT_MENU, [&page](wxCommandEvent&) { page.showContextMenu(page.focusedList()); }, idMenuContext);
  for (long id : {idMenuSelectAll, idMenuGoToDate, idMenuNextMark, idMenuPrevMark, idMenuDeleteRows, idMenuContext})
    Bind(wxEVT_UPDATE_UI, [&page](wxUpdateUIEvent& e) { e.Enable(page.isCurrent()); }, id);

  Bind(wxEVT_MENU, [&page](wxCommandEvent& e) { page.showChart(e.IsChecked()); }, idMenuShowChart);
  Bind(wxEVT_MENU, [&page](wxCommandEvent& e) { page.showJournal(e.IsChecked()); }, idMenuShowJournal);
  Bind(wxEVT_UPDATE_UI, [&page](wxUpdateUIEvent& e) { e.Check(page.chartShown()); }, idMenuShowChart);
  Bind(wxEVT_UPDATE_UI, [&page](wxUpdateUIEvent& e) { e.Check(page.journalShown()); }, idMenuShowJournal);
  for (int i = 0; i < 4; ++i) {
    const int list = static_cast<int>(kv::WorkbenchList::Minutes) + i;
    Bind(wxEVT_MENU, [&page, list](wxCommandEvent& e) { page.setOnlyMarked(list, e.IsChecked()); }, idMenuOnlyMarked[i]);
    Bind(wxEVT_UPDATE_UI, [&page, list](wxUpdateUIEvent& e) { e.Check(page.onlyMarked(list)); }, idMenuOnlyMarked[i]);
  }
}
