#pragma once
// The Backup page (with --workbench): six lists that render the workbench core's rows; selections,
// right-clicks and pop-up commands are forwarded to the core. The core is there without the page
// too (unseen), so commands and start-up files always have somewhere to go.
#include <wx/listctrl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/workbench/workbench.h"
#include "gui/frame_services.h"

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
  // The repair journal, one entry a line (time, command, installation, counts), newest last;
  // undone entries greyed, each entry's full text in its tooltip.
  wxListCtrl* journalList = nullptr;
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

  // --- menus and keys of the desktop program (backup_menus.cpp) -------------------------------
  // The ids of File > Save as, in menu order, and a command's menu label (UTF-8).
  static const std::vector<int>& saveCommands();
  static const char* commandLabelOf(int id);
  // Opens configuration and data files (File > Open..., the Load tool, the command line):
  // configuration files first, then the data files into the installation they belong to. Every
  // file not taken is named in one box with its reason. Returns the paths taken.
  std::vector<std::string> openFiles(const std::vector<std::string>& paths);
  // The Backup list that has the keyboard focus, -1 when none has.
  int focusedList() const;
  // Ctrl+A: every row of the list selected.
  void selectAll(int list);
  // Shift+F10 / the Menu key: the list's pop-up for its focused (or first selected) row.
  void showContextMenu(int list);
  // Ctrl+G: selects the row of the date typed in the list (days "TT.MM.JJJJ" or "TT.MM.JJ",
  // months "MM.JJJJ", years "JJJJ", minutes as days); false when no row has it.
  bool goToDate(int list, const std::string& date);
  // Asks for a date ("Go to date") and goes there.
  void askGoToDate(int list);
  // F3 / Shift+F3: selects the next / previous row with a mark; false when there is none.
  bool jumpToMark(int list, bool forward);
  // The F3 / Shift+F3 entries: the focused list's next / previous mark, elsewhere on the page the
  // next finding.
  void nextMarkOrFinding(bool forward);
  // Delete: the list's delete command (it asks its own question).
  void deleteInList(int list);
  // The delete command of a list, 0 when it has none.
  static int deleteCommandOf(int list);
  // View > Only marked rows, per series list: the rows the core marked, the others hidden.
  void setOnlyMarked(int list, bool on);
  bool onlyMarked(int list) const { return onlyMarked_[list]; }
  // View > Chart and View > Journal.
  void showChart(bool show);
  void showJournal(bool show);
  bool chartShown() const;
  bool journalShown() const;
  // The Edit menu's texts: "Rückgängig: 2070 Datenkorrektur durchführen"; just "Rückgängig"
  // when there is nothing to undo.
  wxString undoMenuText(bool back) const;
  // The core row of a row on screen (they differ while only marked rows are shown), and back.
  int coreRow(int list, long shownRow) const;
  long shownRow(int list, int coreRow) const;

 private:
  void build(wxNotebook* notebook);
  void bindLists();
  void placeSashes();
  // Runs work of the core: its log lines show as progress in the status bar meanwhile, a file it
  // wrote is named there afterwards ("Gespeichert: PATH"); then the changed lists are rendered.
  void runInCore(const std::function<void()>& work);
  void renderWorkbenchChanges();
  // Moves the sashes between side-by-side lists so that a list whose columns do not fit takes
  // the room its neighbour does not need (the month and year lists take it from the chart).
  void fitSashesToColumns();
  // The installation list's path column: the width the other columns leave it, its paths
  // shortened at the front where they do not fit (the whole path is the row's tooltip).
  void fitPathColumn();
  // The status bar's words after work of the core: the file written, else the journal's new
  // entries with their counts, else `before`.
  wxString wordsAfterWork(size_t written, size_t journalled, const wxString& before) const;
  void buildJournalPane();
  void refreshJournalPane();
  // The chart of the selection and the Findings pane, as two pages beside the month and year lists.
  void chartAndFindings(wxWindow* parent);  // makes chartBook_
  void buildFindingsPane();
  void refreshFindingsPane();
  // Selects one row of a list as a click would (the control and the workbench); false if none.
  bool selectListRow(int list, int32_t key);
  void forwardSelection(int list, wxListEvent& event);
  void forwardRightClick(int list, wxListEvent& event);
  // The list's pop-up menu for a row (as shown), the commands `first` in front in their order.
  void openPopupFor(int list, int row, const std::vector<int>& first = {});
  // The selected rows of a list as the core counts them.
  std::vector<int> selectedCoreRows(int list) const;
  // Selects one row on screen (only it) and tells the core, as a click would.
  void selectShownRow(int list, long row);
  void bindKeys();

  FrameServices& frame_;
  kv::Workbench workbench_;
  ChartPanel* chart_ = nullptr;
  bool rendering_ = false;  // list events caused by re-rendering are not forwarded
  wxPanel* panel_ = nullptr;
  // The lists' five splitters (outermost first), then the one between the month and year lists
  // and the chart.
  static constexpr int kSplitters = 6;
  static constexpr int kChartLeastWidth = 300;  // the chart and findings beside the lists (DIP)
  wxSplitterWindow* splitters_[kSplitters] = {};
  std::vector<int> shownRows_[kv::kWorkbenchListCount];  // core row of each row on screen (filtered lists)
  bool onlyMarked_[kv::kWorkbenchListCount] = {};
  bool rebuildShown_[kv::kWorkbenchListCount] = {};  // a list to draw again (its filter changed)
  wxPanel* monthsYears_ = nullptr;  // the month and year lists beside the chart
  wxNotebook* chartBook_ = nullptr;  // the chart and the findings as its pages (View > Chart)
  // The installation list's path column: its header's width, its longest path's, and what the
  // list keeps around a text.
  int pathHeader_ = 0;
  int pathNatural_ = 0;
  int pathMargin_ = 10;
  std::vector<bool> journalShown_;  // the undone marks of the journal lines on screen
  // Each sash's share of its splitter (the restored one, if any), applied at the first real size.
  // The series lists get most of the page's height: each shows 10 rows and more at 1280x800,
  // the chart shown beside the month and year lists.
  double sashShare_[kSplitters] = {0.17, 0.555, 0.5, 0.42, 0.5, 0.3};
  bool sashPlaced_[kSplitters] = {};
};

}  // namespace kvgui
