/*
 * Carries out what the user does in the lists and menus: opening files, selecting rows, running
 * commands, undo and redo. A command that changes data, and the opening of files, runs inside
 * recordStep, which brackets the run with the undo stack and the prompt recorder and then adds the
 * step to the stack and the journal. Installations and inverters are selected by key, the minute,
 * day, month and year lists by row index, so replacing a list's rows through setView also resets
 * its row. The refresh methods rebuild the lists from the model and therefore belong after the
 * change to the data and to the selected keys.
 */
#include "core/workbench/workbench.h"

#include <algorithm>

#include "core/formats/config_reader.h"
#include "core/formats/backup_v3_reader.h"
#include "core/formats/data_import.h"
#include "core/formats/file_type.h"
#include "core/base/log.h"
#include "core/workbench/workbench_commands.h"
#include "core/workbench/workbench_views.h"

namespace kv {

// Writes each channel as two hex digits, high half first: red 255, green 128, blue 0 gives
// "#FF8000".
std::string Colour::hex() const {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "#";
  for (uint8_t v : {red, green, blue}) {
    text += digits[v >> 4];
    text += digits[v & 15];
  }
  return text;
}

// The switch has no default, so a compiler that checks enum switches can point out a new list that
// is missing here. The 0 after it is reached with a value outside the enumeration.
int columnCount(WorkbenchList list) {
  switch (list) {
    case WorkbenchList::Installations:
    case WorkbenchList::Inverters:
      return 6;
    case WorkbenchList::Minutes:
    case WorkbenchList::Days:
      return 5;
    case WorkbenchList::Months:
    case WorkbenchList::Years:
      return 4;
  }
  return 0;
}

// These names serve two purposes: listFromName parses them and menuRefusal puts them into its
// texts. Changing one changes both what is accepted and what is said.
const char* listName(WorkbenchList list) {
  switch (list) {
    case WorkbenchList::Installations: return "installations";
    case WorkbenchList::Inverters: return "inverters";
    case WorkbenchList::Minutes: return "minutes";
    case WorkbenchList::Days: return "days";
    case WorkbenchList::Months: return "months";
    case WorkbenchList::Years: return "years";
  }
  return "";
}

// Tries the values 0 to kWorkbenchListCount - 1 in turn, so the enumerators must be numbered from
// 0 without gaps. The comparison is exact, including case, and an unknown name gives nullopt.
std::optional<WorkbenchList> listFromName(const std::string& name) {
  for (int i = 0; i < kWorkbenchListCount; ++i) {
    auto list = static_cast<WorkbenchList>(i);
    if (name == listName(list)) return list;
  }
  return std::nullopt;
}

// prompts refers to the recorder wrapped around the caller's prompts, not to the caller's object,
// so that the questions asked through it pass the recorder and recordStep can collect the answers
// for the journal.
Workbench::Workbench(Prompts& p) : recorder_(p), prompts(recorder_) {}

// Besides replacing the rows, this counts the list's revision up, empties its row selection and
// marks it for the next takeChanges. A caller that wants rows selected must therefore select them
// after this call.
void Workbench::setView(WorkbenchList list, ListView view) {
  views_[index(list)] = std::move(view);
  ++revisions_[index(list)];
  selections_[index(list)].clear();
  rebuilt_[index(list)] = true;
  // A row index of the old rows would name another day now.
  switch (list) {
    case WorkbenchList::Minutes: selectedMinuteRow = -1; break;
    case WorkbenchList::Days: selectedDayRow = -1; break;
    case WorkbenchList::Months: selectedMonthRow = -1; break;
    case WorkbenchList::Years: selectedYearRow = -1; break;
    default: break;
  }
}

// True when at least one list was rebuilt or the selection moved.
bool WorkbenchChanges::any() const {
  return selection || std::any_of(rebuilt.begin(), rebuilt.end(), [](bool b) { return b; });
}

// The values are compared as a whole by takeChanges, so a new kind of selection has to be added
// here to be noticed. No series list is written as -1, which no list index uses.
std::array<int64_t, 7> Workbench::selectionState() const {
  return {selectedInstallation, selectedInverter, lastSeriesList ? static_cast<int64_t>(*lastSeriesList) : -1,
          selectedMinuteRow,    selectedDayRow,   selectedMonthRow,
          selectedYearRow};
}

// Reading the changes also resets them: a second call straight afterwards reports nothing, so one
// consumer has to handle the whole result. The selection is compared with that of the previous
// call; one that moved and came back in between is not reported.
WorkbenchChanges Workbench::takeChanges() {
  WorkbenchChanges changes;
  changes.rebuilt = rebuilt_;
  rebuilt_.fill(false);
  const auto now = selectionState();
  changes.selection = now != noticedSelection_;
  noticedSelection_ = now;
  return changes;
}

// Keeps the rows in range, ascending and without duplicates: with four rows in the list, {3, 1, 9,
// 3, -1} becomes {1, 3}. selectedInverterKeys and selectedRowTexts index the view with these rows
// unchecked and depend on this.
void Workbench::setSelectedRows(WorkbenchList list, std::vector<int> rows) {
  const int count = static_cast<int>(view(list).rows.size());
  rows.erase(std::remove_if(rows.begin(), rows.end(), [count](int r) { return r < 0 || r >= count; }), rows.end());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  selections_[index(list)] = std::move(rows);
}

// The pointer leads into the map's own entry, so it must not be used after that installation is
// removed. A selected key that is no longer in the map gives null, like no selection.
Installation* Workbench::currentInstallation() {
  if (selectedInstallation < 0) return nullptr;
  auto it = installations.find(selectedInstallation);
  return it == installations.end() ? nullptr : &it->second;
}

// The key is looked up in the current installation alone. A key kept from another installation
// finds the device with the same number here, or null if there is none.
Inverter* Workbench::currentInverter() {
  Installation* inst = currentInstallation();
  if (!inst || selectedInverter < 0) return nullptr;
  auto it = inst->inverters.find(selectedInverter);
  return it == inst->inverters.end() ? nullptr : &it->second;
}

// Tells the user when nothing is selected, so a caller that gets null can simply stop.
Installation* Workbench::requireInstallation() {
  Installation* inst = currentInstallation();
  if (!inst) prompts.message("Achtung", "Bitte Anlage auswählen", PromptIcon::Error);
  return inst;
}

bool Workbench::RequireInverterSelection() {
  if (!selectedRows(WorkbenchList::Inverters).empty()) return true;
  prompts.message("Achtung", "Bitte WR auswählen", PromptIcon::Error);
  return false;
}

// The installation is checked first and ends the check when missing, so the user gets one message
// rather than two.
Installation* Workbench::requireInstallationAndInverters() {
  Installation* inst = requireInstallation();
  if (!inst || !RequireInverterSelection()) return nullptr;
  return inst;
}

// The rows come from the view, which can be older than the model while a command runs. Keys whose
// device or installation is gone are left out, so the result may be shorter than the row
// selection.
std::vector<int32_t> Workbench::selectedInverterKeys() const {
  std::vector<int32_t> keys;
  const ListView& v = view(WorkbenchList::Inverters);
  auto found = installations.find(selectedInstallation);
  for (int row : selectedRows(WorkbenchList::Inverters)) {
    const int32_t key = v.rows[static_cast<size_t>(row)].key;
    if (found != installations.end() && found->second.inverters.count(key)) keys.push_back(key);
  }
  return keys;
}

std::vector<std::pair<int, std::string>> Workbench::selectedRowTexts(WorkbenchList list) const {
  // The minute list has the wanted text in its first column, the other lists in their second.
  const size_t column = list == WorkbenchList::Minutes ? 0 : 1;
  std::vector<std::pair<int, std::string>> texts;
  const ListView& v = view(list);
  for (int row : selectedRows(list)) texts.emplace_back(row, v.rows[static_cast<size_t>(row)].columns[column]);
  return texts;
}

// One above the highest key, so gaps stay open: keys 0 and 2 give 3. Removing the highest
// installation frees its key for the next one; since undo works from the newest step back, the
// later holder is taken out before the earlier one returns.
int32_t Workbench::nextInstallationKey() const {
  return installations.empty() ? 0 : installations.rbegin()->first + 1;
}

// --- loading -------------------------------------------------------------------------------------

void Workbench::OnLoadBackup() {
  auto paths = prompts.chooseFiles("Select file", true, kAnyFileWildcard);
  if (!paths) return;
  openFiles(*paths);
}

ImportOutcome Workbench::openFiles(const std::vector<std::string>& paths) {
  std::string names;
  // Builds the journal's text for the step, such as "Dateien: a, b".
  for (const auto& path : paths) names += (names.empty() ? "Dateien: " : ", ") + path;
  ImportOutcome outcome;
  lastLoadSummary.clear();
  {
    // The inner block ends the collecting before the summary is read and shown below.
    LoadSummaryScope collect(lastLoadSummary);
    // Loading is recorded under id 0 and without a command, so the question before a big change
    // does not apply to it.
    recordStep(0, "Dateien laden", names, [&] { outcome = openFilesNow(paths); }, nullptr);
  }
  reportNotTaken(outcome);
  if (!lastLoadSummary.empty()) prompts.message("WARNING", lastLoadSummary.text(), PromptIcon::Warning);
  return outcome;
}

namespace {
// Why our own journal beside a saved file is not read as data.
constexpr const char* kJournalNotData = "a repair journal written beside a saved file, not data";
}  // namespace

// Works in two passes: configurations make their installations at once, while data files are set
// aside until the loop is done. A data file named before its configuration in the same call thus
// still finds its installation. With several configurations, the data goes to the last one.
ImportOutcome Workbench::openFilesNow(const std::vector<std::string>& paths) {
  if (console) std::fprintf(console, "%zu Files selected:\n", paths.size());
  ImportOutcome outcome;
  std::vector<std::string> data;
  int32_t opened = -1;  // the installation this call made last
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    if (console) std::fprintf(console, "%zu: <%s>\n", i, path.c_str());
    const int code = DetermineFileType(path);
    // Whatever is not a configuration counts as data at this point; the import decides later what
    // it can take.
    if (code != FileTypeBaseVars && code != FileTypeConfig) {
      if (isJournalPath(path))
        outcome.notTaken.push_back({path, kJournalNotData});
      else
        data.push_back(path);
      continue;
    }
    Installation inst;
    std::string why = whyNotReadable(path);
    // A file that cannot be read starts out as failed, which skips the reader below while the rest
    // of the loop body still runs.
    FileOutcome read = why.empty() ? FileOutcome() : FileOutcome::failed();
    if (code == FileTypeBaseVars) {
      KV_LOG_MSG("Importing from Base_vars");
      if (read) read = SetupFromBaseVars(inst, path, prompts);
    } else {
      KV_LOG_MSG("Importing from Config.dat");
      if (read) read = SetupFromConfigDAT(inst, path, prompts);
      KV_LOG_MSG("%s", path.c_str());
    }
    inst.name = absolutePath(path);
    KV_LOG_MSG("%s", inst.name.c_str());
    // A file that could not be read is said so; whatever the reader found is listed all the same.
    if (!read) {
      // The reason found before reading comes first, then the reader's own, and the general text
      // is used when neither gives one.
      if (why.empty()) why = read.failure().empty() ? "the reader reported an error" : read.reason(path);
      outcome.notTaken.push_back({path, why, true});
    }
    // The key is taken right before the insertion, so each configuration counts the one before it:
    // in an empty workbench two of them get 0 and 1.
    opened = nextInstallationKey();
    installations.emplace(opened, std::move(inst));
  }
  if (!data.empty()) {
    // A saved backup (V3 layout) declares its devices: without a configuration it makes an
    // installation of its own.
    if (opened < 0) {
      // The first such backup names the new installation, even when another installation is
      // selected, and all data files of this call then go into it.
      auto v3 = std::find_if(data.begin(), data.end(), [](const std::string& p) {
        return DetermineFileType(p) == FileTypeBackup && isBackupV3File(p);
      });
      if (v3 != data.end()) {
        Installation inst;
        inst.name = absolutePath(*v3);
        opened = nextInstallationKey();
        installations.emplace(opened, std::move(inst));
      }
    }
    // An installation made by this call takes precedence over the selected one.
    const int32_t target = opened >= 0 ? opened : selectedInstallation;
    auto it = installations.find(target);
    // Without a target the files are refused one by one, so that the report names each of them and
    // says which file has to be opened with it.
    if (it == installations.end()) {
      for (const auto& path : data)
        outcome.notTaken.push_back({path, std::string("no installation to add it to: open its configuration file (") +
                                              configFileNamingRules() + ") with it"});
    } else {
      ImportOutcome read = importInto(it->second, data);
      outcome.filesRead += read.filesRead;
      outcome.cancelled = read.cancelled;
      outcome.notTaken.insert(outcome.notTaken.end(), read.notTaken.begin(), read.notTaken.end());
    }
  }
  outcome.openedInstallation = opened;
  RefreshInstallationView();
  // A new installation is not selected here. The selected one may have received the data, so its
  // lists are rebuilt if it exists.
  if (installations.count(selectedInstallation)) {
    RefreshDataViews();
    RefreshSeriesViews();
  }
  return outcome;
}

