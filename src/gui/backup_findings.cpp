// The Backup page's Findings pane: a page beside the chart, computed again after every change of the
// workbench, and the way from a finding (or a calendar day) to the rows and the menu that repair it.
#include <wx/listctrl.h>
#include <wx/notebook.h>

#include <algorithm>

#include "core/workbench/findings.h"
#include "gui/backup_page.h"
#include "gui/chart_panel.h"
#include "gui/findings_pane.h"

namespace kvgui {

using kv::WorkbenchList;

void BackupPage::chartAndFindings(wxWindow* parent) {
  // Beside the month and year lists there is room for one of them at a time (at 1280x800 the
  // series lists take the page's height): the chart and the findings are two pages.
  auto* book = new wxNotebook(parent, wxID_ANY, wxDefaultPosition, parent->FromDIP(wxSize(400, 250)), 0, "ID_PANELCHART");
  chart_ = new ChartPanel(book, workbench_);
  findingsPane = new FindingsPane(book, workbench_);
  book->AddPage(chart_, "Diagramm", true);
  book->AddPage(findingsPane, "Befunde");
  chartBook_ = book;
}

void BackupPage::buildFindingsPane() {
  if (!findingsPane) return;
  findingsPane->onSelect = [this](const kv::Finding& f) { showFinding(f); };
  findingsPane->onOpen = [this](const kv::Finding& f) { openFindingMenu(f); };
  findingsPane->calendar->onDay = [this](int32_t key, kv::Stamp day) { selectCalendarDay(key, day); };
  // F3: the next finding, wherever the focus is on the page; in a Backup list F3 is that list's
  // next marked row (Edit > Next marked row).
  panel_->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_F3 && e.GetModifiers() == wxMOD_NONE && findingsPane && focusedList() < 0) {
      findingsPane->selectNext();
      return;
    }
    e.Skip();
  });
}

void BackupPage::refreshFindingsPane() {
  if (!findingsPane || !findingsPane->followWorkbench() || !chartBook_) return;
  // The page's tab counts the findings: they are there to see while the chart is in front.
  const size_t count = findingsPane->shownFindings().size();
  const wxString label = count ? wxString::Format("Befunde (%zu)", count) : wxString("Befunde");
  const int page = chartBook_->FindPage(findingsPane);
  if (page != wxNOT_FOUND && chartBook_->GetPageText(page) != label) chartBook_->SetPageText(page, label);
}

bool BackupPage::selectListRow(int list, int32_t key) {
  const auto which = static_cast<WorkbenchList>(list);
  const auto& rows = workbench_.view(which).rows;
  auto it = std::find_if(rows.begin(), rows.end(), [key](const kv::ListRow& r) { return r.key == key; });
  if (it == rows.end()) return false;
  const int row = static_cast<int>(it - rows.begin());
  // With "Only marked rows" the control's row differs from the workbench's, or is not shown.
  if (const long shown = shownRow(list, row); shown >= 0) {
    selectShownRow(list, shown);
    return true;
  }
  workbench_.setSelectedRows(which, {row});
  workbench_.OnSelect(which, row);
  renderWorkbenchChanges();
  return true;
}

void BackupPage::showFinding(const kv::Finding& f) {
  if (!inverterList) return;
  if (!selectListRow(static_cast<int>(WorkbenchList::Inverters), f.inverter)) return;
  if (f.list == WorkbenchList::Inverters || f.list == WorkbenchList::Installations) {
    // Its repair works on the inverter; the day list and the chart show its first day.
    selectListRow(static_cast<int>(WorkbenchList::Days), f.first);
    return;
  }
  selectListRow(static_cast<int>(f.list), f.anchor);
}

void BackupPage::openFindingMenu(const kv::Finding& f) {
  if (!inverterList) return;
  const int list = static_cast<int>(f.list);
  wxListCtrl* control = backupList(list);
  const long row = control->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (row < 0) return;  // the row to repair from is not there
  // The suggested commands first, in their order; the rest of the menu as it stands.
  std::vector<int> repairs;
  for (const auto& repair : f.repairs) repairs.push_back(repair.id);
  openPopupFor(list, static_cast<int>(row), repairs);
}

void BackupPage::selectCalendarDay(int32_t key, kv::Stamp day) {
  if (!inverterList) return;
  // In one inverter's calendar the key is a year: the day belongs to the selected inverter.
  const int32_t shown = findingsPane ? findingsPane->calendarInverter() : -1;
  const int32_t inverter = shown >= 0 ? shown : key;
  if (inverter != workbench_.selectedInverter || workbench_.selectedRows(WorkbenchList::Inverters).empty())
    if (!selectListRow(static_cast<int>(WorkbenchList::Inverters), inverter)) return;
  selectListRow(static_cast<int>(WorkbenchList::Days), day);
}

}  // namespace kvgui
