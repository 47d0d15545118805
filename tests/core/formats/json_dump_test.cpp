// The installation as JSON: structure, field names, key order, escaping and streaming.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>

#include "core/formats/json_dump.h"
#include "test_support.h"

using namespace kv;
using nlohmann::json;

namespace {

// The fixture behind most tests here. Device 999 carries the text that needs escaping and device 2
// carries the series data. The values differ from one another, so a number written under the wrong
// field shows up in the comparisons. Keys go in out of order (999 before 2, minute 200 before
// 100), which lets the tests check that the output is sorted.
Installation sampleInstallation() {
  Installation inst;
  inst.name = "C:\\x\\config.dat";
  inst.configLoaded = true;
  inst.deviceCounts = {2, 0, 1, 0};
  inst.monthWeights[11] = 9;
  Inverter& a = inst.inverters[999];
  a.serial = "quote\" back\\ tab\t";
  // The literal is split after \xfc because a hex escape takes as many hex digits as follow, and
  // the d of the next piece is one.
  a.name = std::string("S\xfc" "d") + " \xc3\xbc";  // a Windows-1252 byte and valid UTF-8
  a.channels = {0, 11};
  a.hasTemperature = true;
  Inverter& b = inst.inverters[2];
  b.stringPower = {5000, 0, 1};
  MinuteData m;
  m.timeStamp = 200;
  m.pac = 1234.5f;
  m.pdc = {0.1f, 0, 0};
  m.rawChannels = {{0, 1234}, {11, -3}};
  b.data.minutes[200] = m;
  // Sets only the time stamp, so this sample shows what is written for fields left at their
  // defaults.
  b.data.minutes[100].timeStamp = 100;
  b.data.days[50].eday = 7;
  b.data.suspiciousDays[50].pacMax = 99999;
  b.data.months[10].energy = 8;
  b.data.years[5].energy = 9;
  inst.totals.days[50].selfConsumptionWs = 3600000;
  inst.totals.months[10].selfConsumptionKwh = 1;
  return inst;
}

}  // namespace

TEST(JsonDump, StructureAndNames) {
  std::string text;
  writeInstallationJson(sampleInstallation(), text);
  const json j = json::parse(text);
  EXPECT_EQ(j["name"], "C:\\x\\config.dat");
  EXPECT_EQ(j["configLoaded"], true);
  EXPECT_EQ(j["deviceCounts"], json::array({2, 0, 1, 0}));
  EXPECT_EQ(j["monthWeights"][11], 9);
  EXPECT_EQ(j["interfaceType"].size(), 11u);
  ASSERT_TRUE(j["inverters"].contains("999"));
  // Devices in key order.
  EXPECT_EQ(j["inverters"].items().begin().key(), "2");
  // The parsed object cannot prove the order, as nlohmann::json sorts object keys itself. Only the
  // positions in the raw text show that device 2 was written before 999.
  EXPECT_LT(text.find("\"2\":"), text.find("\"999\":"));
  const json& a = j["inverters"]["999"];
  EXPECT_EQ(a["serial"], "quote\" back\\ tab\t");
  // The lone byte FC comes out as the UTF-8 pair C3 BC, while the pair that was already valid
  // passes through without being encoded twice.
  EXPECT_EQ(a["name"], "S\xc3\xbc" "d \xc3\xbc");
  // The fixture sets neither this nor pacCorrection, so -1 and 1000 are the defaults of a new
  // Inverter.
  EXPECT_EQ(a["interfaceIndex"], -1);
  EXPECT_EQ(a["pacCorrection"], 1000);
  EXPECT_EQ(a["channels"], json::array({0, 11}));
  EXPECT_EQ(a["hasTemperature"], true);
  const json& b = j["inverters"]["2"];
  EXPECT_EQ(b["stringPower"], json::array({5000, 0, 1}));
  const json& minutes = b["data"]["minutes"];
  ASSERT_EQ(minutes.size(), 2u);
  EXPECT_EQ(minutes[0]["timeStamp"], 100);
  EXPECT_EQ(minutes[1]["key"], 200);
  // 1234.5 is exact in a float and can be compared as a double. 0.1 is not, so the next check goes
  // back to float.
  EXPECT_DOUBLE_EQ(minutes[1]["pac"].get<double>(), 1234.5);
  EXPECT_FLOAT_EQ(minutes[1]["pdc"][0].get<float>(), 0.1f);
  EXPECT_EQ(minutes[1]["rawChannels"], json::parse("[[0,1234],[11,-3]]"));
  for (const char* field : {"timeStamp", "pac", "pdc", "udc", "consumption", "selfConsumption", "channel35Int", "eday",
                            "temperature", "value18", "value19", "pacBeforeLimit", "weatherType", "channel35",
                            "channel36", "channel37", "channel38", "rawChannels"})
    EXPECT_TRUE(minutes[0].contains(field)) << field;
  EXPECT_EQ(b["data"]["days"][0]["eday"], 7);
  EXPECT_EQ(b["data"]["suspiciousDays"][0]["pacMax"], 99999);
  for (const char* field : {"timeStamp", "day", "month", "year", "eday", "pacMax", "channel35Energy",
                            "channel36Energy", "selfConsumptionWs", "channel35IntWs"})
    EXPECT_TRUE(b["data"]["days"][0].contains(field)) << field;
  EXPECT_EQ(b["data"]["months"][0]["energy"], 8);
  EXPECT_EQ(b["data"]["years"][0]["energy"], 9);
  EXPECT_EQ(j["totals"]["days"][0]["selfConsumptionWs"], 3600000);
  EXPECT_EQ(j["totals"]["months"][0]["selfConsumptionKwh"], 1);
  EXPECT_TRUE(j["totals"]["minutes"].empty());
}

TEST(JsonDump, StreamGivesTheSameTextAsTheString) {
  Installation inst = sampleInstallation();
  // Keys 1000 to 30999 stay clear of the samples 100 and 200 and push the text past 1 MiB.
  for (int i = 0; i < 30000; ++i) inst.inverters[2].data.minutes[1000 + i].pac = static_cast<float>(i);
  std::string expected;
  writeInstallationJson(inst, expected);
  kvtest::TempDir dir;
  const std::string path = dir.file("dump.json");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(writeInstallationJson(inst, f));
  // Closing comes before reading back, since the end of the text may still sit in the stdio
  // buffer.
  std::fclose(f);
  EXPECT_EQ(kvtest::readFile(path), expected);
  EXPECT_GT(expected.size(), 1u << 20);  // larger than one buffer
  EXPECT_TRUE(json::accept(expected));
}

TEST(JsonDump, EmptyInstallation) {
  std::string text;
  writeInstallationJson(Installation(), text);
  const json j = json::parse(text);
  EXPECT_TRUE(j["inverters"].empty());
  EXPECT_EQ(j["smallLoggerConfig"], false);
}

TEST(JsonDump, WriteFailureIsReported) {
  // Linux opens /dev/full normally and fails writes to it with "no space left". A short text can
  // wait in the stdio buffer, where the error appears only on a flush.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  EXPECT_FALSE(writeInstallationJson(sampleInstallation(), full));
  std::fclose(full);
}