// Sorts our own journals out before the import and reports them afterwards. The decision about a
// wrong inverter count is handed in and taken back, so it carries over from one import to the
// next.
ImportOutcome Workbench::importInto(Installation& inst, const std::vector<std::string>& paths) {
  std::vector<std::string> files, journals;
  for (const auto& path : paths) (isJournalPath(path) ? journals : files).push_back(path);
  ImportContext context{prompts, wrongInverterCountDecision};
  ImportOutcome outcome = importDataFiles(inst, files, context);
  wrongInverterCountDecision = context.wrongCountDecision;
  for (const auto& path : journals) outcome.notTaken.push_back({path, kJournalNotData});
  return outcome;
}

// Opens no undo step of its own and refreshes no list. An unknown key returns an empty outcome
// without a message.
ImportOutcome Workbench::addDataFiles(int32_t installation, const std::vector<std::string>& paths) {
  ImportOutcome outcome;
  auto it = installations.find(installation);
  if (it == installations.end()) return outcome;
  const unsigned count = static_cast<unsigned>(paths.size());
  KV_LOG_MSG("%u files selected!", count);
  for (unsigned i = 0; i < count; ++i) KV_LOG_MSG("%u / %u: <%s>", i, count, paths[i].c_str());
  outcome = importInto(it->second, paths);
  reportNotTaken(outcome);
  return outcome;
}

