// Round trips over generated installations: a V2 backup read, written as V3 and read back gives
// the same devices and series; a V3 file read and written again is the same file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "core/formats/backup_reader.h"
#include "core/formats/backup_v3_reader.h"
#include "core/formats/backup_writer.h"
#include "core/model/calendar.h"
#include "core/model/tables.h"
#include "test_support.h"

using namespace kv;

namespace {

// A V2 backup of random devices over random days, with the stamps of both daylight-saving
// changes among its minutes.
struct Generated {
  // Holds the devices only, with no series, so a test can copy it both as the target of the V2
  // import and as a configured installation that has no data yet.
  Installation config;  // the devices, as a configuration would set them up
  std::string v2;
};

// Device settings and file text come from one random engine, so the order of the pick calls is
// part of the result: a call added or moved changes what a given seed produces from there on. The
// setup in config and the text in v2 have to agree on device numbers and serials.
Generated generate(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Generated g;
  const int n = pick(1, 4);
  std::ostringstream v2;
  v2 << "# generated backup " << seed << "\n#SN\n";
  const int functions[] = {FunctionInverter, FunctionSpecial, FunctionMeter, FunctionInverterExt, 3};
  const int types[] = {1, 2, 9, 17};
  for (int i = 0; i < n; ++i) {
    Inverter& inv = g.config.inverters[i];
    inv.index = i;
    inv.inverterType = types[pick(0, 3)];
    inv.deviceFunction = functions[pick(0, 4)];
    // The inner pick runs for meters only, so the number of draws per device depends on its
    // function.
    inv.meterKind = inv.deviceFunction == FunctionMeter ? (pick(0, 1) ? MeterTotal : MeterConsumption) : 0;
    inv.stringCount = pick(0, 3);
    inv.hasTemperature = pick(0, 1) == 1;
    inv.subKind = inv.deviceFunction == FunctionSpecial ? pick(0, 3) : 0;
    inv.serial = "SN" + std::to_string(seed) + "-" + std::to_string(i);
    inv.serialAlt = "ALT" + std::to_string(seed) + "-" + std::to_string(i);
    inv.connectedPdc = 100000;
    // The count is drawn once, in the loop's initializer. It may be 0, leaving the list empty, and
    // the same channel may be drawn twice.
    for (int c = pick(0, 6); c > 0; --c) inv.channels.push_back(static_cast<uint16_t>(pick(0, 53)));
    // The largest uint16_t value, far outside the 0 to 53 drawn above, goes last in the list for
    // about one device in six.
    if (pick(0, 5) == 0) inv.channels.push_back(65535);
    inv.channelCount = static_cast<uint16_t>(inv.channels.size());
    v2 << "1;" << i << ";" << inv.serial << "\n";
  }
  g.config.configLoaded = true;

  // Minutes: the spring and autumn changes and an ordinary day, with groups for some devices.
  v2 << "#MIN\n";
  std::vector<Stamp> stamps;
  for (int h = 0; h < 6; ++h)
    for (int m = 0; m < 60; m += 20) {
      // Hours 0 to 5 lie around the change. Berlin clocks jump from 02:00 to 03:00 that day, so
      // 02:00, 02:20 and 02:40 are requested although the local day does not have them.
      stamps.push_back(makeStamp(2017, 3, 26, h, m));
      stamps.push_back(makeStamp(2017, 10, 29, h, m));
      stamps.push_back(makeStamp(2018, 6, 1, h + 10, m));
    }
  // The loop gives only minutes 0, 20 and 40, so 02:30 is a new time for that day. In UTC the
  // first 02:30 is 00:30 and the second, an hour later, is 01:30.
  stamps.push_back(makeStamp(2017, 10, 29, 2, 30) + 3600);  // the second 02:30 of the autumn day
  for (Stamp t : stamps) {
    // Groups carry no device number and are filled from device 0 upwards. Device 0 is therefore in
    // every line, while later devices may lack some stamps.
    const int groups = pick(1, n);
    v2 << "2;0;" << formatStamp(t, FormatDateTimeShort) << ";" << groups;
    for (int i = 0; i < groups; ++i) {
      const Inverter& inv = g.config.inverters.at(i);
      std::vector<std::pair<int, int>> pairs;
      if (inv.deviceFunction == FunctionSpecial) {
        pairs = {{16, pick(0, 5000)}, {22, pick(0, 90000)}, {8, pick(0, 800)}, {17, pick(-20, 60)}};
      } else {
        pairs = {{0, pick(0, 9000)}, {4, pick(0, 90000)}};
        for (int s = 0; s < 3; ++s) {
          // All three strings get values whatever stringCount says; s = 2 gives channels 3 and 14.
          // The comparison of rebuilt values later looks only at the strings the device has.
          pairs.push_back({1 + s, pick(0, 4000)});
          pairs.push_back({12 + s, pick(0, 900)});
        }
        if (inv.hasTemperature) pairs.push_back({11, pick(-20, 70)});
      }
      // An extra pair may repeat a channel already in the list with another value, so raw lists
      // with duplicates are covered too. Extras must be added before the pair count is written.
      for (int extra = pick(0, 2); extra > 0; --extra) pairs.push_back({pick(0, 53), pick(-100000, 100000)});
      v2 << ";" << pairs.size();
      for (auto [c, v] : pairs) v2 << ";" << c << ";" << v;
    }
    v2 << "\n";
  }

  // Days, months and years, not every line for every device.
  v2 << "#\n";
  // Year end, both clock change days, the last day of February and an ordinary day.
  const Stamp dayStamps[] = {makeStamp(2016, 12, 31), makeStamp(2017, 3, 26), makeStamp(2017, 10, 29),
                             makeStamp(2018, 2, 28), makeStamp(2018, 6, 1)};
  for (Stamp d : dayStamps) {
    const int groups = pick(1, n);
    v2 << "2;1;" << formatStamp(d, FormatDateShort) << ";" << groups;
    // A day group has two values, whereas the month and year groups below have one.
    for (int i = 0; i < groups; ++i) v2 << ";" << pick(0, 60000) << ";" << pick(0, 9000);
    v2 << "\n";
  }
  v2 << "#\n";
  for (int month : {1, 3, 10, 12}) {
    const int groups = pick(1, n);
    // Pads the month to two digits: 3 becomes 01.03.17, and 10 becomes 01.10.17.
    v2 << "2;2;01." << (month < 10 ? "0" : "") << month << ".17;" << groups;
    for (int i = 0; i < groups; ++i) v2 << ";" << pick(0, 900000);
    v2 << "\n";
  }
  v2 << "#\n";
  for (int year : {16, 17, 18}) {
    const int groups = pick(1, n);
    v2 << "2;3;01.01." << year << ";" << groups;
    for (int i = 0; i < groups; ++i) v2 << ";" << pick(0, 9000000);
    v2 << "\n";
  }
  v2 << "#Event\n9;\n";
  g.v2 = v2.str();
  return g;
}

// Values the layout carries beyond the V2 file: further energies and the installation's totals.
void addV3OnlyValues(Installation& inst, unsigned seed) {
  // An engine of its own keeps these values independent of how many numbers generate() drew.
  std::mt19937 rng(seed * 7 + 1);
  auto value = [&] { return static_cast<uint32_t>(std::uniform_int_distribution<int>(0, 5000)(rng)); };
  for (auto& [key, inv] : inst.inverters) {
    (void)key;
    for (auto& [k, d] : inv.data.days) d.channel35Energy = value();
    for (auto& [k, m] : inv.data.months) m.channel36Energy = value();
  }
  // Totals are created for the periods the first device has. There must be at least one device,
  // which generate() ensures by drawing n from 1 up.
  const InverterData& first = inst.inverters.begin()->second.data;
  for (const auto& [k, d] : first.days) inst.totals.days[k].selfConsumptionWs = value();
  for (const auto& [k, m] : first.months) inst.totals.months[k].channel35IntKwh = value();
  for (const auto& [k, y] : first.years) inst.totals.years[k].selfConsumptionKwh = value();
}

std::vector<int32_t> newChannels(const std::vector<uint16_t>& old) {
  std::vector<int32_t> out;
  // The cast keeps the low 16 bits, so a mapped result of -1 would compare as 65535.
  for (uint16_t c : old) out.push_back(static_cast<uint16_t>(map_old_channel(c)));
  return out;
}

// Order and repeated channels are kept, so comparing two results also checks the sequence of the
// pairs.
std::vector<std::pair<int32_t, int32_t>> newPairs(const RawChannels& raw) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (auto [c, v] : raw) out.emplace_back(static_cast<uint16_t>(map_old_channel(c)), v);
  return out;
}

