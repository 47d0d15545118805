// kvtool scan: the Devices page's scan without a window. Broadcasts the discovery request,
// analyses the replies, reads every logger's details and prints the device list.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/history_use.h"
#include "core/base/log.h"
#include "core/base/prompts.h"
#include "core/base/text.h"
#include "net/device_record.h"
#include "net/device_scan.h"
#include "net/device_view.h"
#include "net/endpoints.h"
#include "net/icmp_echo.h"

namespace {

// Reply fields may hold any byte: JSON gets them as UTF-8, a byte that is not as Latin-1.
nlohmann::json recordJson(int key, const kv::DeviceRecord& r, const std::string& lastAddress) {
  auto text = [](std::string_view v) { return kv::utf8OrLatin1(v); };
  nlohmann::json j;
  j["key"] = key;
  j["mac"] = text(kv::fieldText(r.mac));
  j["marker"] = text(kv::fieldText(r.marker));
  j["dhcp"] = text(kv::fieldText(r.dhcp));
  j["ip"] = text(kv::fieldText(r.ip));
  j["lastAddress"] = text(lastAddress);
  j["netmask"] = text(kv::fieldText(r.netmask));
  j["gateway"] = text(kv::fieldText(r.gateway));
  j["device"] = text(kv::fieldText(r.device));
  j["index"] = text(kv::fieldText(r.index));
  j["serial"] = text(kv::fieldText(r.serial));
  j["loggerType"] = text(kv::fieldText(r.loggerType));
  j["firmware"] = text(kv::fieldText(r.firmware));
  j["firmwareDate"] = text(kv::fieldText(r.firmwareDate));
  j["rtos"] = text(kv::fieldText(r.rtos));
  j["inverterCount"] = r.inverterCount;
  j["dateOk"] = r.dateOk;
  j["pingState"] = r.pingState;
  j["infoState"] = r.infoState;
  j["firmwareState"] = r.firmwareState;
  j["detailsFailed"] = r.detailsFailed;
  j["addresses"] = nlohmann::json::array();
  for (const auto& a : kv::loggerAddresses(r)) j["addresses"].push_back(text(a));
  j["advice"] = kv::adviceFor(r).text;
  return j;
}

int runScan(const std::vector<std::string>& args) {
  kv::Endpoints endpoints = kv::Endpoints::fromUserSettings();
  std::vector<std::string> rest;
  std::string error;
  if (!kv::takeEndpointOptions(args, endpoints, rest, error)) return kvtool::usageError("scan", error);
  bool json = false, csv = false, noHistory = false;
  for (const auto& a : rest) {
    if (a == "--json") json = true;
    else if (a == "--csv") csv = true;
    else if (a == "--no-history") noHistory = true;
    else return kvtool::usageError("scan", "unknown argument " + a);
  }
  if (json && csv) return kvtool::usageError("scan", "--json and --csv exclude each other");
  kv::setNetworkEndpoints(endpoints);
  // The echo's reply line belongs to the log here, not between the rows.
  kv::setEchoReportStream(kv::logEnabled(kv::LogTrace) ? stderr : nullptr);

  auto prompts = std::make_shared<kv::ScriptedPrompts>(stderr);
  kv::ScanResult result = kv::startScan(*prompts, endpoints);
  if (result.outcome != kv::ScanResult::Done) {
    std::fprintf(stderr, "kvtool scan: the discovery broadcast to %s:%u failed (-v shows why)\n",
                 endpoints.discoveryAddress.c_str(), static_cast<unsigned>(endpoints.discoveryPort));
    return kvtool::ExitFailed;
  }
  // A list the discovery could not complete says so, without -v.
  if (result.loss.any()) std::fprintf(stderr, "kvtool scan: %s\n", kv::discoveryLossText(result.loss).c_str());
  // The reads end by the scan's deadline (scan.deadline_seconds) as failed rows; an echo sent
  // just before it may take its own second longer.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(result.readsDeadline -
                                                                         std::chrono::steady_clock::now());
  if (!kv::waitForDetailReads(static_cast<int>(std::max<long long>(0, left.count())) + 2000))
    std::fprintf(stderr, "kvtool scan: %d detail reads had not ended at the scan's deadline\n",
                 kv::detailReadsRunning());
  const int64_t now = static_cast<int64_t>(std::time(nullptr));

  // Every logger of this scan goes into the history; a history that cannot be used is reported
  // once and the list is printed all the same.
  if (auto history = kvtool::commandHistory(noHistory, prompts)) {
    std::vector<kv::DeviceRecord> seen;
    for (const auto& [key, record] : kv::devices) seen.push_back(kv::snapshotRecord(*record));
    history->recordScan(seen, now);
  }

