#pragma once
// The ConfigAuth page (with --workbench): collect configuration files and check their signature
// lines.
#include <wx/listctrl.h>

#include <string>
#include <vector>

#include "gui/frame_services.h"

class wxFileDialog;
class wxNotebook;

namespace kvgui {

class ConfigAuthPage {
 public:
  ConfigAuthPage(FrameServices& frame, wxNotebook* notebook);
  ConfigAuthPage(const ConfigAuthPage&) = delete;
  ConfigAuthPage& operator=(const ConfigAuthPage&) = delete;

  wxListCtrl* cfgAuthFiles = nullptr;
  wxListCtrl* cfgAuthCheck = nullptr;
  wxListCtrl* cfgAuthModify = nullptr;

  // The page's buttons (ID_BUTTON1, ID_BUTTON4, ID_BUTTON2, ID_BUTTON3).
  void OnCfgAuthSelectFile(wxCommandEvent& event);
  void OnCfgAuthSelectDir(wxCommandEvent& event);
  void OnCfgAuthCheck(wxCommandEvent& event);
  void OnCfgAuthModify(wxCommandEvent& event);

 private:
  void rebuildFileList();

  FrameServices& frame_;
  wxFileDialog* openDialog_ = nullptr;
  std::vector<std::string> paths_;
};

}  // namespace kvgui