// The minute values a rebuilt line carries for the device.
void expectSameRebuiltValues(const Inverter& inv, const MinuteData& a, const MinuteData& b) {
  EXPECT_EQ(a.pac, b.pac);
  EXPECT_EQ(a.eday, b.eday);
  const int fn = inv.deviceFunction;
  if (fn == FunctionSpecial) {
    EXPECT_EQ(a.temperature(), b.temperature());
    // subKind works as two flags here: 1 checks value18, 2 checks value19, 3 checks both and 0
    // neither.
    if (inv.subKind == 1 || inv.subKind == 3) {
      EXPECT_EQ(a.value18(), b.value18());
    }
    if (inv.subKind == 2 || inv.subKind == 3) {
      EXPECT_EQ(a.value19(), b.value19());
    }
    return;
  }
  if (fn == FunctionMeter) return;
  // Clamps the count to 1 to 3, so a device with stringCount 0 still has its first string
  // compared.
  const int strings = std::min(std::max(inv.stringCount, 1), 3);
  for (int s = 0; s < strings; ++s) {
    EXPECT_EQ(a.pdc[s], b.pdc[s]) << s;
    EXPECT_EQ(a.udc[s], b.udc[s]) << s;
  }
  if (inv.hasTemperature) {
    EXPECT_EQ(a.temperature(), b.temperature());
  }
  if (fn == FunctionInverterExt) {
    EXPECT_EQ(a.channel35(), b.channel35());
    EXPECT_EQ(a.channel38(), b.channel38());
  }
}

