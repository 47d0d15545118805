// The Backup page's routes beside the pop-up menus: opening files from the File menu, the lists'
// keys (select all, go to date, next / previous mark, delete, the pop-up from the keyboard), the
// View menu's filters and panes and the Edit menu's undo texts. The workbench core does the work;
// this file finds rows on screen and forwards them.
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/notebook.h>
#include <wx/splitter.h>

#include <algorithm>

#include "core/workbench/workbench_commands.h"
#include "core/workbench/workbench_views.h"
#include "gui/backup_page.h"
#include "gui/chart_panel.h"
#include "gui/findings_pane.h"
#include "gui/list_columns.h"
#include "gui/colour_contrast.h"
#include "gui/wx_log_forwarder.h"
#include "gui/wx_prompts.h"

namespace kvgui {

using kv::WorkbenchList;

// The vector is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<int>& BackupPage::saveCommands() {
  static const std::vector<int> ids = {2012, 2019, 2060, 2064, 2061};
  return ids;
}

const char* BackupPage::commandLabelOf(int id) { return kv::commandLabel(id); }

// --- finding rows ----------------------------------------------------------------------------------

int BackupPage::coreRow(int list, long shown) const {
  if (shown < 0) return -1;
  // With "Only marked rows" the control's row is an index into shownRows_: with {2, 5, 9}, shown
  // row 1 is core row 5 and shown row 3 gives -1. Without the filter both numberings are the same,
  // and the row is passed on without a range check.
  const auto& rows = shownRows_[list];
  if (!onlyMarked_[list]) return static_cast<int>(shown);
  return shown < static_cast<long>(rows.size()) ? rows[shown] : -1;
}

long BackupPage::shownRow(int list, int core) const {
  if (!onlyMarked_[list]) return core;
  const auto& rows = shownRows_[list];
  // The binary search needs shownRows_ in ascending order, which renderWorkbenchChanges keeps by
  // filling it in row order. It stops at the first entry not below `core`: with {2, 5, 9}, core
  // row 6 lands on 9, so the comparison below turns it into -1.
  auto it = std::lower_bound(rows.begin(), rows.end(), core);
  return it != rows.end() && *it == core ? static_cast<long>(it - rows.begin()) : -1;
}

std::vector<int> BackupPage::selectedCoreRows(int list) const {
  std::vector<int> rows;
  for (long r : kvgui::selectedRowsOf(backupList(list)))
    if (int c = coreRow(list, r); c >= 0) rows.push_back(c);
  return rows;
}

int BackupPage::focusedList() const {
  if (!installationList) return -1;
  // The focus can sit in a child window of a list control, so the parents are tried as well.
  for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
    for (int l = 0; l < kv::kWorkbenchListCount; ++l)
      if (w == backupList(l)) return l;
  return -1;
}

