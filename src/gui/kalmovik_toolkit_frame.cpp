#include "gui/kalmovik_toolkit_frame.h"

#include <wx/artprov.h>
#include <wx/filedlg.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/mimetype.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/persist.h>
#include <wx/persist/toplevel.h>
#include <wx/sizer.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>

#include "core/base/log.h"
#include "gui/backup_page.h"
#include "gui/cfg_auth_page.h"
#include "gui/device_page.h"
#include "gui/gui_ids.h"
#include "gui/wx_log_forwarder.h"
#include "gui/wx_prompts.h"
#include "net/adapters.h"


// The options are copied into options_, so the queued file load and the save on close do not
// depend on the caller's object.
KalmoVikToolkitFrame::KalmoVikToolkitFrame(wxWindow* parent, wxWindowID id, const GuiOptions& options)
    : options_(options) {
  Create(parent, id, "KalmoVik-Toolkit", wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, "id");
  // prompts() dereferences this pointer, so it is filled before any page receives the frame as its
  // FrameServices.
  prompts_ = std::make_unique<WxPrompts>(this);
  {
    wxLogNull quiet;  // a missing icon file leaves the default icon
    if (wxFileName::FileExists("KalmoVikToolkit.ico")) {
      wxImage image;
      if (image.LoadFile("KalmoVikToolkit.ico", wxBITMAP_TYPE_ANY) && image.IsOk()) {
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(image));
        SetIcon(icon);
      }
    }
  }

  // Zero rows means as many as are added, in one column. Column 0 and row 0 are both growable, so
  // the notebook follows the window's size; without that it would stay at its minimum size.
  auto* frameSizer = new wxFlexGridSizer(0, 1, 0, 0);
  frameSizer->AddGrowableCol(0);
  frameSizer->AddGrowableRow(0);
  notebook = new wxNotebook(this, ID_NOTEBOOK1, wxDefaultPosition, wxSize(640, 320), 0, "ID_NOTEBOOK1");
  // FrameServices is a private base, so this conversion compiles only inside the class. The pages
  // get this reference and not the frame type.
  kvgui::FrameServices& services = *this;  // what the pages see of the frame
  devices_ = std::make_unique<kvgui::DevicesPage>(services, notebook);
  deviceList = devices_->deviceList;
  // The default window offers the Devices page only.
  backup_ = std::make_unique<kvgui::BackupPage>(services, notebook, options_.workbench);
  // The list members are plain copies of the page's pointers, taken once here. A page that
  // replaced one of its controls later would leave the copy dangling.
  installationList = backup_->installationList;
  inverterList = backup_->inverterList;
  minuteList = backup_->minuteList;
  dayList = backup_->dayList;
  monthList = backup_->monthList;
  yearList = backup_->yearList;
  journalList = backup_->journalList;
  if (options_.workbench) {
    cfgAuth_ = std::make_unique<kvgui::ConfigAuthPage>(services, notebook);
    cfgAuthFiles = cfgAuth_->cfgAuthFiles;
    cfgAuthCheck = cfgAuth_->cfgAuthCheck;
    cfgAuthModify = cfgAuth_->cfgAuthModify;
  }
  frameSizer->Add(notebook, 1, wxALL | wxEXPAND, 0);
  SetSizer(frameSizer);
  buildMenus();
  statusBar = new wxStatusBar(this, ID_STATUSBAR1, 0, "ID_STATUSBAR1");
  int widths[1] = {-1};
  int styles[1] = {wxSB_NORMAL};
  statusBar->SetFieldsCount(1, widths);
  statusBar->SetStatusStyles(1, styles);
  SetStatusBar(statusBar);
  buildToolBar();
  // Runs after the menu, status and tool bars are attached, so the fitted size takes them into
  // account. SetSizeHints() also makes that size the smallest the user can drag the window to.
  frameSizer->Fit(this);
  frameSizer->SetSizeHints(this);

  // The hooks are looked up at each call, not when events are bound, so one replaced after
  // construction takes effect at the next use.
  showPopup = [this](wxMenu& menu) { PopupMenu(&menu); };
  openUrl = [](const wxString& url) { return wxLaunchDefaultBrowser(url); };
  // An asynchronous wxExecute() returns 0 when the launch fails. True therefore means that the
  // program was started, not that it did its work.
  runCommandLine = [](const wxString& command) { return wxExecute(command, wxEXEC_ASYNC) != 0; };
  // _Exit() runs no destructors or atexit handlers and need not write out stdio buffers, hence the
  // flush of every open output stream first.
  exitProcess = [](int status) {
    std::fflush(nullptr);
    std::_Exit(status);
  };

  bindEvents();

  // buildToolBar() adds the Load tool in both modes. Without the workbench bindEvents() gives its
  // id no handler, so the button is taken out again.
  if (!options_.workbench) toolBar->DeleteTool(ID_TOOLBARITEM_LOAD);

  KV_LOG_MSG("Determining own IP...");
  std::string own;
  if (kv::determineETHIP(own))
    KV_LOG_MSG("Using %s", own.c_str());
  else
    KV_LOG_MSG("Using default");

  devices_->startTimer(options_.firstTimerMs);
  Refresh();

  // A size that shows the device list's seven columns (and every column of the Backup page).
  SetSize(FromDIP(wxSize(options_.workbench ? 1260 : 960, options_.workbench ? 760 : 480)));
  // Comes after SetSize() so that a restored size and position win over the default ones.
  if (!options_.layoutFile.empty()) rememberLayout();
  if (options_.workbench && !options_.files.empty()) {
    // Index 1 relies on the Backup page being the second page of the notebook.
    notebook->SetSelection(1);  // show what is opened
    // Read once the window is up: the load's progress and whatever it has to say (a question, the
    // summary of skipped lines) then come in front of the window instead of before it.
    CallAfter([this] { openWorkbenchFiles(options_.files); });
  }
}