template <class Period>
void expectSamePeriods(const Series<Period>& a, const Series<Period>& b) {
  ASSERT_EQ(a.size(), b.size());
  // Only ia is tested against the end. The size assertion above returns on a mismatch, which keeps
  // ib from running past its own end.
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    EXPECT_EQ(ia->first, ib->first);
    EXPECT_EQ(ia->second.energy, ib->second.energy);
    EXPECT_EQ(ia->second.channel35Energy, ib->second.channel35Energy);
    EXPECT_EQ(ia->second.channel36Energy, ib->second.channel36Energy);
    EXPECT_EQ(ia->second.timeStamp, ib->second.timeStamp);
    EXPECT_EQ(ia->second.day, ib->second.day);
    EXPECT_EQ(ia->second.month, ib->second.month);
    EXPECT_EQ(ia->second.year, ib->second.year);
  }
}

enum Variant { NoMinutes, RawMinutes, RebuiltMinutes };

// `written` is the installation as the writer left it (padded); `back` what the V3 file gave.
void expectSameInstallation(const Installation& written, const Installation& back, Variant variant) {
  // A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
  ASSERT_EQ(written.inverters.size(), back.inverters.size());
  for (const auto& [key, a] : written.inverters) {
    SCOPED_TRACE("device " + std::to_string(key));
    ASSERT_TRUE(back.inverters.count(key));
    const Inverter& b = back.inverters.at(key);
    EXPECT_EQ(a.inverterType, b.inverterType);
    EXPECT_EQ(a.deviceFunction, b.deviceFunction);
    EXPECT_EQ(a.meterKind, b.meterKind);
    EXPECT_EQ(a.stringCount, b.stringCount);
    EXPECT_EQ(a.identity(), b.identity());
    // Both sides go through the mapping, so two old channels that map to the same new one count as
    // equal.
    EXPECT_EQ(newChannels(a.channels), newChannels(b.channels));

    ASSERT_EQ(a.data.days.size(), b.data.days.size());
    for (const auto& [k, d] : a.data.days) {
      ASSERT_TRUE(b.data.days.count(k));
      const DayData& e = b.data.days.at(k);
      EXPECT_EQ(d.eday, e.eday);
      EXPECT_EQ(d.channel35Energy, e.channel35Energy);
      EXPECT_EQ(d.channel36Energy, e.channel36Energy);
      EXPECT_EQ(d.timeStamp, e.timeStamp);
      EXPECT_EQ(d.day, e.day);
      EXPECT_EQ(d.month, e.month);
      EXPECT_EQ(d.year, e.year);
    }
    expectSamePeriods(a.data.months, b.data.months);
    expectSamePeriods(a.data.years, b.data.years);

    if (variant == NoMinutes) {
      EXPECT_TRUE(b.data.minutes.empty());
      // Skips only this device's minutes; the totals after the loop are still compared.
      continue;
    }
    ASSERT_EQ(a.data.minutes.size(), b.data.minutes.size());
    for (const auto& [t, m] : a.data.minutes) {
      ASSERT_TRUE(b.data.minutes.count(t)) << formatStamp(t, FormatDateTimeShort);
      const MinuteData& n = b.data.minutes.at(t);
      EXPECT_EQ(n.timeStamp, t);
      // A minute without raw pairs has nothing to compare pair by pair, so even in the raw variant
      // it is checked by its values.
      if (variant == RawMinutes && !m.rawChannels.empty()) {
        EXPECT_EQ(newPairs(m.rawChannels), newPairs(n.rawChannels));
      } else {
        expectSameRebuiltValues(a, m, n);
      }
    }
  }
  // Days are looked up one way without comparing sizes, so extra days in `back` pass here. Months
  // and years below must match in number as well.
  for (const auto& [k, d] : written.totals.days) {
    ASSERT_TRUE(back.totals.days.count(k));
    EXPECT_EQ(d.selfConsumptionWs, back.totals.days.at(k).selfConsumptionWs);
    EXPECT_EQ(d.channel35IntWs, back.totals.days.at(k).channel35IntWs);
  }
  auto sameTotals = [](const auto& a, const auto& b) {
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [k, p] : a) {
      ASSERT_TRUE(b.count(k));
      EXPECT_EQ(p.selfConsumptionKwh, b.at(k).selfConsumptionKwh);
      EXPECT_EQ(p.channel35IntKwh, b.at(k).channel35IntKwh);
    }
  };
  sameTotals(written.totals.months, back.totals.months);
  sameTotals(written.totals.years, back.totals.years);
}

