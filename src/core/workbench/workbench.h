#pragma once
// The Backup workbench without a GUI: the loaded installations, the selections of the six lists,
// the rows of every list as data, the right-click menus and the one dispatcher of the numbered
// commands.
//
// How a front end uses it (the desktop program, kvtool workbench, the tests):
//   - Render view(list): one row per ListRow in order, its column texts, its background (when
//     set); wholeListColour (month and year lists) is the background of the whole list. After
//     every call into the workbench take its change notice (takeChanges) and re-render the lists
//     it names as rebuilt, with selectedRows(list) shown selected; when the selection changed,
//     the chart follows.
//   - Forward a list's selection changes: setSelectedRows(list, rows) with every selected row
//     index, and OnSelect(list, row) for the row of a selection event.
//   - Forward a right-click: OnRightClick(list, row) stores the row and returns the menu entries;
//     show them (greyed when !enabled) and pass the chosen id to OnPopupClick(id).
//   - Every question and message goes through the Prompts given at construction.
// A rebuilt list has no selected rows, as a list control that was emptied and refilled.
//
// Rows carry keys: an installation row its installation key, an inverter row its inverter key, a
// series row its stamp. Every selection is mapped through them, so rows and keys may differ
// (after an installation was deleted, or for inverters whose keys have gaps).
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/load_summary.h"
#include "core/model/calendar.h"
#include "core/formats/data_import.h"
#include "core/formats/file_utilities.h"
#include "core/model/installation.h"
#include "core/base/prompts.h"
#include "core/workbench/journal.h"
#include "core/workbench/undo.h"

namespace kv {

struct MinuteDay;

struct Colour {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Colour& o) const { return red == o.red && green == o.green && blue == o.blue; }
  bool operator!=(const Colour& o) const { return !(*this == o); }
  // "#RRGGBB"
  std::string hex() const;
};

// The marks' colours.
inline constexpr Colour kColourLightRed{255, 192, 192};
inline constexpr Colour kColourMagenta{255, 128, 255};
inline constexpr Colour kColourRed{255, 0, 0};
inline constexpr Colour kColourYellow{255, 255, 0};
inline constexpr Colour kColourLightYellow{255, 255, 200};
inline constexpr Colour kColourPaleRed{255, 226, 226};
inline constexpr Colour kColourTealGrey{128, 200, 200};
inline constexpr Colour kColourListGrey{235, 235, 235};  // whole month or year list

struct ListRow {
  int32_t key = 0;  // installation key, inverter key or stamp of the row's day, month or year
  std::vector<std::string> columns;
  std::optional<Colour> background;
};

struct ListView {
  std::vector<ListRow> rows;
  std::optional<Colour> wholeListColour;
};

enum class WorkbenchList : int { Installations = 0, Inverters, Minutes, Days, Months, Years };
inline constexpr int kWorkbenchListCount = 6;

// Column count of each list (every row has exactly this many columns).
int columnCount(WorkbenchList list);
// "installations", "inverters", "minutes", "days", "months", "years"
const char* listName(WorkbenchList list);
std::optional<WorkbenchList> listFromName(const std::string& name);

// What the calls into the workbench changed since the front end last took the notice.
struct WorkbenchChanges {
  // Lists whose rows were rebuilt; a rebuilt list has no selected rows but those the workbench
  // chose (selectedRows), and the series row it had is forgotten.
  std::array<bool, kWorkbenchListCount> rebuilt{};
  // The selected installation, inverter or series row, or the list the chart shows, changed.
  bool selection = false;
  bool any() const;
};

struct MenuEntry {
  int id = 0;
  std::string label;
  bool enabled = true;
};

class Workbench {
 private:
  PromptRecorder recorder_;  // before `prompts`, which refers to it

 public:
  explicit Workbench(Prompts& prompts);
  Workbench(const Workbench&) = delete;
  Workbench& operator=(const Workbench&) = delete;