// The pages go before the windows (wxWindow's destructor); the Devices page stops its timer.
KalmoVikToolkitFrame::~KalmoVikToolkitFrame() = default;

namespace {

// wx's persistence of window layouts, kept in a file of our own instead of wx's default config.
class LayoutStore : public wxPersistenceManager {
 public:
  // Opening the same path again keeps the loaded config and its unsaved values. Another path
  // replaces it, and the old wxFileConfig writes its changes as it is destroyed. The directory is
  // created with all its parents, since wxFileConfig creates the file but not the folders above
  // it.
  void open(const std::string& path) {
    if (config_ && path == path_) return;
    path_ = path;
    wxFileName::Mkdir(wxFileName(toWx(path)).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    config_ = std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, toWx(path), wxEmptyString,
                                             wxCONFIG_USE_LOCAL_FILE);
  }
  // Needed before the process ends: the default exitProcess skips static destructors, so the write
  // that wxFileConfig does on destruction would not happen.
  void flush() {
    if (config_) config_->Flush();
  }
  // Null until open() has run, so open() has to precede any restoring or saving through this
  // manager.
  wxConfigBase* GetConfig() const override { return config_.get(); }

 private:
  std::string path_;
  std::unique_ptr<wxFileConfig> config_;
};

// wxPersistenceManager::Set() keeps a reference to the store and does not own it. The static
// object outlives the frame and is created on first use.
LayoutStore& layoutStore() {
  static LayoutStore store;
  return store;
}

}  // namespace

void KalmoVikToolkitFrame::rememberLayout() {
  layoutStore().open(options_.layoutFile);
  wxPersistenceManager::Set(layoutStore());
  wxPersistentRegisterAndRestore(this, "MainWindow");
  backup_->rememberSashes();
  rememberViewToggles();
}

// View > Chart, Journal and Only marked rows, kept with the layout.
void KalmoVikToolkitFrame::rememberViewToggles() {
  wxConfigBase* config = layoutStore().GetConfig();
  if (!config || !options_.workbench) return;
  recentFiles_.Load(*config);
  backup_->showChart(config->ReadBool("View/Chart", true));
  backup_->showJournal(config->ReadBool("View/Journal", false));
  for (int l = static_cast<int>(kv::WorkbenchList::Minutes); l < kv::kWorkbenchListCount; ++l)
    backup_->setOnlyMarked(l, config->ReadBool(wxString::Format("View/OnlyMarked%d", l), false));
}

void KalmoVikToolkitFrame::saveViewToggles() {
  wxConfigBase* config = layoutStore().GetConfig();
  if (!config || !options_.workbench) return;
  config->Write("View/Chart", backup_->chartShown());
  config->Write("View/Journal", backup_->journalShown());
  for (int l = static_cast<int>(kv::WorkbenchList::Minutes); l < kv::kWorkbenchListCount; ++l)
    config->Write(wxString::Format("View/OnlyMarked%d", l), backup_->onlyMarked(l));
  recentFiles_.Save(*config);
}

void KalmoVikToolkitFrame::saveLayout() {
  if (options_.layoutFile.empty()) return;
  wxPersistenceManager::Get().Save(this);
  backup_->saveSashes();
  saveViewToggles();
  layoutStore().flush();
}