// Takes a row of the control, not of the workbench. Since the control's events are muted, it does
// itself what forwardSelection does for a click: store the selection, call OnSelect, then render.
void BackupPage::selectShownRow(int list, long row) {
  wxListCtrl* ctrl = backupList(list);
  rendering_ = true;  // the control's own events would forward each step
  for (long r = ctrl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); r >= 0;
       r = ctrl->GetNextItem(r, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    ctrl->SetItemState(r, 0, wxLIST_STATE_SELECTED);
  ctrl->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  ctrl->EnsureVisible(row);
  rendering_ = false;
  auto which = static_cast<WorkbenchList>(list);
  workbench_.setSelectedRows(which, selectedCoreRows(list));
  // The row is translated before rendering, which may fill the list and shownRows_ anew.
  workbench_.OnSelect(which, coreRow(list, row));
  renderWorkbenchChanges();
}

// Stores the selection once instead of once per row, and calls no OnSelect, so no single row is
// reported as chosen.
void BackupPage::selectAll(int list) {
  if (list < 0) return;
  wxListCtrl* ctrl = backupList(list);
  rendering_ = true;
  for (long r = 0; r < ctrl->GetItemCount(); ++r) ctrl->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  rendering_ = false;
  workbench_.setSelectedRows(static_cast<WorkbenchList>(list), selectedCoreRows(list));
  frame_.setStatusText(wxString::Format("%d rows selected", ctrl->GetSelectedItemCount()));
}

void BackupPage::showContextMenu(int list) {
  if (list < 0) return;
  wxListCtrl* ctrl = backupList(list);
  // The focused row counts only while it is selected: with the focus on row 4 and rows 1 and 2
  // selected, the menu opens for row 1.
  long row = ctrl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  if (row < 0 || ctrl->GetItemState(row, wxLIST_STATE_SELECTED) == 0)
    row = ctrl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (row < 0) return;  // a menu needs a row, as a right-click does
  openPopupFor(list, static_cast<int>(row));
}

bool BackupPage::goToDate(int list, const std::string& date) {
  // Only the four series lists have dates; this also stops -1 (no list focused) before it is used
  // as an index.
  if (list < int(WorkbenchList::Minutes)) return false;
  const auto which = static_cast<WorkbenchList>(list);
  const int core = kv::rowOfTypedDate(workbench_.view(which), which, date);
  const long shown = core < 0 ? -1 : shownRow(list, core);  // a row "Only marked rows" hides is not found
  if (shown < 0) return false;
  selectShownRow(list, shown);
  return true;
}

void BackupPage::askGoToDate(int list) {
  // Any other list, or none, falls back to the day list, so the two empty entries of `forms` are
  // not reached.
  if (list < int(WorkbenchList::Minutes)) list = int(WorkbenchList::Days);
  static const char* const forms[] = {"", "", "TT.MM.JJ", "TT.MM.JJJJ", "MM.JJJJ", "JJJJ"};
  auto date = frame_.prompts().askText("Go to date", std::string("Datum (") + forms[list] + "):", "");
  if (!date || date->empty()) return;
  if (goToDate(list, *date))
    frame_.setStatusText(toWx("Gefunden: " + *date));
  else
    frame_.prompts().message("Go to date", "No row of the list has the date \"" + *date + "\".",
                             kv::PromptIcon::Information);
  // The focus goes to the list that was searched, also when that is the day list chosen as
  // fallback.
  backupList(list)->SetFocus();
}

bool BackupPage::jumpToMark(int list, bool forward) {
  if (list < 0) return false;
  wxListCtrl* ctrl = backupList(list);
  const kv::ListView& view = workbench_.view(static_cast<WorkbenchList>(list));
  const long count = ctrl->GetItemCount();
  // From the focused row while it is selected, else from the first selected one.
  long from = ctrl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  if (from < 0 || ctrl->GetItemState(from, wxLIST_STATE_SELECTED) == 0)
    from = ctrl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  // With nothing selected the start lies just outside the list, so the first row tried is 0 going
  // forward, or 9 of 10 rows going back. The search does not wrap around.
  if (from < 0) from = forward ? -1 : count;
  for (long r = from + (forward ? 1 : -1); r >= 0 && r < count; r += forward ? 1 : -1) {
    const int core = coreRow(list, r);
    if (core >= 0 && core < static_cast<int>(view.rows.size()) && view.rows[core].background) {
      // Rendering may rebuild the view and the control's rows, so `view` and `count` must not be
      // used after this call.
      selectShownRow(list, r);
      return true;
    }
  }
  frame_.setStatusText(forward ? "No marked row below" : "No marked row above");
  return false;
}

void BackupPage::nextMarkOrFinding(bool forward) {
  const int list = focusedList();
  if (list >= 0)
    jumpToMark(list, forward);
  else if (forward && findingsPane)  // elsewhere on the page F3 is the next finding
    findingsPane->selectNext();
}

// 0 means that the list has no delete command. openPopupFor uses the same mapping to show the Del
// key in the menu.
int BackupPage::deleteCommandOf(int list) {
  switch (static_cast<WorkbenchList>(list)) {
    case WorkbenchList::Installations: return 2014;
    case WorkbenchList::Minutes: return 2018;
    case WorkbenchList::Days: return 2013;
    case WorkbenchList::Months: return 2016;
    case WorkbenchList::Years: return 2017;
    case WorkbenchList::Inverters: return 0;
  }
  return 0;
}

void BackupPage::deleteInList(int list) {
  const int id = list < 0 ? 0 : deleteCommandOf(list);
  if (id == 0) return;
  std::vector<int> rows = selectedCoreRows(list);
  if (rows.empty()) {
    frame_.setStatusText("Nothing selected to delete");
    return;
  }
  // The command works on the list's rows as its pop-up would.
  workbench_.setSelectedRows(static_cast<WorkbenchList>(list), std::move(rows));
  runCommand(id);
}

// --- View menu -------------------------------------------------------------------------------------

void BackupPage::setOnlyMarked(int list, bool on) {
  if (list < int(WorkbenchList::Minutes) || onlyMarked_[list] == on) return;
  // After switching the filter off, coreRow maps one to one at once while the control still holds
  // the filtered rows, so no row may be translated before the render below.
  onlyMarked_[list] = on;
  if (!installationList) return;
  // Re-rendered at once; what was selected on screen is lost as after any rebuild of the list.
  rebuildShown_[list] = true;
  // Cleared before rendering, because renderWorkbenchChanges selects the workbench's stored rows
  // again in the new list.
  workbench_.setSelectedRows(static_cast<WorkbenchList>(list), {});
  renderWorkbenchChanges();
}

void BackupPage::showChart(bool show) {
  wxSplitterWindow* side = splitters_[5];
  if (!side || show == chartShown()) return;
  if (show) {
    // Unsplit hid the notebook, so it has to be shown again before it goes back into the splitter.
    chartBook_->Show();
    // The sash starts at its share of the width, 600 of 1000 pixels for a share of 0.6; the call
    // below then shifts it if the month and year columns need more.
    side->SplitVertically(monthsYears_, chartBook_, static_cast<int>(side->GetClientSize().x * sashShare_[5]));
    fitSashesToColumns();
  } else {
    // Unsplit only hides the notebook and does not destroy it, so the chart and the findings are
    // still there when it is shown again.
    side->Unsplit(chartBook_);
  }
}

bool BackupPage::chartShown() const { return splitters_[5] && splitters_[5]->IsSplit(); }

void BackupPage::showJournal(bool show) {
  if (!journalList) return;
  journalList->Show(show);
  // Showing or hiding a window does not move its neighbours; the sizer has to share out the room
  // again.
  panel_->Layout();
}

bool BackupPage::journalShown() const { return journalList && journalList->IsShown(); }

// --- Edit menu ----------------------------------------------------------------------------------

wxString BackupPage::undoMenuText(bool back) const {
  const kv::UndoStack& stack = workbench_.undoStack;
  wxString text = wxString::FromUTF8(back ? "Rückgängig" : "Wiederherstellen");
  if (back ? stack.canUndo() : stack.canRedo()) {
    // Done steps come first, undone ones after them: with doneCount() 3, undo names step 2 and
    // redo step 3. The check above keeps the index from falling below 0 or past the last step.
    const kv::UndoStep& step = stack.step(back ? stack.doneCount() - 1 : stack.doneCount());
    text += ": ";
    // A step with id 0 is named by its label alone.
    if (step.id != 0) text += wxString::Format("%d ", step.id);
    text += wxString::FromUTF8(step.label.c_str());
  }
  return text;
}

}  // namespace kvgui
