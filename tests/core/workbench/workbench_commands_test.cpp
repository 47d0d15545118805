// The correction and derived-series commands, run through the dispatcher as the menus run them.
#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/workbench/workbench_commands.h"
#include "core/workbench/workbench_yield.h"
#include "workbench_fixture.h"

using namespace kv;
using kvtest::addDay;
using kvtest::addInverter;
using kvtest::addMinute;
using kvtest::addMonth;
using kvtest::addYear;
using kvtest::day;

namespace {

// Adds to the shared fixture the two-inverter plant that most tests here start from. The tests
// drive the workbench through OnPopupClick with a numeric command id and then read the maps of the
// inverters directly.
class WorkbenchCommands : public kvtest::WorkbenchTest {
 protected:
  // Installation 0: inverters 0 (3000 W) and 1 (1000 W).
  void twoInverters() {
    // The powers stand in the ratio 3:1, so a weighted yield is easy to check: 2000 Wh a day gives
    // 1500 for inverter 0 and 500 for inverter 1.
    Installation inst;
    addInverter(inst, 0, 3000);
    addInverter(inst, 1, 1000);
    install(std::move(inst));
    selectInstallation(0);
  }
  // Reads with at(), which throws for a missing day. Indexing with [] would add a zero record and
  // spoil the later checks on the number of days.
  uint32_t eday(int32_t inv, Stamp t) { return inverter(inv).data.days.at(t).eday; }
};

}  // namespace

// splitYield divides in whole Wh and keeps the remainder apart; share(0) carries all of it. For
// 1000 over 30 days that is 43 on the first day and 33 on the other 29, and 43 + 957 is 1000
// again.
TEST(WorkbenchYield, SplitKeepsTheTotal) {
  struct Case {
    uint32_t yield;
    int days;
    uint32_t per;
    int64_t rem;
  };
  // The edge cases are a division without remainder, a zero yield, fewer Wh than days (5 over 7
  // puts all 5 on the first day) and a single day.
  for (const Case& c : {Case{1000, 30, 33, 10}, Case{900, 3, 300, 0}, Case{0, 31, 0, 0}, Case{5, 7, 0, 5},
                        Case{700, 1, 700, 0}}) {
    SCOPED_TRACE(c.yield);
    YieldSplit s = splitYield(c.yield, c.days);
    EXPECT_EQ(s.per, c.per);
    EXPECT_EQ(s.rem, c.rem);
    EXPECT_EQ(s.share(0), c.per + c.rem);
    // Also evaluated for the one-day case, where share(1) still gives 700: the index is not
    // checked against the number of days, so the caller must keep within them.
    EXPECT_EQ(s.share(1), c.per);
  }
}

// Command 2051 spreads the energy of the selected month over its days, for every selected
// inverter, and replaces the day records that are already there. The test first cancels, then
// confirms.
TEST_F(WorkbenchCommands, MonthDistribution) {
  twoInverters();
  addMonth(inverter(0), day(2017, 6, 1), 1000);
  addDay(inverter(0), day(2017, 6, 10), 77);
  inverter(0).data.days[day(2017, 6, 10)].pacMax = 900;
  selectInverters({1, 0});  // the lists show inverter 0, the one clicked last
  selectRows(WorkbenchList::Months, {"6.2017"});

  // A cancel at the first question must leave the existing day as it was, still 77.
  prompts.queue(PromptAnswer::cancel());
  wb.OnPopupClick(2051);
  EXPECT_EQ(eday(0, day(2017, 6, 10)), 77u);

  selectRows(WorkbenchList::Months, {"6.2017"});
  prompts.queue(PromptAnswer::ok());
  prompts.queue(PromptAnswer::ok());  // 60 day records of two inverters: the question before a big change
  wb.OnPopupClick(2051);
  ASSERT_FALSE(prompts.unanswered());
  // The list of questions keeps growing over the whole test: index 0 is the cancelled one, 1 the
  // repeated warning and 2 the question about the size of the change.
  ASSERT_EQ(prompts.questions().size(), 3u);
  EXPECT_EQ(prompts.questions()[1].caption, "WARNING");
  // The text counts days and months per inverter, so it says 30 days and not 60. The month counts
  // once, although inverter 1 has no record for it yet.
  EXPECT_EQ(prompts.questions()[2].text, "30 Tage und 1 Monat von 2 Wechselrichtern werden überschrieben. Fortfahren?");
  EXPECT_EQ(inverter(0).data.days.size(), 30u);
  // 1000 over 30 days is 33 with 10 left over, and the first day takes the remainder: 43.
  EXPECT_EQ(eday(0, day(2017, 6, 1)), 43u);
  for (int d = 2; d <= 30; ++d) EXPECT_EQ(eday(0, day(2017, 6, d)), 33u) << d;
  // The 10th had a yield of 77 and a pacMax of 900. Its pacMax of 0 shows that the old
  // measurements do not survive the distribution, while the date fields are filled in, the year
  // counted from 2000.
  const DayData& tenth = inverter(0).data.days.at(day(2017, 6, 10));
  EXPECT_EQ(tenth.pacMax, 0u);
  EXPECT_EQ(tenth.day, 10);
  EXPECT_EQ(tenth.month, 6);
  EXPECT_EQ(tenth.year, 17);
  // Inverter 1 had no month record: one is left with 0 and every day is 0.
  ASSERT_EQ(inverter(1).data.months.count(day(2017, 6, 1)), 1u);
  EXPECT_EQ(inverter(1).data.months.at(day(2017, 6, 1)).energy, 0u);
  EXPECT_EQ(inverter(1).data.days.size(), 30u);
  EXPECT_EQ(eday(1, day(2017, 6, 1)), 0u);
}

