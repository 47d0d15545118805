// IP configuration: the dialog's address check, the settings datagram, SetKVIP and an IP change
// that a simulated logger takes and the next scan shows.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "core/base/log.h"
#include "core/base/prompts.h"
#include "net/icmp_echo.h"
#include "net/ip_config.h"
#include "sim_fixture.h"

namespace {

// Follows an IP change from the typed text to a logger that has moved: the address check, the
// message for each bad field, the datagram built from a device record, its sending over UDP and
// the next scan. exampleRecord supplies a valid record that the tests use as it is or alter, and
// Receiver is a local UDP socket that takes the place of the discovery target, so the bytes sent
// can be read back. The last test needs its order of scan, apply, wait and scan again, since the
// second scan can find the new address only after the simulated logger has taken the settings.
TEST(IpConfig, AddressCheck) {
  struct Case {
    const char* text;
    bool valid;
    const char* why;
  };
  // An address has exactly four parts, each of one to three characters that form a whole number
  // from 0 to 255, with an optional sign. So "+1" and "-0" pass, "256" and "-1" fail on the range,
  // and "1000" fails on the length as well.
  const Case cases[] = {
      {"192.168.1.50", true, "plain"},
      {"0.0.0.0", true, "zeros"},
      {"255.255.255.255", true, "largest"},
      {"192.168.1.+1", true, "a leading plus is allowed"},
      {"192.168.001.010", true, "leading zeros, three characters"},
      {"-0.1.2.3", true, "minus zero is zero"},
      {"192.168.1", false, "two dots"},
      {"192.168.1.1.1", false, "four dots"},
      {"192.168.1.256", false, "part above 255"},
      {"192.168.1.-1", false, "negative part"},
      {"192.168..1", false, "empty part"},
      {"192.168.1.", false, "empty last part"},
      {".168.1.1", false, "empty first part"},
      {"192.168.1.1000", false, "four digits"},
      {"192.168.1.+", false, "sign without digits"},
      {"192.168.1.1a", false, "letter"},
      {"192.168.1. 1", false, "blank"},
      {"1.2.3.4\n", false, "line feed"},
      {"", false, "empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " (" + c.why + ")");
    EXPECT_EQ(kv::isValidAddressText(c.text), c.valid);
  }
}

TEST(IpConfig, EveryInvalidFieldGetsItsMessageInTurn) {
  kv::ScriptedPrompts prompts;
  // All three fields are wrong, with a missing part, a part of 256 and a plain word. The check
  // does not stop at the first, so the messages come in the order address, netmask, gateway.
  EXPECT_FALSE(kv::checkIpSettings("192.168.1", "255.255.255.256", "gateway", prompts));
  auto shown = prompts.messages();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].caption, "ERROR");
  EXPECT_EQ(shown[0].text, "Please enter a correct IP-Address");
  EXPECT_EQ(shown[1].text, "Please enter a correct Netmask");
  EXPECT_EQ(shown[2].text, "Please enter a correct Gateway");

  kv::ScriptedPrompts onlyGateway;
  EXPECT_FALSE(kv::checkIpSettings("192.168.1.50", "255.255.255.0", "192.168.1.300", onlyGateway));
  ASSERT_EQ(onlyGateway.messages().size(), 1u);
  EXPECT_EQ(onlyGateway.messages()[0].text, "Please enter a correct Gateway");

  // Valid input must show nothing at all, besides returning true.
  kv::ScriptedPrompts none;
  EXPECT_TRUE(kv::checkIpSettings("192.168.1.50", "255.255.255.0", "192.168.1.1", none));
  EXPECT_TRUE(none.messages().empty());
}

kv::DeviceRecord exampleRecord() {
  // Starts from the default record and fills in the seven fields that the datagram carries.
  kv::DeviceRecord r = kv::makeDeviceRecord();
  kv::setField(r.mac, "0A1B2C3D4E5F");
  kv::setField(r.device, "2");
  kv::setField(r.index, "0");
  kv::setField(r.dhcp, "0");
  kv::setField(r.ip, "192.168.1.50");
  kv::setField(r.netmask, "255.255.255.0");
  kv::setField(r.gateway, "192.168.1.1");
  return r;
}

