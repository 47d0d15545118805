/*
 * Turns text from the settings file or the command line into checked network targets and
 * time-outs, and holds one process-wide set of them behind a mutex. Both sources go through the
 * same number and address checks but treat a bad value differently: a setting is logged and its
 * default stays, while a command-line option stops the parsing with an error text. Neither path
 * touches the shared set; a caller has to pass its result to setNetworkEndpoints.
 */
#include "net/endpoints.h"

#include <arpa/inet.h>

#include <charconv>
#include <mutex>

#include "core/base/log.h"
#include "core/base/settings.h"

namespace kv {
namespace {

std::mutex gEndpointsMutex;
Endpoints gEndpoints;

// The whole text must be one decimal number: from_chars skips no blanks and takes no plus sign,
// and the end check refuses leftovers, so "80x" and " 80" both fail. `value` is written only on
// success.
bool parseNumber(const std::string& text, long min, long max, long& value) {
  long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  if (v < min || v > max) return false;
  value = v;
  return true;
}

}  // namespace

bool isDottedIPv4(const std::string& text) {
  in_addr a{};
  return text.size() <= 15 && inet_pton(AF_INET, text.c_str(), &a) == 1;
}

// Port 0 is refused, and `port` keeps its old value on failure, which lets callers go on with
// their default.
bool parsePort(const std::string& text, uint16_t& port) {
  long v = 0;
  if (!parseNumber(text, 1, 65535, v)) return false;
  port = static_cast<uint16_t>(v);
  return true;
}

Endpoints Endpoints::fromSettings(const Settings& settings) {
  Endpoints e;
  if (settings.has("discovery.address")) {
    std::string a = settings.get("discovery.address");
    if (isDottedIPv4(a)) e.discoveryAddress = a;
    else KV_LOG_MSG("Settings: discovery.address <%s> is not an IPv4 address, using %s", a.c_str(),
                    e.discoveryAddress.c_str());
  }
  auto port = [&](const char* key, uint16_t& out) {
    if (!settings.has(key)) return;
    std::string t = settings.get(key);
    // A failed parse leaves `out` alone, so the number logged is the default that stays in force.
    if (!parsePort(t, out)) KV_LOG_MSG("Settings: %s <%s> is not a port, using %d", key, t.c_str(), out);
  };
  port("discovery.port", e.discoveryPort);
  port("http.port", e.httpPort);
  auto millis = [&](const char* key, int& out) {
    if (!settings.has(key)) return;
    std::string t = settings.get(key);
    long v = 0;
    if (parseNumber(t, 100, 600000, v)) out = static_cast<int>(v);
    else KV_LOG_MSG("Settings: %s <%s> is not a time-out in ms (100..600000), using %d", key, t.c_str(), out);
  };
  millis("http.connect_timeout_ms", e.connectTimeoutMs);
  millis("http.timeout_ms", e.exchangeTimeoutMs);
  if (settings.has("scan.detail_reads")) {
    std::string t = settings.get("scan.detail_reads");
    long v = 0;
    if (parseNumber(t, 1, 256, v)) e.detailReadLimit = static_cast<int>(v);
    else KV_LOG_MSG("Settings: scan.detail_reads <%s> is not a number 1..256, using %d", t.c_str(), e.detailReadLimit);
  }
  if (settings.has("scan.deadline_seconds")) {
    std::string t = settings.get("scan.deadline_seconds");
    long v = 0;
    // At the upper bound 3600 s become 3600000 ms, well inside an int.
    if (parseNumber(t, 1, 3600, v)) e.scanDeadlineMs = static_cast<int>(v * 1000);
    else
      KV_LOG_MSG("Settings: scan.deadline_seconds <%s> is not a number 1..3600, using %d", t.c_str(),
                 e.scanDeadlineMs / 1000);
  }
  return e;
}

Endpoints Endpoints::fromUserSettings() {
  Settings s;
  std::string path = Settings::defaultPath();
  if (!s.load(path)) KV_LOG_MSG("Settings: cannot read <%s>, using defaults", path.c_str());
  return fromSettings(s);
}

// Returns a copy made under the lock, so a caller's set stays consistent while another thread
// replaces the shared one.
Endpoints networkEndpoints() {
  std::lock_guard<std::mutex> lock(gEndpointsMutex);
  return gEndpoints;
}

void setNetworkEndpoints(const Endpoints& endpoints) {
  std::lock_guard<std::mutex> lock(gEndpointsMutex);
  gEndpoints = endpoints;
}

// Options are applied as they are met: on a false return, earlier ones have already changed
// `endpoints`. `rest` is appended to, not cleared.
bool takeEndpointOptions(const std::vector<std::string>& args, Endpoints& endpoints,
                         std::vector<std::string>& rest, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool inlineValue = false;
    size_t eq = name.find('=');
    if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    if (name != "--target" && name != "--port" && name != "--http-port" && name != "--timeout") {
      // Passes on the argument as given, since `name` may have lost its "=value" part.
      rest.push_back(args[i]);
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return false;
      }
      // Advancing `i` keeps the value from being read as an argument of its own.
      value = args[++i];
    }
    if (name == "--target") {
      if (!isDottedIPv4(value)) {
        error = "--target needs an IPv4 address, not '" + value + "'";
        return false;
      }
      endpoints.discoveryAddress = value;
    } else if (name == "--port" || name == "--http-port") {
      uint16_t p = 0;
      if (!parsePort(value, p)) {
        error = name + " needs a port 1..65535, not '" + value + "'";
        return false;
      }
      (name == "--port" ? endpoints.discoveryPort : endpoints.httpPort) = p;
    } else {
      long v = 0;
      if (!parseNumber(value, 100, 600000, v)) {
        error = "--timeout needs milliseconds 100..600000, not '" + value + "'";
        return false;
      }
      endpoints.exchangeTimeoutMs = static_cast<int>(v);
      // One connection attempt may not outlast the whole exchange: 2000 lowers a connect time-out
      // of 3000 to 2000, while 5000 leaves it at 3000.
      if (endpoints.connectTimeoutMs > v) endpoints.connectTimeoutMs = static_cast<int>(v);
    }
  }
  return true;
}

}  // namespace kv
