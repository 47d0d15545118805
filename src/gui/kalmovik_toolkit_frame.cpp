#include "gui/kalmovik_toolkit_frame.h"

#include <wx/artprov.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/mimetype.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/button.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>

#include "core/base/log.h"
#include "net/adapters.h"
#include "gui/gui_ids.h"
#include "gui/wx_log_forwarder.h"
#include "gui/workbench_state.h"
#include "gui/wx_prompts.h"
#include "net/credentials.h"


namespace {

// A report list in its own panel, added to a one-column grid sizer (border 5, expanding).
wxListCtrl* listInPanel(wxPanel* panel, long id, const char* name) {
  auto* sizer = new wxFlexGridSizer(0, 1, 0, 0);
  sizer->AddGrowableCol(0);
  sizer->AddGrowableRow(0);
  auto* list = new wxListCtrl(panel, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT, wxDefaultValidator, name);
  sizer->Add(list, 1, wxALL | wxEXPAND, 5);
  panel->SetSizer(sizer);
  sizer->Fit(panel);
  sizer->SetSizeHints(panel);
  return list;
}

wxSplitterWindow* newSplitter(wxWindow* parent, long id, long style, const char* name) {
  auto* s = new wxSplitterWindow(parent, id, wxDefaultPosition, wxDefaultSize, style, name);
  s->SetMinSize(wxSize(10, 10));
  s->SetMinimumPaneSize(10);
  s->SetSashGravity(0.5);
  return s;
}

// A panel whose only content is a splitter filling it.
void fillWithSplitter(wxPanel* panel, wxSplitterWindow* splitter) {
  auto* sizer = new wxFlexGridSizer(0, 1, 0, 0);
  sizer->AddGrowableCol(0);
  sizer->AddGrowableRow(0);
  sizer->Add(splitter, 1, wxALL | wxEXPAND, 5);
  panel->SetSizer(sizer);
  sizer->Fit(panel);
  sizer->SetSizeHints(panel);
}

}  // namespace

KalmoVikToolkitFrame::KalmoVikToolkitFrame(wxWindow* parent, wxWindowID id, const GuiOptions& options)
    : options_(options) {
  Create(parent, id, "KalmoVik-Toolkit", wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, "id");
  prompts_ = std::make_unique<WxPrompts>(this);
  wb_ = std::make_unique<WorkbenchState>(*prompts_);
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

  auto* frameSizer = new wxFlexGridSizer(0, 1, 0, 0);
  frameSizer->AddGrowableCol(0);
  frameSizer->AddGrowableRow(0);
  notebook = new wxNotebook(this, ID_NOTEBOOK1, wxDefaultPosition, wxSize(640, 320), 0, "ID_NOTEBOOK1");
  buildDevicesPage();
  buildBackupPage();
  buildConfigAuthPage();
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
  frameSizer->Fit(this);
  frameSizer->SetSizeHints(this);

  openDialog_ = new wxFileDialog(this, "Select file", wxEmptyString, wxEmptyString, "*.*",
                                 wxFD_OPEN | wxFD_MULTIPLE, wxDefaultPosition, wxDefaultSize,
                                 "wxFileDialog");
  saveDialog_ = new wxFileDialog(this, "Select file", wxEmptyString, wxEmptyString, "*.*",
                                 wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition,
                                 wxDefaultSize, "wxFileDialog");

  showPopup = [this](wxMenu& menu) { PopupMenu(&menu); };
  openUrl = [](const wxString& url) { return wxLaunchDefaultBrowser(url); };
  runCommandLine = [](const wxString& command) { return wxExecute(command, wxEXEC_ASYNC) != 0; };
  exitProcess = [](int status) {
    std::fflush(nullptr);
    std::_Exit(status);
  };

  bindEvents();

  if (options_.workbench) {
    bindWorkbench();
  } else {
    // The default window offers the Devices page only.
    notebook->RemovePage(2);
    notebook->DeletePage(1);
    backupPanel_ = nullptr;
    installationList = inverterList = minuteList = dayList = monthList = yearList = nullptr;
    for (auto& s : splitters_) s = nullptr;
    toolBar->DeleteTool(ID_TOOLBARITEM_LOAD);
  }
  if (splitters_[0]) {
    splitters_[0]->SetSashGravity(0.0);  // ID_SPLITTERWINDOW1
    splitters_[1]->SetSashGravity(0.0);  // ID_SPLITTERWINDOW4
    splitters_[2]->SetSashGravity(0.5);
    splitters_[3]->SetSashGravity(0.5);
    splitters_[4]->SetSashGravity(0.5);
  }

  timer = new wxTimer(this, wxNewId());
  setDeviceColumns();
  resizeDeviceColumns();

  KV_LOG_MSG("Determining own IP...");
  std::string own;
  if (kv::determineETHIP(own))
    KV_LOG_MSG("Using %s", own.c_str());
  else
    KV_LOG_MSG("Using default");

  timer->StartOnce(options_.firstTimerMs);
  Refresh();

  if (cfgAuthFiles) {
    cfgAuthFiles->InsertColumn(0, wxString::FromUTF8("Dateiname"));
    cfgAuthFiles->InsertColumn(1, wxEmptyString);
    cfgAuthCheck->InsertColumn(0, wxString::FromUTF8("Dateiname"));
    cfgAuthCheck->InsertColumn(1, "AUTH");
    cfgAuthModify->InsertColumn(0, wxString::FromUTF8("Dateiname"));
    cfgAuthModify->InsertColumn(1, "Result");
  }
  // A size that shows the device list's seven columns.
  SetSize(FromDIP(wxSize(options_.workbench ? 1100 : 960, options_.workbench ? 700 : 480)));
  if (splitters_[0]) {
    // Each sash goes to a proportion of its splitter once the splitter has its real size.
    const double share[5] = {0.45, 0.5, 0.5, 0.45, 0.5};
    for (int i = 0; i < 5; ++i) {
      wxSplitterWindow* sp = splitters_[i];
      auto placed = std::make_shared<bool>(false);
      double part = share[i];
      sp->Bind(wxEVT_SIZE, [sp, placed, part](wxSizeEvent& e) {
        int extent = sp->GetSplitMode() == wxSPLIT_VERTICAL ? e.GetSize().x : e.GetSize().y;
        if (!*placed && extent > 200) {
          *placed = true;
          sp->CallAfter([sp, part] {  // after the splitter has handled its own size event
            wxSize size = sp->GetClientSize();
            sp->SetSashPosition(static_cast<int>((sp->GetSplitMode() == wxSPLIT_VERTICAL ? size.x : size.y) * part));
          });
        }
        e.Skip();
      });
    }
  }
  if (options_.workbench && !options_.files.empty()) {
    openWorkbenchFiles(options_.files);
    notebook->SetSelection(1);  // show what was opened
  }
}