TEST(IpConfig, SettingsDatagramOfTheExample) {
  // After the MAC and a 3 come device, DHCP flag, address, netmask, gateway and, at the very end,
  // index. The two zeros are therefore different fields: the second check sets DHCP to 1 and
  // changes only the first of them.
  EXPECT_EQ(kv::buildSettingsDatagram(exampleRecord()),
            "0A1B2C3D4E5F 3 2 0 192.168.1.50 255.255.255.0 192.168.1.1 0\n");
  kv::DeviceRecord dhcp = exampleRecord();
  kv::setField(dhcp.dhcp, "1");
  EXPECT_EQ(kv::buildSettingsDatagram(dhcp), "0A1B2C3D4E5F 3 2 1 192.168.1.50 255.255.255.0 192.168.1.1 0\n");
}

// A UDP socket on 127.0.0.1 that stands in for the discovery target.
struct Receiver {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  uint16_t port = 0;
  Receiver() {
    // The zeroed structure leaves the port at 0, which asks the system for a free one; getsockname
    // then tells which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Receiver() { ::close(fd); }
  // The next datagram, or nothing within `ms`.
  std::optional<std::string> next(int ms) {
    pollfd p{fd, POLLIN, 0};
    // The time limit lets a test expect silence: when nothing arrives, the wait ends after `ms`
    // with an empty result.
    if (::poll(&p, 1, ms) <= 0) return std::nullopt;
    char buf[2048];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // The string takes its length from recv and not from a NUL, so a NUL sent along would show up
    // in the text and its size.
    return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buf, static_cast<size_t>(n)));
  }
};

TEST(IpConfig, SetKVIPSendsTheDatagramWithoutNul) {
  Receiver target;
  // The port stays 0 if the socket could not be bound, and then nothing below could work.
  ASSERT_NE(target.port, 0);
  kv::Endpoints e;
  e.discoveryAddress = "127.0.0.1";
  e.discoveryPort = target.port;
  kv::ScopedLogCapture log;
  EXPECT_EQ(kv::SetKVIP(exampleRecord(), e), kv::SetIpSent);
  auto got = target.next(2000);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "0A1B2C3D4E5F 3 2 0 192.168.1.50 255.255.255.0 192.168.1.1 0\n");
  // The visible text has 59 characters, and the line feed makes 60.
  EXPECT_EQ(got->size(), 60u) << "the line feed ends it, no NUL follows";
  std::string texts = log.sink().joinedTexts();
  // The first position of each message is enough to show that the wait for a writable socket is
  // logged before the sending.
  size_t waiting = texts.find("Waiting for write"), sending = texts.find("Sending");
  ASSERT_NE(waiting, std::string::npos);
  ASSERT_NE(sending, std::string::npos);
  EXPECT_LT(waiting, sending);
}