void KalmoVikToolkitFrame::buildMenus() {
  // --- menu bar: every entry shows its key; the pop-up menus of the lists stay as they are ---
  auto* bar = new wxMenuBar();
  auto* file = new wxMenu();
  if (options_.workbench) {
    file->Append(idMenuOpen, "&Open...\tCtrl+O", "Open configuration and data files");
    file->Append(idMenuAddData, "Add &data...\tCtrl+Shift+O", "Add data files to the selected installation");
    file->Append(idMenuAddFolder, "Add &folder...\tCtrl+Shift+D",
                 "Add every data file of a folder to the selected installation");
    auto* saveAs = new wxMenu();
    for (int id : kvgui::BackupPage::saveCommands())
      saveAs->Append(id, wxString::FromUTF8(kvgui::BackupPage::commandLabelOf(id)));
    file->AppendSubMenu(saveAs, "&Save as", "Save the selected installation");
    auto* recent = new wxMenu();
    recentFiles_.UseMenu(recent);
    file->AppendSubMenu(recent, "&Recent files");
    file->AppendSeparator();
  }
  file->Append(idMenuExportCsv, "&Export list as CSV...\tCtrl+E", "Write the device list as a CSV file");
  file->AppendSeparator();
  file->Append(new wxMenuItem(file, idMenuQuit, "Quit\tAlt-F4", "Quit the application", wxITEM_NORMAL));
  bar->Append(file, "&File");
  if (options_.workbench) {  // undo and redo of the Backup page's commands, and the lists' keys
    auto* edit = new wxMenu();
    edit->Append(wxID_UNDO, wxString::FromUTF8("Rückgängig\tCtrl+Z"));
    edit->Append(wxID_REDO, wxString::FromUTF8("Wiederherstellen\tCtrl+Y"));
    edit->AppendSeparator();
    edit->Append(idMenuSelectAll, "Select &all rows\tCtrl+A", "Select every row of the focused list");
    edit->Append(idMenuGoToDate, "&Go to date...\tCtrl+G", "Select the row of a date in the focused series list");
    edit->Append(idMenuNextMark, "&Next marked row\tF3", "Select the next row with a mark in the focused list");
    edit->Append(idMenuPrevMark, "&Previous marked row\tShift+F3",
                 "Select the previous row with a mark in the focused list");
    edit->Append(idMenuDeleteRows, "&Delete\tDel", "Run the focused list's delete command");
    edit->Append(idMenuContext, "&Context menu\tShift+F10", "Open the focused list's pop-up menu (also the Menu key)");
    bar->Append(edit, "&Edit");
  }
  auto* view = new wxMenu();
  view->AppendCheckItem(idMenuShowUnseen, "Show loggers not seen now",
                        "List the loggers of the device history that did not answer this scan");
  if (options_.workbench) {
    view->AppendSeparator();
    view->AppendCheckItem(idMenuShowChart, "&Chart\tCtrl+Shift+C", "Show the chart and the findings beside the month and year lists");
    view->AppendCheckItem(idMenuShowJournal, "&Journal\tCtrl+Shift+J", "Show the journal below the Backup lists");
    auto* marked = new wxMenu();
    static const char* const names[] = {"Minutes", "Days", "Months", "Years"};
    for (int i = 0; i < 4; ++i)
      marked->AppendCheckItem(idMenuOnlyMarked[i], wxString(names[i]) + "\tCtrl+Shift+" + char('1' + i),
                              wxString("Show only the marked rows of the ") + wxString(names[i]).Lower() + " list");
    view->AppendSubMenu(marked, "Only marked rows");
  }
  bar->Append(view, "&View");
  auto* kalmo = new wxMenu();
  kalmo->Append(
      new wxMenuItem(kalmo, idMenuRescan, "&Rescan\tF2", "(Re-)Scan the Network for Kalmo-Viks", wxITEM_NORMAL));
  kalmo->Append(CMD_FIRMWARE_UPDATE, "&Update firmware...\tCtrl+U", "Update the firmware of the selected loggers");
  bar->Append(kalmo, "&KalmoVik");
  auto* help = new wxMenu();
  help->Append(new wxMenuItem(help, idMenuManual, "View Manual", wxEmptyString, wxITEM_NORMAL));
  help->Append(new wxMenuItem(help, idMenuAbout, "About\tF1", "Show info about this application", wxITEM_NORMAL));
  bar->Append(help, "Help");
  SetMenuBar(bar);
  // The Menu key opens the focused list's pop-up as Shift+F10 does.
  wxAcceleratorEntry keys[1];
  keys[0].Set(wxACCEL_NORMAL, WXK_MENU, idMenuContext);
  SetAcceleratorTable(wxAcceleratorTable(1, keys));
}

