// Workbench state: selections mapped through row keys, menus, dispatch, deleting installations.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/workbench/workbench_commands.h"
#include "test_support.h"
#include "workbench_fixture.h"

using namespace kv;
using kvtest::addDay;
using kvtest::addInverter;
using kvtest::day;

namespace {

// Drives the workbench as its window would, with right-clicks, row selections and command ids, and
// reads the outcome from the list views, the selection fields and the scripted prompts. Choosing
// an installation fills the inverter list, and choosing an inverter fills the series lists, so the
// tests make these calls in that order. Clicks and selections name rows, while installations and
// inverters are stored under keys. The two agree until an installation is deleted, which is why
// the deletion test checks both.
class WorkbenchState : public kvtest::WorkbenchTest {
 protected:
  // Installation k gets k + 1 inverters, so the length of the inverter list tells which
  // installation was reached: one row for key 0, three rows for key 2.
  void threeInstallations() {
    for (int32_t k = 0; k < 3; ++k) {
      Installation inst;
      inst.name = "inst" + std::to_string(k);
      for (int32_t i = 0; i <= k; ++i) addInverter(inst, i, 1000);
      wb.installations[k] = inst;
    }
    // The map was filled directly, without a command, so the installation rows have to be rebuilt
    // before a test can click one.
    wb.RefreshInstallationView();
  }
  std::vector<int> ids(const std::vector<MenuEntry>& menu) {
    std::vector<int> out;
    for (const auto& e : menu) out.push_back(e.id);
    return out;
  }
};

}  // namespace

TEST_F(WorkbenchState, MenusOfTheLists) {
  threeInstallations();
  // Just installation 1 is marked as having a configuration, so entry 2012 is greyed out for row 0
  // and enabled for row 1.
  wb.installations[1].configLoaded = true;
  auto inst = wb.OnRightClick(WorkbenchList::Installations, 0);
  EXPECT_EQ(ids(inst), (std::vector<int>{2010, 2066, 2012, 2019, 2060, 2064, 2061, 2065, 2023, 2024, 2014, 2015, 2054}));
  EXPECT_EQ(inst[2].label, "Als Backup speichern");
  EXPECT_FALSE(inst[2].enabled);
  for (const auto& e : inst)
    if (e.id != 2012) {
      EXPECT_TRUE(e.enabled);
    }
  EXPECT_TRUE(wb.OnRightClick(WorkbenchList::Installations, 1)[2].enabled);
  EXPECT_EQ(wb.selectedInstallation, 1);
  // The right-click stores the selection but rebuilds nothing.
  EXPECT_TRUE(wb.view(WorkbenchList::Inverters).rows.empty());

  wb.OnSelect(WorkbenchList::Installations, 1);
  EXPECT_EQ(ids(wb.OnRightClick(WorkbenchList::Inverters, 0)), (std::vector<int>{2040, 2041, 2042, 2070}));
  EXPECT_EQ(ids(wb.OnRightClick(WorkbenchList::Minutes, 0)), (std::vector<int>{2043, 2044, 2045, 2046, 2018}));
  EXPECT_EQ(ids(wb.OnRightClick(WorkbenchList::Days, 3)), (std::vector<int>{2013, 2031, 2052, 2053, 2055}));
  // None of these inverters has a day, so row 3 does not exist in the list. The right-click stores
  // it as given, without checking it against the number of rows.
  EXPECT_EQ(wb.selectedDayRow, 3);
  EXPECT_EQ(ids(wb.OnRightClick(WorkbenchList::Months, 0)), (std::vector<int>{2021, 2032, 2051, 2016}));
  EXPECT_EQ(ids(wb.OnRightClick(WorkbenchList::Years, 0)), (std::vector<int>{2022, 2017}));
  EXPECT_EQ(wb.OnRightClick(WorkbenchList::Inverters, 0)[0].label, "Daten aus days_hist.js hinzufuegen ( von wrindex )");

  // A right-click beside the rows opens nothing and stores nothing.
  EXPECT_TRUE(wb.OnRightClick(WorkbenchList::Days, -1).empty());
  EXPECT_EQ(wb.selectedDayRow, 3);
  EXPECT_TRUE(wb.OnRightClick(WorkbenchList::Installations, -1).empty());
  EXPECT_EQ(wb.selectedInstallation, 1);
}

TEST_F(WorkbenchState, SelectingAnInstallationEmptiesTheSeriesLists) {
  threeInstallations();
  addDay(wb.installations[0].inverters[0], day(2017, 6, 1), 5);
  wb.OnSelect(WorkbenchList::Installations, 0);
  wb.setSelectedRows(WorkbenchList::Inverters, {0});
  wb.OnSelect(WorkbenchList::Inverters, 0);
  ASSERT_EQ(wb.view(WorkbenchList::Days).rows.size(), 1u);
  wb.setSelectedRows(WorkbenchList::Days, {0});
  const auto revision = wb.revision(WorkbenchList::Days);
  // Choosing the installation that is already selected is not a no-op: the inverter list is filled
  // again, but its selection and the day rows are gone, and the day list's revision rises.
  wb.OnSelect(WorkbenchList::Installations, 0);
  EXPECT_EQ(wb.view(WorkbenchList::Inverters).rows.size(), 1u);
  EXPECT_TRUE(wb.view(WorkbenchList::Days).rows.empty());
  EXPECT_TRUE(wb.selectedRows(WorkbenchList::Days).empty());
  EXPECT_TRUE(wb.selectedRows(WorkbenchList::Inverters).empty());
  EXPECT_GT(wb.revision(WorkbenchList::Days), revision);
}