TEST(IpConfig, FieldsFromTheNetworkThatWouldBendTheDatagramAreNotSent) {
  Receiver target;
  kv::Endpoints e;
  e.discoveryAddress = "127.0.0.1";
  e.discoveryPort = target.port;
  struct Case {
    const char* why;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*spoil)(kv::DeviceRecord&);
  };
  // The datagram is one line of fields separated by blanks. A line feed would end it early, an
  // extra blank would add a field, and an empty text would leave one out, so the logger would read
  // the later values in the wrong places. The last two rows have the right shape but values
  // outside the permitted ones.
  const Case cases[] = {
      {"line feed in the MAC", [](kv::DeviceRecord& r) { kv::setField(r.mac, "0A1B\n0 1 A"); }},
      {"blank in the device", [](kv::DeviceRecord& r) { kv::setField(r.device, "2 9"); }},
      {"empty index", [](kv::DeviceRecord& r) { kv::setField(r.index, ""); }},
      {"DHCP flag", [](kv::DeviceRecord& r) { kv::setField(r.dhcp, "yes"); }},
      {"address", [](kv::DeviceRecord& r) { kv::setField(r.ip, "192.168.1.999"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Each row spoils a new copy, so a refusal can be put down to that one field.
    kv::DeviceRecord r = exampleRecord();
    c.spoil(r);
    EXPECT_EQ(kv::SetKVIP(r, e), kv::SetIpRefused);
  }
  // A single wait after the loop covers all the rows, since the socket would have queued a
  // datagram from any of them.
  EXPECT_FALSE(target.next(300)) << "nothing was sent";
}

TEST(IpConfig, ApplyWritesTheRecordAndLogs) {
  Receiver target;
  kv::Endpoints e;
  e.discoveryAddress = "127.0.0.1";
  e.discoveryPort = target.port;
  kv::DeviceRecord r = exampleRecord();
  kv::ScopedLogCapture log;
  // The choice lists address, netmask, gateway and DHCP; true becomes the text "1" in the record.
  EXPECT_EQ(kv::applyIpSettings(r, {"192.168.1.77", "255.255.0.0", "192.168.1.254", true}, e), kv::SetIpSent);
  EXPECT_EQ(std::string(kv::fieldText(r.ip)), "192.168.1.77");
  EXPECT_EQ(std::string(kv::fieldText(r.dhcp)), "1");
  EXPECT_TRUE(log.contains("Setting IP"));
  EXPECT_TRUE(log.contains("New Setting: 192.168.1.77,255.255.0.0,192.168.1.254"));
  auto got = target.next(2000);
  ASSERT_TRUE(got);
  // The new values in the datagram show that the record is updated before the datagram is built
  // from it. MAC, device and index keep their old values.
  EXPECT_EQ(*got, "0A1B2C3D4E5F 3 2 1 192.168.1.77 255.255.0.0 192.168.1.254 0\n");
}

using IpChangeTest = kvtest::SimScanTest;

TEST_F(IpChangeTest, NewAddressIsSeenByTheNextScan) {
  kv::setEchoReportStream(nullptr);
  kvsim::SimOptions o;
  o.loggers = 2;
  o.firmware = "old";
  startSim(o);
  kv::ScriptedPrompts prompts;
  scanAndWait(prompts);
  auto record = recordAt("127.0.0.3");
  ASSERT_TRUE(record);
  // What the dialog's OK does: the change goes to the logger, then a new scan.
  kv::IpSettingsChoice choice{"127.0.0.40", "255.255.0.0", "127.0.0.1", false};
  ASSERT_EQ(kv::applyIpSettings(*record, choice, endpoints), kv::SetIpSent);
  bool moved = false;
  // UDP brings no confirmation, so the test watches the simulator itself, for 50 rounds of 20 ms,
  // about one second at most.
  for (int i = 0; i < 50 && !moved; ++i) {
    for (const auto& l : sim->loggers()) moved = moved || l.address == "127.0.0.40";
    if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(moved) << "the simulated logger took the settings";
  scanAndWait(prompts);
  // Still two records: the scan has to replace the moved logger's old entry and not add a third
  // beside it.
  ASSERT_EQ(kv::devices.size(), 2u);
  EXPECT_FALSE(recordAt("127.0.0.3"));
  auto changed = recordAt("127.0.0.40");
  ASSERT_TRUE(changed);
  kv::DeviceRecord s = kv::snapshotRecord(*changed);
  // The same MAC at the new address proves that this is the logger that was moved.
  EXPECT_EQ(std::string(kv::fieldText(s.mac)), "0019A7000002");
  EXPECT_EQ(std::string(kv::fieldText(s.netmask)), "255.255.0.0");
  EXPECT_EQ(std::string(kv::fieldText(s.serial)), "1700002") << "its web server answers at the new address";
  EXPECT_TRUE(recordAt("127.0.0.2")) << "the other logger is untouched";
}

}  // namespace