void KalmoVikToolkitFrame::buildToolBar() {
  toolBar = new wxToolBar(this, ID_TOOLBAR1, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxNO_BORDER,
                          "ID_TOOLBAR1");
  toolBar->AddTool(ID_TOOLBARITEM_RESCAN, "Rescan", wxArtProvider::GetBitmap("wxART_UNDO", wxART_TOOLBAR),
                   wxNullBitmap, wxITEM_NORMAL, "(Re-)Scan the network for Kalmo-Viks", wxEmptyString);
  toolBar->AddTool(ID_TOOLBARITEM_LOAD, "Load", wxArtProvider::GetBitmap("wxART_FILE_OPEN", wxART_TOOLBAR),
                   wxNullBitmap, wxITEM_NORMAL, "Load a KalmoVik configuration",
                   "Load a KalmoVik configuration-file into the backup-panel");
  toolBar->AddTool(ID_TOOLBARITEM_QUIT, "Quit", wxArtProvider::GetBitmap("wxART_QUIT", wxART_TOOLBAR), wxNullBitmap,
                   wxITEM_NORMAL, "Exit Program", wxEmptyString);
  // Tools appear only once Realize() has run, so it follows the last AddTool().
  toolBar->Realize();
  SetToolBar(toolBar);
}

void KalmoVikToolkitFrame::bindEvents() {
  Bind(wxEVT_MENU, &KalmoVikToolkitFrame::OnQuit, this, idMenuQuit);
  Bind(wxEVT_MENU, &KalmoVikToolkitFrame::OnAbout, this, idMenuAbout);
  Bind(wxEVT_CLOSE_WINDOW, &KalmoVikToolkitFrame::OnClose, this);
  Bind(wxEVT_MENU, &KalmoVikToolkitFrame::OnStartScan, this, ID_TOOLBARITEM_RESCAN);
  Bind(wxEVT_MENU, &KalmoVikToolkitFrame::OnQuit, this, ID_TOOLBARITEM_QUIT);
  Bind(wxEVT_MENU, &KalmoVikToolkitFrame::OnStartScan, this, idMenuRescan);
  Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
    devices_->onIdle();
    e.Skip();
  });
  Bind(wxEVT_MENU, &KalmoVikToolkitFrame::OnShowManual, this, idMenuManual);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { devices_->exportCsv(); }, idMenuExportCsv);
  Bind(wxEVT_MENU, [this](wxCommandEvent& e) { devices_->setShowUnseen(e.IsChecked()); }, idMenuShowUnseen);
  if (options_.workbench) {
    bindMenuKeys();
    Bind(wxEVT_BUTTON, &kvgui::ConfigAuthPage::OnCfgAuthSelectFile, cfgAuth_.get(), ID_BUTTON1);
    Bind(wxEVT_BUTTON, &kvgui::ConfigAuthPage::OnCfgAuthSelectDir, cfgAuth_.get(), ID_BUTTON4);
    Bind(wxEVT_BUTTON, &kvgui::ConfigAuthPage::OnCfgAuthCheck, cfgAuth_.get(), ID_BUTTON2);
    Bind(wxEVT_BUTTON, &kvgui::ConfigAuthPage::OnCfgAuthModify, cfgAuth_.get(), ID_BUTTON3);
  }
  // The firmware entry (Ctrl+U) only while loggers are selected.
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(deviceList->GetSelectedItemCount() > 0); },
       CMD_FIRMWARE_UPDATE);
  // Every pop-up command, and the firmware key, go to the one dispatcher.
  Bind(wxEVT_MENU, &KalmoVikToolkitFrame::OnPopupClick, this, 2000, 2999);
}

// Close(true) sends the close event that OnClose() handles, so the menu, the tool and the window's
// own close button share one path.
void KalmoVikToolkitFrame::OnQuit(wxCommandEvent&) { Close(true); }

void KalmoVikToolkitFrame::OnClose(wxCloseEvent&) {
  // Ends the process at once: running workers are cut off, no data is saved; the layout is.
  saveLayout();
  // The default does not return. With a replacement that does, the frame stays alive, since it is
  // not destroyed here.
  exitProcess(0);
}

void KalmoVikToolkitFrame::OnAbout(wxCommandEvent&) {
  wxString text = "KalmoVik Toolkit v1.2\n";
  text += "Service tool for KalmoVik data loggers (Linux build)\n";
  text += "Build from " __DATE__ " " __TIME__;
  wxMessageBox(text, "Welcome to...", wxOK | wxCENTRE, this);  // centred on the window
}

