// Type, interface and channel tables.
#include <gtest/gtest.h>

#include <cstring>

#include "core/model/installation.h"
#include "core/model/tables.h"

using namespace kv;

// Numbers from 0 to 199 without a name of their own get WR_FUTURE plus the number; outside that
// range the text is a fixed marker.
TEST(Tables, TypeNames) {
  EXPECT_STREQ(typeName(0), "WR_NONE");
  EXPECT_STREQ(typeName(1), "WR_SMA");
  EXPECT_STREQ(typeName(9), "WR_S0IN");
  EXPECT_STREQ(typeName(17), "WR_KOSTAL");
  EXPECT_STREQ(typeName(19), "WR_DIEHL");
  EXPECT_STREQ(typeName(135), "WR_PHONOSOLAR");
  EXPECT_STREQ(typeName(136), "WR_FUTURE136");
  EXPECT_STREQ(typeName(199), "WR_FUTURE199");
  EXPECT_STREQ(typeName(200), "<invalid>");
  EXPECT_STREQ(typeName(-1), "<invalid>");
  for (int t = 0; t < 200; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(std::strncmp(typeName(t), "WR_", 3), 0);
    EXPECT_LE(std::strlen(typeName(t)), 31u);
  }
}

TEST(Tables, InterfaceNames) {
  EXPECT_STREQ(interfaceName(-1), "<invalid iface>");
  EXPECT_STREQ(interfaceName(0), "S0In1");
  EXPECT_STREQ(interfaceName(7), "KVINT");
  EXPECT_STREQ(interfaceName(10), "RS485");
  EXPECT_STREQ(interfaceName(11), "<invalid iface>");
}

// The type configured for the interface comes first, and the device's own type follows in brackets
// only when the two differ. A bad configured type reads "<invalid invtype>", a bad device type
// just "<invalid>".
TEST(Tables, DeviceTypeText) {
  struct Case { bool small; int iface; int type; int configured; const char* text; } cases[] = {
      {false, 1, 1, 1, "WR_SMA"},
      {false, 1, 1, 17, "WR_KOSTAL (WR_SMA)"},
      {false, -1, 1, 1, "<invalid iface> (WR_SMA)"},
      {false, 11, 1, 1, "<invalid iface> (WR_SMA)"},
      {false, 2, 1, 250, "<invalid invtype> (WR_SMA)"},
      {false, 2, 1, -3, "<invalid invtype> (WR_SMA)"},
      {false, 2, 300, 1, "WR_SMA (<invalid>)"},
      {true, -1, 1, 1, "N.A."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Installation inst;
    inst.smallLoggerConfig = c.small;
    // Only indexes 0 to 10 are stored. For -1 and 11 nothing is written, as the cast would index
    // outside the array; deviceTypeText has to reject those itself.
    if (c.iface >= 0 && c.iface < 11) inst.interfaceType[static_cast<size_t>(c.iface)] = c.configured;
    Inverter dev;
    dev.interfaceIndex = c.iface;
    dev.inverterType = c.type;
    EXPECT_EQ(deviceTypeText(inst, dev), c.text);
  }
}

// Several old channels may share a new one (11 and 20 both give 6), so the translation cannot be
// reversed. Old 1, 2 and 3 land 256 apart, at 261, 517 and 773.
TEST(Tables, OldChannelTranslation) {
  struct Case { int old; int expected; } cases[] = {
      {0, 1}, {1, 261}, {2, 517}, {3, 773}, {4, 7}, {11, 6}, {20, 6}, {12, 268}, {14, 780}, {22, 16},
      {35, 25}, {38, 28}, {43, 1025}, {45, 1025}, {53, 813}, {54, -1}, {-1, -1}, {1000, -1},
  };
  // Unknown channels print a message, so stdout is captured around the loop. GoogleTest allows one
  // stdout capture at a time, so this one is fetched before the next begins.
  testing::internal::CaptureStdout();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old);
    EXPECT_EQ(map_old_channel(c.old), c.expected);
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("map_old_channel() Unexpected channel index"), std::string::npos);

  testing::internal::CaptureStdout();
  // Channel 10 is known but unsupported: it gives 0 rather than -1, and its message is compared
  // whole, so further output would fail.
  EXPECT_EQ(map_old_channel(10), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "map_old_channel() Found unsupported channel KANAL_unbenutzt\n");
}
