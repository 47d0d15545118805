// The configuration readers: device blocks of config.dat, WRInfo entries of base_vars.js, the
// string checks with their message boxes, and unreadable files.
#include <gtest/gtest.h>

#include "core/formats/config_reader.h"
#include "core/base/log.h"
#include "test_support.h"

using namespace kv;

namespace {

// What one run of a reader leaves behind: the filled installation, the message boxes it asked for
// and whether it succeeded. The load helpers write the given text to a temporary file and run one
// of the two readers on it. They do not reset inst, so a test can put devices there first and see
// what the reader does with them.
struct Loaded {
  Installation inst;
  ScriptedPrompts prompts;
  bool ok = false;
};

void loadConfig(Loaded& l, const std::string& content) {
  kvtest::TempDir dir;
  const std::string path = dir.file("config.dat");
  kvtest::writeFile(path, content);
  // The outcome is reduced to a flag; the tests that care about the reason look at the log.
  l.ok = SetupFromConfigDAT(l.inst, path, l.prompts).ok();
}

void loadBaseVars(Loaded& l, const std::string& content) {
  kvtest::TempDir dir;
  const std::string path = dir.file("base_vars.js");
  kvtest::writeFile(path, content);
  l.ok = SetupFromBaseVars(l.inst, path, l.prompts).ok();
}

// Joins caption and text of each box in the order shown, so that one comparison covers number,
// order and wording.
std::vector<std::string> texts(const ScriptedPrompts& p) {
  std::vector<std::string> out;
  for (const auto& m : p.messages()) out.push_back(m.caption + ": " + m.text);
  return out;
}

}  // namespace

// Reads a complete file and checks one value for each kind of record, from device fields to
// interface types and month weights.
TEST(ConfigDat, FixtureDevicesAndFields) {
  Loaded l;
  ScopedLogCapture log;
  l.ok = SetupFromConfigDAT(l.inst, kvtest::dataFile("backup/config.dat"), l.prompts).ok();
  ASSERT_TRUE(l.ok);
  ASSERT_EQ(l.inst.inverters.size(), 3u);
  const Inverter& sma = l.inst.inverters.at(0);
  EXPECT_EQ(sma.typeText, "SMA SB 5000");
  EXPECT_EQ(sma.serial, "2100123456");
  EXPECT_EQ(sma.name, "Dach Sued");
  EXPECT_EQ(sma.channels, (std::vector<uint16_t>{0, 1, 4, 12, 11}));
  EXPECT_TRUE(sma.hasTemperature);
  EXPECT_EQ(sma.connectedPdc, 5000);
  EXPECT_EQ(sma.interfaceIndex, 1);
  const Inverter& kaco = l.inst.inverters.at(1);
  EXPECT_EQ(kaco.serialAlt, "KACO-77");  // trimmed
  // identity() must pick serialAlt for this device.
  EXPECT_EQ(kaco.identity(), "KACO-77");
  EXPECT_EQ(kaco.channels, (std::vector<uint16_t>{0, 10}));
  const Inverter& meter = l.inst.inverters.at(2);
  EXPECT_EQ(meter.inverterType, 9);
  EXPECT_FALSE(meter.hasTemperature);
  EXPECT_EQ(l.inst.interfaceType[1], 1);
  EXPECT_EQ(l.inst.interfaceType[3], 9);
  EXPECT_EQ(l.inst.monthWeights[5], 12);
  EXPECT_TRUE(l.inst.configLoaded);
  EXPECT_FALSE(l.inst.smallLoggerConfig);
  // The three devices are counted by kind: two in the first place and the meter in the third.
  EXPECT_EQ(l.inst.deviceCounts, (std::array<int32_t, 4>{2, 0, 1, 0}));
  // The log counts devices from 1, so key 0 is "num 1". The string check line further down uses
  // the key itself, "Inv 0".
  EXPECT_TRUE(log.contains("Got inverter num 1 - <SMA SB 5000>"));
  EXPECT_TRUE(log.contains("Got inverter num 3 - <S0 meter>"));
  EXPECT_TRUE(log.contains("Inv 0 \"2100123456\": 1 strings ConnDC=5000  DC1=5000 DC2=0 DC3=0"));
  EXPECT_TRUE(l.prompts.messages().empty());
}

