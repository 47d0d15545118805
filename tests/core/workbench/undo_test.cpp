// Undo and redo of every data-changing command, the safe date and range questions of the
// corrections, and the repair journal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "core/formats/json_dump.h"
#include "core/workbench/journal.h"
#include "core/workbench/workbench_commands.h"
#include "test_support.h"
#include "workbench_fixture.h"

using namespace kvtest;
using kv::PromptAnswer;
using kv::WorkbenchList;

namespace {

class Undo : public WorkbenchTest {
 protected:
  // The workbench test installation with the backup fixture added, as a technician loads i
  void loadFixture() {
    wb.openFiles({dataFile("workbench/config.dat")});
    selectInstallation(0);
    prompts.queue(PromptAnswer::withFiles({dataFile("workbench/backup_data_marks.dat")}));
    wb.OnPopupClick(2010);
    ASSERT_FALSE(prompts.unanswered());
    ASSERT_FALSE(wb.installations.at(0).inverters.at(0).data.minutes.empty());
  }

  // Every installation in the JSON of the dump, with its key, and the backup export's end date.
  std::string dump() {
    std::string text = "exportEndDate " + std::to_string(wb.exportEndDate) + "\n";
    for (const auto& [key, inst] : wb.installations) {
      text += "installation " + std::to_string(key) + "\n";
      kv::writeInstallationJson(inst, text);
      text += "\n";
    }
    return text;
  }

  void selectAllRows(WorkbenchList list) {
    std::vector<int> rows;
    for (size_t i = 0; i < wb.view(list).rows.size(); ++i) rows.push_back(static_cast<int>(i));
    ASSERT_FALSE(rows.empty()) << kv::listName(list);
    wb.setSelectedRows(list, rows);
    wb.OnRightClick(list, rows.front());
  }

  void text(const std::string& t) { prompts.queue(PromptAnswer::withText(t)); }

  // The fixture's configuration with two months of demo data, 24 more month records and 40 more year
  // records per inverter: enough for every big change.
  void bigInstallation() {
    wb.installations.clear();
    wb.undoStack.clear();
    wb.openFiles({dataFile("workbench/config.dat")});
    selectInstallation(0);
    text("01.01.16");
    text("29.02.16");
    prompts.queue(PromptAnswer::ok());
    wb.OnPopupClick(2062);
    ASSERT_FALSE(prompts.unanswered());
    for (auto& [key, inv] : wb.installations.at(0).inverters) {
      (void)key;
      for (int year = 1970; year < 2010; ++year) addYear(inv, day(year, 1, 1), 1000);
      for (int month = 1; month <= 24; ++month) addMonth(inv, day(2010 + (month - 1) / 12, (month - 1) % 12 + 1, 1), 500);
    }
    wb.RefreshDataViews();
    selectInverters({0, 1});
  }
  void number(long n) { prompts.queue(PromptAnswer::withNumber(n)); }
};

// Where two dumps differ, with a little context (the dumps themselves are far too long to print).
::testing::AssertionResult sameDump(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  const size_t from = i > 120 ? i - 120 : 0;
  return ::testing::AssertionFailure() << "dumps differ at " << i << ":\n  actual:   ..." << actual.substr(from, 240)
                                       << "\n  expected: ..." << expected.substr(from, 240);
}

struct Case {
  int id;
  const char* what;
  std::function<void()> prepare;  // selections and answers
  bool mayChangeNothing = false;  // a save changes the data only when it pads the devices
};

}  // namespace