  // A logger that answered again from another address shows the address it answered from last,
  // as the desktop program's row does; its record (and its detail read) keeps the first.
  std::map<int, std::string> lastAddress;
  for (const auto& d : result.decisions)
    if (d.kind == kv::ScanDecision::New || d.kind == kv::ScanDecision::Known) lastAddress[d.key] = d.ip;

  nlohmann::json all = nlohmann::json::array();
  if (csv) std::fputs(kv::deviceCsvHeader().c_str(), stdout);
  for (const auto& [key, record] : kv::devices) {
    kv::DeviceRecord r = kv::snapshotRecord(*record);
    auto last = lastAddress.find(key);
    std::string address = last != lastAddress.end() ? last->second : std::string(kv::fieldText(r.ip));
    if (json) {
      all.push_back(recordJson(key, r, address));
      continue;
    }
    auto columns = kv::rowTexts(r);
    columns[1] = address;
    if (csv) {
      std::fputs(kv::deviceCsvLine(columns, kv::fieldText(r.mac), now).c_str(), stdout);
      continue;
    }
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i) line += '\t';
      line += kv::escapeControls(columns[i]);  // a reply can neither add a row nor a column
    }
    std::printf("%s\n", line.c_str());
  }
  if (json) std::printf("%s\n", all.dump(2).c_str());
  return kvtool::ExitOk;
}

}  // namespace

KVTOOL_COMMAND(scan, "scan", "scan [--target ADDR] [--port P] [--http-port P] [--timeout MS] [--json | --csv] [--no-history]",
               "Broadcasts the discovery request, lists every KalmoVik logger that answers and reads\n"
               "its details (ICMP echo, then /base_vars.js or /getjp), as the Devices page does.\n"
               "Prints one line per logger with the seven columns of the device list, separated by\n"
               "tabs: MAC:device:index, IP address, serial, type, firmware and date, RTOS, advice.\n"
               "The IP address is the one the logger answered from last (a logger answering through\n"
               "two interfaces shows its second address). Control characters that came from the\n"
               "network are escaped: CR, LF and TAB as \\r, \\n and \\t, other bytes below 0x20,\n"
               "0x7f and the C1 controls 0x80 to 0x9F as \\xNN. A logger whose details could not be\n"
               "read shows \"Read-Info FAILED\", one whose read the scan's deadline ended \"Read-Info\n"
               "FAILED (time-out)\": the detail reads have scan.deadline_seconds (default 60) in all,\n"
               "from the end of the discovery.\n"
               "A logger that answered from more than one address says so in its advice (\"2 addresses\n"
               "answer for this logger: A, B\").\n"
               "--json prints the records' fields as a JSON array instead (with \"lastAddress\",\n"
               "\"addresses\" and \"detailsFailed\"); bytes that are not UTF-8 are written as their\n"
               "Latin-1 characters.\n"
               "--csv prints the list as CSV instead (RFC 4180: comma-separated, quoted where needed,\n"
               "UTF-8, CR LF line ends): a header line with the seven column names, \"MAC\" and\n"
               "\"Last seen\", then one line per logger, as the Devices page exports it; control\n"
               "characters escaped as above, a cell beginning with =, +, -, @, TAB or CR begun with '.\n"
               "Every logger found is recorded in the device history (see kvtool history);\n"
               "--no-history records nothing. A history that cannot be used is reported on standard\n"
               "error and the scan goes on. Replies the system dropped because they came faster than\n"
               "they were read, and a discovery cut off at its limits (10,000 replies or 30 s; replies\n"
               "still coming within 500 ms of the 10,000th are counted as not taken), are said on\n"
               "standard error; the exit status stays 0.\n"
               "\n"
               "--target ADDR   discovery target (setting discovery.address, default 255.255.255.255)\n"
               "--port P        discovery port (setting discovery.port, default 8001)\n"
               "--http-port P   the loggers' web server port (setting http.port, default 80)\n"
               "--timeout MS    time-out of one HTTP exchange (setting http.timeout_ms, default 10000)\n"
               "Settings are read from $XDG_CONFIG_HOME/kalmovik-toolkit/settings.conf; scan.detail_reads\n"
               "(default 32) is how many detail reads run at once, the others wait in a queue.\n"
               "The ICMP echo needs a raw socket (root) unless net.ipv4.ping_group_range admits the user;\n"
               "without it the echo fails and the details are read all the same.",
               runScan);