  // --- state read and changed by the commands ---------------------------------------------
  // The front end's prompts, passed through a recorder that notes the answers for the journal.
  Prompts& prompts;
  InstallationMap installations;
  int selectedInstallation = -1;  // installation key, -1 none
  int selectedInverter = -1;      // inverter key, -1 none
  int selectedMinuteRow = -1;     // rows of the last selection or right-click, -1 none
  int selectedDayRow = -1;
  int selectedMonthRow = -1;
  int selectedYearRow = -1;
  // The series list (minutes, days, months or years) whose row was selected or right-clicked
  // last: what the chart shows. Nothing after an installation or inverter was selected.
  std::optional<WorkbenchList> lastSeriesList;
  // What the minute-file reader does with lines of a wrong inverter count: -1 not decided,
  // 0 abort, 1 skip faulty lines, 2 import the fields found.
  int wrongInverterCountDecision = -1;
  // Reference stamp of the backup writer's minute window; 0 until demo data is generated.
  Stamp exportEndDate = 0;
  // Where the progress lines go that the desktop program writes to standard output
  // ("Got Command ...", the loader's file list); nullptr: nowhere.
  std::FILE* console = stdout;
  // Network-address prefix of the FTP log filter (the front end reads it from the settings).
  std::string ftpLogPrefix = kDefaultFtpLogPrefix;
  // Counts operations the user asked for that failed (a file that could not be written); each
  // is also reported in a message box.
  int failedOperations = 0;
  // Every file (or folder of minute files) a command wrote, in order, with what it holds
  // ("3 Wechselrichter, 365 Tage"); the desktop program names the last one in its status bar.
  struct WrittenFile {
    std::string path;
    std::string holds;
  };
  std::vector<WrittenFile> writtenFiles;

  // --- undo and journal -------------------------------------------------------------------------
  // Every data-changing command and every load runs as one step of this stack and leaves one
  // journal entry.
  UndoStack undoStack;
  Journal journal;
  // Saving a file also writes the journal beside it (NAME.journal.txt); a setting turns it off.
  bool journalBesideSavedFiles = true;
  // Undoes or redoes one step and rebuilds the lists; false when there is nothing to undo/redo.
  bool Undo();
  bool Redo();
  bool canUndo() const { return undoStack.canUndo(); }
  bool canRedo() const { return undoStack.canRedo(); }
  // Removes an installation; an open undo step keeps it.
  void removeInstallation(int32_t key);
  // After a file was saved: the journal beside it, unless turned off. A failure is reported.
  void writeJournalBeside(const std::string& savedPath);

  // --- lists ----------------------------------------------------------------------------------
  const ListView& view(WorkbenchList list) const { return views_[index(list)]; }
  // Increases whenever the list is rebuilt.
  uint64_t revision(WorkbenchList list) const { return revisions_[index(list)]; }
  // Selected rows, ascending, without duplicates; rows outside the list are dropped.
  const std::vector<int>& selectedRows(WorkbenchList list) const { return selections_[index(list)]; }
  void setSelectedRows(WorkbenchList list, std::vector<int> rows);

  // The change notice since the last call, which starts the next one.
  WorkbenchChanges takeChanges();

