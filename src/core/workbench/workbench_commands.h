#pragma once
// The numbered commands of the workbench and their dispatch table.
//
// A command is a free function on the Workbench; it reads the selection itself, asks through
// wb.prompts and rebuilds the lists it touches. Adding a command is one line in the table of
// workbench_dispatch.cpp: { id, &Function } (declare the function in this header or in the
// header of the file that defines it).
#include <vector>

#include "core/workbench/workbench.h"

namespace kv {

using WorkbenchCommandFn = void (*)(Workbench& wb);

struct WorkbenchCommand {
  int id;
  WorkbenchCommandFn run;
};

// Every command the dispatcher knows, ascending by id.
const std::vector<WorkbenchCommand>& workbenchCommands();
WorkbenchCommandFn findWorkbenchCommand(int id);

// Menu label of an id ("" when the id has no menu entry).
const char* commandLabel(int id);
// False for the commands that only write files or analyse them: they leave no undo step.
bool commandChangesData(int id);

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