// In Berlin 29 October 2017 has 25 hours. Days stepped by a fixed 86400 seconds would miss local
// midnight from the 30th on, and eday() would then find no record under those keys. 3100 over 31
// days leaves no remainder, so each day must hold exactly 100.
TEST_F(WorkbenchCommands, MonthDistributionAcrossDaylightSavingEnd) {
  twoInverters();
  addMonth(inverter(0), day(2017, 10, 1), 3100);
  selectInverters({0});
  selectRows(WorkbenchList::Months, {"10.2017"});
  // With one inverter a single confirmation is enough; the second question of the test above does
  // not have to be answered here.
  prompts.queue(PromptAnswer::ok());
  wb.OnPopupClick(2051);
  ASSERT_EQ(inverter(0).data.days.size(), 31u);
  for (int d = 1; d <= 31; ++d) EXPECT_EQ(eday(0, day(2017, 10, d)), 100u) << d;
}

// Command 2052 spreads the yield of the selected day over that day and the empty days after it, up
// to but not including the next recorded day. For inverter 0 that is 900 over 1 to 3 June, 300
// each, and the 555 of 4 June stays.
TEST_F(WorkbenchCommands, GapForward) {
  twoInverters();
  addDay(inverter(0), day(2017, 6, 1), 900);
  addDay(inverter(0), day(2017, 6, 4), 555);
  // The recorded yield is 0, so the command falls back to the value in suspiciousDays. The next
  // record is 3 June, which leaves two days to fill.
  addDay(inverter(1), day(2017, 6, 1), 0);
  inverter(1).data.suspiciousDays[day(2017, 6, 1)].eday = 700;
  addDay(inverter(1), day(2017, 6, 3), 10);
  selectInverters({0, 1});
  selectRows(WorkbenchList::Days, {"01.06.2017"});
  // The capture has to exist before the command runs, because the checks below look for lines
  // logged during it.
  ScopedLogCapture log;
  wb.OnPopupClick(2052);
  EXPECT_EQ(eday(0, day(2017, 6, 1)), 300u);
  EXPECT_EQ(eday(0, day(2017, 6, 2)), 300u);
  EXPECT_EQ(eday(0, day(2017, 6, 3)), 300u);
  EXPECT_EQ(eday(0, day(2017, 6, 4)), 555u);
  EXPECT_EQ(eday(1, day(2017, 6, 1)), 350u);  // the set-aside 700 Wh over two days
  EXPECT_EQ(eday(1, day(2017, 6, 2)), 350u);
  EXPECT_EQ(eday(1, day(2017, 6, 3)), 10u);
  EXPECT_TRUE(log.contains("Number of days is 3"));
  EXPECT_TRUE(log.contains("Start Day is 01.06.2017 00:00:00 - " + std::to_string(day(2017, 6, 1))));
}

// Inverter 0 comes first in the selection and has neither a yield nor a set-aside value. That ends
// the whole run, so inverter 1 keeps its 600 on one day although it has a gap that could be
// filled.
TEST_F(WorkbenchCommands, GapForwardStopsTheRowAtAZeroYield) {
  twoInverters();
  addDay(inverter(0), day(2017, 6, 1), 0);
  addDay(inverter(0), day(2017, 6, 3), 1);
  addDay(inverter(1), day(2017, 6, 1), 600);
  addDay(inverter(1), day(2017, 6, 3), 1);
  selectInverters({0, 1});
  selectRows(WorkbenchList::Days, {"01.06.2017"});
  ScopedLogCapture log;
  wb.OnPopupClick(2052);
  EXPECT_TRUE(log.contains("Error distributing yield: yield was zero!!!"));
  EXPECT_EQ(inverter(1).data.days.count(day(2017, 6, 2)), 0u);  // inverter 1 skipped
  EXPECT_EQ(eday(1, day(2017, 6, 1)), 600u);
  // The zero look-up left a zero record among the set-aside days.
  EXPECT_EQ(inverter(0).data.suspiciousDays.count(day(2017, 6, 1)), 1u);
}

