#pragma once
// The numbered commands of the workbench: one row per command, read by everything that needs to
// know a command (the menus, the labels, the script runner's refusals, the dispatcher, undo, the
// journal and the question before a big change).
//
// A command is a free function on the Workbench; it reads the selection itself, asks through
// wb.prompts and rebuilds the lists it touches. Adding a command is one row in the table of
// workbench_dispatch.cpp and its function (declared in this header or in the header of the file
// that defines it); nothing else switches on command ids.
#include <optional>
#include <string>
#include <vector>

#include "core/workbench/workbench.h"

namespace kv {

using WorkbenchCommandFn = void (*)(Workbench& wb);

// Whether a menu shows the command for the current selection, and why it would not run now.
using CommandRule = bool (*)(const Workbench& wb);

struct WorkbenchCommand {
  int id;
  const char* label;                  // the menu text, and the name of its undo step
  std::optional<WorkbenchList> menu;  // the list whose menu offers it; none: reached by id only
  // Shown in the menu only when this holds (null: always), with `notOfferedWhy` as the refusal.
  CommandRule offered = nullptr;
  const char* notOfferedWhy = "";
  // Greyed in the menu unless this holds (null: always enabled), with `disabledWhy` as the refusal.
  CommandRule enabled = nullptr;
  const char* disabledWhy = "";
  // Runs as one undo step with one journal entry when it changed anything; false for the file
  // analyses, which only write files of their own.
  bool changesData = true;
  // Asks before it overwrites, swaps or deletes more than kBigChangeRecords records, saying what
  // it will change as computed by the run itself; cancelled, nothing changes.
  bool asksBeforeBigChange = false;
  // A deletion: asks before it deletes anything at all, naming what (an installation with its
  // inverters and date range, the days, months or years and of how many inverters).
  bool asksBeforeDeleting = false;
  WorkbenchCommandFn run = nullptr;
};

// Records a command may change without the question before a big change.
inline constexpr size_t kBigChangeRecords = 31;

// Every command, each list's menu entries in menu order.
const std::vector<WorkbenchCommand>& workbenchCommands();
// The row of an id; nullptr when no command has it.
const WorkbenchCommand* findCommand(int id);
WorkbenchCommandFn findWorkbenchCommand(int id);
// Label of an id ("" when no command has it).
const char* commandLabel(int id);

// --- yield distribution and manual corrections ---------------------------------------------------
void DistributeMonthToDays(Workbench& wb);     // 2051
void DistributeGapForward(Workbench& wb);      // 2052
void DistributeGapBackward(Workbench& wb);     // 2053
void AcceptSuspiciousYield(Workbench& wb);     // 2055
void CorrectSelectedInverters(Workbench& wb);  // 2070
void CorrectAllInverters(Workbench& wb);       // 2015
void SwapInverterSeries(Workbench& wb);        // 2054

// --- derived series ----------------------------------------------------------------------------
void TransferMinuteYieldFromCounter(Workbench& wb);  // 2043
void TransferMinuteYieldFromPac(Workbench& wb);      // 2044
void ComputePacFromEday(Workbench& wb);              // 2045
void ComputeEdayFromPac(Workbench& wb);              // 2046
void DeleteMinuteData(Workbench& wb);                // 2018
void DeleteDays(Workbench& wb);                      // 2013
void AddMonthEntries(Workbench& wb);                 // 2031
void ComputeMonthFromDays(Workbench& wb);            // 2021
void AddYearEntries(Workbench& wb);                  // 2032
void DeleteMonths(Workbench& wb);                    // 2016
void ComputeYearFromMonths(Workbench& wb);           // 2022
void DeleteYears(Workbench& wb);                     // 2017
void RecomputeAllFromMinutes(Workbench& wb);         // 2023
void RecomputeAllFromDays(Workbench& wb);            // 2024
void ComputeTotalMeterSeries(Workbench& wb);         // 2047

// --- files ---------------------------------------------------------------------------------------
void AddDatafile(Workbench& wb);           // 2010
void AddDataDirectory(Workbench& wb);      // 2066
void SaveBackup(Workbench& wb);            // 2012
void SaveDaysHistJs(Workbench& wb);        // 2019
void SaveDaysCsvWh(Workbench& wb);         // 2060
void SaveDaysCsvKwh(Workbench& wb);        // 2064
void SaveMinuteJsFiles(Workbench& wb);     // 2061
void ExtendMinuteJsWithS0(Workbench& wb);  // 2065
void DeleteInstallation(Workbench& wb);    // 2014
void AddDaysHistColumn(Workbench& wb);     // 2040
void AddMinuteJsEday(Workbench& wb);       // 2041
void AddMinuteJsPac(Workbench& wb);        // 2042
void AnalyzeFtpLogFiles(Workbench& wb);    // 2500
void AnalyzeMinuteFiles(Workbench& wb);    // 2501

}  // namespace kv
