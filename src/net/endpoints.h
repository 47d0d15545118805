#pragma once
// Where the device side talks to: the discovery target and port and the loggers' HTTP port, plus
// the HTTP time-outs. Read from the user's settings file (keys below) with the loggers' own
// defaults; kvtool overrides them from its command line, the demo mode points them at the
// simulated loggers.
//
//   discovery.address        target of the discovery datagram   (255.255.255.255)
//   discovery.port           UDP port of discovery              (8001)
//   http.port                TCP port of the loggers' web server (80)
//   http.connect_timeout_ms  time-out of one connection attempt  (3000)
//   http.timeout_ms          time-out of one whole HTTP exchange (10000)
//   scan.detail_reads        detail reads of a scan that run at once (32, 1..256); the others
//                            wait in a queue
//   scan.deadline_seconds    time the detail reads of a scan have in all, from the end of its
//                            discovery (60, 1..3600); reads not done by then end as failed
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

class Settings;

struct Endpoints {
  std::string discoveryAddress = "255.255.255.255";
  uint16_t discoveryPort = 8001;
  uint16_t httpPort = 80;
  int connectTimeoutMs = 3000;
  int exchangeTimeoutMs = 10000;
  int detailReadLimit = 32;
  int scanDeadlineMs = 60000;

  // Values from the settings; missing or invalid ones keep the defaults (invalid ones are logged).
  static Endpoints fromSettings(const Settings& settings);
  // The same from the user's settings file (Settings::defaultPath()).
  static Endpoints fromUserSettings();
};

// The endpoints used by the functions that take none (the desktop program sets them once).
Endpoints networkEndpoints();
void setNetworkEndpoints(const Endpoints& endpoints);

// True for a dotted IPv4 address (a.b.c.d, each part 0..255).
bool isDottedIPv4(const std::string& text);
bool parsePort(const std::string& text, uint16_t& port);

// Takes kvtool's endpoint options out of `args`: --target ADDR, --port P, --http-port P,
// --timeout MS (also in the --name=value form). Other arguments are left in `rest`.
// Returns false with `error` set on a bad or incomplete option.
bool takeEndpointOptions(const std::vector<std::string>& args, Endpoints& endpoints,
                         std::vector<std::string>& rest, std::string& error);

}  // namespace kv