// A block collects the 141 records of one device number and is stored when another number, a
// record such as 9 or the end of the file closes it. Record 100 brings the type text, without
// which the block is not stored.
TEST(ConfigDat, DeviceBlocks) {
  struct Case {
    const char* what;
    const char* content;
    std::vector<int32_t> keys;
  };
  const Case cases[] = {
      {"a block without type text is dropped", "141;0;101;X\n141;1;100;T\n141;1;146;1\n9;x\n", {1}},
      {"the last block at the end of the file is kept", "141;0;100;A\n141;0;146;1\n9;x\n141;1;100;B\n141;1;146;1\n",
       {0, 1}},
      {"lines without ';' are ignored and do not end a block", "141;4;100;A\ncomment\n141;4;146;1\n9;\n", {4}},
      {"records 152 and 258 do not end a block", "141;0;100;A\n258;1;3\n141;0;146;2\n152;0;7\n9;\n", {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l;
    loadConfig(l, c.content);
    ASSERT_TRUE(l.ok);
    std::vector<int32_t> keys;
    for (const auto& [k, inv] : l.inst.inverters) keys.push_back(k);
    EXPECT_EQ(keys, c.keys);
    // Device 0 of the first case has no interface record 146, but as it was dropped it does not
    // make the configuration a small logger.
    EXPECT_FALSE(l.inst.smallLoggerConfig);
  }
}

// Without record 146 the device is put on interface 10. For such a logger "258;5;6" does not mean
// type 6 for interface 5: its first value goes to interface 10 and replaces the 17 of the line
// before.
TEST(ConfigDat, DeviceWithoutInterfaceMakesASmallLogger) {
  Loaded l;
  loadConfig(l, "141;0;100;Mini\n141;0;144;1\n9;end\n258;17\n258;5;6\n");
  ASSERT_TRUE(l.ok);
  EXPECT_TRUE(l.inst.smallLoggerConfig);
  EXPECT_EQ(l.inst.inverters.at(0).interfaceIndex, 10);
  EXPECT_EQ(l.inst.interfaceType[10], 5);  // the later single value wins
  EXPECT_EQ(l.inst.interfaceType[5], 0);
  // The check takes the type from interface 10.
  EXPECT_EQ(l.inst.inverters.at(0).inverterType, 5);
}

// Records 121 and 122 give modules and power of a string by index, 118 the generator power and 139
// the string count. Without 139 the count is derived from the strings that have both modules and
// power, and is at least 1. The first box reports a derived count above 1, the second a generator
// power that differs from the sum: 5000 + 4000 matches 9000, while 9500 and even 9001 do not.
TEST(ConfigDat, StringChecksAndMessages) {
  struct Case {
    const char* what;
    const char* device;  // records of device 0 after its type text
    int32_t strings;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"two strings derived, powers match",
       "141;0;121;0;20\n141;0;122;0;5000\n141;0;121;1;16\n141;0;122;1;4000\n141;0;118;9000\n", 2,
       {"Message: Achtung: WR 0 hat laut Konfig 0 Strings, aber es sind Peakleistungen für 2 Strings eingetragen"}},
      {"two strings derived, powers differ",
       "141;0;121;0;20\n141;0;122;0;5000\n141;0;121;1;16\n141;0;122;1;4000\n141;0;118;9500\n", 2,
       {"Message: Achtung: WR 0 hat laut Konfig 0 Strings, aber es sind Peakleistungen für 2 Strings eingetragen",
        "Message: Achtung: Ang.Generatorleistung von WR 0 entspricht nicht den Stringleistungen!"}},
      {"a string needs power and modules", "141;0;122;0;5000\n141;0;121;1;16\n141;0;118;5000\n", 1, {}},
      {"an index outside 0..2 is ignored", "141;0;121;3;20\n141;0;122;3;5000\n141;0;121;-1;1\n", 1, {}},
      // The check compares the string powers the configuration declares, however the count was given.
      {"configured string count, no string powers: nothing to compare", "141;0;139;2\n141;0;118;5000\n", 2, {}},
      {"configured string count, strings add up exactly",
       "141;0;139;2\n141;0;121;0;20\n141;0;122;0;5000\n141;0;121;1;16\n141;0;122;1;4000\n141;0;118;9000\n", 2, {}},
      {"configured string count, strings differ",
       "141;0;139;2\n141;0;121;0;20\n141;0;122;0;5000\n141;0;121;1;16\n141;0;122;1;4000\n141;0;118;9001\n", 2,
       {"Message: Achtung: Ang.Generatorleistung von WR 0 entspricht nicht den Stringleistungen!"}},
      {"type 9 ends with one string and no temperature",
       "141;0;144;9\n141;0;139;3\n141;0;103;2\n141;0;104;0;11\n", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l;
    // Type text and interface are the same for all cases, so that the device is kept and does not
    // count as a small logger.
    loadConfig(l, std::string("141;0;100;T\n141;0;146;1\n") + c.device + "9;end\n");
    ASSERT_TRUE(l.ok);
    const Inverter& inv = l.inst.inverters.at(0);
    EXPECT_EQ(inv.stringCount, c.strings);
    // This only says something about the type 9 case, whose channel list would otherwise switch
    // the temperature on.
    EXPECT_FALSE(inv.inverterType == 9 && inv.hasTemperature);
    // Compared even where no box is expected, so an additional one fails the case.
    EXPECT_EQ(texts(l.prompts), c.messages);
  }
}

// Ten inverters whose strings add up exactly show no box; those that differ are named in one.
TEST(ConfigDat, PowerCheckIsOneBoxForTheDevicesThatDiffer) {
  std::string config;
  for (int d = 0; d < 10; ++d) {
    const std::string k = std::to_string(d);
    // Devices 3 and 7 declare 9100 against strings of 5000 + 4000. The others declare exactly
    // 9000.
    const int declared = d == 3 || d == 7 ? 9100 : 9000;
    config += "141;" + k + ";100;T\n141;" + k + ";146;1\n141;" + k + ";139;2\n141;" + k + ";121;0;20\n141;" + k +
              ";122;0;5000\n141;" + k + ";121;1;16\n141;" + k + ";122;1;4000\n141;" + k + ";118;" +
              std::to_string(declared) + "\n";
  }
  Loaded l;
  loadConfig(l, config + "9;end\n");
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(texts(l.prompts), (std::vector<std::string>{
                                  "Message: Achtung: Ang.Generatorleistung von WR 3, 7 entspricht nicht den Stringleistungen!"}));
}

// Record 103 announces one channel, so the second 104 record is ignored. Its code 11 is the one
// that would have set hasTemperature.
TEST(ConfigDat, ChannelsStopAtTheirCount) {
  Loaded l;
  loadConfig(l, "141;0;100;T\n141;0;146;1\n141;0;103;1\n141;0;104;0;5\n141;0;104;1;11\n9;\n");
  const Inverter& inv = l.inst.inverters.at(0);
  EXPECT_EQ(inv.channels, (std::vector<uint16_t>{5}));
  EXPECT_FALSE(inv.hasTemperature);
}

// A reader may replace the devices only after the file could be opened. Device 3 must survive both
// failed calls.
TEST(ConfigDat, UnreadableFileLeavesTheInstallationAlone) {
  Installation inst;
  inst.inverters[3].serial = "kept";
  ScriptedPrompts prompts;
  ScopedLogCapture log;
  EXPECT_FALSE(SetupFromConfigDAT(inst, "/nonexistent/config.dat", prompts));
  EXPECT_TRUE(log.contains("Error opening File </nonexistent/config.dat>"));
  EXPECT_EQ(inst.inverters.size(), 1u);
  EXPECT_FALSE(inst.configLoaded);
  EXPECT_FALSE(SetupFromBaseVars(inst, "/nonexistent/base_vars.js", prompts));
  EXPECT_EQ(inst.inverters.size(), 1u);
}

TEST(ConfigDat, ReplacesEarlierDevicesAndTheirSeries) {
  Loaded l;
  // Gives device 7 a day record, so that the reader meets an installation with series and not just
  // device settings.
  l.inst.inverters[7].data.days[100].eday = 5;
  loadConfig(l, "141;0;100;T\n141;0;146;1\n9;\n");
  EXPECT_EQ(l.inst.inverters.count(7), 0u);
  EXPECT_EQ(l.inst.inverters.size(), 1u);
}

// Entries are read by position: 0 type text, 1 serial, 2 power, 4 name, 5 string count, 10 type
// and 11 function. They may come in any order, with or without "var", and a short list leaves the
// remaining fields at their defaults. The line that sets WRInfo[0][3] is logged as an addition and
// must not overwrite device 0.
TEST(BaseVars, Entries) {
  Loaded l;
  ScopedLogCapture log;
  loadBaseVars(l,
               "var x=1;\n"
               "var WRInfo=new Array(4);\n"
               "WRInfo[0]=new Array(\"WR_SMA\",\"2100\",5000,1,\"Dach\",2,0,0,0,0,1,0,0,0,0);\n"
               "WRInfo[0][3]=new Array(1,2);\n"
               "var WRInfo[2]=new Array(\"Big\",\"B-1\",70000,1,\"Halle, Nord\",1,0,0,0,0,17,2,0,0,0);\n"
               "WRInfo[3]=new Array(\"Edge\",\"E-1\",61000,1,\"x\",0);\n"
               "WRInfo[1]=new Array(\"Old\",\"O-1\",100,1,\"a\",1,0,0,0,0,3,0,0,0,0);\n"
               "WRInfo[1]=new Array(\"New\",\"N-1\",200,1,\"b\",1,0,0,0,0,3,0,0,0,0);\n");
  ASSERT_TRUE(l.ok);
  ASSERT_EQ(l.inst.inverters.size(), 4u);
  const Inverter& sma = l.inst.inverters.at(0);
  EXPECT_EQ(sma.typeText, "WR_SMA");
  EXPECT_EQ(sma.serial, "2100");
  EXPECT_EQ(sma.name, "Dach");
  EXPECT_EQ(sma.inverterType, 1);
  EXPECT_EQ(sma.stringCount, 1);  // type 1 always derives: no string powers in base_vars.js
  // The entries name no interface, so the index stays at -1.
  EXPECT_EQ(sma.interfaceIndex, -1);
  EXPECT_TRUE(log.contains("Error in Configuration detected! Check Strings/Modulefields for Inverter 0"));
  EXPECT_TRUE(log.contains("Found WRInfo(0) Addition"));
  const Inverter& big = l.inst.inverters.at(2);
  EXPECT_EQ(big.connectedPdc, 70000);
  // 70000 switches the factor on, while 61000 in device 3 does not yet.
  EXPECT_TRUE(big.valuesTimesTen);
  EXPECT_EQ(big.name, "Halle, Nord");
  EXPECT_EQ(big.inverterType, 17);  // the comma in the name does not shift the list
  EXPECT_EQ(big.deviceFunction, 2);
  EXPECT_EQ(big.index, 2);
  const Inverter& edge = l.inst.inverters.at(3);
  EXPECT_FALSE(edge.valuesTimesTen);
  EXPECT_EQ(edge.inverterType, 0);  // the list ends before position 10
  // The entry says 0 strings, but a device ends up with at least one.
  EXPECT_EQ(edge.stringCount, 1);
  EXPECT_EQ(l.inst.inverters.at(1).serial, "N-1");  // a later definition replaces
  // Only the flag differs from a successful config.dat here: the devices are loaded, yet
  // configLoaded stays false.
  EXPECT_FALSE(l.inst.configLoaded);
  // A base_vars.js declares no string powers: its generator powers have nothing to be checked against.
  EXPECT_TRUE(l.prompts.messages().empty());
  EXPECT_EQ(l.inst.deviceCounts[0], 4);  // function 2 with meter kind 0 counts as an inverter
}

// Uses the largest key an int32_t can hold and a number far beyond it, which is limited to that
// same key instead of wrapping round to another device.
TEST(ConfigDat, LargestDeviceNumberAndFuzzFindings) {
  Loaded l;
  ScopedLogCapture log;
  loadConfig(l, "141;2147483647;100;T\n141;2147483647;146;1\n9;\n141;99999999999;100;U\n");
  ASSERT_TRUE(l.ok);
  // The logged number is the key plus one and no longer fits into 32 signed bits, so it has to be
  // computed in a wider type.
  EXPECT_TRUE(log.contains("Got inverter num 2147483648 - <T>"));
  // The last block's number saturates to the same key and, kept at the end of the file, replaces T.
  ASSERT_EQ(l.inst.inverters.size(), 1u);
  EXPECT_EQ(l.inst.inverters.at(2147483647).typeText, "U");
  // Inputs the fuzzer found faults with: read to the end without undefined behaviour.
  for (const char* name : {"backup/fuzz_config_device_number_overflow.dat"}) {
    SCOPED_TRACE(name);
    Installation inst;
    ScriptedPrompts prompts;
    // Only a successful read is required; what the damaged records leave in inst is not checked.
    EXPECT_TRUE(SetupFromConfigDAT(inst, kvtest::dataFile(name), prompts));
  }
}