void KalmoVikToolkitFrame::OnShowManual(wxCommandEvent&) {
  // Manual.pdf in the working directory comes first; without it the user guide that ships with
  // the program opens in the browser.
  const wxString path = wxFileName::GetCwd() + wxFILE_SEP_PATH + "Manual.pdf";
  if (!wxFileName::FileExists(path)) {
    const wxString guide = userGuidePath();
    if (!guide.empty()) {
      KV_LOG_MSG("Opening the user guide %s", fromWx(guide).c_str());
      if (!openUrl(wxFileName::FileNameToURL(wxFileName(guide))))
        wxMessageBox("No browser could be started for the user guide:\n" + guide, "ERROR", wxOK | wxICON_ERROR, this);
      return;
    }
    KV_LOG_MSG("Manual not found: %s", fromWx(path).c_str());
    wxMessageBox("The manual \"" + path + "\" was not found, nor the user guide.", "ERROR", wxOK | wxICON_ERROR,
                 this);
    return;
  }
  wxString command;
  {
    wxLogNull quiet;
    std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension("pdf"));
    if (type) command = type->GetOpenCommand(path);
  }
  if (command.empty()) {
    KV_LOG_MSG("No viewer for PDF files registered");
    wxMessageBox("No program to view PDF files is registered on this system.", "ERROR", wxOK | wxICON_ERROR, this);
    return;
  }
  KV_LOG_MSG("Calling <%s> to view manual.", fromWx(command).c_str());
  if (!runCommandLine(command))
    wxMessageBox("The PDF viewer could not be started:\n" + command, "ERROR", wxOK | wxICON_ERROR, this);
}

wxString KalmoVikToolkitFrame::userGuidePath() {
  // Installed: PREFIX/share/doc/kalmovik-toolkit/user-guide.html beside PREFIX/bin; in the build
  // tree the source's copy (KV_SOURCE_DIR).
  std::vector<wxString> candidates;
  if (const char* env = std::getenv("KV_USER_GUIDE")) candidates.push_back(wxString::FromUTF8(env));
  wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
  candidates.push_back(exe.GetPath() + "/../share/doc/kalmovik-toolkit/user-guide.html");
#ifdef KV_SOURCE_DIR
  candidates.push_back(wxString::FromUTF8(KV_SOURCE_DIR "/docs/user-guide.html"));
#endif
  for (const auto& c : candidates) {
    wxFileName f(c);
    f.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    if (f.FileExists()) return f.GetFullPath();
  }
  return wxEmptyString;
}

void KalmoVikToolkitFrame::OnStartScan(wxCommandEvent&) { devices_->OnStartScan(); }

void KalmoVikToolkitFrame::OnPopupClick(wxCommandEvent& event) { runCommand(event.GetId()); }

void KalmoVikToolkitFrame::runCommand(int id) {
  // handles() alone decides the route. The other branch needs no null check, because backup_ is
  // built in both modes.
  if (kvgui::DevicesPage::handles(id)) {
    std::printf("Got Command %d for index %d\n", id, backup_->workbench().selectedInstallation);
    // Stdout is usually block-buffered when it is not a terminal; the flush makes the line visible
    // before the command runs.
    std::fflush(stdout);
    devices_->runCommand(id);
  } else {
    backup_->runCommand(id);
  }
}

kv::Workbench& KalmoVikToolkitFrame::workbench() { return backup_->workbench(); }

void KalmoVikToolkitFrame::openWorkbenchFiles(const std::vector<std::string>& paths) {
  backup_->openWorkbenchFiles(paths);
}

void KalmoVikToolkitFrame::setStatusText(const wxString& text) { statusBar->SetStatusText(text, 0); }

wxString KalmoVikToolkitFrame::statusText() const { return statusBar->GetStatusText(0); }

void KalmoVikToolkitFrame::showProgress(const wxString& line) {
  statusBar->SetStatusText(line, 0);
  statusBar->Update();  // the event loop waits for the work to end
}

void KalmoVikToolkitFrame::popupMenu(const std::vector<PopupEntry>& entries) {
  // The menu lives on the stack and dies on return, so showPopup must finish with it before
  // returning and keep no reference.
  wxMenu menu;
  for (const auto& e : entries) {
    menu.Append(e.id, e.label, wxEmptyString);
    if (!e.enabled) menu.Enable(e.id, false);
  }
  // The menu's commands reach OnPopupClick through the frame's binding of 2000..2999.
  showPopup(menu);
}

void KalmoVikToolkitFrame::prepareIpDialog(myGetIPDialog& dialog) {
  // An empty std::function throws when called, and this hook has no default.
  if (configureIpDialogHook) configureIpDialogHook(dialog);
}