// The main property: for every command that changes data, undo gives back exactly the dump
// before it and redo exactly the dump after it, again and again.
TEST_F(Undo, EveryDataChangingCommandRoundTrips) {
  const std::string data = dataFile("");
  TempDir out;
  const std::vector<Case> cases = {
      {2012, "save as a backup",
       [&] {
         prompts.queue(PromptAnswer::withFiles({out.file("kalmovik_backup_saved.dat")}));
         number(3);
         prompts.queue(PromptAnswer::withChoice(1));
       },
       true},
      {2019, "save as days_hist.js", [&] { text(out.file("days_hist.js")); }, true},
      {2060, "save as days.csv (Wh)", [&] { text(out.file("days.csv")); }, true},
      {2064, "save as days.csv (kWh)", [&] { text(out.file("days.csv")); }, true},
      {2061, "save minute files", [&] { prompts.queue(PromptAnswer::withDirectory(out.path())); }, true},
      {2063, "demo day", [this] { selectRows(WorkbenchList::Days, {"02.06.2017"}); }, true},
      {2010, "add a minute file",
       [&] {
         prompts.queue(PromptAnswer::withFiles({data + "workbench/gap/min170901.js"}));
         prompts.queue(PromptAnswer::withChoice(2));  // a line of another inverter count: take its fields
       }},
      {2066, "add a data directory",
       [&] { prompts.queue(PromptAnswer::withDirectory(data + "workbench/datadir")); }},
      {2013, "delete days",
       [this] {
         selectRows(WorkbenchList::Days, {"02.06.2017", "05.06.2017"});
         prompts.queue(PromptAnswer::ok());  // every deletion asks
       }},
      {2014, "delete the installation", [this] { prompts.queue(PromptAnswer::ok()); }},
      {2015, "correct all devices",
       [this] {
         number(10);
         text("01.06.17");
         text("05.06.17");
       }},
      {2016, "delete months", [this] { selectAllRows(WorkbenchList::Months); prompts.queue(PromptAnswer::ok()); }},
      {2017, "delete years", [this] { selectAllRows(WorkbenchList::Years); prompts.queue(PromptAnswer::ok()); }},
      {2018, "delete minutes", [this] { selectAllRows(WorkbenchList::Minutes); prompts.queue(PromptAnswer::ok()); }},
      {2021, "months from days", [this] { selectAllRows(WorkbenchList::Months); }},
      {2022, "years from months", [this] { selectAllRows(WorkbenchList::Years); }},
      {2023, "all from minutes", [this] { prompts.queue(PromptAnswer::ok()); prompts.queue(PromptAnswer::ok()); }},
      {2024, "all from days", [this] { prompts.queue(PromptAnswer::ok()); }},
      {2031, "month entries", [this] { selectAllRows(WorkbenchList::Days); }},
      {2032, "year entries", [this] { selectAllRows(WorkbenchList::Months); }},
      {2040, "days_hist.js column",
       [&] {
         selectInverters({0});  // its 03.06.17 has no yield, which the column fills
         prompts.queue(PromptAnswer::withFiles({data + "workbench/datadir/days_hist.js"}));
         number(2);
       }},
      {2041, "min.js eday column",
       [&] {
         number(0);
         number(2);
         prompts.queue(PromptAnswer::withFiles({data + "daymin/datadir/min170705.js"}));
       }},
      {2042, "min.js pac column",
       [&] {
         number(1);
         number(0);
         prompts.queue(PromptAnswer::withFiles({data + "daymin/datadir/min170705.js"}));
       }},
      {2043, "days from counter", [this] { selectAllRows(WorkbenchList::Minutes); }},
      {2044, "days from pac", [this] { selectAllRows(WorkbenchList::Minutes); }},
      {2045, "pac from eday", [this] { selectAllRows(WorkbenchList::Minutes); }},
      {2046, "eday from pac", [this] { selectAllRows(WorkbenchList::Minutes); }},
      {2047, "total meter series", [this] { selectInverters({2}); }},
      {2051, "month to days",
       [this] {
         selectRows(WorkbenchList::Months, {wb.view(WorkbenchList::Months).rows.back().columns[1]});
         prompts.queue(PromptAnswer::ok());
         prompts.queue(PromptAnswer::ok());  // a month of two devices: more than 31 day records
       }},
      {2052, "gap forward", [this] { selectRows(WorkbenchList::Days, {"31.12.2016"}); }},
      {2053, "gap backward", [this] { selectRows(WorkbenchList::Days, {"01.05.2017"}); prompts.queue(PromptAnswer::ok()); }},
      {2054, "swap devices",
       [this] {
         number(0);
         number(1);
       }},
      {2055, "accept suspicious yields", [this] { selectAllRows(WorkbenchList::Days); }},
      {2062, "demo data",
       [this] {
         text("01.07.17");
         text("02.07.17");
         prompts.queue(PromptAnswer::ok());  // the days rebuilt from minutes replace every day
       }},
      {2070, "correct selected devices",
       [this] {
         number(10);
         text("01.06.17");
         text("05.06.17");
       }},
  };
  // Every command that may change data has its case here (2065 changes files: its own test).
  for (const kv::WorkbenchCommand& command : kv::workbenchCommands()) {
    if (!command.changesData || command.id == 2065) continue;
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const Case& c) { return c.id == command.id; }))
        << "no case for command " << command.id;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.what);
    wb.installations.clear();
    wb.undoStack.clear();
    wb.exportEndDate = 0;
    loadFixture();
    selectInverters({0, 1});
    c.prepare();
    const std::string before = dump();
    const size_t steps = wb.undoStack.size();
    wb.OnPopupClick(c.id);
    ASSERT_FALSE(prompts.unanswered()) << prompts.unansweredCaption();
    ASSERT_EQ(prompts.pending(), 0u);
    const std::string after = dump();
    if (c.mayChangeNothing && after == before) {
      EXPECT_EQ(wb.undoStack.size(), steps) << "a step that changed nothing";
      continue;
    }
    ASSERT_FALSE(after == before) << "the case changes nothing";
    ASSERT_EQ(wb.undoStack.size(), steps + 1);
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(wb.Undo());
      EXPECT_TRUE(sameDump(dump(), before));
      ASSERT_TRUE(wb.Redo());
      EXPECT_TRUE(sameDump(dump(), after));
    }
    // Back to the load and forward again.
    while (wb.Undo()) {
    }
    EXPECT_TRUE(wb.installations.empty());
    while (wb.Redo()) {
    }
    EXPECT_TRUE(sameDump(dump(), after));
  }
}

