// Findings of a whole installation: each kind on a crafted installation, runs of days as one
// finding, and a finding gone after its suggested repair, scripted as kvtool workbench runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/model/aggregation.h"
#include "core/workbench/findings.h"
#include "core/workbench/workbench_commands.h"
#include "core/workbench/workbench_script.h"
#include "workbench_fixture.h"

using namespace kv;
using kvtest::day;

namespace {

// Two inverters of 1000 W, June 2017 logged daily with 3000 Wh each, months and years computed
// from the days: no list marks anything.
Installation cleanInstallation() {
  Installation inst;
  inst.name = "crafted";
  for (int32_t key : {0, 1}) {
    Inverter& inv = kvtest::addInverter(inst, key, 1000);
    for (int d = 1; d <= 30; ++d) kvtest::addDay(inv, day(2017, 6, d), 3000);
  }
  // Runs after both inverters have their days, because months and years are derived from them: 30
  // days of 3000 Wh give 90000 Wh per inverter for June and for 2017.
  monthsAndYearsFromDays(inst);
  return inst;
}

// Filled by position in the case tables, so the field order must match them. The span of a month
// or year finding covers the whole period while its count stays 1; a run of days counts its days.
// A colour of nullopt means the finding must carry none.
struct Expected {
  FindingKind kind;
  int32_t inverter;
  Stamp first;
  Stamp last;
  int count;
  std::string mark;
  std::optional<Colour> colour;
  int firstRepair;  // 0: none
};

// Used for failure messages only. Colour and repairs are left out, so a mismatch there shows only
// in its own check.
std::string describe(const Finding& f) {
  return std::string(findingKindName(f.kind)) + " inverter " + std::to_string(f.inverter) + " " +
         formatStamp(f.first, FormatDateLong) + "-" + formatStamp(f.last, FormatDateLong) + " x" +
         std::to_string(f.count) + " \"" + f.mark + "\"";
}

// Adds a sample every five minutes with both ends included, so 10 to 12 o'clock gives 25 samples.
// Power stays constant while the day counter climbs evenly from 0 to edayEnd. toHour must be
// greater than fromHour, otherwise the division by samples - 1 fails. With 500 W over these two
// hours the curve holds 1000 Wh, short of the 3000 Wh the day value states.
void sprinkleMinutes(Inverter& inv, Stamp dayStart, int fromHour, int toHour, float pac, uint32_t edayEnd) {
  const int samples = (toHour - fromHour) * 12 + 1;
  for (int i = 0; i < samples; ++i) {
    // Multiplied in 64 bits before dividing, so a large counter cannot overflow and the last
    // sample hits edayEnd exactly. For 8 to 16 o'clock and 3000 Wh, sample 48 of 0 to 96 gives
    // 1500.
    const uint32_t eday = static_cast<uint32_t>(static_cast<uint64_t>(edayEnd) * i / (samples - 1));
    kvtest::addMinute(inv, dayStart + fromHour * 3600 + i * 300, pac, eday);
  }
}

class FindingsTest : public kvtest::WorkbenchTest {};

}  // namespace

