// Network endpoints from the settings file and kvtool's options.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/base/log.h"
#include "core/base/settings.h"
#include "net/endpoints.h"
#include "test_support.h"

namespace {

// Checks the three sources of network endpoints: built-in defaults, the settings file and command
// line options. Values from the sources replace the defaults one by one. An invalid setting is
// logged and its default stays, whereas an invalid option makes the whole call fail with an error
// text.
TEST(Endpoints, DefaultsAreWhatLoggersSpeak) {
  kv::Settings empty;
  kv::Endpoints e = kv::Endpoints::fromSettings(empty);
  EXPECT_EQ(e.discoveryAddress, "255.255.255.255");
  EXPECT_EQ(e.discoveryPort, 8001);
  EXPECT_EQ(e.httpPort, 80);
  EXPECT_EQ(e.detailReadLimit, 32);
}

TEST(Endpoints, ReadFromTheUserSettingsFile) {
  kvtest::TempDir dir;
  ::mkdir(dir.file("kalmovik-toolkit").c_str(), 0700);
  // Keys are written with and without spaces around the equals sign, and both forms must be read.
  kvtest::writeFile(dir.file("kalmovik-toolkit/settings.conf"),
                    "discovery.address = 192.168.7.255\ndiscovery.port=18001\nhttp.port=8080\n"
                    "http.timeout_ms=2500\nhttp.connect_timeout_ms=700\nscan.detail_reads=4\n");
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  // Has to run while XDG_CONFIG_HOME points at the temporary directory, otherwise the settings of
  // whoever runs the test would be read. The variable belongs to the whole process, so it is unset
  // right afterwards.
  kv::Endpoints e = kv::Endpoints::fromUserSettings();
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(e.discoveryAddress, "192.168.7.255");
  EXPECT_EQ(e.discoveryPort, 18001);
  EXPECT_EQ(e.httpPort, 8080);
  EXPECT_EQ(e.exchangeTimeoutMs, 2500);
  EXPECT_EQ(e.connectTimeoutMs, 700);
  EXPECT_EQ(e.detailReadLimit, 4);
}

TEST(Endpoints, InvalidSettingsKeepTheDefaultsAndAreLogged) {
  kv::Settings s;
  // Each value fails in its own way: no IPv4 address, a port of 0, a number with a trailing
  // letter, a time-out that is too short, and a count below 1.
  s.set("discovery.address", "loggers.example; rm -rf");
  s.set("discovery.port", "0");
  s.set("http.port", "80x");
  s.set("http.timeout_ms", "5");
  s.set("scan.detail_reads", "0");
  // The messages are written during fromSettings, so the capture has to exist before that call.
  kv::ScopedLogCapture log;
  kv::Endpoints e = kv::Endpoints::fromSettings(s);
  EXPECT_EQ(e.discoveryAddress, "255.255.255.255");
  EXPECT_EQ(e.discoveryPort, 8001);
  EXPECT_EQ(e.httpPort, 80);
  EXPECT_EQ(e.exchangeTimeoutMs, 10000);
  EXPECT_EQ(e.detailReadLimit, 32);
  EXPECT_TRUE(log.contains("scan.detail_reads <0> is not a number 1..256"));
  EXPECT_TRUE(log.contains("discovery.address <loggers.example; rm -rf> is not an IPv4 address"));
  EXPECT_TRUE(log.contains("http.port <80x> is not a port"));
}

TEST(Endpoints, CommandLineOverrides) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> rest;
    const char* note;
  };
  const Case cases[] = {
      {{"--target", "127.0.0.1", "--port", "9001", "--json", "--http-port=8080", "--timeout", "500"},
       true,
       {"--json"},
       "all of them"},
      {{"--target", "example.com"}, false, {}, "target must be an address"},
      {{"--port", "70000"}, false, {}, "port out of range"},
      {{"--http-port"}, false, {}, "missing value"},
      {{"--timeout", "10"}, false, {}, "time-out too short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // Options are written into the object passed in, so each case needs a new one to start from
    // the defaults.
    kv::Endpoints e;
    std::vector<std::string> rest;
    std::string error;
    EXPECT_EQ(kv::takeEndpointOptions(c.args, e, rest, error), c.ok);
    if (!c.ok) {
      // After a failure only the error text is checked; endpoints and leftover arguments are not
      // relied on.
      EXPECT_FALSE(error.empty());
      continue;
    }
    // An option unknown to the endpoints, here --json, is handed back for the caller to interpret.
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(e.discoveryAddress, "127.0.0.1");
    EXPECT_EQ(e.discoveryPort, 9001);
    EXPECT_EQ(e.httpPort, 8080);
    EXPECT_EQ(e.exchangeTimeoutMs, 500);
    // With --timeout 500 the connect limit is 500 as well, so one option bounds both the
    // connection and the exchange.
    EXPECT_EQ(e.connectTimeoutMs, 500);
  }
}

}  // namespace