// A command that fails or is cancelled leaves no step: undo and redo still work on the steps
// before it; a new command drops the undone steps.
TEST_F(Undo, FailedCommandsLeaveNothingToUndo) {
  loadFixture();
  selectInverters({0});
  const std::string loaded = dump();
  number(5);
  text("01.06.17");
  text("02.06.17");
  wb.OnPopupClick(2070);
  const std::string corrected = dump();
  ASSERT_FALSE(corrected == loaded);
  const size_t steps = wb.undoStack.size();

  number(5);
  text("01/05/21");  // refused: no date
  wb.OnPopupClick(2070);
  wb.OnPopupClick(2054);  // cancelled: no answer
  prompts.clearUnanswered();
  wb.OnPopupClick(2063);  // changes nothing
  EXPECT_EQ(wb.undoStack.size(), steps);
  EXPECT_TRUE(sameDump(dump(), corrected));

  ASSERT_TRUE(wb.Undo());
  EXPECT_TRUE(sameDump(dump(), loaded));
  number(1);
  text("03.06.17");
  text("03.06.17");
  wb.OnPopupClick(2070);  // a new step drops the undone correction
  EXPECT_FALSE(wb.canRedo());
  EXPECT_FALSE(wb.Redo());
  ASSERT_TRUE(wb.Undo());
  EXPECT_TRUE(sameDump(dump(), loaded));
}

// A correction of one day keeps just the two day records it changed, not the series around them.
TEST_F(Undo, StepKeepsOnlyTheChangedRecords) {
  loadFixture();
  selectInverters({0, 1});
  number(2);
  text("15.06.17");
  text("15.06.17");
  wb.OnPopupClick(2070);
  ASSERT_TRUE(wb.canUndo());
  const kv::UndoStep& step = wb.undoStack.step(wb.undoStack.doneCount() - 1);
  EXPECT_EQ(step.counts.changed + step.counts.added, 2u);
  EXPECT_EQ(step.counts.removed, 0u);
  ASSERT_EQ(step.devices.size(), 2u);
  for (const auto& d : step.devices) {
    EXPECT_EQ(d.data.days.afterKeys.size(), 1u);
    EXPECT_TRUE(d.data.minutes.empty());
    EXPECT_EQ(d.fieldsBefore, nullptr);
  }
  EXPECT_LT(step.bytes(), 4096u);
}

