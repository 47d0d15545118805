// The Backup page (with --workbench): the six lists render the workbench core's rows; selections,
// right-clicks and pop-up commands are forwarded to it.
#include <wx/menu.h>
#include <wx/settings.h>

#include <cstdio>

#include "core/formats/file_type.h"
#include "core/base/log.h"
#include "gui/gui_ids.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui/workbench_state.h"
#include "gui/wx_log_forwarder.h"
#include "gui/wx_prompts.h"
#include "net/credentials.h"

namespace {

using kv::WorkbenchList;

// Column headers (the core leaves them to the window).
const std::vector<const char*>& headersOf(WorkbenchList list) {
  static const std::vector<const char*> inst = {"Nr", "Konfiguration", "WR", "Funktion 1", "Verbrauchszähler",
                                                "Gesamtzähler"};
  static const std::vector<const char*> inv = {"Index", "Name", "Schnittstelle", "Typ", "Seriennummer", "Strings"};
  static const std::vector<const char*> min = {"Tag", "Werte", "Eday Zähler", "Eday Pac", "Pac max"};
  static const std::vector<const char*> day = {"Nr", "Tag", "Ertrag (Wh)", "Markierung", "Tageskurve"};
  static const std::vector<const char*> month = {"Nr", "Monat", "Ertrag (Wh)", "Markierung"};
  static const std::vector<const char*> year = {"Nr", "Jahr", "Ertrag (Wh)", "Markierung"};
  switch (list) {
    case WorkbenchList::Installations: return inst;
    case WorkbenchList::Inverters: return inv;
    case WorkbenchList::Minutes: return min;
    case WorkbenchList::Days: return day;
    case WorkbenchList::Months: return month;
    case WorkbenchList::Years: return year;
  }
  return inst;
}

wxColour toColour(const kv::Colour& c) { return wxColour(c.red, c.green, c.blue); }

std::vector<int> selectedRowsOf(wxListCtrl* list) {
  std::vector<int> rows;
  for (long r = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); r >= 0;
       r = list->GetNextItem(r, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    rows.push_back(static_cast<int>(r));
  return rows;
}

}  // namespace

KalmoVikToolkitFrame::~KalmoVikToolkitFrame() {
  if (timer) timer->Stop();
}

wxListCtrl* KalmoVikToolkitFrame::backupList(int list) const {
  switch (static_cast<WorkbenchList>(list)) {
    case WorkbenchList::Installations: return installationList;
    case WorkbenchList::Inverters: return inverterList;
    case WorkbenchList::Minutes: return minuteList;
    case WorkbenchList::Days: return dayList;
    case WorkbenchList::Months: return monthList;
    case WorkbenchList::Years: return yearList;
  }
  return nullptr;
}

kv::Workbench& KalmoVikToolkitFrame::workbench() { return wb_->workbench; }

int KalmoVikToolkitFrame::selectedInstallationForLog() const { return wb_->workbench.selectedInstallation; }

void KalmoVikToolkitFrame::bindWorkbench() {
  for (int l = 0; l < kv::kWorkbenchListCount; ++l) {
    wxListCtrl* list = backupList(l);
    const auto& headers = headersOf(static_cast<WorkbenchList>(l));
    for (size_t c = 0; c < headers.size(); ++c)
      list->InsertColumn(static_cast<long>(c), wxString::FromUTF8(headers[c]), wxLIST_FORMAT_LEFT);
  }
  installationList->SetColumnWidth(1, FromDIP(260));  // the configuration's path
  Bind(wxEVT_MENU, &KalmoVikToolkitFrame::OnLoadBackup, this, ID_TOOLBARITEM_LOAD);
  installationList->Bind(wxEVT_LIST_ITEM_SELECTED, &KalmoVikToolkitFrame::OnBackupInstSelected, this);
  inverterList->Bind(wxEVT_LIST_ITEM_SELECTED, &KalmoVikToolkitFrame::OnBackupInvSelected, this);
  minuteList->Bind(wxEVT_LIST_ITEM_SELECTED, &KalmoVikToolkitFrame::OnBackupMinSelected, this);
  dayList->Bind(wxEVT_LIST_ITEM_SELECTED, &KalmoVikToolkitFrame::OnBackupDaySelected, this);
  monthList->Bind(wxEVT_LIST_ITEM_SELECTED, &KalmoVikToolkitFrame::OnBackupMonthSelected, this);
  yearList->Bind(wxEVT_LIST_ITEM_SELECTED, &KalmoVikToolkitFrame::OnBackupYearSelected, this);
  installationList->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &KalmoVikToolkitFrame::OnBackupInstRightClick, this);
  inverterList->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &KalmoVikToolkitFrame::OnBackupInvRightClick, this);
  minuteList->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &KalmoVikToolkitFrame::OnBackupMinRightClick, this);
  dayList->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &KalmoVikToolkitFrame::OnBackupDayRightClick, this);
  monthList->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &KalmoVikToolkitFrame::OnBackupMonthRightClick, this);
  yearList->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &KalmoVikToolkitFrame::OnBackupYearRightClick, this);
  // A deselection changes which rows the commands work on.
  for (int l = 0; l < kv::kWorkbenchListCount; ++l)
    backupList(l)->Bind(wxEVT_LIST_ITEM_DESELECTED, [this, l](wxListEvent& e) {
      if (!wb_->rendering) wb_->workbench.setSelectedRows(static_cast<WorkbenchList>(l), selectedRowsOf(backupList(l)));
      e.Skip();
    });
}