// Command 2053 works towards the past: the 900 of 4 June go to 4, 3 and 2 June, 300 each, and stop
// before the recorded 1 June. A series with no earlier day has no gap to measure, so inverter 1
// only gets a log line and no new records.
TEST_F(WorkbenchCommands, GapBackward) {
  twoInverters();
  addDay(inverter(0), day(2017, 6, 1), 111);
  addDay(inverter(0), day(2017, 6, 4), 900);
  addDay(inverter(1), day(2017, 6, 4), 500);  // the earliest day of its series
  selectInverters({0, 1});
  selectRows(WorkbenchList::Days, {"04.06.2017"});
  ScopedLogCapture log;
  wb.OnPopupClick(2053);
  EXPECT_EQ(eday(0, day(2017, 6, 4)), 300u);
  EXPECT_EQ(eday(0, day(2017, 6, 3)), 300u);
  EXPECT_EQ(eday(0, day(2017, 6, 2)), 300u);
  EXPECT_EQ(eday(0, day(2017, 6, 1)), 111u);
  EXPECT_TRUE(log.contains("Next Day not found!"));
  EXPECT_EQ(inverter(1).data.days.size(), 1u);
}

// The gap commands take their day from selectedDayRow, which the selection alone does not set.
// That is why this test calls setSelectedRows directly instead of selectRows, which also
// right-clicks. Without the row the command ends silently, with neither a change nor a message.
TEST_F(WorkbenchCommands, GapCommandsNeedADayRow) {
  twoInverters();
  addDay(inverter(0), day(2017, 6, 1), 900);
  addDay(inverter(0), day(2017, 6, 4), 1);
  selectInverters({0});
  wb.setSelectedRows(WorkbenchList::Days, {0});  // selected, but never right-clicked
  ASSERT_EQ(wb.selectedDayRow, -1);
  wb.OnPopupClick(2052);
  EXPECT_EQ(inverter(0).data.days.size(), 2u);
  EXPECT_TRUE(prompts.messages().empty());
}

// Command 2055 puts the set-aside record in place of the day and removes it from suspiciousDays.
// The peak power moves along with the yield.
TEST_F(WorkbenchCommands, AcceptSuspiciousYield) {
  twoInverters();
  addDay(inverter(0), day(2017, 6, 1), 0);
  // This reference is good only until the command runs, which removes the element it points to.
  // The checks afterwards therefore look the values up again.
  DayData& s = inverter(0).data.suspiciousDays[day(2017, 6, 1)];
  s.eday = 123456;
  s.pacMax = 4321;
  selectInverters({0});
  selectRows(WorkbenchList::Days, {"01.06.2017"});
  wb.OnPopupClick(2055);
  EXPECT_EQ(eday(0, day(2017, 6, 1)), 123456u);
  EXPECT_EQ(inverter(0).data.days.at(day(2017, 6, 1)).pacMax, 4321u);
  EXPECT_TRUE(inverter(0).data.suspiciousDays.empty());
  // The second run finds nothing set aside and must leave the day alone rather than write a zero
  // over it.
  selectRows(WorkbenchList::Days, {"01.06.2017"});
  wb.OnPopupClick(2055);
  EXPECT_EQ(eday(0, day(2017, 6, 1)), 123456u);
}

