// The ConfigAuth page: collect configuration files and check their signature lines.
#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include "core/formats/cfg_auth.h"
#include "core/base/log.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui/wx_log_forwarder.h"
#include "gui/wx_prompts.h"

void KalmoVikToolkitFrame::rebuildCfgAuthFileList() {
  cfgAuthFiles->DeleteAllItems();
  for (size_t i = 0; i < cfgAuthPaths_.size(); ++i) {
    long row = cfgAuthFiles->InsertItem(static_cast<long>(i), wxString::Format("%zu", i + 1));
    cfgAuthFiles->SetItem(row, 1, toWx(cfgAuthPaths_[i]));
  }
  cfgAuthFiles->SetColumnWidth(0, wxLIST_AUTOSIZE_USEHEADER);
  cfgAuthFiles->SetColumnWidth(1, cfgAuthPaths_.empty() ? wxLIST_AUTOSIZE_USEHEADER : wxLIST_AUTOSIZE);
}

void KalmoVikToolkitFrame::OnCfgAuthSelectFile(wxCommandEvent&) {
  KV_LOG_MSG("OnCfgAuthSelect");
  if (openDialog_->ShowModal() != wxID_OK) return;
  wxArrayString paths;
  openDialog_->GetPaths(paths);
  for (const auto& p : paths) cfgAuthPaths_.push_back(pathFromWx(p));
  rebuildCfgAuthFileList();
}

void KalmoVikToolkitFrame::OnCfgAuthSelectDir(wxCommandEvent&) {
  KV_LOG_MSG("OnCfgAuthSelect");
  auto dir = prompts_->chooseDirectory("Select a directory");
  if (!dir) return;
  std::vector<std::string> found;
  if (!kv::collectCfgAuthFiles(*dir, found)) {
    prompts_->message("ERROR", "The directory " + *dir + " cannot be read.", kv::PromptIcon::Error);
    return;
  }
  cfgAuthPaths_.insert(cfgAuthPaths_.end(), found.begin(), found.end());
  rebuildCfgAuthFileList();
}

void KalmoVikToolkitFrame::OnCfgAuthCheck(wxCommandEvent&) {
  KV_LOG_MSG("OnCfgAuthCheck");
  cfgAuthCheck->DeleteAllItems();
  for (size_t i = 0; i < cfgAuthPaths_.size(); ++i) {
    long row = cfgAuthCheck->InsertItem(static_cast<long>(i), toWx(cfgAuthPaths_[i]));
    cfgAuthCheck->SetItem(row, 1, kv::cfgAuthStatusText(kv::checkCfgAuth(cfgAuthPaths_[i])));
  }
  cfgAuthCheck->SetColumnWidth(0, cfgAuthPaths_.empty() ? wxLIST_AUTOSIZE_USEHEADER : wxLIST_AUTOSIZE);
  cfgAuthCheck->SetColumnWidth(1, wxLIST_AUTOSIZE_USEHEADER);
}

void KalmoVikToolkitFrame::OnCfgAuthModify(wxCommandEvent&) {
  KV_LOG_MSG("OnCfgAuthModify() Auth functionality disabled!");
}