void Workbench::reportNotTaken(const ImportOutcome& outcome) {
  if (outcome.notTaken.empty()) return;
  for (const auto& f : outcome.notTaken) KV_LOG_MSG("Not taken: %s: %s", f.path.c_str(), f.why.c_str());
  if (outcome.anyUnreadable()) ++failedOperations;
  // Shown as an error when a file was unreadable or no data file was read at all, otherwise as a
  // warning. The count of failed operations above rises for unreadable files alone, and by one
  // however many there are.
  const bool error = outcome.anyUnreadable() || outcome.filesRead == 0;
  prompts.message(error ? "ERROR" : "WARNING",
                  (outcome.notTaken.size() == 1 ? "Nicht übernommen: " : "Nicht übernommen:\n") + outcome.text(),
                  error ? PromptIcon::Error : PromptIcon::Warning);
}

// --- selection and menus ---------------------------------------------------------------------

void Workbench::OnSelect(WorkbenchList list, int row) {
  // Installations and inverters are translated from row to key, which needs a row of the present
  // view. The other lists keep the row number itself, and for them just negative rows are turned
  // away.
  if (row < 0) return;
  const ListView& v = view(list);
  switch (list) {
    case WorkbenchList::Installations:
      if (static_cast<size_t>(row) >= v.rows.size()) return;
      selectedInstallation = v.rows[static_cast<size_t>(row)].key;
      // The lists below belong to another installation now, so none of them counts as the last one
      // used.
      lastSeriesList.reset();
      RefreshDataViews();
      break;
    case WorkbenchList::Inverters:
      if (static_cast<size_t>(row) >= v.rows.size()) return;
      selectedInverter = v.rows[static_cast<size_t>(row)].key;
      lastSeriesList.reset();
      RefreshSeriesViews();
      break;
    case WorkbenchList::Minutes: selectedMinuteRow = row; break;
    case WorkbenchList::Days: selectedDayRow = row; break;
    case WorkbenchList::Months: selectedMonthRow = row; break;
    case WorkbenchList::Years: selectedYearRow = row; break;
  }
  // Relies on the order of the enumeration: the minute list and those after it are the series
  // lists.
  if (static_cast<int>(list) >= static_cast<int>(WorkbenchList::Minutes)) lastSeriesList = list;
}