// Undo puts the old values back into the lists the user sees.
TEST_F(Undo, UndoRebuildsTheSeriesLists) {
  loadFixture();
  selectInverters({0});
  auto dayValue = [this](const std::string& date) {
    for (const auto& row : wb.view(WorkbenchList::Days).rows)
      if (row.columns[1] == date) return row.columns[2];
    return std::string("missing");
  };
  const std::string old = dayValue("15.06.2017");
  number(1);
  text("15.06.17");
  text("15.06.17");
  wb.OnPopupClick(2070);
  EXPECT_NE(dayValue("15.06.2017"), old);
  ASSERT_TRUE(wb.Undo());
  EXPECT_EQ(dayValue("15.06.2017"), old);
  EXPECT_EQ(wb.selectedInverter, 0);

  // Deleting the installation (after its question) and undoing it lists it again, selected.
  prompts.queue(PromptAnswer::ok());
  wb.OnPopupClick(2014);
  EXPECT_TRUE(wb.view(WorkbenchList::Installations).rows.empty());
  ASSERT_TRUE(wb.Undo());
  ASSERT_EQ(wb.view(WorkbenchList::Installations).rows.size(), 1u);
  EXPECT_EQ(wb.selectedInstallation, 0);
  EXPECT_EQ(dayValue("15.06.2017"), old);
}