void KalmoVikToolkitFrame::buildDevicesPage() {
  auto* panel = new wxPanel(notebook, ID_PANEL1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL1");
  auto* sizer = new wxFlexGridSizer(0, 1, 0, 0);
  sizer->AddGrowableCol(0);
  sizer->AddGrowableRow(0);
  deviceList = new wxListCtrl(panel, ID_LISTCTRL1, wxDefaultPosition, wxSize(320, 80), wxLC_REPORT,
                              wxDefaultValidator, "ID_LISTCTRL1");
  sizer->Add(deviceList, 1, wxALL | wxEXPAND, 5);
  panel->SetSizer(sizer);
  sizer->Fit(panel);
  sizer->SetSizeHints(panel);
  notebook->AddPage(panel, "Devices", false);
}

void KalmoVikToolkitFrame::buildBackupPage() {
  const long split3d = wxSP_3D;
  backupPanel_ = new wxPanel(notebook, ID_PANEL2, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL2");
  auto* s1 = newSplitter(backupPanel_, ID_SPLITTERWINDOW1, wxSP_3DSASH | wxSP_3DBORDER | wxSP_NOBORDER,
                         "ID_SPLITTERWINDOW1");
  // Left: installations above inverters.
  auto* p3 = new wxPanel(s1, ID_PANEL3, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL3");
  auto* s4 = newSplitter(p3, ID_SPLITTERWINDOW4, split3d, "ID_SPLITTERWINDOW4");
  auto* p9 = new wxPanel(s4, ID_PANEL9, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL9");
  installationList = listInPanel(p9, ID_BACKUPINST, "ID_BACKUPINST");
  auto* p10 = new wxPanel(s4, ID_PANEL10, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL10");
  inverterList = listInPanel(p10, ID_BACKUPINV, "ID_BACKUPINV");
  s4->SplitHorizontally(p9, p10);
  fillWithSplitter(p3, s4);
  // Right: minutes | days above months | years.
  auto* p4 = new wxPanel(s1, ID_PANEL4, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL4");
  auto* s2 = newSplitter(p4, ID_SPLITTERWINDOW2, split3d | wxSP_NOBORDER, "ID_SPLITTERWINDOW2");
  auto* p5 = new wxPanel(s2, ID_PANEL5, wxPoint(19, 3), wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL5");
  auto* s5 = newSplitter(p5, ID_SPLITTERWINDOW5, split3d, "ID_SPLITTERWINDOW5");
  auto* p11 = new wxPanel(s5, ID_PANEL11, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL11");
  minuteList = listInPanel(p11, ID_BACKUPMIN, "ID_BACKUPMIN");
  auto* p12 = new wxPanel(s5, ID_PANEL12, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL12");
  dayList = listInPanel(p12, ID_BACKUPDAY, "ID_BACKUPDAY");
  s5->SplitVertically(p11, p12);
  fillWithSplitter(p5, s5);
  auto* p6 = new wxPanel(s2, ID_PANEL6, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL6");
  auto* s3 = newSplitter(p6, ID_SPLITTERWINDOW3, split3d | wxSP_NOBORDER, "ID_SPLITTERWINDOW3");
  auto* p7 = new wxPanel(s3, ID_PANEL7, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL7");
  monthList = listInPanel(p7, ID_BACKUPMONTH, "ID_BACKUPMONTH");
  auto* p8 = new wxPanel(s3, ID_PANEL8, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL8");
  yearList = listInPanel(p8, ID_BACKUPYEAR, "ID_BACKUPYEAR");
  s3->SplitVertically(p7, p8);
  fillWithSplitter(p6, s3);
  s2->SplitHorizontally(p5, p6);
  fillWithSplitter(p4, s2);
  s1->SplitVertically(p3, p4);
  fillWithSplitter(backupPanel_, s1);
  splitters_[0] = s1;
  splitters_[1] = s4;
  splitters_[2] = s2;
  splitters_[3] = s5;
  splitters_[4] = s3;
  notebook->AddPage(backupPanel_, "Backup", false);
}

void KalmoVikToolkitFrame::buildConfigAuthPage() {
  cfgAuthPanel_ = new wxPanel(notebook, ID_PANEL13, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL13");
  auto* grid = new wxFlexGridSizer(3, 2, 0, 0);
  grid->AddGrowableCol(1);
  grid->AddGrowableRow(0);
  grid->AddGrowableRow(1);
  grid->AddGrowableRow(2);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* b1 = new wxButton(cfgAuthPanel_, ID_BUTTON1, wxString::FromUTF8("Datei(en) wählen"), wxDefaultPosition,
                          wxDefaultSize, 0, wxDefaultValidator, "ID_BUTTON1");
  auto* b4 = new wxButton(cfgAuthPanel_, ID_BUTTON4, wxString::FromUTF8("Verzeichnis wählen"), wxDefaultPosition,
                          wxDefaultSize, 0, wxDefaultValidator, "ID_BUTTON4");
  buttons->Add(b1, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  buttons->Add(b4, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  grid->Add(buttons, 1, wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 5);
  cfgAuthFiles = new wxListCtrl(cfgAuthPanel_, ID_CFGAUTH_LISTFILES, wxDefaultPosition, wxDefaultSize, wxLC_REPORT,
                                wxDefaultValidator, "ID_CFGAUTH_LISTFILES");
  grid->Add(cfgAuthFiles, 1, wxALL | wxEXPAND, 5);
  auto* b2 = new wxButton(cfgAuthPanel_, ID_BUTTON2, wxString::FromUTF8("Datei(en) prüfen"), wxDefaultPosition,
                          wxDefaultSize, 0, wxDefaultValidator, "ID_BUTTON2");
  grid->Add(b2, 1, wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 5);
  cfgAuthCheck = new wxListCtrl(cfgAuthPanel_, ID_CFGAUTH_LISTCHECK, wxDefaultPosition, wxDefaultSize, wxLC_REPORT,
                                wxDefaultValidator, "ID_CFGAUTH_LISTCHECK");
  grid->Add(cfgAuthCheck, 1, wxALL | wxEXPAND, 5);
  auto* b3 = new wxButton(cfgAuthPanel_, ID_BUTTON3, wxString::FromUTF8("Datei(en) anpassen"), wxDefaultPosition,
                          wxDefaultSize, 0, wxDefaultValidator, "ID_BUTTON3");
  grid->Add(b3, 1, wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 5);
  cfgAuthModify = new wxListCtrl(cfgAuthPanel_, ID_CFGAUTH_LISTMOD, wxDefaultPosition, wxDefaultSize, wxLC_REPORT,
                                 wxDefaultValidator, "ID_CFGAUTH_LISTMOD");
  grid->Add(cfgAuthModify, 1, wxALL | wxEXPAND, 5);
  cfgAuthPanel_->SetSizer(grid);
  grid->Fit(cfgAuthPanel_);
  grid->SetSizeHints(cfgAuthPanel_);
  notebook->AddPage(cfgAuthPanel_, "ConfigAuth", false);
}

void KalmoVikToolkitFrame::buildMenus() {
  auto* bar = new wxMenuBar();
  auto* file = new wxMenu();
  file->Append(new wxMenuItem(file, idMenuQuit, "Quit\tAlt-F4", "Quit the application", wxITEM_NORMAL));
  bar->Append(file, "&File");
  auto* kalmo = new wxMenu();
  kalmo->Append(
      new wxMenuItem(kalmo, idMenuRescan, "&Rescan\tF2", "(Re-)Scan the Network for Kalmo-Viks", wxITEM_NORMAL));
  bar->Append(kalmo, "&KalmoVik");
  auto* help = new wxMenu();
  help->Append(new wxMenuItem(help, idMenuManual, "View Manual", wxEmptyString, wxITEM_NORMAL));
  help->Append(new wxMenuItem(help, idMenuAbout, "About\tF1", "Show info about this application", wxITEM_NORMAL));
  bar->Append(help, "Help");
  SetMenuBar(bar);
  // No menu offers the firmware update; this key reaches it for the selected loggers.
  wxAcceleratorEntry keys[1];
  keys[0].Set(wxACCEL_CTRL, static_cast<int>('U'), CMD_FIRMWARE_UPDATE);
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
  toolBar->Realize();
  SetToolBar(toolBar);
}

void KalmoVikToolkitFrame::bindEvents() {
  Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &KalmoVikToolkitFrame::OnNotebookPageChanged, this, ID_NOTEBOOK1);
  Bind(wxEVT_MENU, &KalmoVikToolkitFrame::OnQuit, this, idMenuQuit);
  Bind(wxEVT_MENU, &KalmoVikToolkitFrame::OnAbout, this, idMenuAbout);
  Bind(wxEVT_CLOSE_WINDOW, &KalmoVikToolkitFrame::OnClose, this);
  Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &KalmoVikToolkitFrame::OnListCtrl1DblClick, this, ID_LISTCTRL1);
  Bind(wxEVT_LIST_ITEM_ACTIVATED, &KalmoVikToolkitFrame::OnListCtrl1ItemActivated, this, ID_LISTCTRL1);
  Bind(wxEVT_MENU, &KalmoVikToolkitFrame::OnStartScan, this, ID_TOOLBARITEM_RESCAN);
  Bind(wxEVT_MENU, &KalmoVikToolkitFrame::OnQuit, this, ID_TOOLBARITEM_QUIT);
  Bind(wxEVT_MENU, &KalmoVikToolkitFrame::OnStartScan, this, idMenuRescan);
  Bind(wxEVT_LIST_COL_CLICK, &KalmoVikToolkitFrame::OnColClick, this, ID_LISTCTRL1);
  Bind(wxEVT_IDLE, &KalmoVikToolkitFrame::onIdle, this);
  Bind(wxEVT_MENU, &KalmoVikToolkitFrame::OnShowManual, this, idMenuManual);
  Bind(wxEVT_BUTTON, &KalmoVikToolkitFrame::OnCfgAuthSelectFile, this, ID_BUTTON1);
  Bind(wxEVT_BUTTON, &KalmoVikToolkitFrame::OnCfgAuthSelectDir, this, ID_BUTTON4);
  Bind(wxEVT_BUTTON, &KalmoVikToolkitFrame::OnCfgAuthCheck, this, ID_BUTTON2);
  Bind(wxEVT_BUTTON, &KalmoVikToolkitFrame::OnCfgAuthModify, this, ID_BUTTON3);
  Bind(wxEVT_TIMER, &KalmoVikToolkitFrame::OnTimerEvent, this, wxID_ANY);
  // Every pop-up command, and the firmware key, go to the one dispatcher.
  Bind(wxEVT_MENU, &KalmoVikToolkitFrame::OnPopupClick, this, 2000, 2999);
}

void KalmoVikToolkitFrame::OnQuit(wxCommandEvent&) { Close(true); }

void KalmoVikToolkitFrame::OnClose(wxCloseEvent&) {
  // Ends the process at once: running workers are cut off, nothing is saved.
  exitProcess(0);
}

void KalmoVikToolkitFrame::OnAbout(wxCommandEvent&) {
  wxString text = "KalmoVik Toolkit v1.2\n";
  text += "Service tool for KalmoVik data loggers (Linux build)\n";
  text += "Build from " __DATE__ " " __TIME__;
  wxMessageBox(text, "Welcome to...", wxOK | wxCENTRE | wxDIALOG_NO_PARENT, nullptr);
}

void KalmoVikToolkitFrame::OnShowManual(wxCommandEvent&) {
  const wxString path = wxFileName::GetCwd() + wxFILE_SEP_PATH + "Manual.pdf";
  if (!wxFileName::FileExists(path)) {
    KV_LOG_MSG("Manual not found: %s", fromWx(path).c_str());
    wxMessageBox("The manual \"" + path + "\" was not found.", "ERROR", wxOK | wxICON_ERROR, this);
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

void KalmoVikToolkitFrame::OnNotebookPageChanged(wxNotebookEvent&) {}

void KalmoVikToolkitFrame::OnPopupClick(wxCommandEvent& event) { runCommand(event.GetId()); }