void KalmoVikToolkitFrame::renderWorkbenchChanges() {
  if (!installationList) return;  // pages removed: nothing on screen
  kv::Workbench& wb = wb_->workbench;
  wb_->rendering = true;
  for (int l = 0; l < kv::kWorkbenchListCount; ++l) {
    auto which = static_cast<WorkbenchList>(l);
    if (wb.revision(which) == wb_->shownRevision[l]) continue;
    wb_->shownRevision[l] = wb.revision(which);
    wxListCtrl* list = backupList(l);
    const kv::ListView& view = wb.view(which);
    list->Freeze();
    list->DeleteAllItems();
    list->SetBackgroundColour(view.wholeListColour ? toColour(*view.wholeListColour)
                                                   : wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
    for (size_t r = 0; r < view.rows.size(); ++r) {
      const kv::ListRow& row = view.rows[r];
      long item = list->InsertItem(static_cast<long>(r), row.columns.empty() ? wxString() : toWx(row.columns[0]));
      for (size_t c = 1; c < row.columns.size(); ++c) list->SetItem(item, static_cast<int>(c), toWx(row.columns[c]));
      if (row.background) list->SetItemBackgroundColour(item, toColour(*row.background));
    }
    // Column widths: the larger of header and contents (the installation's path keeps its width).
    for (int c = 0; c < list->GetColumnCount(); ++c) {
      if (which == WorkbenchList::Installations && c == 1 && list->GetColumnWidth(1) > 60) continue;
      list->SetColumnWidth(c, wxLIST_AUTOSIZE_USEHEADER);
      int header = list->GetColumnWidth(c);
      if (!view.rows.empty()) {
        list->SetColumnWidth(c, wxLIST_AUTOSIZE);
        if (list->GetColumnWidth(c) < header) list->SetColumnWidth(c, header);
      }
    }
    list->Thaw();
    list->Refresh();
  }
  wb_->rendering = false;
}

void KalmoVikToolkitFrame::OnLoadBackup(wxCommandEvent&) {
  wb_->workbench.OnLoadBackup();
  renderWorkbenchChanges();
}

void KalmoVikToolkitFrame::RefreshDataViews() {
  wb_->workbench.RefreshDataViews();
  renderWorkbenchChanges();
}

void KalmoVikToolkitFrame::RefreshSeriesViews() {
  wb_->workbench.RefreshSeriesViews();
  renderWorkbenchChanges();
}

void KalmoVikToolkitFrame::forwardSelection(int list, wxListEvent& event) {
  if (wb_->rendering) return;
  auto which = static_cast<WorkbenchList>(list);
  wb_->workbench.setSelectedRows(which, selectedRowsOf(backupList(list)));
  wb_->workbench.OnSelect(which, static_cast<int>(event.GetIndex()));
  renderWorkbenchChanges();
}

void KalmoVikToolkitFrame::OnBackupInstSelected(wxListEvent& e) { forwardSelection(0, e); }
void KalmoVikToolkitFrame::OnBackupInvSelected(wxListEvent& e) { forwardSelection(1, e); }
void KalmoVikToolkitFrame::OnBackupMinSelected(wxListEvent& e) { forwardSelection(2, e); }
void KalmoVikToolkitFrame::OnBackupDaySelected(wxListEvent& e) { forwardSelection(3, e); }
void KalmoVikToolkitFrame::OnBackupMonthSelected(wxListEvent& e) { forwardSelection(4, e); }
void KalmoVikToolkitFrame::OnBackupYearSelected(wxListEvent& e) { forwardSelection(5, e); }

std::vector<KalmoVikToolkitFrame::PopupEntry> KalmoVikToolkitFrame::backupPopupEntries(int list, int row) {
  auto which = static_cast<WorkbenchList>(list);
  wb_->workbench.setSelectedRows(which, selectedRowsOf(backupList(list)));
  std::vector<PopupEntry> entries;
  for (const auto& m : wb_->workbench.OnRightClick(which, row))
    entries.push_back({m.id, wxString::FromUTF8(m.label.c_str()), m.enabled});
  return entries;
}

void KalmoVikToolkitFrame::forwardRightClick(int list, wxListEvent& event) {
  int row = static_cast<int>(event.GetIndex());
  if (row < 0) return;
  auto entries = backupPopupEntries(list, row);
  renderWorkbenchChanges();
  if (!entries.empty()) popupMenu(entries);
}

void KalmoVikToolkitFrame::OnBackupInstRightClick(wxListEvent& e) { forwardRightClick(0, e); }
void KalmoVikToolkitFrame::OnBackupInvRightClick(wxListEvent& e) { forwardRightClick(1, e); }
void KalmoVikToolkitFrame::OnBackupMinRightClick(wxListEvent& e) { forwardRightClick(2, e); }
void KalmoVikToolkitFrame::OnBackupDayRightClick(wxListEvent& e) { forwardRightClick(3, e); }
void KalmoVikToolkitFrame::OnBackupMonthRightClick(wxListEvent& e) { forwardRightClick(4, e); }
void KalmoVikToolkitFrame::OnBackupYearRightClick(wxListEvent& e) { forwardRightClick(5, e); }

void KalmoVikToolkitFrame::runWorkbenchCommand(int id) {
  wb_->workbench.OnPopupClick(id);  // writes "Got Command ..." itself
  renderWorkbenchChanges();
}

void KalmoVikToolkitFrame::openWorkbenchFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> configs, data;
  for (const auto& p : paths) {
    int kind = kv::DetermineFileType(p);
    (kind == kv::FileTypeBaseVars || kind == kv::FileTypeConfig ? configs : data).push_back(p);
  }
  kv::Workbench& wb = wb_->workbench;
  const size_t before = wb.installations.size();
  wb.loadFiles(configs);
  if (wb.installations.size() > before) {
    const int key = wb.installations.rbegin()->first;
    if (!data.empty()) {
      wb.selectedInstallation = key;
      prompts_->queueFiles(data);  // answers the command's file question
      wb.OnPopupClick(2010);
    }
    // Show the new installation with its first inverter.
    int row = static_cast<int>(wb.installations.size()) - 1;
    wb.setSelectedRows(WorkbenchList::Installations, {row});
    wb.OnSelect(WorkbenchList::Installations, row);
    if (!wb.view(WorkbenchList::Inverters).rows.empty()) {
      wb.setSelectedRows(WorkbenchList::Inverters, {0});
      wb.OnSelect(WorkbenchList::Inverters, 0);
    }
  }
  renderWorkbenchChanges();
  if (installationList && installationList->GetItemCount() > 0) {
    wb_->rendering = true;
    installationList->SetItemState(installationList->GetItemCount() - 1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    if (inverterList->GetItemCount() > 0) inverterList->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    wb_->rendering = false;
  }
}