std::vector<MenuEntry> Workbench::menuFor(WorkbenchList list) const {
  std::vector<MenuEntry> menu;
  for (const WorkbenchCommand& c : workbenchCommands()) {
    // A command without a menu equals no list and is passed over. One that is not offered is left
    // out, while a disabled one stays visible as such; a missing check counts as yes.
    if (c.menu != list || (c.offered && !c.offered(*this))) continue;
    menu.push_back({c.id, c.label, !c.enabled || c.enabled(*this)});
  }
  return menu;
}

std::vector<MenuEntry> Workbench::OnRightClick(WorkbenchList list, int row) {
  // Selects like OnSelect but rebuilds no list, even when the row names another installation or
  // inverter.
  if (row < 0) return {};
  const ListView& v = view(list);
  const bool keyed = list == WorkbenchList::Installations || list == WorkbenchList::Inverters;
  if (keyed && static_cast<size_t>(row) >= v.rows.size()) return {};
  if (!keyed) lastSeriesList = list;
  switch (list) {
    case WorkbenchList::Installations:
      selectedInstallation = v.rows[static_cast<size_t>(row)].key;
      KV_LOG_MSG("Selected Installation is");
      KV_LOG_MSG("%d", row);
      break;
    case WorkbenchList::Inverters:
      selectedInverter = v.rows[static_cast<size_t>(row)].key;
      break;
    case WorkbenchList::Minutes:
      selectedMinuteRow = row;
      break;
    case WorkbenchList::Days:
      selectedDayRow = row;
      break;
    case WorkbenchList::Months:
      selectedMonthRow = row;
      KV_LOG_MSG("Selected month is");
      KV_LOG_MSG("%d", row);
      break;
    case WorkbenchList::Years:
      selectedYearRow = row;
      KV_LOG_MSG("Selected year is");
      KV_LOG_MSG("%d", row);
      break;
  }
  // Comes after the selection is set, because the commands' checks look at the workbench to decide
  // what to offer.
  return menuFor(list);
}

