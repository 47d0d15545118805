// Undo and redo on the Backup page (Edit menu, Ctrl+Z / Ctrl+Y) and the journal pane below its
// lists. The workbench core does the work; the page only forwards and renders.
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "core/base/settings.h"
#include "gui/backup_page.h"
#include "gui/wx_log_forwarder.h"

namespace kvgui {

void BackupPage::buildJournalPane() {
  kv::Settings settings;
  if (settings.load(kv::Settings::defaultPath()))
    workbench_.journalBesideSavedFiles = settings.getInt(kv::kJournalBesideFilesSetting, 1) != 0;
  journalList = new wxListBox(panel_, wxID_ANY, wxDefaultPosition, wxSize(-1, panel_->FromDIP(64)));
  if (wxSizer* sizer = panel_->GetSizer()) sizer->Add(journalList, 0, wxEXPAND | wxALL, 2);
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

void BackupPage::refreshJournalPane() {
  if (!journalList) return;
  const auto& entries = workbench_.journal.entries();
  if (entries.size() == journalShown_.size()) {
    bool same = true;
    for (size_t i = 0; i < entries.size() && same; ++i) same = entries[i].undone == journalShown_[i];
    if (same) return;
  }
  wxArrayString lines;
  journalShown_.clear();
  for (const auto& e : entries) {
    lines.Add(toWx(e.line()));
    journalShown_.push_back(e.undone);
  }
  journalList->Set(lines);
  if (!lines.IsEmpty()) journalList->EnsureVisible(static_cast<int>(lines.GetCount()) - 1);
}

}  // namespace kvgui
