#pragma once
// The main window: notebook with the Devices page (and, with --workbench, the Backup and
// ConfigAuth pages), menus, tool bar, status bar, and the handlers that forward the user's
// actions to the cores and render what they compute.
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/gui_options.h"
#include "net/device_view.h"

class WxPrompts;
class myGetIPDialog;
namespace kv {
class CredentialStore;
class Workbench;
}
class wxFileDialog;
class wxSplitterWindow;
class wxPanel;

class KalmoVikToolkitFrame : public wxFrame {
 public:
  KalmoVikToolkitFrame(wxWindow* parent, wxWindowID id = wxID_ANY, const GuiOptions& options = GuiOptions());
  ~KalmoVikToolkitFrame() override;

  // Controls (children of the frame, destroyed with it). The Backup lists are null by default,
  // when that page is deleted at start-up.
  wxListCtrl* deviceList = nullptr;
  wxStatusBar* statusBar = nullptr;
  wxNotebook* notebook = nullptr;
  wxToolBar* toolBar = nullptr;
  wxListCtrl* installationList = nullptr;
  wxListCtrl* inverterList = nullptr;
  wxListCtrl* minuteList = nullptr;
  wxListCtrl* dayList = nullptr;
  wxListCtrl* monthList = nullptr;
  wxListCtrl* yearList = nullptr;
  wxListCtrl* cfgAuthFiles = nullptr;
  wxListCtrl* cfgAuthCheck = nullptr;
  wxListCtrl* cfgAuthModify = nullptr;
  wxTimer* timer = nullptr;

  int clickedDevice = -1;  // key of the device row right-clicked last

  // Handlers (public so that tests can drive them as the toolkit would).
  void OnQuit(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnAbout(wxCommandEvent& event);
  void OnShowManual(wxCommandEvent& event);
  void OnNotebookPageChanged(wxNotebookEvent& event);
  void OnPopupClick(wxCommandEvent& event);
  void runCommand(int id);  // OnPopupClick for a given id

  // Devices page.
  void OnStartScan(wxCommandEvent& event);
  void OnTimerEvent(wxTimerEvent& event);
  void onIdle(wxIdleEvent& event);
  void OnColClick(wxListEvent& event);
  void OnListCtrl1DblClick(wxListEvent& event);
  void OnListCtrl1ItemActivated(wxListEvent& event);
  // The device pop-up's entries (id, label, enabled) for the clicked row; shown by the right-click.
  struct PopupEntry {
    int id;
    wxString label;
    bool enabled;
  };
  std::vector<PopupEntry> devicePopupEntries(long clickedRow) const;

  // Backup page (bound only with --workbench).
  void OnLoadBackup(wxCommandEvent& event);
  void OnBackupInstSelected(wxListEvent& event);
  void OnBackupInvSelected(wxListEvent& event);
  void OnBackupMinSelected(wxListEvent& event);
  void OnBackupDaySelected(wxListEvent& event);
  void OnBackupMonthSelected(wxListEvent& event);
  void OnBackupYearSelected(wxListEvent& event);
  void OnBackupInstRightClick(wxListEvent& event);
  void OnBackupInvRightClick(wxListEvent& event);
  void OnBackupMinRightClick(wxListEvent& event);
  void OnBackupDayRightClick(wxListEvent& event);
  void OnBackupMonthRightClick(wxListEvent& event);
  void OnBackupYearRightClick(wxListEvent& event);
  void RefreshDataViews();
  void RefreshSeriesViews();
  // The right-click of a Backup list (0 installations ... 5 years) on `row`, forwarded to the
  // workbench: its pop-up entries.
  std::vector<PopupEntry> backupPopupEntries(int list, int row);
  wxListCtrl* backupList(int list) const;
  // The workbench core behind the Backup page (also there, unseen, without --workbench).
  kv::Workbench& workbench();
  // Loads configuration files as installations and adds the data files to the last one, then
  // shows it with its first inverter (the command line of --workbench).
  void openWorkbenchFiles(const std::vector<std::string>& paths);

  // ConfigAuth page.
  void OnCfgAuthSelectFile(wxCommandEvent& event);
  void OnCfgAuthSelectDir(wxCommandEvent& event);
  void OnCfgAuthCheck(wxCommandEvent& event);
  void OnCfgAuthModify(wxCommandEvent& event);

  // Where the questions and messages of commands go (real dialogs).
  WxPrompts& prompts() { return *prompts_; }

  // How a pop-up menu is shown; tests replace it to pick an entry instead of opening the menu.
  std::function<void(wxMenu& menu)> showPopup;
  // Launching the browser and the PDF viewer; tests replace it to see the command.
  std::function<bool(const wxString& url)> openUrl;
  std::function<bool(const wxString& command)> runCommandLine;
  // Ending the process on close (default: at once, exit status 0).
  std::function<void(int status)> exitProcess;
  // Called with the IP dialog before it is shown modally (tests fill it in here).
  std::function<void(myGetIPDialog& dialog)> configureIpDialogHook;

  bool workbenchShown() const { return options_.workbench; }

 private:
  void buildDevicesPage();
  void buildBackupPage();
  void buildConfigAuthPage();
  void buildMenus();
  void buildToolBar();
  void bindEvents();
  void bindWorkbench();
  void setDeviceColumns();
  void resizeDeviceColumns();
  int selectedInstallationForLog() const;
  void runWorkbenchCommand(int id);
  void popupMenu(const std::vector<PopupEntry>& entries);
  void rebuildCfgAuthFileList();
  void renderWorkbenchChanges();
  void forwardSelection(int list, wxListEvent& event);
  void forwardRightClick(int list, wxListEvent& event);

  // Device-side commands.
  void configureIp();
  void openInBrowser(int key);
  void firmwareUpdate();

  GuiOptions options_;
  std::unique_ptr<WxPrompts> prompts_;
  std::unique_ptr<kv::CredentialStore> credentials_;  // the loggers' web login, kept for the run
  wxFileDialog* openDialog_ = nullptr;
  wxFileDialog* saveDialog_ = nullptr;
  wxPanel* backupPanel_ = nullptr;
  wxPanel* cfgAuthPanel_ = nullptr;
  wxSplitterWindow* splitters_[5] = {};
  kv::DeviceListSort deviceSort_;
  std::vector<std::string> cfgAuthPaths_;

  struct WorkbenchState;
  std::unique_ptr<WorkbenchState> wb_;
};