// Without a newline, find gives npos and adding 1 wraps to 0, so the whole text is returned.
std::string withoutFirstLine(const std::string& text) { return text.substr(text.find('\n') + 1); }

// The members are constructed before the test body runs, so generate() already makes and formats
// its stamps in Berlin time.
struct BackupV3RoundTrip : ::testing::TestWithParam<unsigned> {
  // Berlin for the test, the zone before it afterwards (other tests run in the zone of the run).
  kvtest::ZoneScope berlin_{"Europe/Berlin"};
  kvtest::TempDir dir;
};

}  // namespace

TEST_P(BackupV3RoundTrip, V2ThroughV3KeepsTheInstallation) {
  const unsigned seed = GetParam();
  const Generated g = generate(seed);
  const std::string v2Path = dir.file("kalmovik_backup_v2.dat");
  kvtest::writeFile(v2Path, g.v2);
  ScriptedPrompts prompts;
  Installation model = g.config;
  ASSERT_TRUE(ImportFromBackupDAT(model, v2Path, prompts));
  // Must follow the import, because it fills in days, months and years that already exist.
  addV3OnlyValues(model, seed);

  const struct {
    Variant variant;
    const char* name;
  } variants[] = {{NoMinutes, "no minutes"}, {RawMinutes, "raw"}, {RebuiltMinutes, "rebuilt"}};
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    // The export pads the installation it is given, so each variant starts from a fresh copy and
    // the comparison uses the padded one.
    Installation written = model;
    const std::string v3 = dir.file(std::string("v3_") + std::to_string(v.variant) + ".dat");
    // The two flags ask for minutes and for raw pairs: false and false, true and true, then true
    // and false across the three variants.
    ASSERT_TRUE(ExportToBackupV3DAT(written, v3, v.variant != NoMinutes, v.variant == RawMinutes, 0, 3, 1499252649));

    // Alone: the file makes the installation.
    Installation alone;
    SkippedInput skipped;
    ASSERT_TRUE(ImportFromBackupV3DAT(alone, v3, prompts, &skipped));
    // The streamed message is evaluated only on failure, so entries()[0] is not touched when the
    // list is empty.
    EXPECT_TRUE(skipped.empty()) << skipped.entries()[0].reason;
    EXPECT_FALSE(alone.configLoaded);
    expectSameInstallation(written, alone, v.variant);

    // Into the configured installation: its devices found by their identities.
    Installation configured = g.config;
    // This copy has devices but no series, so everything compared next was read from the V3 file.
    ASSERT_TRUE(ImportFromBackupV3DAT(configured, v3, prompts));
    expectSameInstallation(written, configured, v.variant);

    // Written again, the file is the same apart from the export time in its header.
    const std::string again = dir.file("again.dat");
    // Same flags as the first export but another time, and written from what was read back, not
    // from `written`.
    ASSERT_TRUE(ExportToBackupV3DAT(alone, again, v.variant != NoMinutes, v.variant == RawMinutes, 0, 3, 1600000000));
    const std::string first = kvtest::readFile(v3), second = kvtest::readFile(again);
    EXPECT_NE(first.substr(0, first.find('\n')), second.substr(0, second.find('\n')));
    EXPECT_EQ(withoutFirstLine(first), withoutFirstLine(second));
  }
  // One prompts object serves every import in the test, so a message from any of them fails here.
  EXPECT_TRUE(prompts.messages().empty());
}

// Range excludes its end, giving seeds 1 to 40.
INSTANTIATE_TEST_SUITE_P(Generated, BackupV3RoundTrip, ::testing::Range(1u, 41u));
