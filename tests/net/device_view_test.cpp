// The device list as data: advice and colours from the states, texts, sort keys, popup rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/base/log.h"
#include "net/device_view.h"

namespace {

// Checks how a DeviceRecord becomes what the device list shows, with no scan or window involved.
// The helper here fills the identity fields and leaves the rest as makeDeviceRecord sets it; the
// tests then change states and texts and compare the advice, row texts, colours, sort keys and IP
// permission computed from the record. The sort tests go through compareDevices with a column and
// a direction, while DeviceListSort keeps those two between clicks, so its calls depend on their
// order.
kv::DeviceRecord record(const char* mac, const char* device, const char* index, const char* ip) {
  kv::DeviceRecord r = kv::makeDeviceRecord();
  kv::setField(r.mac, mac);
  kv::setField(r.device, device);
  kv::setField(r.index, index);
  kv::setField(r.ip, ip);
  kv::setField(r.rtos, "RTX");
  return r;
}

TEST(DeviceView, AdviceFollowsTheStateTableInOrder) {
  // One row of the state table. setText and setBackground tell whether the advice touches the cell
  // at all; the text is compared in every row, so it must be empty when setText is false.
  struct Case {
    int ping, info, firmware;
    bool dateOk;
    bool setText;
    const char* text;
    bool setBackground;
    kv::Rgb background;
    bool detailsFailed = false;
  };
  const kv::Rgb white{255, 255, 255}, red{255, 99, 99};
  // Firmware states win over a failed read, a failed read wins over the clock check, and a read in
  // progress hides the earlier failure. For example 2/3/0 with a wrong date gives "Check Date
  // settings!", but with detailsFailed as well it gives "Read-Info FAILED" on red. Texts must
  // match exactly, including the space that ends "FW update rebooting ".
  const Case cases[] = {
      {0, 0, 0, true, true, "", true, white},  // not pinged yet: falls through to "otherwise"
      {1, 1, 0, true, true, "Ping failed!", false, {}},
      {2, 0, 0, true, true, "Ping OK!", false, {}},
      {2, 1, 0, true, true, "Reading Info", false, {}},
      {2, 2, 0, true, true, "Read-Info FAILED", false, {}},
      {2, 3, 0, true, true, "", true, white},
      {2, 3, 0, false, true, "Check Date settings!", true, {255, 140, 140}},
      {1, 2, 1, false, true, "FW update Started", true, red},  // an update hides ping and read advice
      {2, 3, 2, true, true, "FW update reading FW", true, red},
      {2, 3, 3, true, true, "FW update uploading", true, red},
      {2, 3, 4, true, true, "FW update rebooting ", false, {}},
      {2, 3, 5, true, true, "FW update installing", true, {255, 255, 99}},
      {2, 3, 8, true, false, "", false, {}},
      // A read that got no details ends red, not white, whatever the echo and the clock said.
      {2, 3, 0, true, true, "Read-Info FAILED", true, red, true},
      {2, 3, 0, false, true, "Read-Info FAILED", true, red, true},
      {2, 1, 0, true, true, "Reading Info", false, {}, true},  // a new read runs: its progress shows
      {2, 3, 1, true, true, "FW update Started", true, red, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " ping " + std::to_string(c.ping) + " info " + std::to_string(c.info) +
                 " fw " + std::to_string(c.firmware));
    kv::DeviceRecord r = record("AA", "2", "0", "1.2.3.4");
    r.pingState = c.ping;
    r.infoState = c.info;
    r.firmwareState = c.firmware;
    r.dateOk = c.dateOk;
    r.detailsFailed = c.detailsFailed;
    kv::DeviceAdvice a = kv::adviceFor(r);
    EXPECT_EQ(a.setText, c.setText);
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(a.setBackground, c.setBackground);
    // Without setBackground the table makes no promise about the colour, so its value is not
    // compared.
    if (c.setBackground) {
      EXPECT_EQ(a.background, c.background);
    }
  }
  // The duration is the difference of the two time stamps: 1093 - 1000 = 93 seconds.
  kv::DeviceRecord done = record("AA", "2", "0", "1.2.3.4");
  done.firmwareState = 7;
  done.firmwareStart = 1000;
  done.firmwareEnd = 1093;
  EXPECT_EQ(kv::adviceFor(done).text, "FW update finished update took 93 secs");
  EXPECT_EQ(kv::adviceFor(done).background, (kv::Rgb{99, 255, 99}));
}

TEST(DeviceView, RowTextsAndTextColour) {
  kv::DeviceRecord r = record("0A1B2C3D4E5F", "2", "0", "192.168.1.50");
  // Nothing has been read yet, so serial and type show a placeholder, and the firmware column
  // shows two, one for the version and one for its date, joined by a space.
  auto fresh = kv::newRowTexts(r);
  EXPECT_EQ(fresh, (std::array<std::string, 7>{"0A1B2C3D4E5F:2:0", "192.168.1.50", "---", "---", "--- ---", "RTX",
                                               "scanning"}));
  kv::setField(r.serial, "1700001");
  kv::setField(r.loggerType, "KVMini");
  kv::setField(r.firmware, "3.4-58");
  kv::setField(r.firmwareDate, "26.06.17");
  // Echo answered and read running: the last column must carry the same advice that adviceFor
  // gives for 2/1/0.
  r.pingState = 2;
  r.infoState = 1;
  auto row = kv::rowTexts(r);
  EXPECT_EQ(row[2], "1700001");
  EXPECT_EQ(row[3], "KVMini");
  EXPECT_EQ(row[4], "3.4-58 26.06.17");
  EXPECT_EQ(row[6], "Reading Info");
  EXPECT_EQ(kv::rowTextColour(r), (kv::Rgb{0, 0, 0}));
  // Index 1 and an empty index both turn the row grey; the black row above is device 2 with index
  // 0.
  EXPECT_EQ(kv::rowTextColour(record("AA", "2", "1", "x")), (kv::Rgb{168, 168, 168}));
  EXPECT_EQ(kv::rowTextColour(record("AA", "2", "", "x")), (kv::Rgb{168, 168, 168}));
  EXPECT_EQ(kv::deviceUrl(r), "http://192.168.1.50");
  EXPECT_STREQ(kv::kDeviceColumnHeaders[0], "MAC-Address:Device:Index");
  EXPECT_STREQ(kv::kDeviceColumnHeaders[6], "Advice");
}

TEST(DeviceView, SortKeysCompareAsTextIgnoringCase) {
  std::vector<kv::DeviceRecord> rows = {record("bb", "2", "0", "10.0.0.9"), record("AA", "2", "1", "10.0.0.10"),
                                        record("aa", "2", "0", "10.0.0.2")};
  // Sorts a fresh copy each time, so no call inherits the order of the one before, and returns the
  // addresses as a fingerprint of the resulting order. The three addresses differ, so they
  // identify the rows.
  auto ips = [&](int column, bool ascending) {
    auto copy = rows;
    std::stable_sort(copy.begin(), copy.end(), [&](const kv::DeviceRecord& a, const kv::DeviceRecord& b) {
      return kv::compareDevices(a, b, column, ascending) < 0;
    });
    std::vector<std::string> out;
    for (const auto& r : copy) out.emplace_back(kv::fieldText(r.ip));
    return out;
  };
  // Addresses sort as text: .10 before .2 before .9.
  EXPECT_EQ(ips(1, true), (std::vector<std::string>{"10.0.0.10", "10.0.0.2", "10.0.0.9"}));
  // The three keys differ, so descending is the exact reverse of ascending.
  EXPECT_EQ(ips(1, false), (std::vector<std::string>{"10.0.0.9", "10.0.0.2", "10.0.0.10"}));
  // Column 0 joins mac, device and index without separators; "aa20" < "AA21" < "bb20" ignoring case.
  EXPECT_EQ(ips(0, true), (std::vector<std::string>{"10.0.0.2", "10.0.0.10", "10.0.0.9"}));
  // The key keeps its upper case; case is ignored when keys are compared, not when they are built.
  EXPECT_EQ(kv::sortKey(rows[1], 0), "AA21");
  kv::DeviceRecord fw = rows[0];
  kv::setField(fw.firmware, "3.4-58");
  kv::setField(fw.firmwareDate, "26.06.17");
  // The key joins version and date without the space that the row text has.
  EXPECT_EQ(kv::sortKey(fw, 4), "3.4-5826.06.17");
  // The advice column has an empty key, so it gives no order to sort by.
  EXPECT_EQ(kv::sortKey(fw, 6), "");
}

TEST(DeviceView, ColumnClickTogglesDirectionAlsoForTheAdviceColumn) {
  kv::ScopedLogCapture log;
  kv::DeviceListSort sort;
  // Starts as false so that the first click has to write true into it.
  bool ascending = false;
  EXPECT_TRUE(sort.onColumnClick(1, ascending));
  EXPECT_TRUE(ascending);
  EXPECT_TRUE(sort.onColumnClick(1, ascending));
  EXPECT_FALSE(ascending) << "a second click reverses the order";
  // Returning false tells the caller not to sort. The direction runs true, false, true across the
  // clicks so far, the last step being this one, which is why the next click yields false.
  // Changing the column does not reset it.
  EXPECT_FALSE(sort.onColumnClick(6, ascending)) << "column 6 does not sort";
  EXPECT_TRUE(sort.onColumnClick(2, ascending));
  EXPECT_FALSE(ascending) << "but the click on column 6 toggled the direction";
  EXPECT_EQ(sort.column, 2);
  EXPECT_TRUE(log.contains("Comparison start: col=6"));
}

TEST(DeviceView, ConfigureIpNeedsDeviceTwoAndIndexZero) {
  EXPECT_TRUE(kv::configureIpAllowed(record("0A1B2C3D4E5F", "2", "0", "x")));
  EXPECT_FALSE(kv::configureIpAllowed(record("0A1B2C3D4E5F", "3", "0", "x")));
  EXPECT_FALSE(kv::configureIpAllowed(record("0A1B2C3D4E5F", "2", "1", "x")));
  // Device and index are 2 and 0 here as well; the refusal comes from the ten-character MAC,
  // because the check looks at fixed places in the joined identity.
  EXPECT_FALSE(kv::configureIpAllowed(record("0A1B2C3D4E", "2", "0", "x"))) << "a shorter MAC shifts the characters";
  // An empty identity has nothing at those places and must be refused as well.
  EXPECT_FALSE(kv::configureIpAllowed(record("", "", "", "x")));
}

}  // namespace