TEST_F(FindingsTest, EveryKindWithItsInverterRangeAndCount) {
  struct Case {
    const char* name;
    std::function<void(Installation&)> craft;
    // In the order findings() returns them, since they are compared index by index.
    std::vector<Expected> expected;
  };
  // Cases that change days recompute months and years, so that only the intended finding appears.
  // The two cases that change a month value leave the year at 90000 Wh on purpose: against no
  // month at all, or one of 100000 Wh, it is off by more than 10% and brings a YearMark along.
  const std::vector<Case> cases = {
      {"installation without marks", [](Installation&) {}, {}},
      {"five missing days are one finding",
       [](Installation& inst) {
         for (int d = 10; d <= 14; ++d) inst.inverters[1].data.days.erase(day(2017, 6, d));
         // Without this the month would still say 90000 Wh against 25 remaining days with 75000 Wh
         // and be marked as well.
         monthsAndYearsFromDays(inst);
       },
       {{FindingKind::MissingDay, 1, day(2017, 6, 10), day(2017, 6, 14), 5, "Kein Tageswert, andere Geraete haben einen",
         std::nullopt, 2053}}},
      {"yield too high on two days",
       [](Installation& inst) {
         // 12 and 11.001 Wh per W on neighbouring days get the same mark, so they form one finding
         // with count 2.
         kvtest::addDay(inst.inverters[0], day(2017, 6, 5), 12000);
         kvtest::addDay(inst.inverters[0], day(2017, 6, 6), 11001);
         monthsAndYearsFromDays(inst);
       },
       {{FindingKind::DayMark, 0, day(2017, 6, 5), day(2017, 6, 6), 2, "Ertrag zu Hoch", kColourRed, 2053}}},
      {"month value missing",
       [](Installation& inst) { inst.inverters[0].data.months.erase(day(2017, 6, 1)); },
       {{FindingKind::DayMark, 0, day(2017, 6, 1), day(2017, 6, 30), 30, "Monatswert fehlt", kColourTealGrey, 2031},
        {FindingKind::YearMark, 0, day(2017, 1, 1), day(2017, 12, 31), 1, "Abweichung zu Monatsdaten >10%",
         kColourRed, 2022}}},
      {"a day outside the regulation range",
       [](Installation& inst) {
         // One extra day causes two findings: the mark on inverter 0, and a missing day on
         // inverter 1, which has no value for that date.
         kvtest::addDay(inst.inverters[0], day(2017, 5, 1), 3000);
         monthsAndYearsFromDays(inst);
       },
       {{FindingKind::DayMark, 0, day(2017, 5, 1), day(2017, 5, 1), 1, "Datum ausserhalb Regelbereich", kColourMagenta,
         2013},
        // Before inverter 1's first day: nothing to spread, the finding informs.
        {FindingKind::MissingDay, 1, day(2017, 5, 1), day(2017, 5, 1), 1, "Kein Tageswert, andere Geraete haben einen",
         std::nullopt, 0}}},
      {"a set-aside value beside a plausible day",
       [](Installation& inst) {
         // Only the set-aside map changes. The day keeps its 3000 Wh, so months and years still
         // agree without recomputing.
         DayData& s = inst.inverters[0].data.suspiciousDays[day(2017, 6, 20)];
         s.timeStamp = day(2017, 6, 20);
         s.eday = 50000;
       },
       {{FindingKind::SetAside, 0, day(2017, 6, 20), day(2017, 6, 20), 1, "Beiseitegelegter Wert", std::nullopt,
         2055}}},
      {"a set-aside value in place of the day is a mark, not also a silent day",
       [](Installation& inst) {
         // A zero day beside a sibling with 3000 Wh would by itself be a silent inverter; the
         // set-aside value below turns it into a day mark, and just that one finding may appear.
         kvtest::addDay(inst.inverters[0], day(2017, 6, 21), 0);
         DayData& s = inst.inverters[0].data.suspiciousDays[day(2017, 6, 21)];
         s.timeStamp = day(2017, 6, 21);
         s.eday = 5000;
         monthsAndYearsFromDays(inst);
       },
       {{FindingKind::DayMark, 0, day(2017, 6, 21), day(2017, 6, 21), 1, "Manuelle Datenkorrektur?", kColourLightRed,
         2055}}},
      {"no yield while the sibling produces",
       [](Installation& inst) {
         kvtest::addDay(inst.inverters[1], day(2017, 6, 25), 0);
         kvtest::addDay(inst.inverters[1], day(2017, 6, 26), 0);
         monthsAndYearsFromDays(inst);
       },
       {{FindingKind::SilentInverter, 1, day(2017, 6, 25), day(2017, 6, 26), 2,
         "Kein Ertrag, die anderen Geraete erzeugen", std::nullopt, 2070}}},
      {"no yield on a dull day of the sibling is no finding",
       [](Installation& inst) {
         kvtest::addDay(inst.inverters[1], day(2017, 6, 25), 0);
         // The low sibling yield is what separates this from the previous case, where the sibling
         // made 3 Wh per W.
         kvtest::addDay(inst.inverters[0], day(2017, 6, 25), 400);  // 0.4 Wh per W
         monthsAndYearsFromDays(inst);
       },
       {}},
      {"month and year values off",
       [](Installation& inst) { inst.inverters[0].data.months[day(2017, 6, 1)].energy = 100000; },
       {{FindingKind::MonthMark, 0, day(2017, 6, 1), day(2017, 6, 30), 1, "Abweichung zu Tagesdaten >10%", kColourRed,
         2021},
        {FindingKind::YearMark, 0, day(2017, 1, 1), day(2017, 12, 31), 1, "Abweichung zu Monatsdaten >10%",
         kColourRed, 2022}}},
      {"a minute day with a counter but no power",
       [](Installation& inst) { sprinkleMinutes(inst.inverters[0], day(2017, 6, 3), 8, 16, 0, 3000); },
       {{FindingKind::MinuteDay, 0, day(2017, 6, 3), day(2017, 6, 3), 1, "Pac fehlt", kColourYellow, 2045}}},
      {"a minute day whose curve misses the day value",
       [](Installation& inst) { sprinkleMinutes(inst.inverters[0], day(2017, 6, 4), 10, 12, 500, 1000); },
       {{FindingKind::DayCurve, 0, day(2017, 6, 4), day(2017, 6, 4), 1, "TK present (1000 / 1000)", std::nullopt,
         2043}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst = cleanInstallation();
    c.craft(inst);
    const std::vector<Finding> got = findings(inst);
    std::string all;
    for (const Finding& f : got) all += describe(f) + "\n";
    // Must stop here on a mismatch, as the loop indexes the expected list by the position in got.
    // It also ends the whole test, so later cases do not run.
    ASSERT_EQ(got.size(), c.expected.size()) << all;
    for (size_t i = 0; i < got.size(); ++i) {
      const Finding& f = got[i];
      const Expected& e = c.expected[i];
      SCOPED_TRACE(describe(f));
      EXPECT_EQ(f.kind, e.kind);
      EXPECT_EQ(f.inverter, e.inverter);
      EXPECT_EQ(f.first, e.first);
      EXPECT_EQ(f.last, e.last);
      EXPECT_EQ(f.count, e.count);
      EXPECT_EQ(f.mark, e.mark);
      EXPECT_EQ(f.colour, e.colour);
      if (e.firstRepair == 0) {
        EXPECT_TRUE(f.repairs.empty());
      } else {
        // front() on an empty vector is undefined, hence an assertion that stops.
        ASSERT_FALSE(f.repairs.empty());
        EXPECT_EQ(f.repairs.front().id, e.firstRepair);
        EXPECT_EQ(f.repairs.front().label, commandLabel(e.firstRepair));
      }
    }
  }
}

TEST_F(FindingsTest, RunsEndAtAGapAndAtAnotherMark) {
  Installation inst = cleanInstallation();
  // Too high on 5 and 6 June, then 8 June: two findings; a meter-like text with figures would
  // group, but plain marks of another text never do.
  for (int d : {5, 6, 8}) kvtest::addDay(inst.inverters[0], day(2017, 6, d), 20000);
  // 7 June keeps its 3000 Wh without a mark and so splits the run into 5 to 6 June and 8 June.
  monthsAndYearsFromDays(inst);
  const auto got = findings(inst);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].count, 2);
  EXPECT_EQ(got[1].first, day(2017, 6, 8));
  EXPECT_EQ(got[1].count, 1);
  // Counts findings, not days: 2 here, although three days are marked.
  EXPECT_EQ(findingCounts(got)[static_cast<size_t>(FindingKind::DayMark)], 2);
}

