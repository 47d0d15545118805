#pragma once
// Options of the simulated loggers (kv-logger-sim and the in-process simulator).
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kvsim {

// Faults a simulated logger can show.
//   wrong-marker   discovery reply with another family marker
//   lower-marker   the marker in lower case (still a KalmoVik logger)
//   long-fields    MAC, device, index and RTOS fields longer than the record's slots
//   short-reply    a reply of 10 fields only
//   oversize-reply a reply longer than 164 bytes (extra fields after field 17)
//   duplicate      every discovery reply is sent twice
//   silent-udp     no discovery reply at all
//   http-refused   no web server (connections are refused)
//   http-silent    the web server reads the request and never answers
//   http-no-close  the answer has no length and the connection is never closed
//   http-500       every request is answered with status 500
//   http-garbled   the answer starts with a garbled status line
//   upload-200     a firmware upload is answered with 200 instead of 302
//   upload-drop    the connection is dropped after 4 KiB of a request body
//   fw-unchanged   a firmware upload is accepted and the logger restarts, but it comes back with
//                  the firmware it had (the image's version is not taken)
//   second-address every discovery reply is followed by one naming the logger's second address
//   no-reason      status lines without a reason phrase ("HTTP/1.0 200")
//   header-no-colon a header line without a colon in every answer
//   length-long    every answer's Content-Length is larger than its body
//   length-short   every answer's Content-Length is smaller than its body
//   crlf-end       the discovery reply and every answer end with an extra CR LF
//   odd-bytes      the RTOS field of the discovery reply holds control characters and bytes
//                  that are not UTF-8
//   endless-body   every 200 answer of /base_vars.js and /getjp goes on with filler text and
//                  never ends
//   reply-flood    every discovery reply is followed by 9 more naming the same address under
//                  other MAC addresses (02000, the reply number 1..9, then the logger's last six digits)
extern const std::set<std::string> kSimFaults;

struct SimLoggerSpec {
  std::string address;        // 127.x.y.z
  std::string mac;
  std::string device = "2";
  std::string index = "0";
  std::string serial;
  std::string type;           // old firmware: KVTyp text; new firmware: the /getjp type value
  std::string firmware;       // old firmware: "VERSION-BUILD"; new firmware: any text
  std::string firmwareDate;
  std::string marker = "KALMO-VIK";
  std::string rtos = "RTX-4.73";
  std::string dhcp = "0";
  std::string netmask = "255.0.0.0";
  std::string gateway = "127.0.0.1";
  std::string secondAddress;  // named by the second-address fault (default: third octet + 1)
  bool newFirmware = false;   // /getjp instead of /base_vars.js
  long clockOffset = 0;       // seconds the logger's clock is ahead (negative: behind)
  int inverters = 2;
  std::set<std::string> faults;
  bool hasFault(const std::string& f) const { return faults.count(f) != 0; }
};

struct SimOptions {
  int loggers = 3;
  std::string firstAddress = "127.0.0.2";
  std::string discoveryAddress = "127.0.0.1";  // where the discovery responder listens
  uint16_t discoveryPort = 8001;               // 0: any free port
  uint16_t httpPort = 80;
  std::string firmware = "mixed";              // old | new | mixed (old, new, old, ...)
  long clockOffset = 0;
  std::set<std::string> faults;                // for every logger
  std::map<int, std::vector<std::string>> overrides;  // logger number (1-based) -> key=value
  std::string webLogin;                        // "USER:PASSWORD" a firmware upload must carry (--login)
  int rebootSeconds = 3;
  bool verbose = false;
};

// The loggers the options describe (addresses, MACs, serials, generations, faults, overrides).
// False with `error` on a bad override or an address outside 127.0.0.0/8.
bool buildLoggerSpecs(const SimOptions& options, std::vector<SimLoggerSpec>& specs, std::string& error);

// Parses kv-logger-sim's command line (without the program name). `help` is set for --help.
bool parseSimArguments(const std::vector<std::string>& args, SimOptions& options, bool& help, std::string& error);
extern const char* const kSimHelp;

}  // namespace kvsim
