// Commands that move data between files and the selected installation: adding data files or a
// data directory, saving in the logger's formats, importing single columns, deleting an
// installation and the two file analyses.
#include <set>
#include <string>
#include <vector>

#include "core/formats/backup_writer.h"
#include "core/formats/data_import.h"
#include "core/formats/days_csv.h"
#include "core/formats/days_hist.h"
#include "core/formats/file_type.h"
#include "core/formats/file_utilities.h"
#include "core/base/line_reader.h"
#include "core/base/log.h"
#include "core/base/text.h"
#include "core/formats/minute_files.h"
#include "core/workbench/workbench_commands.h"

namespace kv {

namespace {

// Tells the user that a file could not be written (the log window is not shown) and counts it.
void reportWriteFailure(Workbench& wb, const std::string& path) {
  ++wb.failedOperations;
  // A FIFO, a device or a folder there was left as it is: say so.
  const std::string why = notRegularTarget(path);
  wb.prompts.message("ERROR",
                     "Datei konnte nicht geschrieben werden: " + path + (why.empty() ? "" : ": " + why + "; nothing written"),
                     PromptIcon::Error);
}

// Reports a file (or folder of files) the user asked for: written, it is logged and kept in
// writtenFiles for the front end; not written, the user is told in a box (the log window is not
// shown). Returns whether it was written.
bool reportWrite(Workbench& wb, const std::string& path, const FileOutcome& written, std::string holds = {}) {
  if (written) {
    wb.writtenFiles.push_back({path, std::move(holds)});
    KV_LOG_MSG("Gespeichert: %s", path.c_str());
    return true;
  }
  reportWriteFailure(wb, path);
  return false;
}

// What a file of the installation's days (and, with `periods`, months and years) holds: its
// devices and the days (months, years) any of them has, as the writers write a line for each.
std::string heldRecords(const Installation& inst, bool periods) {
  std::set<Stamp> days, months, years;
  for (const auto& [key, inv] : inst.inverters) {
    (void)key;
    for (const auto& [t, d] : inv.data.days) days.insert(t);
    if (!periods) continue;
    for (const auto& [t, m] : inv.data.months) months.insert(t);
    for (const auto& [t, y] : inv.data.years) years.insert(t);
  }
  std::string text = counted(inst.inverters.size(), "Wechselrichter", "Wechselrichter") + ", " +
                     counted(days.size(), "Tag", "Tage");
  if (periods)
    text += ", " + counted(months.size(), "Monat", "Monate") + ", " + counted(years.size(), "Jahr", "Jahre");
  return text;
}

// Reports a file the user chose that could not be read (a directory, an I/O error).
void reportReadFailure(Workbench& wb, const std::string& path) {
  ++wb.failedOperations;
  wb.prompts.message("ERROR", "Datei konnte nicht gelesen werden: " + path, PromptIcon::Error);
}

}  // namespace

void AddDatafile(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: AddDatafile");
  if (!wb.requireInstallation()) return;
  wb.wrongInverterCountDecision = -1;
  auto paths = wb.prompts.chooseFiles("Select file", true, kAnyFileWildcard);
  // The lists are rebuilt only when a file was read: a file not taken changes nothing.
  if (paths && wb.addDataFiles(wb.selectedInstallation, *paths).filesRead > 0) wb.RefreshSeriesViews();
}

void AddDataDirectory(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: AddDatafile");
  if (!wb.requireInstallation()) return;
  wb.wrongInverterCountDecision = -1;
  auto directory = wb.prompts.chooseDirectory("Datenverzeichnis auswählen");
  if (!directory) return;
  KV_LOG_MSG("Importiere Dateien aus %s", directory->c_str());
  std::vector<std::string> paths;
  if (!dataDirectoryFilesWithoutJournals(*directory, paths)) {
    KV_LOG_MSG("Konnte Verzeichnis nicht öffnen");
    reportReadFailure(wb, *directory);
    return;
  }
  for (const auto& path : paths) KV_LOG_MSG("%s", path.c_str());
  if (wb.addDataFiles(wb.selectedInstallation, paths).filesRead > 0) wb.RefreshSeriesViews();
}

void SaveBackup(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: SaveBackup");
  Installation* inst = wb.requireInstallation();
  if (!inst) return;
  // Suggested names are ones the file kind detection knows again.
  auto path = wb.prompts.chooseSaveFile("Select file", "kalmovik_backup.dat");
  if (!path) return;
  KV_LOG_MSG("enddatum:<%u>", static_cast<unsigned>(wb.exportEndDate));
  auto days = wb.prompts.askNumber("Anzahl Tage", "Anzahl Tage",
                                   "Für wie viele Tage sollen Minutenwerte exportiert werden?", 3, 1, 3000);
  static const std::vector<std::string> choices = {"Keine Minutendaten exportieren.",
                                                   "Original Minutendaten exportieren, falls vorhanden",
                                                   "Vereinfachte Minutendaten exportieren"};
  auto choice = wb.prompts.choose("Export Type", "Choose Minute-Data Export type", choices, PromptParent::Window);
  if (!choice) return;
  if (wb.console) std::fprintf(wb.console, "0: %s\n", path->c_str());
  const bool exportMinutes = *choice != 0;
  const bool rawMinutes = *choice == 1;
  if (reportWrite(wb, *path,
                  ExportToBackupV3DAT(*inst, *path, exportMinutes, rawMinutes, wb.exportEndDate,
                                      days ? static_cast<int32_t>(*days) : -1),
                  heldRecords(*inst, true)))
    wb.writeJournalBeside(*path);
}

void SaveDaysHistJs(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: days_hist.js");
  Installation* inst = wb.requireInstallation();
  if (!inst) return;
  auto path = wb.prompts.chooseSaveFile("Select file", "days_hist.js");
  if (!path) return;
  if (reportWrite(wb, *path, ExportToDaysHistJS(*inst, *path), heldRecords(*inst, false))) wb.writeJournalBeside(*path);
}

namespace {

void saveDaysCsv(Workbench& wb, int kwh) {
  Installation* inst = wb.requireInstallation();
  if (!inst) return;
  auto path = wb.prompts.chooseSaveFile("Select file", "days.csv");
  if (!path) return;
  if (reportWrite(wb, *path, ExportToDaysCSV(*inst, *path, kwh), heldRecords(*inst, false))) wb.writeJournalBeside(*path);
}

}  // namespace

void SaveDaysCsvWh(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: days.js (Wh)");
  saveDaysCsv(wb, 0);
}

void SaveDaysCsvKwh(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: days.csv (kWh)");
  saveDaysCsv(wb, 1);
}

void SaveMinuteJsFiles(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: save mindat as minXXXXXX.js");
  Installation* inst = wb.requireInstallation();
  if (!inst) return;
  auto directory = wb.prompts.chooseDirectory("Zielverzeichnis wählen");
  if (!directory) return;
  std::string failedFile;
  if (ExportToMinXXXXXX(*inst, *directory, &failedFile)) {
    reportWrite(wb, *directory, FileOutcome());
    wb.writeJournalBeside(*directory);
  } else {
    reportWriteFailure(wb, failedFile.empty() ? *directory : failedFile);
  }
}

void ExtendMinuteJsWithS0(Workbench& wb) {
  Installation* inst = wb.requireInstallation();
  if (!inst) return;
  auto paths = wb.prompts.chooseFiles("Select file", true, kAnyFileWildcard);
  if (!paths) return;
  const int count = static_cast<int>(inst->inverters.size());
  for (const auto& path : *paths) {
    // The files go into the step as they were and as they are now, so undo puts them back.
    std::string original;
    const bool readable = readWholeFile(path, original).ok();
    const AddS0Outcome s0 = ModifyMINJS_AddS0(path, count);
    const AddS0Result result = s0.result;
    if (result == AddS0Result::Failed) reportWriteFailure(wb, path);
    else if (result == AddS0Result::Unreadable) reportReadFailure(wb, path);
    if (result != AddS0Result::Converted && result != AddS0Result::Rejected) continue;
    // A converted file is there again (a rejected one went to movedTo); one that cannot be read
    // as it was or as it is now cannot be put back by undo or redo: said, and kept out of the step.
    std::optional<std::string> now;
    if (std::string text; result == AddS0Result::Converted && readWholeFile(path, text)) now = std::move(text);
    if (!readable || (result == AddS0Result::Converted && !now)) {
      reportReadFailure(wb, path);
      continue;
    }
    wb.undoStack.keepFileChange({path, original, now});
    wb.undoStack.keepFileChange({s0.movedTo, std::nullopt, original});
    wb.writtenFiles.push_back({path, {}});
  }
}

void DeleteInstallation(Workbench& wb) {
  KV_LOG_MSG("OnPopupClick: Delete Installation");
  if (!wb.requireInstallation()) return;
  wb.removeInstallation(wb.selectedInstallation);
  wb.selectedInstallation = 0;
  wb.RefreshInstallationView();
  const ListView& rows = wb.view(WorkbenchList::Installations);
  for (size_t i = 0; i < rows.rows.size(); ++i)
    if (wb.console) std::fprintf(wb.console, "ItemIndex is %zu, index is %d\n", i, rows.rows[i].key);
  wb.RefreshDataViews();
  wb.selectRowWithKey(WorkbenchList::Installations, wb.selectedInstallation);
}

void AddDaysHistColumn(Workbench& wb) {
  Installation* inst = wb.requireInstallation();
  if (!inst) return;
  Inverter* inv = wb.currentInverter();
  if (!inv) {
    wb.prompts.message("Achtung", "Bitte WR auswählen", PromptIcon::Error);
    return;
  }
  auto files = wb.prompts.chooseFiles("Please select the days_hist.js to import data from.", false,
                                       "JavaScript (*.js)|*.js|All Files (*.*)|*.*");
  if (!files || files->empty() || files->front().empty()) return;
  const std::string& path = files->front();
  auto answer = wb.prompts.askNumber("Bitte Index eingeben", "index",
                                     "Please enter the index in the days_hist.js from which to import data.", 0, 0, 120);
  const int index = answer ? static_cast<int>(*answer) : -1;
  KV_LOG_MSG("Entered Index is %d", index);
  KV_LOG_MSG("Add data for inverter %d:<%s> from <%s> at index %d", wb.selectedInverter, inv->name.c_str(),
             path.c_str(), index);
  if (!ImportFromDaysHistJSIndex(*inst, path, wb.selectedInverter, index)) reportReadFailure(wb, path);
  wb.RefreshSeriesViews();
}

namespace {

void addMinuteJsColumn(Workbench& wb, bool isPac) {
  KV_LOG_MSG("OnPopupClick: Add MinDat %s", isPac ? "Pac" : "Eday");
  Installation* inst = wb.requireInstallation();
  if (!inst || !wb.RequireInverterSelection()) return;
  Inverter* inv = wb.currentInverter();
  if (!inv) {
    wb.prompts.message("Achtung", "Bitte WR auswählen", PromptIcon::Error);
    return;
  }
  auto inverterIndex = wb.prompts.askNumber(
      "Bitte Index eingeben", "index", "Please enter the inverter index in the min.js from which to import data.", 0, 0,
      120);
  if (!inverterIndex) return;
  auto dataIndex = wb.prompts.askNumber(
      "Bitte Index eingeben", "index", "Please enter the data index in the min.js from which to import data.", 0, 0,
      120);
  if (!dataIndex) return;
  const int invIdx = static_cast<int>(*inverterIndex), dataIdx = static_cast<int>(*dataIndex);
  KV_LOG_MSG("Entered Indexes are %d,%d", invIdx, dataIdx);
  if (auto paths = wb.prompts.chooseFiles("Select file", true, kAnyFileWildcard)) {
    for (const auto& path : *paths) {
      if (DetermineFileType(path) != FileTypeMinuteJs) continue;
      KV_LOG_MSG("Add MinData Eday for inverter %d:<%s> from <%s> at index %d,%d", wb.selectedInverter,
                 inv->name.c_str(), path.c_str(), invIdx, dataIdx);
      KV_LOG_MSG("Starting Data import...");
      if (!ImportFromMinJSIndex(*inst, path, wb.selectedInverter, invIdx, dataIdx, isPac)) reportReadFailure(wb, path);
      KV_LOG_MSG("Data import finished ...");
    }
  }
  wb.RefreshMinuteView();
  wb.RefreshDayView();
}

}  // namespace

void AddMinuteJsEday(Workbench& wb) { addMinuteJsColumn(wb, false); }
void AddMinuteJsPac(Workbench& wb) { addMinuteJsColumn(wb, true); }

// Needs no installation, as it only reads log files and writes its result to log.dat. Since that
// output starts afresh for each input, it holds the last file's result at the end.
void AnalyzeFtpLogFiles(Workbench& wb) {
  auto paths = wb.prompts.chooseFiles("Select file", true, kAnyFileWildcard);
  if (!paths) return;
  // log.dat is recreated for every file: a later file that is log.dat itself would be lost.
  const std::string overwritten = ftpLogInputOverwritten(*paths);
  // The whole selection is refused before the first file is read, so nothing has been overwritten
  // when this message appears.
  if (!overwritten.empty()) {
    ++wb.failedOperations;
    wb.prompts.message("ERROR",
                       "log.dat wird für jede Datei neu geschrieben und kann nur als erste Datei gelesen werden: " +
                           overwritten,
                       PromptIcon::Error);
    return;
  }
  for (size_t i = 0; i < paths->size(); ++i) {
    if (wb.console) std::fprintf(wb.console, "%zu: %s\n", i, (*paths)[i].c_str());
    bool writeFailed = false;
    // A false result has two possible causes. writeFailed is reset for each file and tells them
    // apart, so the message names either the output log.dat or the input file. Either way the next
    // file is still analysed.
    if (AnalyzeFTPAuthLog((*paths)[i], wb.ftpLogPrefix, "log.dat", &writeFailed)) continue;
    if (writeFailed) reportWriteFailure(wb, "log.dat");
    else reportReadFailure(wb, (*paths)[i]);
  }
}

void AnalyzeMinuteFiles(Workbench& wb) {
  auto paths = wb.prompts.chooseFiles("Select file", true, kAnyFileWildcard);
  if (!paths) return;
  for (const auto& path : *paths)
    if (!AnalyzeMINIntervals(path)) reportReadFailure(wb, path);
}

}  // namespace kv