  // --- events of the front end ----------------------------------------------------------------
  // Asks for files ("Select file") and opens them.
  void OnLoadBackup();
  // The one way files are opened (the Load tool, File > Open, --workbench FILE..., kvtool
  // workbench's load): configuration files first, each an installation of its own, then the data
  // files into the installation opened last (or, with none opened, into the selected one); a V3
  // backup alone makes an installation of its own. One undo step; every file not taken is named
  // in one box with its reason. The selection stays; the outcome names the installation opened last.
  ImportOutcome openFiles(const std::vector<std::string>& paths);
  // The body of the add-data commands: the data files into the installation `installation`;
  // every file not taken is named in one box. Runs inside the caller's undo step.
  ImportOutcome addDataFiles(int32_t installation, const std::vector<std::string>& paths);
  // Selection event of a row (negative rows are ignored): installation -> select it and rebuild
  // the inverter list; inverter -> select it and rebuild the series lists; series -> store it.
  void OnSelect(WorkbenchList list, int row);
  // Right-click on a row: stores it and returns the menu; a negative row gives no menu.
  std::vector<MenuEntry> OnRightClick(WorkbenchList list, int row);
  // The menu a right-click on `list` shows for the current selection.
  std::vector<MenuEntry> menuFor(WorkbenchList list) const;
  // Why the menus would not run the id now: a menu command whose list has no selected row, one
  // its menu shows disabled (2012 without a configuration file) or does not show (2047 for a
  // device that is no total meter). Empty when the menu offers and enables it, and for ids that
  // no menu offers.
  std::string menuRefusal(int id) const;
  // Runs the command of the id; ids without a command are ignored. What the readers did not take
  // as it stood is shown afterwards in one message box ("WARNING"), and kept in lastLoadSummary.
  void OnPopupClick(int id);
  LoadSummary lastLoadSummary;

  // --- used by the commands -------------------------------------------------------------------
  // The installation under selectedInstallation, nullptr when there is none.
  Installation* currentInstallation();
  // The inverter under selectedInverter of the current installation, nullptr when none.
  Inverter* currentInverter();
  // The installation check: "Achtung" / "Bitte Anlage auswählen" when no installation is
  // selected; returns the installation or nullptr.
  Installation* requireInstallation();
  // "Achtung" / "Bitte WR auswählen" when no inverter row is selected.
  bool RequireInverterSelection();
  // Both checks in turn; the installation when both pass, else nullptr.
  Installation* requireInstallationAndInverters();
  // Keys of the selected inverter rows, in row order (only keys the installation has).
  std::vector<int32_t> selectedInverterKeys() const;
  // Row index and date text of every selected row of a series list (minutes: column 0, the
  // others: column 1).
  std::vector<std::pair<int, std::string>> selectedRowTexts(WorkbenchList list) const;

  void RefreshInstallationView();
  void RefreshDataViews();
  void RefreshSeriesViews();
  void RefreshMinuteView();
  void RefreshDayView();
  void RefreshMonthView();
  void RefreshYearView();

  // Selects the row of `key` in an installation or inverter list (none when no row has it), so
  // the list shows the installation or inverter whose data the lists below show.
  void selectRowWithKey(WorkbenchList list, int32_t key);

  // Key for the next installation that is loaded: never the key of a remaining one.
  int32_t nextInstallationKey() const;

 private:
  static size_t index(WorkbenchList list) { return static_cast<size_t>(list); }
  void setView(WorkbenchList list, ListView view);
  bool seriesSelectionValid();
  void refreshDayView(const std::vector<MinuteDay>* minutes);
  // Tells the user, in one box, of the files the last undo, redo or revert could not put back.
  void reportFilesNotPutBack();
  void refreshAfterUndo(const UndoStep& step);
  // Runs `run` as one undo step with one journal entry.
  template <class Fn>
  void recordStep(int id, const std::string& label, const std::string& rows, Fn&& run,
                  const struct WorkbenchCommand* command);
  // Whether the list whose menu offers a command has the row it works on.
  bool rowSelectedIn(WorkbenchList list) const;
  ImportOutcome openFilesNow(const std::vector<std::string>& paths);
  ImportOutcome importInto(Installation& inst, const std::vector<std::string>& paths);
  void reportNotTaken(const ImportOutcome& outcome);
  // The selected inverters and rows, for the journal.
  std::string selectionText() const;

  // What the chart shows, as of the last change notice.
  std::array<int64_t, 7> selectionState() const;
  std::array<bool, kWorkbenchListCount> rebuilt_{};
  std::array<int64_t, 7> noticedSelection_{-1, -1, -1, -1, -1, -1, -1};

  ListView views_[kWorkbenchListCount];
  uint64_t revisions_[kWorkbenchListCount] = {};
  std::vector<int> selections_[kWorkbenchListCount];
};

}  // namespace kv
