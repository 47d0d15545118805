// The simulated logger itself: options, what it says, IP settings and firmware upload.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/base/text.h"
#include "net/http_client.h"
#include "net/scan_reply.h"
#include "sim/demo.h"
#include "sim/sim_content.h"
#include "sim/sim_options.h"

namespace {

// Checks the simulated logger without running a device scan: its options, the texts it sends and
// accepts, and a firmware upload. parseSimArguments fills the options, buildLoggerSpecs turns them
// into one entry per logger, and the reply built from such an entry must be readable by the
// program's own parseScanReply. The firmware test starts a real simulator, sends it raw requests
// made by uploadRequest through exchange, and then polls with getHTTP until the logger is back.
TEST(SimOptions, ParsesAndRejects) {
  kvsim::SimOptions o;
  bool help = false;
  std::string error;
  ASSERT_TRUE(kvsim::parseSimArguments({"--loggers", "4", "--first-address=127.0.1.250", "--firmware", "new",
                                        "--fault", "duplicate", "--logger", "2:serial=55,fault=http-500+upload-200",
                                        "--discovery-port", "0", "--http-port", "8080"},
                                       o, help, error))
      << error;
  std::vector<kvsim::SimLoggerSpec> specs;
  ASSERT_TRUE(kvsim::buildLoggerSpecs(o, specs, error));
  ASSERT_EQ(specs.size(), 4u);
  EXPECT_EQ(specs[0].address, "127.0.1.250");
  // Addresses count up from the first one, so the fourth logger is at 250 + 3 = 253. The MACs
  // count up in the same way, starting at 1.
  EXPECT_EQ(specs[3].address, "127.0.1.253");
  EXPECT_EQ(specs[1].serial, "55");
  // "--logger 2" means the second logger, specs[1]. Its own faults are added to the general
  // "duplicate" and do not replace it.
  EXPECT_TRUE(specs[1].hasFault("http-500") && specs[1].hasFault("upload-200") && specs[1].hasFault("duplicate"));
  EXPECT_EQ(specs[2].mac, "0019A7000003");
  EXPECT_TRUE(specs[0].newFirmware);

  const std::vector<std::vector<std::string>> bad = {
      {"--loggers", "0"},         {"--first-address", "192.168.1.2"}, {"--fault", "melting"},
      {"--logger", "9:serial=1"}, {"--logger", "1:colour=red"},       {"--logger", "1:serial=a b"},
      {"--http-port", "0"},       {"--discovery-address", "10.0.0.1"}, {"--firmware", "ancient"},
      {"--first-address", "127.255.255.254", "--loggers", "3"},       {"--bogus"}};
  for (const auto& args : bad) {
    SCOPED_TRACE(args[0]);
    // Fresh options for each entry keep a half-parsed one from affecting the next.
    kvsim::SimOptions b;
    std::string e;
    EXPECT_FALSE(kvsim::parseSimArguments(args, b, help, e));
    EXPECT_FALSE(e.empty());
  }
  EXPECT_TRUE(kvsim::parseSimArguments({"--help"}, o, help, error));
  EXPECT_TRUE(help);
}

TEST(SimContent, RepliesFitTheScanFormat) {
  kvsim::SimOptions o;
  o.loggers = 1;
  std::vector<kvsim::SimLoggerSpec> specs;
  std::string error;
  ASSERT_TRUE(kvsim::buildLoggerSpecs(o, specs, error));
  kvsim::SimLoggerSpec l = specs[0];
  std::string plain = kvsim::discoveryReply(l);
  kv::ParsedScanReply p = kv::parseScanReply(plain.data(), plain.size());
  EXPECT_EQ(p.fieldCount, 17);
  EXPECT_EQ(std::string(kv::fieldText(p.record.mac)), "0019A7000001");
  EXPECT_EQ(std::string(kv::fieldText(p.record.ip)), "127.0.0.2");
  EXPECT_TRUE(kv::isLoggerMarker(kv::fieldText(p.record.marker)));
  l.faults = {"long-fields"};
  // Overlong fields must still fit into one reply, so that the scan tests see single fields cut;
  // only "oversize-reply" goes past the reply size.
  EXPECT_LE(kvsim::discoveryReply(l).size(), kv::kScanReplySize) << "cut fields, not a cut reply";
  l.faults = {"oversize-reply"};
  EXPECT_GT(kvsim::discoveryReply(l).size(), kv::kScanReplySize);
}

TEST(SimContent, SettingsDatagramAndLogin) {
  auto s = kvsim::parseIpSettingsDatagram("0A1B2C3D4E5F 3 2 0 192.168.1.50 255.255.255.0 192.168.1.1 0\n");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->mac, "0A1B2C3D4E5F");
  EXPECT_EQ(s->dhcp, "0");
  EXPECT_EQ(s->ip, "192.168.1.50");
  EXPECT_EQ(s->gateway, "192.168.1.1");
  EXPECT_EQ(s->index, "0");
  // The second field must be 3: this text has the right number of fields but a 4 there. The next
  // one has too few fields.
  EXPECT_FALSE(kvsim::parseIpSettingsDatagram("0A1B2C3D4E5F 4 2 0 a b c 0"));
  EXPECT_FALSE(kvsim::parseIpSettingsDatagram("0 1 A"));
}