// For installations and inverters the selected key must still exist in the model. For the series
// lists a row number is enough, since setView puts it back to -1 when the rows change.
bool Workbench::rowSelectedIn(WorkbenchList list) const {
  switch (list) {
    case WorkbenchList::Installations: return installations.count(selectedInstallation) != 0;
    case WorkbenchList::Inverters: {
      auto it = installations.find(selectedInstallation);
      return it != installations.end() && it->second.inverters.count(selectedInverter) != 0;
    }
    case WorkbenchList::Minutes: return selectedMinuteRow >= 0;
    case WorkbenchList::Days: return selectedDayRow >= 0;
    case WorkbenchList::Months: return selectedMonthRow >= 0;
    case WorkbenchList::Years: return selectedYearRow >= 0;
  }
  return false;
}

// An empty text means there is no objection, which is also the answer for an unknown id. The
// checks run in the order selection, offered, enabled, so the most basic obstacle is the one
// named.
std::string Workbench::menuRefusal(int id) const {
  const WorkbenchCommand* c = findCommand(id);
  // Commands that no menu offers (demo data, the file analyses) run from anywhere.
  if (!c || !c->menu) return {};
  const std::string name = "command " + std::to_string(id);
  if (!rowSelectedIn(*c->menu))
    return name + " is in the menu of the " + listName(*c->menu) + " list: select a row there first";
  if (c->offered && !c->offered(*this)) return name + " " + c->notOfferedWhy;
  if (c->enabled && !c->enabled(*this)) return name + " is disabled: " + c->disabledWhy;
  return {};
}

