// The table of the workbench's numbered commands: one row each.
#include "core/workbench/workbench_commands.h"
#include "core/workbench/workbench_commands_demo.h"

namespace kv {

namespace {

// Finds the selected installation by its key. A selection that matches no entry gives false, so as
// a rule it disables the command rather than reading past the map's end.
bool configLoaded(const Workbench& wb) {
  auto it = wb.installations.find(wb.selectedInstallation);
  return it != wb.installations.end() && it->second.configLoaded;
}

// Resolves the selection in two steps, because the inverter key is looked up inside the selected
// installation only. If either lookup finds nothing the answer is false, the same as for a device
// of another meter kind.
bool totalMeterSelected(const Workbench& wb) {
  auto it = wb.installations.find(wb.selectedInstallation);
  if (it == wb.installations.end()) return false;
  auto d = it->second.inverters.find(wb.selectedInverter);
  return d != it->second.inverters.end() && d->second.meterKind == MeterTotal;
}

// Short names for the menu column of the table below. kAsks stands for the last argument of row(),
// which would otherwise read as a bare true.
constexpr auto kInstallations = WorkbenchList::Installations;
constexpr auto kInverters = WorkbenchList::Inverters;
constexpr auto kMinutes = WorkbenchList::Minutes;
constexpr auto kDays = WorkbenchList::Days;
constexpr auto kMonths = WorkbenchList::Months;
constexpr auto kYears = WorkbenchList::Years;
constexpr bool kAsks = true;

// Fills the fields that a plain command needs; the rest keep the defaults of WorkbenchCommand
// until one of the wrappers below changes them. The label has to outlive the table, which string
// literals do. A menu of std::nullopt marks a command that belongs to no list.
WorkbenchCommand row(int id, const char* label, std::optional<WorkbenchList> menu, WorkbenchCommandFn run,
                     bool asks = false) {
  WorkbenchCommand c;
  c.id = id;
  c.label = label;
  c.menu = menu;
  c.run = run;
  c.asksBeforeBigChange = asks;
  return c;
}

// Takes the command by value and hands it back, so that wrappers can be nested around row() inside
// the table. The rule is stored and not called here: it judges the selection at the moment it is
// asked, not when the table is built.
WorkbenchCommand enabledIf(WorkbenchCommand c, CommandRule rule, const char* why) {
  c.enabled = rule;
  c.disabledWhy = why;
  return c;
}

// Sets its own pair of fields and leaves those of enabledIf() alone, so one command can carry both
// rules, each with its own reason.
WorkbenchCommand offeredIf(WorkbenchCommand c, CommandRule rule, const char* why) {
  c.offered = rule;
  c.notOfferedWhy = why;
  return c;
}

// A command that deletes: it asks before it deletes anything.
WorkbenchCommand deletion(WorkbenchCommand c) {
  // row() leaves this flag false when kAsks is not passed, so the deletion rows need not pass it:
  // both questions are switched on here together.
  c.asksBeforeBigChange = true;
  c.asksBeforeDeleting = true;
  return c;
}

// A command that writes files of its own and never changes the loaded data.
WorkbenchCommand analysis(WorkbenchCommand c) {
  // row() does not touch this flag, so a command that is not wrapped here keeps the type's
  // default.
  c.changesData = false;
  return c;
}

}  // namespace

// The table is built on the first call and lives until the program ends. It is const and never
// grows afterwards, which is why findCommand() may hand out pointers into it.
const std::vector<WorkbenchCommand>& workbenchCommands() {
  static const std::vector<WorkbenchCommand> table = [] {
    // Ids must be unique: findCommand() stops at the first match, so a second row with the same id
    // could not be reached. They must also stay within 2000 to 2999, or the script parser refuses
    // them before it looks here.
    std::vector<WorkbenchCommand> t = {
        // The installation list's menu.
        row(2010, "Daten hinzufuegen (Backup,days_hist,min,csv)", kInstallations, &AddDatafile),
        row(2066, "Komplettes Datenverzeichnis hinzufügen", kInstallations, &AddDataDirectory),
        enabledIf(row(2012, "Als Backup speichern", kInstallations, &SaveBackup), &configLoaded,
                  "only an installation loaded from a configuration file can be saved as a backup"),
        row(2019, "Als days_hist.js speichern", kInstallations, &SaveDaysHistJs),
        row(2060, "Als .csv speichern (Wh) - Anfangsbestand Logger direkt", kInstallations, &SaveDaysCsvWh),
        row(2064, "Als .csv speichern (kWh) - Korrektur FTP", kInstallations, &SaveDaysCsvKwh),
        row(2061, "Minutendaten als minXXXXXX.js speichern", kInstallations, &SaveMinuteJsFiles),
        row(2065, "Minutendaten in minXXXXXX.js um S0 erweitern", kInstallations, &ExtendMinuteJsWithS0),
        row(2023, "Alles aus Minutendaten errechnen", kInstallations, &RecomputeAllFromMinutes, kAsks),
        row(2024, "Alles aus Tagesdaten errechnen", kInstallations, &RecomputeAllFromDays, kAsks),
        deletion(row(2014, "Anlage Loeschen (funktioniert nicht korrekt)", kInstallations, &DeleteInstallation)),
        row(2015, "Manuelle Datenkorrektur", kInstallations, &CorrectAllInverters, kAsks),
        row(2054, "Wechselrichter-Ertraege Vertauschen", kInstallations, &SwapInverterSeries, kAsks),
        // The inverter list's menu.
        row(2040, "Daten aus days_hist.js hinzufuegen ( von wrindex )", kInverters, &AddDaysHistColumn),
        row(2041, "Eday aus min.js hinzufuegen ( von wrindex,spalte )", kInverters, &AddMinuteJsEday),
        row(2042, "Pac aus min.js hinzufuegen ( von wrindex,spalte )", kInverters, &AddMinuteJsPac),
        row(2070, "Datenkorrektur durchführen", kInverters, &CorrectSelectedInverters, kAsks),
        offeredIf(row(2047, "Gesamtzählerstände errechnen", kInverters, &ComputeTotalMeterSeries), &totalMeterSelected,
                  "is offered only for a total meter, and the selected inverter is none"),
        // The minute list's menu.
        row(2043, "Ertrag auf Tageswerte uebertragen (von Eday)", kMinutes, &TransferMinuteYieldFromCounter, kAsks),
        row(2044, "Ertrag auf Tageswerte uebertragen (Eday_pac)", kMinutes, &TransferMinuteYieldFromPac, kAsks),
        row(2045, "Pac aus Eday errechnen", kMinutes, &ComputePacFromEday),
        row(2046, "Eday aus Pac errechnen", kMinutes, &ComputeEdayFromPac),
        deletion(row(2018, "Minutendaten loeschen", kMinutes, &DeleteMinuteData)),
        // The day list's menu.
        deletion(row(2013, "Tage(e) loeschen", kDays, &DeleteDays)),
        row(2031, "Eintraege fuer Monatsdaten erstellen", kDays, &AddMonthEntries),
        row(2052, "Ertrag auf Luecke verteilen (Vorwaerts)", kDays, &DistributeGapForward, kAsks),
        row(2053, "Ertrag auf Luecke verteilen (Rueckwaerts)", kDays, &DistributeGapBackward, kAsks),
        row(2055, "Fehlerhaften Ertrag uebernehmen", kDays, &AcceptSuspiciousYield, kAsks),
        // The month list's menu.
        row(2021, "Monatswert von Tageswerten berechnen", kMonths, &ComputeMonthFromDays),
        row(2032, "Eintraege fuer Jahreswerte erstellen", kMonths, &AddYearEntries),
        row(2051, "Ertrag auf Tage des Monats uebertragen", kMonths, &DistributeMonthToDays, kAsks),
        deletion(row(2016, "Monat(e) loeschen", kMonths, &DeleteMonths)),
        // The year list's menu.
        row(2022, "Jahreswerte von Monatswerten Errechnen", kYears, &ComputeYearFromMonths),
        deletion(row(2017, "Jahr(e) loeschen", kYears, &DeleteYears)),
        // Reached by id only (scripts, the demo).
        row(2062, "Demodaten erzeugen", std::nullopt, &GenerateDemoData, kAsks),
        row(2063, "Demotag erzeugen", std::nullopt, &CreateDemoDay),
        analysis(row(2500, "FTP-Logdateien auswerten", std::nullopt, &AnalyzeFtpLogFiles)),
        analysis(row(2501, "Minutendateien auswerten", std::nullopt, &AnalyzeMinuteFiles)),
    };
    return t;
  }();
  return table;
}

// Searches the rows in table order and returns a pointer into the static table, or nullptr for an
// id without a row. The caller must not delete it.
const WorkbenchCommand* findCommand(int id) {
  for (const auto& c : workbenchCommands())
    if (c.id == id) return &c;
  return nullptr;
}

// Null means that no row has this id. The script parser uses exactly this as its test for an
// existing command, so a row must not be given a null function.
WorkbenchCommandFn findWorkbenchCommand(int id) {
  const WorkbenchCommand* c = findCommand(id);
  return c ? c->run : nullptr;
}

// An unknown id gives a string literal and not a null pointer, so the result can be printed
// without a check.
const char* commandLabel(int id) {
  const WorkbenchCommand* c = findCommand(id);
  return c ? c->label : "";
}

}  // namespace kv
