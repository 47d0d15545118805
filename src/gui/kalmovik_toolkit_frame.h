#pragma once
// The main window: notebook with the Devices page (and, with --workbench, the Backup and
// ConfigAuth pages), menus, tool bar and status bar. Each page is its own class that knows the
// frame only through FrameServices; the frame builds them and routes its menu, tool and pop-up
// commands to them.
#include <wx/filehistory.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/frame_services.h"
#include "gui/gui_options.h"

class WxPrompts;
class myGetIPDialog;
namespace kv {
class Workbench;
}
namespace kvgui {
class BackupPage;
class ConfigAuthPage;
class DevicesPage;
}  // namespace kvgui

class KalmoVikToolkitFrame : public wxFrame, private kvgui::FrameServices {
 public:
  using PopupEntry = kvgui::PopupEntry;

  KalmoVikToolkitFrame(wxWindow* parent, wxWindowID id = wxID_ANY, const GuiOptions& options = GuiOptions());
  ~KalmoVikToolkitFrame() override;

  // The pages. backup() is there without --workbench too (its core unseen, its lists null);
  // configAuth() only with --workbench.
  kvgui::DevicesPage& devices() { return *devices_; }
  kvgui::BackupPage& backup() { return *backup_; }
  kvgui::ConfigAuthPage* configAuth() { return cfgAuth_.get(); }

  // Controls (children of the frame, destroyed with it). The pages' lists are here too, for
  // short access; those of the Backup and ConfigAuth pages are null without --workbench.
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
  wxListCtrl* journalList = nullptr;  // the Backup page's journal
  wxListCtrl* cfgAuthFiles = nullptr;
  wxListCtrl* cfgAuthCheck = nullptr;
  wxListCtrl* cfgAuthModify = nullptr;

  // Handlers (public so that tests can drive them as the toolkit would).
  void OnQuit(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnAbout(wxCommandEvent& event);
  void OnShowManual(wxCommandEvent& event);
  void OnStartScan(wxCommandEvent& event);  // the Devices page's scan
  void OnPopupClick(wxCommandEvent& event);
  // OnPopupClick for a given id: device commands to the Devices page, the rest to the workbench.
  void runCommand(int id);

  // The workbench core behind the Backup page.
  kv::Workbench& workbench();
  // The command line of --workbench (see BackupPage::openWorkbenchFiles).
  void openWorkbenchFiles(const std::vector<std::string>& paths);

  // Where the questions and messages of commands go (real dialogs).
  WxPrompts& prompts() override { return *prompts_; }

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

  // File > Open... and the Load tool: one dialog for configuration and data files, then
  // BackupPage::openFiles; what was opened goes to File > Recent files.
  void openFromDialog();
  void openRecent(const std::vector<std::string>& paths);
  wxFileHistory& recentFiles() { return recentFiles_; }
  // Help > View Manual without Manual.pdf: the HTML guide installed with the program ("" when
  // none is found).
  static wxString userGuidePath();

 private:
  void buildMenus();
  void bindMenuKeys();
  void rememberViewToggles();
  void saveViewToggles();
  void buildToolBar();
  void bindEvents();
  // The window's size, position and sashes: restored from options_.layoutFile at start, saved
  // there on close.
  void rememberLayout();
  void saveLayout();

  // FrameServices, for the pages.
  wxWindow* window() override { return this; }
  void setStatusText(const wxString& text) override;
  wxString statusText() const override;
  void showProgress(const wxString& line) override;
  void popupMenu(const std::vector<PopupEntry>& entries) override;
  bool launchBrowser(const wxString& url) override { return openUrl(url); }
  void prepareIpDialog(myGetIPDialog& dialog) override;

  GuiOptions options_;
  std::unique_ptr<WxPrompts> prompts_;
  std::unique_ptr<kvgui::DevicesPage> devices_;
  std::unique_ptr<kvgui::BackupPage> backup_;
  std::unique_ptr<kvgui::ConfigAuthPage> cfgAuth_;
  wxFileHistory recentFiles_{9};
};
