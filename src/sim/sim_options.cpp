/*
 * Turns a command line into simulator options, and those options into one complete description per
 * logger. parseSimArguments stores per-logger settings as raw KEY=VALUE texts under the logger's
 * number; buildLoggerSpecs splits and applies them later, because the logger count and first
 * address are settled only once the options are read. The parser ends with a trial build whose
 * result it drops, so a bad override shows up at once, and Simulator::start builds again from its
 * own options. Both report failure by returning false with a message in error, and their output
 * may then be partly filled.
 */
#include "sim/sim_options.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>

namespace kvsim {

// Both --fault and the fault key of --logger are checked against this set, and a name missing here
// is refused. SimLoggerSpec::hasFault only compares strings, so a name spelled differently where
// it is asked for just reads as not set.
const std::set<std::string> kSimFaults = {"wrong-marker", "lower-marker",  "long-fields",  "short-reply",
                                          "oversize-reply", "duplicate",   "silent-udp",   "http-refused",
                                          "http-silent",  "http-no-close", "http-500",     "http-garbled",
                                          "upload-200",   "upload-drop",  "second-address", "no-reason",
                                          "header-no-colon", "length-long", "length-short", "crlf-end",
                                          "odd-bytes", "endless-body", "reply-flood",
                                          "fw-unchanged"};

// The defaults and limits quoted here are written out by hand. They live in SimOptions,
// SimLoggerSpec and the checks below, so a change there has to be made here too.
const char* const kSimHelp =
    "usage: kv-logger-sim [OPTIONS]\n"
    "\n"
    "Simulated KalmoVik loggers on loopback addresses. One UDP responder answers the discovery\n"
    "request (\"0 1 A\") with one reply per logger and takes the IP settings datagram; every logger\n"
    "has a web server serving /base_vars.js (older firmware) or the JSON query /getjp (newer\n"
    "firmware) and taking a firmware upload. Once ready it prints one line per logger:\n"
    "ADDRESS<TAB>MAC<TAB>SERIAL. It runs until it is stopped (SIGINT or SIGTERM).\n"
    "\n"
    "Options:\n"
    "  --loggers N            number of loggers (default 3, at most 1000)\n"
    "  --first-address A      address of the first logger, the others follow (default 127.0.0.2;\n"
    "                         must lie in 127.0.0.0/8)\n"
    "  --discovery-port P     UDP port of the discovery responder (default 8001; 0: any free port,\n"
    "                         reported on standard error)\n"
    "  --discovery-address A  address the responder listens on (default 127.0.0.1)\n"
    "  --http-port P          TCP port of every logger's web server (default 80)\n"
    "  --firmware KIND        old (/base_vars.js), new (/getjp) or mixed (alternating, the first\n"
    "                         old; default mixed)\n"
    "  --clock-offset S       seconds every logger's clock is ahead (negative: behind)\n"
    "  --fault F              a fault of every logger (repeatable), see below\n"
    "  --logger N:K=V[,K=V]   settings of logger N (1-based). Keys: mac, device, index, serial,\n"
    "                         type, firmware, firmware-date, generation (old|new), clock-offset,\n"
    "                         marker, rtos, inverters, second-address, fault (several joined\n"
    "                         by '+')\n"
    "  --login USER:PASS      the web login a firmware upload must carry (default: any or none;\n"
    "                         --web-login is the same)\n"
    "  --reboot-seconds S     how long a logger is away after a firmware update (default 3)\n"
    "  --verbose              one line per request on standard error\n"
    "  --help                 this text\n"
    "\n"
    "Defaults of logger n: MAC 0019A7 followed by n in six hex digits, device 2, index 0, serial\n"
    "1700000+n; older firmware: type Mini (shown as KVMini), firmware 3.4-58 of 26.06.17; newer\n"
    "firmware: type 17, firmware 4.1.2 of 11.05.23. An older firmware text VERSION-BUILD is\n"
    "written as \"VERSION Build BUILD\", as such loggers do. A firmware image that begins with\n"
    "\"KVFW \" and a version takes that version after the reboot.\n"
    "\n"
    "Faults:\n"
    "  wrong-marker, lower-marker, long-fields, short-reply, oversize-reply, duplicate, silent-udp\n"
    "      (discovery replies); http-refused, http-silent (never answers), http-no-close (never\n"
    "      closes), http-500, http-garbled (garbled status line), upload-200, upload-drop (the\n"
    "      connection is dropped after 4 KiB of an upload's body), fw-unchanged (an upload is\n"
    "      accepted and the logger restarts, but comes back with the firmware it had) (web server)\n"
    "  second-address (each discovery reply is followed by a second one naming the logger's second\n"
    "      address, by default the first with its third part + 1); no-reason (status lines without\n"
    "      a reason phrase), header-no-colon (a header line without a colon), length-long and\n"
    "      length-short (a Content-Length larger or smaller than the body), crlf-end (the\n"
    "      discovery reply and every answer end with an extra CR LF): loggers that answer off the\n"
    "      standard; odd-bytes (the discovery reply's RTOS field holds ESC, other control\n"
    "      characters and bytes that are not UTF-8); endless-body (every 200 answer of\n"
    "      /base_vars.js and /getjp goes on with filler text and never ends); reply-flood (every\n"
    "      discovery reply is followed by 9 more naming the same address under the MAC addresses\n"
    "      020001, 020002, ... 020009 followed by the logger's last six digits)\n"
    "\n"
    "Every firmware upload is reported on standard error with the image's size and MD5, whether\n"
    "the form was the logger's byte for byte and whether its Content-Length matched.\n";

namespace {

// Succeeds only when from_chars consumes the whole text: "12" passes, while "12x", " 12", "+12"
// and an empty text fail. A number too large for long is reported through ec. value is written on
// success only.
bool parseLong(const std::string& text, long min, long max, long& value) {
  long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
  value = v;
  return true;
}

bool loopbackAddress(const std::string& text, uint32_t& hostOrder) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  hostOrder = ntohl(a.s_addr);
  return (hostOrder >> 24) == 127;
}

std::string addressText(uint32_t hostOrder) {
  in_addr a{};
  a.s_addr = htonl(hostOrder);
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// Read as unsigned, non-ASCII bytes lie at 0x80 and above, where the second test refuses them. The
// blank (0x20), control characters and DEL fail as well, and so does an empty value.
bool plainText(const std::string& v) {
  for (unsigned char c : v)
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  return !v.empty();
}

// Keys with a format of their own are handled first and return early; what is left is plain text.
// The returns of the form "error = ..., false" use the comma operator: the message is assigned,
// then false is returned.
bool applyOverride(SimLoggerSpec& s, const std::string& key, const std::string& value, std::string& error) {
  long n = 0;
  if (key == "generation") {
    if (value != "old" && value != "new") return error = "generation must be old or new", false;
    s.newFirmware = value == "new";
    return true;
  }
  if (key == "clock-offset") {
    if (!parseLong(value, -3000000000L, 3000000000L, n)) return error = "bad clock-offset " + value, false;
    s.clockOffset = n;
    return true;
  }
  if (key == "inverters") {
    if (!parseLong(value, 0, 100, n)) return error = "bad inverters " + value, false;
    s.inverters = static_cast<int>(n);
    return true;
  }
  if (key == "fault") {
    size_t start = 0;
    // With <= an empty last piece is still looked at: "duplicate+" yields "duplicate" and then "",
    // which is refused as unknown. The names join those already in the set, so an override can add
    // to the common faults but not take one away.
    while (start <= value.size()) {
      size_t plus = value.find('+', start);
      std::string f = value.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
      if (!kSimFaults.count(f)) return error = "unknown fault " + f, false;
      s.faults.insert(f);
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
    return true;
  }
  // This comes before the key is looked up, so an unknown key with an unprintable value gets the
  // message about the value.
  if (!plainText(value)) return error = "value of " + key + " must be printable text without blanks or quotes", false;
  if (key == "mac") s.mac = value;
  else if (key == "device") s.device = value;
  else if (key == "index") s.index = value;
  else if (key == "serial") s.serial = value;
  else if (key == "type") s.type = value;
  else if (key == "firmware") s.firmware = value;
  else if (key == "firmware-date") s.firmwareDate = value;
  else if (key == "marker") s.marker = value;
  else if (key == "rtos") s.rtos = value;
  else if (key == "second-address") s.secondAddress = value;
  else return error = "unknown logger key " + key, false;
  return true;
}

}  // namespace

// Each spec is built in three layers whose order matters: values common to all loggers, then the
// logger's overrides, then defaults for whatever is still empty.
bool buildLoggerSpecs(const SimOptions& o, std::vector<SimLoggerSpec>& specs, std::string& error) {
  specs.clear();
  uint32_t first = 0;
  if (!loopbackAddress(o.firstAddress, first)) return error = "--first-address must lie in 127.0.0.0/8", false;
  if (o.loggers < 1 || o.loggers > 1000) return error = "--loggers must be 1..1000", false;
  if (((first + static_cast<uint32_t>(o.loggers) - 1) >> 24) != 127)
    return error = "the loggers' addresses would leave 127.0.0.0/8", false;
  for (int i = 0; i < o.loggers; ++i) {
    SimLoggerSpec s;
    int n = i + 1;
    s.address = addressText(first + static_cast<uint32_t>(i));
    char mac[16];
    // Logger 1 gets 0019A7000001 and logger 1000 gets 0019A70003E8: 12 characters and the
    // terminator, which fit the buffer.
    std::snprintf(mac, sizeof mac, "0019A7%06X", static_cast<unsigned>(n));
    s.mac = mac;
    s.serial = std::to_string(1700000 + n);
    // i counts from 0, so in a mixed set logger 1 (i = 0) is old and logger 2 (i = 1) is new.
    s.newFirmware = o.firmware == "new" || (o.firmware == "mixed" && i % 2 == 1);
    s.clockOffset = o.clockOffset;
    s.faults = o.faults;
    // Overrides are keyed by the 1-based number n, not by i. They run in the order given, so the
    // later of two texts for the same key wins.
    auto it = o.overrides.find(n);
    if (it != o.overrides.end()) {
      for (const auto& kv : it->second) {
        // Only the first '=' separates, so a value may hold one itself: marker=A=B sets the marker
        // to A=B.
        size_t eq = kv.find('=');
        if (eq == std::string::npos) return error = "logger " + std::to_string(n) + ": expected KEY=VALUE", false;
        if (!applyOverride(s, kv.substr(0, eq), kv.substr(eq + 1), error)) {
          error = "logger " + std::to_string(n) + ": " + error;
          return false;
        }
      }
    }
    if (s.secondAddress.empty()) s.secondAddress = addressText(first + static_cast<uint32_t>(i) + 256);
    // These defaults depend on the generation, which an override may have changed, so they must
    // come after the overrides. Logger 1 of a mixed set with generation=new gets type 17 and
    // firmware 4.1.2.
    if (s.type.empty()) s.type = s.newFirmware ? "17" : "Mini";
    if (s.firmware.empty()) s.firmware = s.newFirmware ? "4.1.2" : "3.4-58";
    if (s.firmwareDate.empty()) s.firmwareDate = s.newFirmware ? "11.05.23" : "26.06.17";
    specs.push_back(s);
  }
  // The loop above looks up existing numbers only, so an override for any other would go
  // unnoticed: with 3 loggers, --logger 4:index=1 is caught here.
  for (const auto& [n, unused] : o.overrides)
    if (n < 1 || n > o.loggers) return error = "--logger " + std::to_string(n) + ": no such logger", false;
  return true;
}

// Options take effect as they are met. A repeated option with a single value keeps the last one,
// while faults and logger settings add up. Whatever o holds on entry serves as the default.
bool parseSimArguments(const std::vector<std::string>& args, SimOptions& o, bool& help, std::string& error) {
  help = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    size_t eq = name.find('=');
    // The split is at the first '=', so --logger=2:index=1 gives the name --logger and the value
    // 2:index=1.
    bool inlineValue = name.rfind("--", 0) == 0 && eq != std::string::npos;
    if (inlineValue) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    // Help ends the parsing with success: later arguments are not read and the final build is
    // skipped, so the caller has to look at help before using the options.
    if (name == "--help" || name == "-h") {
      help = true;
      return true;
    }
    if (name == "--verbose" || name == "-v") {
      o.verbose = true;
      continue;
    }
    // Every option from here on takes a value. The next argument is used whatever it looks like,
    // which lets --clock-offset -60 pass a negative number.
    if (!inlineValue) {
      if (i + 1 >= args.size()) return error = name + " needs a value", false;
      value = args[++i];
    }
    long n = 0;
    if (name == "--loggers") {
      if (!parseLong(value, 1, 1000, n)) return error = "--loggers needs 1..1000", false;
      o.loggers = static_cast<int>(n);
    } else if (name == "--first-address") {
      o.firstAddress = value;
    } else if (name == "--discovery-address") {
      uint32_t a = 0;
      if (!loopbackAddress(value, a)) return error = "--discovery-address must lie in 127.0.0.0/8", false;
      o.discoveryAddress = value;
    } else if (name == "--discovery-port" || name == "--http-port") {
      // Port 0 is accepted for discovery only, where the system then picks a port. The upper limit
      // makes the cast to 16 bits lossless.
      if (!parseLong(value, name == "--http-port" ? 1 : 0, 65535, n)) return error = name + " needs a port", false;
      (name == "--http-port" ? o.httpPort : o.discoveryPort) = static_cast<uint16_t>(n);
    } else if (name == "--firmware") {
      if (value != "old" && value != "new" && value != "mixed") return error = "--firmware needs old, new or mixed", false;
      o.firmware = value;
    } else if (name == "--clock-offset") {
      if (!parseLong(value, -3000000000L, 3000000000L, n)) return error = "--clock-offset needs seconds", false;
      o.clockOffset = n;
    } else if (name == "--fault") {
      if (!kSimFaults.count(value)) return error = "unknown fault " + value, false;
      o.faults.insert(value);
    } else if (name == "--logger") {
      // The number is held against the fixed limit of 1000, not against --loggers, which may still
      // follow on the command line.
      size_t colon = value.find(':');
      if (colon == std::string::npos || !parseLong(value.substr(0, colon), 1, 1000, n))
        return error = "--logger needs N:KEY=VALUE[,KEY=VALUE]", false;
      std::string list = value.substr(colon + 1);
      size_t start = 0;
      // "index=1,serial=7" appends two entries. An empty list or a trailing comma leaves an empty
      // entry, which buildLoggerSpecs refuses because it has no '='.
      while (start <= list.size()) {
        size_t comma = list.find(',', start);
        o.overrides[static_cast<int>(n)].push_back(
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (name == "--web-login" || name == "--login") {
      if (value.find(':') == std::string::npos) return error = "--web-login needs USER:PASSWORD", false;
      o.webLogin = value;
    } else if (name == "--reboot-seconds") {
      if (!parseLong(value, 0, 600, n)) return error = "--reboot-seconds needs 0..600", false;
      o.rebootSeconds = static_cast<int>(n);
    } else {
      return error = "unknown option " + name, false;
    }
  }
  // Checking after the last option lets --loggers, --first-address and --logger come in any order.
  std::vector<SimLoggerSpec> specs;
  return buildLoggerSpecs(o, specs, error);
}

}  // namespace kvsim
