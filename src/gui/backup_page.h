#pragma once
// The Backup page (with --workbench): six lists that render the workbench core's rows; selections,
// right-clicks and pop-up commands are forwarded to the core. The core is there without the page
// too (unseen), so commands and start-up files always have somewhere to go.
#include <wx/listctrl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/workbench/workbench.h"
#include "gui/frame_services.h"

class wxListBox;
class wxNotebook;
class wxPanel;
class wxSplitterWindow;
class wxWindow;

namespace kv {
struct Finding;
}

class ChartPanel;

namespace kvgui {

class FindingsPane;

class BackupPage {
 public:
  // shown: build the page in the notebook; otherwise the lists stay null.
  BackupPage(FrameServices& frame, wxNotebook* notebook, bool shown);
  BackupPage(const BackupPage&) = delete;
  BackupPage& operator=(const BackupPage&) = delete;

  wxListCtrl* installationList = nullptr;
  wxListCtrl* inverterList = nullptr;
  wxListCtrl* minuteList = nullptr;
  wxListCtrl* dayList = nullptr;
  wxListCtrl* monthList = nullptr;
  wxListCtrl* yearList = nullptr;
  wxListCtrl* backupList(int list) const;  // 0 installations ... 5 years
  wxListBox* journalList = nullptr;         // the repair journal, newest entry last
  FindingsPane* findingsPane = nullptr;     // the installation's findings and its calendar

  // A finding chosen in the Findings pane: its inverter and the row to repair from are selected
  // (the chart follows); the menu of the list holding its repairs, the suggested one first; a day
  // clicked in the calendar (key: an inverter key, or a year in one inverter's calendar).
  void showFinding(const kv::Finding& finding);
  void openFindingMenu(const kv::Finding& finding);
  void selectCalendarDay(int32_t key, kv::Stamp day);

  kv::Workbench& workbench() { return workbench_; }

  // Registers the sashes with wx's persistence (saved with the window, restored now): a restored
  // sash takes its saved share of the splitter instead of the default one.
  void rememberSashes();
  void saveSashes();

  void OnLoadBackup();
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
  // The right-click of a Backup list on `row`, forwarded to the workbench: its pop-up entries.
  std::vector<PopupEntry> backupPopupEntries(int list, int row);
  // A pop-up command of the workbench (writes "Got Command ..." itself).
  void runCommand(int id);
  // Loads configuration files as installations and adds the data files to the last one, then
  // shows it with its first inverter (the command line of --workbench).
  void openWorkbenchFiles(const std::vector<std::string>& paths);
  // Edit > Rückgängig / Wiederherstellen: one step back or forward while this page is shown.
  void undo(bool back);
  // Whether the page is the notebook's current one.
  bool isCurrent() const;

 private:
  void build(wxNotebook* notebook);
  void bindLists();
  void placeSashes();
  // Runs work of the core: its log lines show as progress in the status bar meanwhile, a file it
  // wrote is named there afterwards ("Gespeichert: PATH"); then the changed lists are rendered.
  void runInCore(const std::function<void()>& work);
  void renderWorkbenchChanges();
  void buildJournalPane();
  void refreshJournalPane();
  // The chart of the selection beside the Findings pane (below the lists).
  wxWindow* chartAndFindings(wxWindow* parent);
  void buildFindingsPane();
  void refreshFindingsPane();
  // Selects one row of a list as a click would (the control and the workbench); false if none.
  bool selectListRow(int list, int32_t key);
  void forwardSelection(int list, wxListEvent& event);
  void forwardRightClick(int list, wxListEvent& event);

  FrameServices& frame_;
  kv::Workbench workbench_;
  ChartPanel* chart_ = nullptr;
  bool rendering_ = false;  // list events caused by re-rendering are not forwarded
  wxPanel* panel_ = nullptr;
  // The lists' five splitters (outermost first), then the one between the lists and the chart.
  static constexpr int kSplitters = 6;
  wxSplitterWindow* splitters_[kSplitters] = {};
  std::vector<bool> journalShown_;  // the undone marks of the journal lines on screen
  // Each sash's share of its splitter (the restored one, if any), applied at the first real size.
  double sashShare_[kSplitters] = {0.34, 0.555, 0.5, 0.42, 0.5, 0.66};
  bool sashPlaced_[kSplitters] = {};
};

}  // namespace kvgui