// Command 2070 asks for a yield in kWh, a first and a last day. It spreads the yield evenly over
// the days, both ends included, and shares each day among the selected inverters by connectedPdc.
// pacCorrection multiplies here, whereas command 2015 divides by it.
TEST_F(WorkbenchCommands, CorrectSelectedInverters) {
  struct Case {
    const char* name;
    int32_t pdc0, pdc1, correction0;
    std::string from, to;
    uint32_t expect0, expect1;
    int days;
  };
  // 10 kWh over five days is 2000 Wh a day, of which 3000 of 4000 W get 1500 and 1000 of 4000 W
  // get 500. A factor of 1100 makes 1500 into 1650, and a factor of 0 counts as none. With no
  // installed power the days are still written, with 0, and a reversed range writes no days.
  const std::vector<Case> cases = {
      {"weighted by power", 3000, 1000, 1000, "01.06.17", "05.06.17", 1500, 500, 5},
      {"per-mille factor multiplies", 3000, 1000, 1100, "01.06.17", "05.06.17", 1650, 500, 5},
      {"no factor", 3000, 1000, 0, "01.06.17", "05.06.17", 1500, 500, 5},
      {"no installed power", 0, 0, 1000, "01.06.17", "05.06.17", 0, 0, 5},
      {"end before start", 3000, 1000, 1000, "05.06.17", "01.06.17", 0, 0, 0},
      // 27 October 2019 has 25 hours: still one day, which gets the whole yield.
      {"day of 25 hours", 3000, 1000, 1000, "27.10.19", "27.10.19", 7500, 2500, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases run on one workbench, so each starts from a newly installed pair without day
    // records.
    wb.installations.clear();
    twoInverters();
    inverter(0).connectedPdc = c.pdc0;
    inverter(1).connectedPdc = c.pdc1;
    inverter(0).pacCorrection = c.correction0;
    selectInverters({0, 1});
    // The answers are taken in the order they were queued, so they must follow the order of the
    // dialogs: yield, first day, last day.
    prompts.queue(PromptAnswer::withNumber(10));
    prompts.queue(PromptAnswer::withText(c.from));
    prompts.queue(PromptAnswer::withText(c.to));
    wb.OnPopupClick(2070);
    ASSERT_FALSE(prompts.unanswered());
    // The number of days is checked on its own because the loops below pass without testing
    // anything when the map is empty, as in the reversed range.
    EXPECT_EQ(static_cast<int>(inverter(0).data.days.size()), c.days);
    EXPECT_EQ(static_cast<int>(inverter(1).data.days.size()), c.days);
    for (const auto& [t, d] : inverter(0).data.days) EXPECT_EQ(d.eday, c.expect0) << formatStamp(t, 1);
    for (const auto& [t, d] : inverter(1).data.days) EXPECT_EQ(d.eday, c.expect1) << formatStamp(t, 1);
  }
}

// Command 2015 makes the same correction for the whole installation, so no inverter is selected
// here. The factor divides: 1500 / 1.1 is 1363.6, cut to 1363.
TEST_F(WorkbenchCommands, CorrectAllInverters) {
  Installation inst;
  addInverter(inst, 0, 3000).pacCorrection = 1100;
  addInverter(inst, 1, 1000);
  // If its 50000 W counted as well, inverter 0 would get 2000 * 3000 / 54000, that is 111 Wh a day
  // instead of 1500 before the factor.
  addInverter(inst, 2, 50000, FunctionMeter, MeterTotal);  // not weighted, not written
  install(std::move(inst));
  selectInstallation(0);
  prompts.queue(PromptAnswer::withNumber(10));
  prompts.queue(PromptAnswer::withText("01.06.17"));
  prompts.queue(PromptAnswer::withText("05.06.17"));
  wb.OnPopupClick(2015);
  ASSERT_EQ(inverter(0).data.days.size(), 5u);
  EXPECT_EQ(eday(0, day(2017, 6, 3)), 1363u);  // 1500 / 1.1
  EXPECT_EQ(eday(1, day(2017, 6, 3)), 500u);
  EXPECT_TRUE(inverter(2).data.days.empty());
}

// The value divided by the per-mille factor is truncated as it stands, not first rounded to
// single precision: 2200 / 1.1 lies just below 2000.
TEST_F(WorkbenchCommands, CorrectAllInvertersTruncatesTheUnroundedQuotient) {
  struct Case {
    int32_t correction;
    long kwh;
    uint32_t expect;
  };
  // The only inverter takes the full daily amount: 11 kWh over five days is 2200 Wh. Factors of
  // 1000 and 0 leave that unchanged, 1100 gives 1999 after truncation, and 2000 halves the 2000 Wh
  // of the last case to 1000.
  const Case cases[] = {{1100, 11, 1999u}, {1000, 11, 2200u}, {0, 11, 2200u}, {2000, 10, 1000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.correction);
    wb.installations.clear();
    Installation inst;
    addInverter(inst, 0, 3000).pacCorrection = c.correction;
    install(std::move(inst));
    selectInstallation(0);
    prompts.queue(PromptAnswer::withNumber(c.kwh));
    prompts.queue(PromptAnswer::withText("01.06.17"));
    prompts.queue(PromptAnswer::withText("05.06.17"));
    wb.OnPopupClick(2015);
    ASSERT_EQ(inverter(0).data.days.size(), 5u);
    for (const auto& [t, d] : inverter(0).data.days) EXPECT_EQ(d.eday, c.expect) << formatStamp(t, 1);
  }
}

// The days_hist.js column import offers JavaScript files first; the data-file import every file.
TEST_F(WorkbenchCommands, FileSelectorsOfferTheirFilters) {
  struct Case {
    int command;
    const char* caption;
    const char* wildcard;
  };
  // The first filter is a list of label and pattern pairs separated by bars, with the JavaScript
  // pair in front; the second is a bare pattern.
  const Case cases[] = {
      {2040, "Please select the days_hist.js to import data from.", "JavaScript (*.js)|*.js|All Files (*.*)|*.*"},
      {2010, "Select file", "*.*"},
  };
  twoInverters();
  selectInverters({0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Questions add up over the cases, so the test compares with the number asked before and looks
    // at the newest one.
    const size_t asked = prompts.questions().size();
    prompts.queue(PromptAnswer::cancel());
    wb.OnPopupClick(c.command);
    const auto questions = prompts.questions();
    ASSERT_EQ(questions.size(), asked + 1);
    EXPECT_EQ(questions.back().caption, c.caption);
    EXPECT_EQ(questions.back().text, c.wildcard);
  }
}

// A cancelled yield ends the command at once. An empty first date ends it before the last date is
// asked for: only two answers are queued for the second run, and no question may remain
// unanswered.
TEST_F(WorkbenchCommands, CorrectionEndsOnCancelOrEmptyDate) {
  twoInverters();
  selectInverters({0});
  prompts.queue(PromptAnswer::cancel());
  wb.OnPopupClick(2070);
  prompts.queue(PromptAnswer::withNumber(10));
  prompts.queue(PromptAnswer::withText(""));
  wb.OnPopupClick(2070);
  EXPECT_FALSE(prompts.unanswered());
  EXPECT_TRUE(inverter(0).data.days.empty());
}

// Command 2054 exchanges the recorded series of two inverters. Days and minutes move together, and
// a second swap of the same pair restores the start.
TEST_F(WorkbenchCommands, SwapInverterSeries) {
  twoInverters();
  addDay(inverter(0), day(2017, 6, 1), 100);
  addMinute(inverter(1), makeStamp(2017, 6, 1, 12, 0, 0), 500, 7);
  auto swap = [&](long a, long b) {
    prompts.queue(PromptAnswer::withNumber(a));
    prompts.queue(PromptAnswer::withNumber(b));
    wb.OnPopupClick(2054);
  };
  swap(0, 1);
  EXPECT_TRUE(inverter(0).data.days.empty());
  EXPECT_EQ(inverter(0).data.minutes.size(), 1u);
  EXPECT_EQ(eday(1, day(2017, 6, 1)), 100u);
  EXPECT_EQ(inverter(0).connectedPdc, 3000);  // descriptive fields stay
  swap(0, 1);
  EXPECT_EQ(eday(0, day(2017, 6, 1)), 100u);
  EXPECT_EQ(inverter(1).data.minutes.size(), 1u);
  // Swapping an inverter with itself must not lose or change data.
  swap(1, 1);
  EXPECT_EQ(eday(0, day(2017, 6, 1)), 100u);
  swap(0, 5);  // beyond the last index: the dialog does not accept it
  // An index that no device has must not create one; looking it up in the map with [] would add a
  // third inverter.
  EXPECT_EQ(wb.installations.at(0).inverters.size(), 2u);
}

// Index 1 lies between the keys 0 and 2, so a range check alone would let it through. The command
// has to look for the device itself, and it answers with a message instead of adding an empty one.
TEST_F(WorkbenchCommands, SwapWithAKeyGapAddsNoDevice) {
  Installation inst;
  addInverter(inst, 0, 1000);
  addInverter(inst, 2, 1000);
  install(std::move(inst));
  selectInstallation(0);
  prompts.queue(PromptAnswer::withNumber(0));
  prompts.queue(PromptAnswer::withNumber(1));
  wb.OnPopupClick(2054);
  EXPECT_EQ(wb.installations.at(0).inverters.count(1), 0u);
  ASSERT_EQ(prompts.messages().size(), 1u);
  EXPECT_EQ(prompts.messages()[0].caption, "Achtung");
}

// Command 2043 carries the recorded minute yield over to the day: 420, the last and highest value
// of 1 June, with the highest power, 2000, as pacMax. Command 2044 works the yield out from the
// power values instead.
TEST_F(WorkbenchCommands, TransferMinuteYieldToDays) {
  twoInverters();
  // The reference is used across several commands, which works because they change the inverter in
  // place.
  Inverter& inv = inverter(0);
  inv.connectedPdc = 5000;
  addMinute(inv, makeStamp(2017, 6, 1, 10, 0, 0), 1000, 0);
  addMinute(inv, makeStamp(2017, 6, 1, 10, 5, 0), 2000, 100);
  addMinute(inv, makeStamp(2017, 6, 1, 10, 15, 0), 0, 420);
  addMinute(inv, makeStamp(2017, 6, 2, 10, 0, 0), 1000, 900);
  addDay(inv, day(2017, 6, 2), 1);
  inv.data.days[day(2017, 6, 2)].channel35Energy = 77;
  selectInverters({0});
  selectRows(WorkbenchList::Minutes, {"01.06.2017", "02.06.2017"});
  wb.OnPopupClick(2043);
  const DayData& created = inv.data.days.at(day(2017, 6, 1));
  EXPECT_EQ(created.eday, 420u);
  EXPECT_EQ(created.pacMax, 2000u);
  EXPECT_EQ(created.timeStamp, day(2017, 6, 1));
  EXPECT_EQ(created.day, 1);
  EXPECT_EQ(created.month, 6);
  EXPECT_EQ(created.year, 17);
  // A day that already exists is updated and not replaced: yield and peak power are new, while
  // channel35Energy keeps its 77.
  const DayData& existing = inv.data.days.at(day(2017, 6, 2));
  EXPECT_EQ(existing.eday, 900u);
  EXPECT_EQ(existing.pacMax, 1000u);
  EXPECT_EQ(existing.channel35Energy, 77u);

  selectRows(WorkbenchList::Minutes, {"01.06.2017"});
  wb.OnPopupClick(2044);
  // Each power value holds until the next minute record: 1000 W for 5 minutes is 83.3 Wh and 2000
  // W for 10 minutes is 333.3 Wh, together 416.7, cut to 416.
  EXPECT_EQ(inv.data.days.at(day(2017, 6, 1)).eday, 416u);
  // The minute and day lists were rebuilt from the new values.
  EXPECT_EQ(wb.view(WorkbenchList::Days).rows[0].columns[2], "416");
}

// Command 2046 rebuilds the running yield of the selected minute days from the power, and command
// 2045 goes the other way, from differences in yield to power.
TEST_F(WorkbenchCommands, EdayFromPacAndPacFromEday) {
  twoInverters();
  Inverter& inv = inverter(0);
  addMinute(inv, makeStamp(2017, 6, 1, 10, 0, 0), 1000, 99);
  addMinute(inv, makeStamp(2017, 6, 1, 10, 5, 0), 2000, 99);
  addMinute(inv, makeStamp(2017, 6, 1, 10, 15, 0), 0, 99);
  addMinute(inv, makeStamp(2017, 6, 2, 10, 0, 0), 0, 5000);
  addMinute(inv, makeStamp(2017, 6, 2, 10, 5, 0), 0, 5100);
  addMinute(inv, makeStamp(2017, 6, 2, 10, 10, 0), 0, 5050);
  selectInverters({0});
  selectRows(WorkbenchList::Minutes, {"01.06.2017"});
  wb.OnPopupClick(2046);
  // The first record of a day has nothing before it, so its running yield starts at 0 whatever it
  // held before.
  EXPECT_EQ(inv.data.minutes.at(makeStamp(2017, 6, 1, 10, 0, 0)).eday, 0u);
  EXPECT_EQ(inv.data.minutes.at(makeStamp(2017, 6, 1, 10, 5, 0)).eday, 83u);
  // The step from 10:05 to 10:15 is weighted with its real 10 minutes, not with a fixed interval:
  // 83.3 + 333.3 is cut to 416.
  EXPECT_EQ(inv.data.minutes.at(makeStamp(2017, 6, 1, 10, 15, 0)).eday, 416u);
  EXPECT_EQ(inv.data.minutes.at(makeStamp(2017, 6, 2, 10, 5, 0)).eday, 5100u);  // other day untouched

  ScopedLogCapture log;
  selectRows(WorkbenchList::Minutes, {"02.06.2017"});
  wb.OnPopupClick(2045);
  EXPECT_EQ(inv.data.minutes.at(makeStamp(2017, 6, 2, 10, 0, 0)).pac, 0.0f);
  // A rise of 100 Wh within 5 minutes is 100 * 12, that is 1200 W.
  EXPECT_FLOAT_EQ(inv.data.minutes.at(makeStamp(2017, 6, 2, 10, 5, 0)).pac, 1200.0f);
  // The yield falls from 5100 to 5050 here. A negative power is not stored: the value becomes 0
  // and the drop is logged once.
  EXPECT_EQ(inv.data.minutes.at(makeStamp(2017, 6, 2, 10, 10, 0)).pac, 0.0f);
  int negative = 0;
  for (const auto& e : log.sink().entries()) negative += e.text == "Negativer Ertrag in Minutendaten!";
  EXPECT_EQ(negative, 1);
}

TEST_F(WorkbenchCommands, DeleteCommands) {
  twoInverters();
  Inverter& inv = inverter(0);
  // Three records around the day boundary: midnight and 23:59:59 belong to 1 June, midnight of the
  // next day does not. Deleting 1 June must therefore leave exactly one.
  addMinute(inv, makeStamp(2017, 6, 1, 0, 0, 0), 1, 1);
  addMinute(inv, makeStamp(2017, 6, 1, 23, 59, 59), 1, 1);
  addMinute(inv, makeStamp(2017, 6, 2, 0, 0, 0), 1, 1);
  addDay(inv, day(2017, 6, 1), 0);
  inv.data.suspiciousDays[day(2017, 6, 1)].eday = 5;
  addDay(inv, day(2017, 6, 2), 5);
  addMonth(inv, day(2017, 6, 1), 5);
  addMonth(inv, day(2017, 7, 1), 5);
  addYear(inv, day(2017, 1, 1), 5);
  selectInverters({0});
  // Every deletion asks first, however small, naming what goes; a cancel keeps it.
  const auto lastQuestion = [&] { return prompts.questions().empty() ? "" : prompts.questions().back().text; };

  selectRows(WorkbenchList::Minutes, {"01.06.2017"});
  prompts.queue(PromptAnswer::cancel());
  wb.OnPopupClick(2018);
  EXPECT_EQ(inv.data.minutes.size(), 3u);
  EXPECT_EQ(lastQuestion(), "1 Minutentag von 1 Wechselrichter wird gelöscht. Fortfahren?");
  // A cancelled command keeps the selection, so the same rows can be deleted now without selecting
  // them again.
  prompts.queue(PromptAnswer::ok());
  wb.OnPopupClick(2018);
  EXPECT_EQ(inv.data.minutes.size(), 1u);

  selectRows(WorkbenchList::Days, {"01.06.2017"});
  prompts.queue(PromptAnswer::ok());
  wb.OnPopupClick(2013);
  EXPECT_EQ(inv.data.days.count(day(2017, 6, 1)), 0u);
  // Deleting a day removes only the day record; the value set aside for the same date stays.
  EXPECT_EQ(inv.data.suspiciousDays.count(day(2017, 6, 1)), 1u);
  EXPECT_EQ(lastQuestion(), "1 Tag von 1 Wechselrichter wird gelöscht. Fortfahren?");

  selectRows(WorkbenchList::Months, {"6.2017"});
  prompts.queue(PromptAnswer::ok());
  wb.OnPopupClick(2016);
  EXPECT_EQ(inv.data.months.size(), 1u);

  selectRows(WorkbenchList::Years, {"2017"});
  prompts.queue(PromptAnswer::ok());
  wb.OnPopupClick(2017);
  EXPECT_TRUE(inv.data.years.empty());
  EXPECT_FALSE(prompts.unanswered()) << prompts.unansweredCaption();
}

// Runs the whole chain upwards: 2031 creates missing months for the selected days, 2021 sums days
// into months, 2032 creates missing years and 2022 sums months into years. The creating commands
// write 0, so the summing ones have to follow.
TEST_F(WorkbenchCommands, MonthAndYearEntries) {
  twoInverters();
  Inverter& inv = inverter(0);
  addDay(inv, day(2017, 6, 5), 10);
  addDay(inv, day(2017, 7, 5), 20);
  addDay(inv, day(2017, 7, 6), 30);
  addMonth(inv, day(2017, 7, 1), 999);
  selectInverters({0});
  selectRows(WorkbenchList::Days, {"05.06.2017", "05.07.2017"});
  wb.OnPopupClick(2031);
  ASSERT_EQ(inv.data.months.size(), 2u);
  const MonthData& june = inv.data.months.at(day(2017, 6, 1));
  EXPECT_EQ(june.energy, 0u);
  EXPECT_EQ(june.day, 1);
  EXPECT_EQ(june.month, 6);
  EXPECT_EQ(june.year, 17);
  EXPECT_EQ(inv.data.months.at(day(2017, 7, 1)).energy, 999u);  // left as it was

  selectRows(WorkbenchList::Months, {"6.2017", "7.2017"});
  wb.OnPopupClick(2021);
  // June has the single day of 10, July has 20 + 30. The sum replaces the 999 that 2031 had left
  // alone.
  EXPECT_EQ(inv.data.months.at(day(2017, 6, 1)).energy, 10u);
  EXPECT_EQ(inv.data.months.at(day(2017, 7, 1)).energy, 50u);

  selectRows(WorkbenchList::Months, {"7.2017"});
  wb.OnPopupClick(2032);
  ASSERT_EQ(inv.data.years.size(), 1u);
  // A year is keyed by its first of January, which is why its month field is 1.
  EXPECT_EQ(inv.data.years.at(day(2017, 1, 1)).month, 1);

  selectRows(WorkbenchList::Years, {"2017"});
  wb.OnPopupClick(2022);
  EXPECT_EQ(inv.data.years.at(day(2017, 1, 1)).energy, 60u);
  EXPECT_EQ(wb.view(WorkbenchList::Years).rows[0].columns[2], "60");
}

// The sum over no days is 0 and is written all the same, so the earlier 500 is lost. Anyone
// running 2021 on a month without day records has to expect that.
TEST_F(WorkbenchCommands, MonthFromDaysWithoutDaysLeavesAZeroMonth) {
  twoInverters();
  addMonth(inverter(0), day(2017, 6, 1), 500);
  selectInverters({0});
  selectRows(WorkbenchList::Months, {"6.2017"});
  wb.OnPopupClick(2021);
  EXPECT_EQ(inverter(0).data.months.at(day(2017, 6, 1)).energy, 0u);
}

// Commands 2023 and 2024 work without selected inverters or rows, and both ask first. 2024
// rebuilds months from days, and 2023 rebuilds days from minutes and then brings the months into
// line.
TEST_F(WorkbenchCommands, RecomputeNeedsConfirmation) {
  twoInverters();
  Inverter& inv = inverter(0);
  inv.connectedPdc = 5000;
  addDay(inv, day(2017, 6, 1), 7);
  addMinute(inv, makeStamp(2017, 6, 2, 10, 0, 0), 1000, 900);
  prompts.queue(PromptAnswer::cancel());
  wb.OnPopupClick(2023);
  EXPECT_EQ(inv.data.days.size(), 1u);
  prompts.queue(PromptAnswer::ok());
  wb.OnPopupClick(2024);
  EXPECT_EQ(inv.data.months.at(day(2017, 6, 1)).energy, 7u);
  prompts.queue(PromptAnswer::ok());
  wb.OnPopupClick(2023);
  // 1 June had a day record but no minutes, so the rebuild drops it. Only 2 June remains, and the
  // month goes from 7 to 900.
  ASSERT_EQ(inv.data.days.size(), 1u);
  EXPECT_EQ(inv.data.days.at(day(2017, 6, 2)).eday, 900u);
  EXPECT_EQ(inv.data.months.at(day(2017, 6, 1)).energy, 900u);
}

// Command 2047 fills the series of a total meter from the other devices of the installation. Its
// own earlier month record is not kept.
TEST_F(WorkbenchCommands, TotalMeterSeries) {
  Installation inst;
  addInverter(inst, 0, 1000);
  addInverter(inst, 1, 1000, FunctionMeter, 0);
  addInverter(inst, 2, 1000, FunctionSpecial);
  addInverter(inst, 3, 1000, FunctionMeter, MeterTotal);
  for (int32_t k : {0, 1, 2}) {
    addDay(inst.inverters[k], day(2017, 6, 1), 100);
    addMinute(inst.inverters[k], makeStamp(2017, 6, 1, 12, 0, 0), 50, 10);
  }
  addMonth(inst.inverters[3], day(2017, 6, 1), 1);
  install(std::move(inst));
  selectInstallation(0);
  // The right-click alone picks the meter for the command. Its row is looked up by key, and the
  // entry for this command must be the last of the five in the menu.
  auto menu = wb.OnRightClick(WorkbenchList::Inverters, rowOfKey(WorkbenchList::Inverters, 3));
  ASSERT_EQ(menu.size(), 5u);
  EXPECT_EQ(menu.back().id, 2047);
  wb.OnPopupClick(2047);
  wb.OnPopupClick(2047);
  Inverter& meter = inverter(3);
  // Two of the three devices with 100 Wh count towards the total. The day is still 200 after the
  // second run, so the day series is built anew each time.
  EXPECT_EQ(meter.data.days.at(day(2017, 6, 1)).eday, 200u);
  EXPECT_TRUE(meter.data.months.empty());
  const MinuteData& m = meter.data.minutes.at(makeStamp(2017, 6, 1, 12, 0, 0));
  EXPECT_EQ(m.eday, 40u);  // copied once, then added three times
  EXPECT_FLOAT_EQ(m.pac, 200.0f);
}

// Each command checks its selection before it asks or changes anything. The installation is
// checked first: 2051 and 2070 ask for it when it is missing and for the inverter only once it is
// there.
TEST_F(WorkbenchCommands, PreconditionsChangeNothing) {
  struct Case {
    int id;
    bool installationSelected;
    std::string message;
  };
  const std::vector<Case> cases = {
      {2051, false, "Bitte Anlage auswählen"}, {2070, false, "Bitte Anlage auswählen"},
      {2015, false, "Bitte Anlage auswählen"}, {2043, false, "Bitte Anlage auswählen"},
      {2051, true, "Bitte WR auswählen"},      {2052, true, "Bitte WR auswählen"},
      {2013, true, "Bitte WR auswählen"},      {2046, true, "Bitte WR auswählen"},
      {2070, true, "Bitte WR auswählen"},      {2021, true, "Bitte WR auswählen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Each case gets its own prompts and workbench, because messages add up and a selection would
    // carry over. The prompts come first, since the workbench uses them and must not outlive them.
    kv::ScriptedPrompts p;
    Workbench bench(p);
    bench.console = nullptr;
    Installation inst;
    addDay(addInverter(inst, 0, 1000), day(2017, 6, 1), 5);
    bench.installations[0] = inst;
    bench.RefreshInstallationView();
    if (c.installationSelected) bench.OnSelect(WorkbenchList::Installations, 0);
    bench.OnPopupClick(c.id);
    ASSERT_EQ(p.messages().size(), 1u);
    EXPECT_EQ(p.messages()[0].caption, "Achtung");
    EXPECT_EQ(p.messages()[0].text, c.message);
    EXPECT_TRUE(p.questions().empty());
    EXPECT_EQ(bench.installations.at(0).inverters.at(0).data.days.size(), 1u);
  }
}