// Sends raw bytes to host:port and returns everything until the server closes.
std::string exchange(const std::string& host, uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  // A receive that gets nothing for 5 s fails and ends the loop below just as a close does, so the
  // caller gets whatever has arrived. A failed connect gives an empty string.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return got;
}

// The body is built first because Content-Length is taken from its final size. Inside the body the
// boundary is preceded by two more dashes, and the last one is also followed by two.
std::string uploadRequest(const std::string& ip, const std::string& login, const std::string& image) {
  const std::string boundary = "---------------------------9040894219264";
  std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"FILE-CONTENT\"; filename=\"fw.bin\"\r\n"
                     "Content-Type: application/octet-stream\r\n\r\n" + image + "\r\n--" + boundary + "--\r\n";
  return "POST / HTTP/1.1\r\nHost: " + ip + "\r\nAuthorization: Basic " + kv::base64Encode(login) +
         "\r\nContent-Type: multipart/form-data; boundary=" + boundary + "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(SimFirmware, UploadRebootAndNewVersion) {
  kvsim::SimOptions o;
  o.loggers = 1;
  o.firmware = "old";
  o.webLogin = "installer:secret";
  o.rebootSeconds = 1;
  kv::Endpoints e;
  std::string error;
  auto sim = kvsim::startOnFreePorts(o, e, error);
  ASSERT_TRUE(sim) << error;
  const std::string ip = "127.0.0.2";
  // The first 12 characters are the protocol version and the status code.
  EXPECT_EQ(exchange(ip, e.httpPort, uploadRequest(ip, "installer:wrong", "KVFW 3.5-60 image")).substr(0, 12),
            "HTTP/1.1 401");
  EXPECT_EQ(sim->firmwareUploads(), 0);
  std::string accepted = exchange(ip, e.httpPort, uploadRequest(ip, "installer:secret", "KVFW 3.5-60 image"));
  EXPECT_EQ(accepted.substr(0, 12), "HTTP/1.1 302");
  EXPECT_NE(accepted.find("Location: /firmware_result.html"), std::string::npos);
  EXPECT_EQ(sim->firmwareUploads(), 1);
  EXPECT_EQ(sim->loggers()[0].firmware, "3.4-58") << "the new firmware runs after the restart";

  std::string restart = exchange(ip, e.httpPort, "GET /firmware_result.html HTTP/1.1\r\nHost: " + ip +
                                                     "\r\nAccept: */*\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(restart.substr(0, 12), "HTTP/1.1 200");
  e.connectTimeoutMs = 500;
  e.exchangeTimeoutMs = 500;
  EXPECT_EQ(kv::getHTTP(ip, "/base_vars.js", e), kv::HttpNoConnection) << "away while rebooting";
  int result = -1;
  // The restart takes 1 s; 40 rounds with a 100 ms pause allow at least 4 s, and the short
  // time-outs above keep a failed try from using up much more.
  for (int i = 0; i < 40 && result != kv::HttpOk; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    result = kv::getHTTP(ip, "/base_vars.js", e);
  }
  EXPECT_EQ(result, kv::HttpOk);
  // The version matches the one written in the uploaded image, "KVFW 3.5-60", and appears only
  // after the restart.
  EXPECT_EQ(sim->loggers()[0].firmware, "3.5-60");
}

}  // namespace
