// The ConfigAuth page: collect configuration files and check their signature lines.
#include "gui/cfg_auth_page.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "core/base/log.h"
#include "core/formats/cfg_auth.h"
#include "gui/gui_ids.h"
#include "gui/wx_log_forwarder.h"
#include "gui/wx_prompts.h"

namespace kvgui {

// Lays the page out as three rows of two cells: buttons on the left, the list they fill on the
// right. No handler is bound here, so the button IDs are what events have to be matched by.
ConfigAuthPage::ConfigAuthPage(FrameServices& frame, wxNotebook* notebook) : frame_(frame) {
  auto* panel = new wxPanel(notebook, ID_PANEL13, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL13");
  auto* grid = new wxFlexGridSizer(3, 2, 0, 0);
  // Only the list column takes extra width. All three rows grow with equal weight, so the lists
  // share extra height evenly.
  grid->AddGrowableCol(1);
  grid->AddGrowableRow(0);
  grid->AddGrowableRow(1);
  grid->AddGrowableRow(2);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* b1 = new wxButton(panel, ID_BUTTON1, wxString::FromUTF8("Datei(en) wählen"), wxDefaultPosition,
                          wxDefaultSize, 0, wxDefaultValidator, "ID_BUTTON1");
  auto* b4 = new wxButton(panel, ID_BUTTON4, wxString::FromUTF8("Verzeichnis wählen"), wxDefaultPosition,
                          wxDefaultSize, 0, wxDefaultValidator, "ID_BUTTON4");
  buttons->Add(b1, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  buttons->Add(b4, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  grid->Add(buttons, 1, wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 5);
  cfgAuthFiles = new wxListCtrl(panel, ID_CFGAUTH_LISTFILES, wxDefaultPosition, wxDefaultSize, wxLC_REPORT,
                                wxDefaultValidator, "ID_CFGAUTH_LISTFILES");
  grid->Add(cfgAuthFiles, 1, wxALL | wxEXPAND, 5);
  auto* b2 = new wxButton(panel, ID_BUTTON2, wxString::FromUTF8("Datei(en) prüfen"), wxDefaultPosition,
                          wxDefaultSize, 0, wxDefaultValidator, "ID_BUTTON2");
  grid->Add(b2, 1, wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 5);
  cfgAuthCheck = new wxListCtrl(panel, ID_CFGAUTH_LISTCHECK, wxDefaultPosition, wxDefaultSize, wxLC_REPORT,
                                wxDefaultValidator, "ID_CFGAUTH_LISTCHECK");
  grid->Add(cfgAuthCheck, 1, wxALL | wxEXPAND, 5);
  auto* b3 = new wxButton(panel, ID_BUTTON3, wxString::FromUTF8("Datei(en) anpassen"), wxDefaultPosition,
                          wxDefaultSize, 0, wxDefaultValidator, "ID_BUTTON3");
  grid->Add(b3, 1, wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 5);
  cfgAuthModify = new wxListCtrl(panel, ID_CFGAUTH_LISTMOD, wxDefaultPosition, wxDefaultSize, wxLC_REPORT,
                                 wxDefaultValidator, "ID_CFGAUTH_LISTMOD");
  grid->Add(cfgAuthModify, 1, wxALL | wxEXPAND, 5);
  // The panel owns the sizer from here on and the notebook owns the panel, so nothing built above
  // is deleted by this class.
  panel->SetSizer(grid);
  grid->Fit(panel);
  grid->SetSizeHints(panel);
  notebook->AddPage(panel, "ConfigAuth", false);

  // Report-mode lists show nothing without columns, so these must exist before a handler inserts
  // its first row.
  cfgAuthFiles->InsertColumn(0, wxString::FromUTF8("Dateiname"));
  cfgAuthFiles->InsertColumn(1, wxEmptyString);
  cfgAuthCheck->InsertColumn(0, wxString::FromUTF8("Dateiname"));
  cfgAuthCheck->InsertColumn(1, "AUTH");
  cfgAuthModify->InsertColumn(0, wxString::FromUTF8("Dateiname"));
  cfgAuthModify->InsertColumn(1, "Result");

  // One dialog serves every selection. It is a child of the frame's window, which destroys it.
  // With wxFD_MULTIPLE the result has to be read with GetPaths, not GetPath.
  openDialog_ = new wxFileDialog(frame_.window(), "Select file", wxEmptyString, wxEmptyString, "*.*",
                                 wxFD_OPEN | wxFD_MULTIPLE, wxDefaultPosition, wxDefaultSize, "wxFileDialog");
}

void ConfigAuthPage::rebuildFileList() {
  cfgAuthFiles->DeleteAllItems();
  for (size_t i = 0; i < paths_.size(); ++i) {
    long row = cfgAuthFiles->InsertItem(static_cast<long>(i), wxString::Format("%zu", i + 1));
    cfgAuthFiles->SetItem(row, 1, toWx(paths_[i]));
  }
  cfgAuthFiles->SetColumnWidth(0, wxLIST_AUTOSIZE_USEHEADER);
  cfgAuthFiles->SetColumnWidth(1, paths_.empty() ? wxLIST_AUTOSIZE_USEHEADER : wxLIST_AUTOSIZE);
  cfgAuthFiles->Refresh();  // the header too: it follows new column widths only when repainted
}

// Adds the chosen files behind those already collected. Nothing is filtered, so a file chosen
// twice is listed and checked twice. Cancelling leaves the collection as it was.
void ConfigAuthPage::OnCfgAuthSelectFile(wxCommandEvent&) {
  KV_LOG_MSG("OnCfgAuthSelect");
  if (openDialog_->ShowModal() != wxID_OK) return;
  wxArrayString paths;
  openDialog_->GetPaths(paths);
  for (const auto& p : paths) paths_.push_back(pathFromWx(p));
  rebuildFileList();
}

// Works like the file selection, but takes what kv::collectCfgAuthFiles finds in the chosen
// directory.
void ConfigAuthPage::OnCfgAuthSelectDir(wxCommandEvent&) {
  KV_LOG_MSG("OnCfgAuthSelect");
  auto dir = frame_.prompts().chooseDirectory("Select a directory");
  if (!dir) return;
  // Collected separately, so that a directory that cannot be read adds nothing to paths_, not even
  // a partial result.
  std::vector<std::string> found;
  if (!kv::collectCfgAuthFiles(*dir, found)) {
    frame_.prompts().message("ERROR", "The directory " + *dir + " cannot be read.", kv::PromptIcon::Error);
    return;
  }
  paths_.insert(paths_.end(), found.begin(), found.end());
  rebuildFileList();
}

void ConfigAuthPage::OnCfgAuthCheck(wxCommandEvent&) {
  KV_LOG_MSG("OnCfgAuthCheck");
  cfgAuthCheck->DeleteAllItems();
  for (size_t i = 0; i < paths_.size(); ++i) {
    long row = cfgAuthCheck->InsertItem(static_cast<long>(i), toWx(paths_[i]));
    cfgAuthCheck->SetItem(row, 1, kv::cfgAuthStatusText(kv::checkCfgAuth(paths_[i]).result));
  }
  cfgAuthCheck->SetColumnWidth(0, paths_.empty() ? wxLIST_AUTOSIZE_USEHEADER : wxLIST_AUTOSIZE);
  cfgAuthCheck->SetColumnWidth(1, wxLIST_AUTOSIZE_USEHEADER);
  cfgAuthCheck->Refresh();  // the header too: "AUTH" moves over its values at once
}

void ConfigAuthPage::OnCfgAuthModify(wxCommandEvent&) {
  KV_LOG_MSG("OnCfgAuthModify() Auth functionality disabled!");
}

}  // namespace kvgui