TEST_F(WorkbenchState, InvalidInverterSelectionBuildsNothing) {
  threeInstallations();
  wb.OnSelect(WorkbenchList::Installations, 0);
  // Installation 0 has just the inverter with key 0. The stale key 4 must fall back to -1, and
  // looking it up must not add an inverter, which the size check at the end would show.
  wb.selectedInverter = 4;
  wb.RefreshSeriesViews();
  EXPECT_EQ(wb.selectedInverter, -1);
  EXPECT_TRUE(wb.view(WorkbenchList::Days).rows.empty());
  EXPECT_EQ(wb.installations[0].inverters.size(), 1u);
}

TEST_F(WorkbenchState, DeletingAnInstallationKeepsRowsAndKeysApart) {
  threeInstallations();
  kvtest::TempDir dir;
  std::FILE* console = std::fopen(dir.file("console").c_str(), "w");
  wb.console = console;
  selectInstallation(1);
  // The answer is queued first because the deletion asks its question while OnPopupClick runs.
  prompts.queue(kv::PromptAnswer::ok());
  wb.OnPopupClick(2014);
  // Closing the file flushes the buffered output before it is read below. The pointer is cleared
  // so that later commands do not write to a closed stream.
  std::fclose(console);
  wb.console = nullptr;

  EXPECT_EQ(wb.installations.size(), 2u);
  EXPECT_EQ(wb.installations.count(1), 0u);
  EXPECT_EQ(wb.selectedInstallation, 0);
  const auto& rows = wb.view(WorkbenchList::Installations).rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].key, 2);
  // The first column shows the key 2, not the row number 1.
  EXPECT_EQ(rows[1].columns[0], "2");
  EXPECT_EQ(rows[1].columns[1], "inst2");
  const std::string printed = kvtest::readFile(dir.file("console"));
  EXPECT_NE(printed.find("Got Command 2014 for index 1\n"), std::string::npos);
  EXPECT_NE(printed.find("ItemIndex is 1, index is 2\n"), std::string::npos);
  // Installation 0 is still there, so its inverters are listed, and its row shows selected.
  EXPECT_EQ(wb.view(WorkbenchList::Inverters).rows.size(), 1u);
  EXPECT_EQ(wb.selectedRows(WorkbenchList::Installations), std::vector<int>{0});

  // The second row is installation 2 with its three inverters.
  wb.OnSelect(WorkbenchList::Installations, 1);
  // Row 1 is translated through its key to installation 2. Taking the row itself as the key would
  // look for the deleted installation 1.
  EXPECT_EQ(wb.selectedInstallation, 2);
  EXPECT_EQ(wb.view(WorkbenchList::Inverters).rows.size(), 3u);
  // A key for the next installation never meets a remaining one.
  EXPECT_EQ(wb.nextInstallationKey(), 3);

  // Deleting installation 0 leaves the selection on a key nobody has: nothing is listed, and
  // commands ask for an installation instead of making one up.
  selectInstallation(0);
  prompts.queue(kv::PromptAnswer::ok());
  wb.OnPopupClick(2014);
  EXPECT_EQ(wb.selectedInstallation, 0);
  EXPECT_TRUE(wb.view(WorkbenchList::Inverters).rows.empty());
  wb.OnPopupClick(2015);
  EXPECT_EQ(prompts.messages().back().text, "Bitte Anlage auswählen");
  // Looking up the stale key with operator[] would have created an empty installation 0; the count
  // shows that command 2015 did not.
  EXPECT_EQ(wb.installations.count(0), 0u);
}

TEST_F(WorkbenchState, DispatcherKnowsEveryWorkbenchIdAndIgnoresOthers) {
  for (int id : {2010, 2012, 2013, 2014, 2015, 2016, 2017, 2018, 2019, 2021, 2022, 2023, 2024, 2031, 2032, 2040,
                 2041, 2042, 2043, 2044, 2045, 2046, 2047, 2051, 2052, 2053, 2054, 2055, 2060, 2061, 2064, 2065,
                 2066, 2070, 2500, 2501})
    EXPECT_NE(findWorkbenchCommand(id), nullptr) << id;
  // Unassigned ids between known ones, such as 2011 and 2020, must give null and not a
  // neighbouring command.
  for (int id : {2000, 2001, 2002, 2003, 2011, 2020, 9999, -1}) EXPECT_EQ(findWorkbenchCommand(id), nullptr) << id;
  threeInstallations();
  wb.OnPopupClick(2001);
  wb.OnPopupClick(12345);
  EXPECT_TRUE(prompts.questions().empty());
  EXPECT_TRUE(prompts.messages().empty());
}

TEST_F(WorkbenchState, SelectedRowsAreSortedAndBounded) {
  threeInstallations();
  wb.OnSelect(WorkbenchList::Installations, 2);
  // Three inverters make rows 0 to 2 valid. The second 2 is dropped, 7 and -1 lie outside, and the
  // rest is sorted, which leaves 0 and 2.
  wb.setSelectedRows(WorkbenchList::Inverters, {2, 0, 2, 7, -1});
  EXPECT_EQ(wb.selectedRows(WorkbenchList::Inverters), (std::vector<int>{0, 2}));
  EXPECT_EQ(wb.selectedInverterKeys(), (std::vector<int32_t>{0, 2}));
}

TEST_F(WorkbenchState, ColoursAsHex) {
  EXPECT_EQ(kColourListGrey.hex(), "#EBEBEB");
  EXPECT_EQ(kColourTealGrey.hex(), "#80C8C8");
  EXPECT_EQ(kColourLightYellow.hex(), "#FFFFC8");
}