// Does not ask menuRefusal itself; a caller that wants those checks makes them first. An unknown
// id does nothing beyond the console line.
void Workbench::OnPopupClick(int id) {
  if (console) {
    std::fprintf(console, "Got Command %d for index %d\n", id, selectedInstallation);
    std::fflush(console);
  }
  const WorkbenchCommand* c = findCommand(id);
  if (!c) return;
  lastLoadSummary.clear();
  {
    LoadSummaryScope collect(lastLoadSummary);
    // A command that does not change data runs without recording and leaves neither an undo step
    // nor a journal entry.
    if (!c->changesData)
      c->run(*this);
    else
      recordStep(id, c->label, selectionText(), [&] { c->run(*this); }, c);
  }
  // Nothing the user must know stays only in the log: what was skipped or set aside is shown.
  if (!lastLoadSummary.empty()) prompts.message("WARNING", lastLoadSummary.text(), PromptIcon::Warning);
}

// --- undo and journal -------------------------------------------------------------------------

std::string Workbench::selectionText() const {
  // Gives for example "WR 1, 2; Monate 01.2015", leaving out lists with no selected rows. It has
  // to be built before the command runs, because a refresh during the run empties the selections.
  std::string text;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  const auto keys = selectedInverterKeys();
  if (!keys.empty()) {
    std::string part = "WR";
    for (size_t i = 0; i < keys.size(); ++i) part += (i ? ", " : " ") + std::to_string(keys[i]);
    add(part);
  }
  static const std::pair<WorkbenchList, const char*> lists[] = {{WorkbenchList::Minutes, "Minutentage"},
                                                                 {WorkbenchList::Days, "Tage"},
                                                                 {WorkbenchList::Months, "Monate"},
                                                                 {WorkbenchList::Years, "Jahre"}};
  for (const auto& [list, name] : lists) {
    const auto rows = selectedRowTexts(list);
    if (rows.empty()) continue;
    std::string part = name;
    for (size_t i = 0; i < rows.size(); ++i) part += (i ? ", " : " ") + rows[i].second;
    add(part);
  }
  return text;
}

// Runs the change exactly once, between begin and finish, and asks about a big change afterwards,
// when its true extent is known. A run that changed nothing, or was cancelled, leaves no step and
// no journal entry.
template <class Fn>
void Workbench::recordStep(int id, const std::string& label, const std::string& rows, Fn&& run,
                           const WorkbenchCommand* command) {
  JournalEntry entry;
  entry.id = id;
  entry.label = label;
  entry.rows = rows;
  // Taken before the run, which may remove the installation or change the selection.
  if (const Installation* inst = currentInstallation())
    entry.installation = std::to_string(selectedInstallation) + " (" + inst->name + ")";
  // Kept because the refresh after a cancelled change empties the selections.
  std::vector<int> selectionsBefore[kWorkbenchListCount];
  std::copy(std::begin(selections_), std::end(selections_), std::begin(selectionsBefore));
  undoStack.begin(*this, id, label);
  recorder_.start();
  run();
  std::unique_ptr<UndoStep> step = undoStack.finish(*this);
  // The question before a big change names what the run itself changed; cancelled, the change is
  // taken back before anyone saw it.
  if (step && command && command->asksBeforeBigChange) {
    const BigChange change = bigChangeOf(*step, installations);
    // The limit itself does not ask yet, one record more does. Commands marked for it also ask as
    // soon as anything is deleted, however little.
    const bool ask = change.records > kBigChangeRecords || (command->asksBeforeDeleting && change.deletes);
    if (ask && !prompts.confirm("Achtung", change.question())) {
      KV_LOG_MSG("Cancelled: %s", change.question().c_str());
      // The step is not on the stack yet, so it is reverted directly. Steps undone earlier can
      // still be redone, since it is push that drops them.
      undoStack.revert(*this, *step);
      refreshAfterUndo(*step);
      reportFilesNotPutBack();
      // Nothing happened: the rows the user had selected stay selected.
      for (int l = 0; l < kWorkbenchListCount; ++l) {
        const auto list = static_cast<WorkbenchList>(l);
        std::vector<int> rows;
        for (int r : selectionsBefore[l])
          if (r >= 0 && static_cast<size_t>(r) < view(list).rows.size()) rows.push_back(r);
        setSelectedRows(list, std::move(rows));
      }
      // From here on a cancelled run is treated like one that changed nothing.
      step.reset();
    }
  }
  // Stopped after the question, so that its answer is recorded too, and before the early return,
  // so that recording ends on every normal path.
  entry.answers = recorder_.stop();
  if (!step) return;
  UndoStep& pushed = undoStack.push(std::move(step));
  // For loading, the installation selected beforehand says little, so the entry names those the
  // step added, as "0 (NAME), 1 (NAME)". It stays empty when files went into an existing
  // installation.
  if (id == 0) {
    entry.installation.clear();
    for (int32_t key : pushed.addedInstallations)
      entry.installation += (entry.installation.empty() ? "" : ", ") + std::to_string(key) + " (" +
                            installations.at(key).name + ")";
  }
  entry.counts = pushed.counts;
  // The step remembers the index of its entry, by which Undo and Redo find it again.
  pushed.journalEntry = journal.add(std::move(entry));
}

