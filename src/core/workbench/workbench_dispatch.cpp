// The id table of the workbench's numbered commands and their menu labels.
#include <algorithm>

#include "core/workbench/workbench_commands.h"
#include "core/workbench/workbench_commands_demo.h"

namespace kv {

const std::vector<WorkbenchCommand>& workbenchCommands() {
  static const std::vector<WorkbenchCommand> table = [] {
    std::vector<WorkbenchCommand> t = {
        {2010, &AddDatafile},
        {2012, &SaveBackup},
        {2013, &DeleteDays},
        {2014, &DeleteInstallation},
        {2015, &CorrectAllInverters},
        {2016, &DeleteMonths},
        {2017, &DeleteYears},
        {2018, &DeleteMinuteData},
        {2019, &SaveDaysHistJs},
        {2021, &ComputeMonthFromDays},
        {2022, &ComputeYearFromMonths},
        {2023, &RecomputeAllFromMinutes},
        {2024, &RecomputeAllFromDays},
        {2031, &AddMonthEntries},
        {2032, &AddYearEntries},
        {2040, &AddDaysHistColumn},
        {2041, &AddMinuteJsEday},
        {2042, &AddMinuteJsPac},
        {2043, &TransferMinuteYieldFromCounter},
        {2044, &TransferMinuteYieldFromPac},
        {2045, &ComputePacFromEday},
        {2046, &ComputeEdayFromPac},
        {2047, &ComputeTotalMeterSeries},
        {2051, &DistributeMonthToDays},
        {2052, &DistributeGapForward},
        {2053, &DistributeGapBackward},
        {2054, &SwapInverterSeries},
        {2055, &AcceptSuspiciousYield},
        {2060, &SaveDaysCsvWh},
        {2061, &SaveMinuteJsFiles},
        {2062, &GenerateDemoData},
        {2063, &CreateDemoDay},
        {2064, &SaveDaysCsvKwh},
        {2065, &ExtendMinuteJsWithS0},
        {2066, &AddDataDirectory},
        {2070, &CorrectSelectedInverters},
        {2500, &AnalyzeFtpLogFiles},
        {2501, &AnalyzeMinuteFiles},
    };
    std::sort(t.begin(), t.end(), [](const WorkbenchCommand& a, const WorkbenchCommand& b) { return a.id < b.id; });
    return t;
  }();
  return table;
}

WorkbenchCommandFn findWorkbenchCommand(int id) {
  for (const auto& c : workbenchCommands())
    if (c.id == id) return c.run;
  return nullptr;
}

bool commandChangesData(int id) {
  switch (id) {
    case 2012: case 2019: case 2060: case 2061: case 2064: case 2065: case 2500: case 2501:
      return false;
    default:
      return true;
  }
}

const char* commandLabel(int id) {
  switch (id) {
    case 2010: return "Daten hinzufuegen (Backup,days_hist,min,csv)";
    case 2012: return "Als Backup speichern";
    case 2013: return "Tage(e) loeschen";
    case 2014: return "Anlage Loeschen (funktioniert nicht korrekt)";
    case 2015: return "Manuelle Datenkorrektur";
    case 2016: return "Monat(e) loeschen";
    case 2017: return "Jahr(e) loeschen";
    case 2018: return "Minutendaten loeschen";
    case 2019: return "Als days_hist.js speichern";
    case 2021: return "Monatswert von Tageswerten berechnen";
    case 2022: return "Jahreswerte von Monatswerten Errechnen";
    case 2023: return "Alles aus Minutendaten errechnen";
    case 2024: return "Alles aus Tagesdaten errechnen";
    case 2031: return "Eintraege fuer Monatsdaten erstellen";
    case 2032: return "Eintraege fuer Jahreswerte erstellen";
    case 2040: return "Daten aus days_hist.js hinzufuegen ( von wrindex )";
    case 2041: return "Eday aus min.js hinzufuegen ( von wrindex,spalte )";
    case 2042: return "Pac aus min.js hinzufuegen ( von wrindex,spalte )";
    case 2043: return "Ertrag auf Tageswerte uebertragen (von Eday)";
    case 2044: return "Ertrag auf Tageswerte uebertragen (Eday_pac)";
    case 2045: return "Pac aus Eday errechnen";
    case 2046: return "Eday aus Pac errechnen";
    case 2047: return "Gesamtzählerstände errechnen";
    case 2051: return "Ertrag auf Tage des Monats uebertragen";
    case 2052: return "Ertrag auf Luecke verteilen (Vorwaerts)";
    case 2053: return "Ertrag auf Luecke verteilen (Rueckwaerts)";
    case 2054: return "Wechselrichter-Ertraege Vertauschen";
    case 2055: return "Fehlerhaften Ertrag uebernehmen";
    case 2060: return "Als .csv speichern (Wh) - Anfangsbestand Logger direkt";
    case 2061: return "Minutendaten als minXXXXXX.js speichern";
    case 2064: return "Als .csv speichern (kWh) - Korrektur FTP";
    case 2065: return "Minutendaten in minXXXXXX.js um S0 erweitern";
    case 2066: return "Komplettes Datenverzeichnis hinzufügen";
    case 2070: return "Datenkorrektur durchführen";
    default: return "";
  }
}

}  // namespace kv