// Dates the corrections ask for: no date, or an end before the start, changes nothing.
TEST_F(Undo, CorrectionsRefuseBadDates) {
  loadFixture();
  selectInverters({0, 1});
  const std::string before = dump();
  struct DateCase {
    int id;
    const char* start;
    const char* end;
    const char* message;
  };
  const DateCase cases[] = {
      {2070, "01/05/21", nullptr, "Kein gültiges Datum (im Format dd.mm.yy): 01/05/21"},
      {2070, "01.05.21", "31.04.21", "Kein gültiges Datum (im Format dd.mm.yy): 31.04.21"},
      {2015, "1.5.2021x", nullptr, "Kein gültiges Datum (im Format dd.mm.yy): 1.5.2021x"},
      {2015, "05.06.17", "01.06.17", "Das Enddatum liegt vor dem Startdatum: 01.06.17 < 05.06.17"},
      {2070, "05.06.17", "04.06.17", "Das Enddatum liegt vor dem Startdatum: 04.06.17 < 05.06.17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + (c.end ? c.end : ""));
    const size_t shown = prompts.messages().size();
    number(10);
    text(c.start);
    if (c.end) text(c.end);
    wb.OnPopupClick(c.id);
    EXPECT_FALSE(prompts.unanswered());
    ASSERT_EQ(prompts.messages().size(), shown + 1);
    EXPECT_EQ(prompts.messages().back().caption, "Achtung");
    EXPECT_EQ(prompts.messages().back().text, c.message);
    EXPECT_TRUE(sameDump(dump(), before));
  }
}

// More than 31 day records are changed only after the user agreed.
TEST_F(Undo, LargeChangesAskFirst) {
  loadFixture();
  selectInverters({0, 1});
  const std::string before = dump();
  auto correctYear = [this](PromptAnswer answer) {
    number(10);
    text("01.01.18");
    text("31.12.18");
    prompts.queue(answer);
    wb.OnPopupClick(2070);
    ASSERT_FALSE(prompts.unanswered());
    ASSERT_FALSE(prompts.questions().empty());
    EXPECT_EQ(prompts.questions().back().text,
              "365 Tage von 2 Wechselrichtern werden geschrieben (je 13 Wh). Fortfahren?");
  };
  correctYear(PromptAnswer::cancel());
  EXPECT_TRUE(sameDump(dump(), before));
  EXPECT_FALSE(wb.canRedo());
  correctYear(PromptAnswer::ok());
  // The value the question named is the one written.
  for (int32_t key : {0, 1}) EXPECT_EQ(wb.installations.at(0).inverters.at(key).data.days.at(day(2018, 7, 1)).eday, 13u);

  // 31 records go without a question: one month of one device.
  selectInverters({0});
  const size_t asked = prompts.questions().size();
  number(1);
  text("01.07.17");
  text("31.07.17");
  wb.OnPopupClick(2070);
  EXPECT_EQ(prompts.questions().size(), asked + 3);

  // Deleting many days asks too; cancelled, nothing goes.
  selectInverters({0, 1});
  selectAllRows(WorkbenchList::Days);
  const std::string full = dump();
  prompts.queue(PromptAnswer::cancel());
  wb.OnPopupClick(2013);
  EXPECT_NE(prompts.questions().back().text.find("Wechselrichtern werden gelöscht. Fortfahren?"), std::string::npos);
  EXPECT_TRUE(sameDump(dump(), full));
}

// The journal: one line per applied step with its answers and counts; undone steps are marked;
// saving writes it beside the file unless that is turned off.
TEST_F(Undo, JournalRecordsAndGoesBesideSavedFiles) {
  wb.journal.clock = [] { return static_cast<std::time_t>(day(2026, 12, 15) + 3600 * 16 + 5 * 60); };
  loadFixture();
  selectInverters({0, 1});
  number(2);
  text("15.06.17");
  text("15.06.17");
  wb.OnPopupClick(2070);
  ASSERT_EQ(wb.journal.entries().size(), 3u);  // load, add data file, correction
  const std::string line = wb.journal.entries()[2].line();
  EXPECT_EQ(line.substr(0, 48), "15.12.2026 16:05:00 | 2070 Datenkorrektur durchf");
  EXPECT_NE(line.find("| Anlage 0 (" + dataFile("workbench/config.dat") + ")"), std::string::npos) << line;
  EXPECT_NE(line.find("| WR 0, 1 |"), std::string::npos) << line;
  EXPECT_NE(line.find("Bitte Ertrag in kWh für gewählte Wechselrichter eingeben. = 2"), std::string::npos) << line;
  EXPECT_NE(line.find("Startdatum für Korrektur eingeben (im Format dd.mm.yy) = \"15.06.17\""), std::string::npos);
  EXPECT_NE(line.find("| 0 hinzugefügt, 2 geändert, 0 entfernt"), std::string::npos) << line;
  EXPECT_EQ(line.find("rückgängig"), std::string::npos);
  wb.Undo();
  EXPECT_NE(wb.journal.entries()[2].line().find("| rückgängig gemacht"), std::string::npos);
  wb.Redo();

  TempDir dir;
  prompts.queue(PromptAnswer::withText(dir.file("days_hist.js")));
  wb.OnPopupClick(2019);
  ASSERT_TRUE(fileExists(dir.file("days_hist.js")));
  const std::string journal = readFile(dir.file("days_hist.js.journal.txt"));
  EXPECT_EQ(journal, wb.journal.text().empty() ? "" : [&] {
    std::string crlf;
    for (const auto& e : wb.journal.entries()) crlf += e.line() + "\r\n";
    return crlf;
  }());
  EXPECT_NE(journal.find("2070 Datenkorrektur"), std::string::npos);

  // Reading the folder back skips the journal (its name starts like a days_hist.js).
  EXPECT_TRUE(kv::isJournalPath(dir.file("days_hist.js.journal.txt")));
  EXPECT_FALSE(kv::isJournalPath(dir.file("days_hist.js")));

  wb.journalBesideSavedFiles = false;
  prompts.queue(PromptAnswer::withText(dir.file("days.csv")));
  wb.OnPopupClick(2060);
  EXPECT_TRUE(fileExists(dir.file("days.csv")));
  EXPECT_FALSE(fileExists(dir.file("days.csv.journal.txt")));
}

// Every way of opening files is one step: undo removes what it opened, redo brings it back.
TEST_F(Undo, OpeningFilesIsOneStep) {
  TempDir dir;
  // A saved backup of the fixture, to be opened alone.
  loadFixture();
  const std::string saved = dir.file("kalmovik_backup_saved.dat");
  prompts.queue(PromptAnswer::withFiles({saved}));
  number(3);
  prompts.queue(PromptAnswer::withChoice(1));
  wb.OnPopupClick(2012);
  ASSERT_TRUE(fileExists(saved));

  const std::vector<std::vector<std::string>> openings = {
      {dataFile("workbench/config.dat")},
      {dataFile("workbench/config.dat"), dataFile("workbench/backup_data_marks.dat")},
      {saved},
  };
  for (const auto& paths : openings) {
    SCOPED_TRACE(paths.back());
    wb.installations.clear();
    wb.undoStack.clear();
    wb.RefreshInstallationView();
    const kv::ImportOutcome outcome = wb.openFiles(paths);
    EXPECT_TRUE(outcome.notTaken.empty()) << outcome.text();
    ASSERT_EQ(wb.installations.size(), 1u);
    EXPECT_EQ(outcome.openedInstallation, 0);
    const std::string after = dump();
    ASSERT_EQ(wb.undoStack.size(), 1u);
    ASSERT_TRUE(wb.Undo());
    EXPECT_TRUE(wb.installations.empty());
    EXPECT_TRUE(wb.view(WorkbenchList::Installations).rows.empty());
    ASSERT_TRUE(wb.Redo());
    EXPECT_TRUE(sameDump(dump(), after));
  }
  // The saved backup alone brings its devices and their days.
  EXPECT_EQ(wb.installations.at(0).inverters.size(), 3u);
  EXPECT_FALSE(wb.installations.at(0).inverters.at(0).data.days.empty());
}

// An import that takes nothing leaves no step and keeps no records.
TEST_F(Undo, ImportThatTakesNothingCostsNothing) {
  loadFixture();
  TempDir dir;
  const std::string renamed = dir.file("mueller_repariert.dat");
  kvtest::writeFile(renamed, readFile(dataFile("workbench/backup_data_marks.dat")));
  const size_t steps = wb.undoStack.size();
  const std::string before = dump();
  prompts.queue(PromptAnswer::withFiles({renamed}));
  wb.OnPopupClick(2010);
  EXPECT_EQ(wb.undoStack.size(), steps);
  EXPECT_TRUE(sameDump(dump(), before));
  // Re-reading the same backup changes nothing either: no step.
  prompts.queue(PromptAnswer::withFiles({dataFile("workbench/backup_data_marks.dat")}));
  wb.OnPopupClick(2010);
  EXPECT_EQ(wb.undoStack.size(), steps);
}

// Every file a command did not take is named, with why, in one box.
TEST_F(Undo, FilesNotTakenAreNamedWithTheirReason) {
  loadFixture();
  TempDir dir;
  const std::string directory = dir.file("backup_data_dir.dat");
  ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
  const std::string renamed = dir.file("mueller_repariert.dat");
  kvtest::writeFile(renamed, "x\n");
  const std::string journal = dir.file("days_hist.js.journal.txt");
  kvtest::writeFile(journal, "15.12.2026 16:05:00 | 2070 Datenkorrektur\r\n");
  struct Case {
    const char* what;
    std::vector<std::string> files;
    const char* caption;
    std::string text;
  };
  const Case cases[] = {
      {"a directory named like a backup", {directory}, "ERROR",
       "Nicht übernommen: " + directory + ": not a regular file"},
      {"a name no rule classifies", {renamed}, "ERROR",
       "Nicht übernommen: " + renamed + ": its name matches no data file (backup_data*, "},
      {"a configuration file", {dataFile("workbench/config.dat")}, "ERROR",
       "Nicht übernommen: " + dataFile("workbench/config.dat") + ": a configuration file, not data"},
      {"one read, one not", {dataFile("workbench/datadir/days_hist.js"), renamed}, "WARNING",
       "Nicht übernommen: " + renamed + ": its name matches no data file"},
      {"a journal saving put beside a file", {journal}, "ERROR",
       "Nicht übernommen: " + journal + ": a repair journal written beside a saved file, not data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t shown = prompts.messages().size();
    prompts.queue(PromptAnswer::withFiles(c.files));
    wb.OnPopupClick(2010);
    ASSERT_EQ(prompts.messages().size(), shown + 1);
    EXPECT_EQ(prompts.messages().back().caption, c.caption);
    EXPECT_EQ(prompts.messages().back().text.rfind(c.text, 0), 0u) << prompts.messages().back().text;
  }
  // A folder is read without the journal in it, and says nothing of it.
  kvtest::writeFile(dir.file("days_hist.js"), readFile(dataFile("workbench/datadir/days_hist.js")));
  ASSERT_EQ(::rmdir(directory.c_str()), 0);
  ASSERT_EQ(std::remove(renamed.c_str()), 0);
  const size_t shown = prompts.messages().size();
  prompts.queue(PromptAnswer::withDirectory(dir.path()));
  wb.OnPopupClick(2066);
  EXPECT_EQ(prompts.messages().size(), shown);
  EXPECT_FALSE(prompts.unanswered());
  // Opening data files with no installation to put them in names them too.
  wb.installations.clear();
  wb.selectedInstallation = -1;
  wb.openFiles({dataFile("workbench/backup_data_marks.dat")});
  EXPECT_NE(prompts.messages().back().text.find(": no installation to add it to: open its configuration file"),
            std::string::npos)
      << prompts.messages().back().text;
}

// The S0 extension rewrites minute files: one step, one journal entry; undo puts the file back.
TEST_F(Undo, S0ExtensionIsAStepThatPutsTheFileBack) {
  loadFixture();
  TempDir dir;
  const std::string minutes = dir.file("min170705.js");
  const std::string original = "m[mi++]=\"05.07.17 12:00:00|1;2;3;4|5;6;7;8\"\r\n";
  kvtest::writeFile(minutes, original);
  const size_t entries = wb.journal.entries().size();
  prompts.queue(PromptAnswer::withFiles({minutes}));
  wb.OnPopupClick(2065);
  const std::string converted = readFile(minutes);
  ASSERT_NE(converted, original);
  ASSERT_TRUE(fileExists(minutes + ".old"));
  ASSERT_EQ(wb.journal.entries().size(), entries + 1);
  EXPECT_EQ(wb.journal.entries().back().id, 2065);
  ASSERT_TRUE(wb.Undo());
  EXPECT_EQ(readFile(minutes), original);
  EXPECT_FALSE(fileExists(minutes + ".old"));
  ASSERT_TRUE(wb.Redo());
  EXPECT_EQ(readFile(minutes), converted);
  EXPECT_EQ(readFile(minutes + ".old"), original);
  // The undo before it is still the import's.
  ASSERT_TRUE(wb.Undo());
  ASSERT_TRUE(wb.Undo());
  EXPECT_TRUE(wb.installations.at(0).inverters.at(0).data.minutes.empty());
}

// A file the step rewrote that cannot be put back (something else took its place) is said, in
// one box naming it and why; the rest of the step is undone and redone all the same.
TEST_F(Undo, AFileThatCannotBePutBackIsSaid) {
  loadFixture();
  TempDir dir;
  const std::string minutes = dir.file("min170705.js");
  kvtest::writeFile(minutes, "m[mi++]=\"05.07.17 12:00:00|1;2;3;4|5;6;7;8\"\r\n");
  prompts.queue(PromptAnswer::withFiles({minutes}));
  wb.OnPopupClick(2065);
  ASSERT_TRUE(fileExists(minutes + ".old"));
  // A folder where the converted file was, another with something in it where its .old was.
  ASSERT_EQ(std::remove(minutes.c_str()), 0);
  ASSERT_EQ(::mkdir(minutes.c_str(), 0755), 0);
  const std::string old = minutes + ".old";
  ASSERT_EQ(std::remove(old.c_str()), 0);
  ASSERT_EQ(::mkdir(old.c_str(), 0755), 0);
  kvtest::writeFile(old + "/inside", "x");
  const size_t shown = prompts.messages().size();
  const int failedBefore = wb.failedOperations;
  ASSERT_TRUE(wb.Undo());
  ASSERT_EQ(prompts.messages().size(), shown + 1);
  const auto box = prompts.messages().back();
  EXPECT_EQ(box.caption, "ERROR");
  EXPECT_EQ(box.text, "Datei konnte nicht geschrieben werden: " + minutes + ": not a regular file; nothing written\n" +
                          "Datei konnte nicht gelöscht werden: " + old + ": Directory not empty");
  EXPECT_EQ(wb.failedOperations, failedBefore + 1);
  EXPECT_TRUE(wb.journal.entries().back().undone);
  ASSERT_TRUE(wb.Redo());
  EXPECT_EQ(prompts.messages().size(), shown + 2);
  EXPECT_NE(prompts.messages().back().text.find("Datei konnte nicht geschrieben werden: " + minutes + ": "), std::string::npos);
  // Where nothing is in the way, an undo says nothing.
  ASSERT_EQ(::rmdir(minutes.c_str()), 0);
  ASSERT_TRUE(wb.Undo());
  EXPECT_EQ(prompts.messages().size(), shown + 3);  // the .old folder is still in the way
  ASSERT_EQ(std::remove((old + "/inside").c_str()), 0);
  ASSERT_EQ(::rmdir(old.c_str()), 0);
  ASSERT_TRUE(wb.Redo());
  ASSERT_TRUE(wb.Undo());
  EXPECT_EQ(prompts.messages().size(), shown + 3);
  EXPECT_FALSE(fileExists(old));
}

// Every command that asks before a big change asks from what its run changed, and a cancel takes
// the whole change back: no step, no journal entry.
TEST_F(Undo, EveryBigChangeAsksAndACancelTakesItBack) {
  struct BigCase {
    int id;
    std::function<void()> prepare;
  };
  auto allRows = [this](WorkbenchList list) { return [this, list] { selectAllRows(list); }; };
  // Days without a record, for the gap distributions.
  auto gap = [this](kv::Stamp from, kv::Stamp to) {
    for (int32_t key : {0, 1}) {
      auto& days = wb.installations.at(0).inverters.at(key).data.days;
      days.erase(std::as_const(days).lower_bound(from), std::as_const(days).upper_bound(to));
    }
    wb.RefreshSeriesViews();
  };
  // Day values that the minutes no longer add up to, so that a transfer from the minutes changes them.
  auto offDays = [this] {
    for (int32_t key : {0, 1})
      for (auto& [t, d] : wb.installations.at(0).inverters.at(key).data.days) d.eday += 1;
    wb.RefreshSeriesViews();
    selectAllRows(WorkbenchList::Minutes);
  };
  const std::vector<BigCase> cases = {
      {2013, allRows(WorkbenchList::Days)},
      {2014, [] {}},
      {2015, [this] { number(100); text("01.01.16"); text("31.03.16"); }},
      {2016, allRows(WorkbenchList::Months)},
      {2017, allRows(WorkbenchList::Years)},
      {2018, allRows(WorkbenchList::Minutes)},
      {2023, [this] { prompts.queue(PromptAnswer::ok()); }},
      {2024, [this] { prompts.queue(PromptAnswer::ok()); }},
      {2043, offDays},
      {2044, offDays},
      {2051, [this] { selectAllRows(WorkbenchList::Months); prompts.queue(PromptAnswer::ok()); }},
      {2052, [&] { gap(day(2016, 1, 2), day(2016, 1, 31)); selectRows(WorkbenchList::Days, {"01.01.2016"}); }},
      {2053, [&] { selectRows(WorkbenchList::Days, {"01.02.2016"}); }},  // the same gap, cancelled before
      {2054, [this] { number(0); number(1); }},
      {2055,
       [this] {
         // Set-aside values of 40 days, which accepting takes over.
         for (int32_t key : {0, 1})
           for (int d = 0; d < 40; ++d) {
             const kv::Stamp t = kv::createStartStamp(day(2016, 3, 1) + d * 86400 + 7200, kv::PeriodDay);
             wb.installations.at(0).inverters.at(key).data.suspiciousDays[t] =
                 wb.installations.at(0).inverters.at(key).data.days[t];
             wb.installations.at(0).inverters.at(key).data.suspiciousDays[t].eday = 12345;
           }
         wb.RefreshSeriesViews();
         selectAllRows(WorkbenchList::Days);
       }},
      {2062, [this] { text("01.01.16"); text("02.01.16"); }},
      {2070, [this] { number(100); text("01.01.16"); text("31.03.16"); }},
  };
  for (const kv::WorkbenchCommand& command : kv::workbenchCommands()) {
    if (!command.asksBeforeBigChange) continue;
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const BigCase& c) { return c.id == command.id; }))
        << "no case for command " << command.id;
  }
  // Each case is cancelled, so the installation stays for the next.
  bigInstallation();
  for (const BigCase& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_NE(kv::findCommand(c.id), nullptr);
    EXPECT_TRUE(kv::findCommand(c.id)->asksBeforeBigChange);
    selectInstallation(0);
    selectInverters({0, 1});
    c.prepare();
    const std::string before = dump();
    const size_t steps = wb.undoStack.size();
    const size_t entries = wb.journal.entries().size();
    prompts.queue(PromptAnswer::cancel());
    wb.OnPopupClick(c.id);
    ASSERT_FALSE(prompts.unanswered()) << prompts.unansweredCaption();
    ASSERT_EQ(prompts.pending(), 0u) << "no question before the change";
    ASSERT_FALSE(prompts.questions().empty());
    EXPECT_EQ(prompts.questions().back().caption, "Achtung");
    const std::string question = prompts.questions().back().text;  // questions() is a copy
    EXPECT_NE(question.find(" Fortfahren?"), std::string::npos) << question;
    EXPECT_TRUE(sameDump(dump(), before));
    EXPECT_EQ(wb.undoStack.size(), steps);
    EXPECT_EQ(wb.journal.entries().size(), entries);
  }
}