// The journal entry is marked as undone rather than removed, so redo can clear the mark. The lists
// are refreshed before any file failure is reported, so the message appears over the restored
// state.
bool Workbench::Undo() {
  const UndoStep* step = undoStack.undo(*this);
  if (!step) return false;
  KV_LOG_MSG("Undo: %d %s", step->id, step->label.c_str());
  journal.setUndone(step->journalEntry, true);
  refreshAfterUndo(*step);
  reportFilesNotPutBack();
  return true;
}

bool Workbench::Redo() {
  const UndoStep* step = undoStack.redo(*this);
  if (!step) return false;
  KV_LOG_MSG("Redo: %d %s", step->id, step->label.c_str());
  journal.setUndone(step->journalEntry, false);
  refreshAfterUndo(*step);
  reportFilesNotPutBack();
  return true;
}

// Puts all failures into one message and counts them as one failed operation.
void Workbench::reportFilesNotPutBack() {
  const std::vector<std::string>& failures = undoStack.filesNotPutBack();
  if (failures.empty()) return;
  ++failedOperations;
  std::string text;
  for (const std::string& failure : failures) text += (text.empty() ? "" : "\n") + failure;
  prompts.message("ERROR", text, PromptIcon::Error);
}

void Workbench::refreshAfterUndo(const UndoStep& step) {
  // Decides between a small and a full refresh: added or removed installations and devices, or
  // changed fields, affect the upper lists, while changed records affect the series lists alone.
  bool structural = !step.addedInstallations.empty() || !step.removedInstallations.empty() || step.fieldsBefore ||
                    !step.addedDevices.empty();
  for (const auto& d : step.devices) structural = structural || d.fieldsBefore;
  if (!structural) {
    // A step of another installation changes nothing that is on show, so the lists and their
    // selections stay as they are.
    if (selectedInstallation == step.installation) RefreshSeriesViews();
    return;
  }
  RefreshInstallationView();
  // Goes back to the installation the step worked on. If that one is gone, the present selection
  // is kept as long as it exists, otherwise nothing is selected.
  if (installations.count(step.installation))
    selectedInstallation = step.installation;
  else if (!installations.count(selectedInstallation))
    selectedInstallation = -1;
  // Files opened again by a redo: their installation is shown, as after the opening.
  if (selectedInstallation < 0 && !step.addedInstallations.empty() &&
      installations.count(step.addedInstallations.back()))
    selectedInstallation = step.addedInstallations.back();
  // Needs the installation settled above, and must come before the series lists are filled,
  // because it empties them.
  RefreshDataViews();
  const Installation* inst = currentInstallation();
  // If the step's inverter does not exist, the present key stays, and the refresh below clears it
  // should it be invalid too.
  if (inst && inst->inverters.count(step.selectedInverter)) selectedInverter = step.selectedInverter;
  RefreshSeriesViews();
  // The lists show the installation and inverter whose data they list as selected.
  selectRowWithKey(WorkbenchList::Installations, selectedInstallation);
  if (inst) selectRowWithKey(WorkbenchList::Inverters, selectedInverter);
}

// Without a row of that key the list's selection stays as it is.
void Workbench::selectRowWithKey(WorkbenchList list, int32_t key) {
  const ListView& v = view(list);
  for (size_t r = 0; r < v.rows.size(); ++r)
    if (v.rows[r].key == key) setSelectedRows(list, {static_cast<int>(r)});
}

