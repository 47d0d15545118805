// Undo and redo on the Backup page (Edit menu, Ctrl+Z / Ctrl+Y) and the journal pane below its
// lists. The workbench core does the work; the page only forwards and renders.
#include <wx/listctrl.h>
#include <wx/settings.h>

#include <array>
#include <string>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "core/base/settings.h"
#include "gui/backup_page.h"
#include "gui/list_columns.h"
#include "gui/wx_log_forwarder.h"

namespace kvgui {

void BackupPage::buildJournalPane() {
  kv::Settings settings;
  if (settings.load(kv::Settings::defaultPath()))
    workbench_.journalBesideSavedFiles = settings.getInt(kv::kJournalBesideFilesSetting, 1) != 0;
  journalList = new wxListCtrl(panel_, wxID_ANY, wxDefaultPosition, wxSize(-1, panel_->FromDIP(72)),
                               wxLC_REPORT | wxLC_SINGLE_SEL, wxDefaultValidator, "ID_JOURNAL");
  for (const char* header : {"Zeit", "Befehl", "Anlage", "Änderungen"})
    journalList->AppendColumn(wxString::FromUTF8(header));
  // The entry under the pointer in full (answers and rows included) as the tooltip.
  rowTooltips(journalList, [this](long row) {
    const auto& entries = workbench_.journal.entries();
    return row < static_cast<long>(entries.size()) ? toWx(entries[row].line()) : wxString();
  });
  if (wxSizer* sizer = panel_->GetSizer()) sizer->Add(journalList, 0, wxEXPAND | wxALL, 2);
  // Hidden until View > Journal asks for it: at 1280x800 the page's height goes to the lists.
  journalList->Hide();
}

bool BackupPage::isCurrent() const {
  if (!panel_) return false;
  auto* notebook = dynamic_cast<wxNotebook*>(panel_->GetParent());
  return notebook && notebook->GetCurrentPage() == panel_;
}

void BackupPage::undo(bool back) {
  if (!isCurrent()) return;  // the keys belong to the Backup page
  const wxString step = undoMenuText(back);  // "Rückgängig: 2070 ..." before the step moves
  if (back ? workbench_.Undo() : workbench_.Redo()) {
    renderWorkbenchChanges();
    frame_.setStatusText(step);
  }
}

namespace {
std::array<std::string, 4> journalColumns(const kv::JournalEntry& e) {
  // The installation's folders are in the tooltip.
  std::string command = e.command();
  if (e.undone) command += " (rückgängig gemacht)";
  return {e.time, command, e.shortInstallation(), e.counts.text()};
}
}  // namespace

void BackupPage::refreshJournalPane() {
  if (!journalList) return;
  const auto& entries = workbench_.journal.entries();
  if (entries.size() == journalShown_.size()) {
    bool same = true;
    for (size_t i = 0; i < entries.size() && same; ++i) same = entries[i].undone == journalShown_[i];
    if (same) return;
  }
  journalList->Freeze();
  journalList->DeleteAllItems();
  journalShown_.clear();
  const wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto columns = journalColumns(entries[i]);
    const long row = journalList->InsertItem(static_cast<long>(i), toWx(columns[0]));
    for (int c = 1; c < 4; ++c) journalList->SetItem(row, c, toWx(columns[c]));
    if (entries[i].undone) journalList->SetItemTextColour(row, grey);
    journalShown_.push_back(entries[i].undone);
  }
  fitColumns(journalList);
  journalList->Thaw();
  if (!entries.empty()) journalList->EnsureVisible(static_cast<long>(entries.size()) - 1);
}

}  // namespace kvgui