TEST_F(FindingsTest, TheSuggestedRepairScriptedAsKvtoolWorkbenchRemovesTheFinding) {
  struct Case {
    const char* name;
    std::function<void(Installation&)> craft;
    FindingKind kind;
    int32_t inverter;
    const char* script;
  };
  const std::vector<Case> cases = {
      {"missing days spread back from the day after the gap",
       [](Installation& inst) {
         // The script selects 15 June, the first day still present after the gap, rather than the
         // missing days.
         for (int d = 10; d <= 14; ++d) inst.inverters[1].data.days.erase(day(2017, 6, d));
         monthsAndYearsFromDays(inst);
       },
       FindingKind::MissingDay, 1,
       "select installation 0\nselect inverters 1\nselect days 15.06.2017\ncommand 2053\n"},
      {"the month entries created",
       [](Installation& inst) { inst.inverters[0].data.months.erase(day(2017, 6, 1)); }, FindingKind::DayMark, 0,
       "select installation 0\nselect inverters 0\nselect days 01.06.2017\ncommand 2031\n"},
      {"the set-aside value taken",
       [](Installation& inst) {
         DayData& s = inst.inverters[0].data.suspiciousDays[day(2017, 6, 20)];
         s.timeStamp = day(2017, 6, 20);
         s.eday = 2900;
       },
       FindingKind::SetAside, 0, "select installation 0\nselect inverters 0\nselect days 20.06.2017\ncommand 2055\n"},
      {"the month value computed from the days",
       [](Installation& inst) { inst.inverters[0].data.months[day(2017, 6, 1)].energy = 100000; },
       FindingKind::MonthMark, 0, "select installation 0\nselect inverters 0\nselect months 6.2017\ncommand 2021\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the bench, which is built on it and is destroyed first. The runner gets the
    // same object, so script and bench share one set of prompts.
    ScriptedPrompts scripted;
    Workbench bench(scripted);
    bench.console = nullptr;
    Installation inst = cleanInstallation();
    c.craft(inst);
    // Takes the installation as a parameter because the crafted one is moved into the bench before
    // the second check. Only kind and inverter are compared, so findings of another kind left
    // after the repair do not fail the case.
    auto has = [&](const Installation& i) {
      for (const Finding& f : findings(i))
        if (f.kind == c.kind && f.inverter == c.inverter) return true;
      return false;
    };
    // Proves the finding exists beforehand; otherwise a case that crafts nothing would pass the
    // final check.
    ASSERT_TRUE(has(inst));
    // Key 0 is what "select installation 0" in the scripts refers to. From here on inst is moved
    // from and must not be read.
    bench.installations[0] = std::move(inst);
    bench.RefreshInstallationView();
    std::vector<ScriptStatement> statements;
    ScriptError error;
    ASSERT_TRUE(parseWorkbenchScript(c.script, statements, error)) << error.message;
    // Takes both output streams of the runner; the temporary file vanishes when closed.
    std::FILE* sink = std::tmpfile();
    WorkbenchScriptRunner runner(bench, scripted, sink, sink);
    // EXPECT rather than ASSERT, so that a failed run still reaches the fclose below.
    EXPECT_EQ(runner.run(statements), 0);
    std::fclose(sink);
    // Looks at the bench's own installation, the one the script worked on. at() throws if the
    // entry is gone, whereas operator[] would create an empty one without findings and let the
    // check pass.
    EXPECT_FALSE(has(bench.installations.at(0)));
  }
}