void Workbench::removeInstallation(int32_t key) {
  auto it = installations.find(key);
  if (it == installations.end()) return;
  // Has to happen while the installation is still in the map under its key. Only then is it moved
  // out, its empty entry erased and the whole handed to the stack.
  undoStack.stopRecording(*this, key);
  Installation removed = std::move(it->second);
  installations.erase(it);
  undoStack.park(key, std::move(removed));
}

// A failure is told and counted but not returned to the caller. During a recorded command the
// journal does not yet hold that command's entry, since recordStep adds it after the run.
void Workbench::writeJournalBeside(const std::string& savedPath) {
  if (!journalBesideSavedFiles || journal.entries().empty()) return;
  const std::string path = journalPathFor(savedPath);
  if (journal.write(path)) return;
  ++failedOperations;
  prompts.message("ERROR", "Datei konnte nicht geschrieben werden: " + path, PromptIcon::Error);
}

// --- refreshing ------------------------------------------------------------------------------

void Workbench::RefreshInstallationView() { setView(WorkbenchList::Installations, buildInstallationView(installations)); }

void Workbench::RefreshDataViews() {
  // Empties all lists first, so that without an installation nothing old stays on show. The series
  // lists remain empty until RefreshSeriesViews fills them.
  setView(WorkbenchList::Inverters, {});
  setView(WorkbenchList::Minutes, {});
  setView(WorkbenchList::Days, {});
  setView(WorkbenchList::Months, {});
  setView(WorkbenchList::Years, {});
  Installation* inst = currentInstallation();
  if (!inst) return;
  KV_LOG_MSG("Refreshing Dataviews");
  setView(WorkbenchList::Inverters, buildInverterView(*inst));
}

// Not a mere check: an inverter key that leads nowhere is set back to -1.
bool Workbench::seriesSelectionValid() {
  if (currentInverter()) return true;
  selectedInverter = -1;
  return false;
}

void Workbench::RefreshSeriesViews() {
  // Returns without touching the lists, so whoever changes the installation must empty them first,
  // as RefreshDataViews does.
  if (!seriesSelectionValid()) return;
  // The minute and day lists share one walk over the samples.
  const Inverter& inv = *currentInverter();
  const std::vector<MinuteDay> minutes = minuteDays(inv);
  setView(WorkbenchList::Minutes, buildMinuteView(minutes));
  refreshDayView(&minutes);
  RefreshMonthView();
  RefreshYearView();
}

// Unlike the day list, this leaves an invalid inverter key alone and just shows an empty list.
void Workbench::RefreshMinuteView() {
  const Inverter* inv = currentInverter();
  setView(WorkbenchList::Minutes, inv ? buildMinuteView(*inv) : ListView{});
}

void Workbench::RefreshDayView() { refreshDayView(nullptr); }

void Workbench::refreshDayView(const std::vector<MinuteDay>* minutes) {
  // Emptied first so that an invalid selection leaves a blank list. With a valid one the list is
  // set twice, and its revision rises by two.
  setView(WorkbenchList::Days, {});
  if (!seriesSelectionValid()) return;
  KV_LOG_MSG("Refreshing Day View");
  // Both pointers are set here, as seriesSelectionValid has just found the inverter in the current
  // installation.
  const Installation& inst = *currentInstallation();
  for (const auto& [key, dev] : inst.inverters) {
    (void)key;
    if (dev.isTotalMeter()) KV_LOG_MSG("Anlage besitzt Gesamtzähler!");
  }
  setView(WorkbenchList::Days, buildDayView(inst, *currentInverter(), minutes));
}

// Without a current inverter the list becomes empty instead of keeping the months of the previous
// one.
void Workbench::RefreshMonthView() {
  const Inverter* inv = currentInverter();
  setView(WorkbenchList::Months, inv ? buildMonthView(*inv) : ListView{});
}

void Workbench::RefreshYearView() {
  const Inverter* inv = currentInverter();
  setView(WorkbenchList::Years, inv ? buildYearView(*inv) : ListView{});
}

}  // namespace kv
