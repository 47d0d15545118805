// kvtool set-ip: "Configure IP" without a window. Sends a logger new settings (fixed address or
// DHCP) with the settings datagram, then asks the network whether the logger took them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/command.h"
#include "cli/history_use.h"
#include "core/base/log.h"
#include "core/base/prompts.h"
#include "core/base/text.h"
#include "net/device_record.h"
#include "net/device_view.h"
#include "net/discovery.h"
#include "net/endpoints.h"
#include "net/ip_config.h"
#include "net/scan_reply.h"

namespace {

// Reads the options, finds one logger by discovery, sends it a settings datagram and runs a second
// discovery to compare what the logger now reports. runSetIp drives this, and discoverLoggers
// serves both discoveries: first with the names as typed, then with the names the logger gave for
// itself. The record from the first discovery is carried through the run: it supplies addresses
// left out, decides whether configuring is allowed and is what the printed datagram is built from.
// Argument errors end the run before the first broadcast, and the history entry comes after the
// send attempt but ahead of the check.
constexpr const char* kName = "set-ip";

// Accepts 1 to 15 bytes in the range 0x21 to 0x7E. The datagram separates its fields with blanks,
// so a name such as "2 0" would shift the fields behind it; its 0x20 makes it fail here. An empty
// text fails too, so optional values are tested for emptiness before they come here.
bool plainText(const std::string& v) {
  if (v.empty() || v.size() > 15) return false;
  for (unsigned char c : v)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

// The loggers of one discovery whose MAC (and device and index, where given) match, compared
// without regard to case; each as the logger described itself. Nothing when the broadcast failed.
std::optional<std::vector<kv::DeviceRecord>> discoverLoggers(const kv::Endpoints& endpoints, const std::string& mac,
                                                             const std::string& device, const std::string& index) {
  std::vector<kv::ScanReply> replies;
  if (kv::getKvBCs(replies, endpoints) < 0) return std::nullopt;
  std::vector<kv::DeviceRecord> found;
  for (const auto& reply : replies) {
    kv::ParsedScanReply p = kv::parseScanReply(reply);
    if (!p.complete() || !kv::isLoggerMarker(kv::fieldText(p.record.marker))) continue;
    const kv::DeviceRecord& r = p.record;
    if (!kv::equalsIgnoringCase(kv::fieldText(r.mac), mac)) continue;
    if (!device.empty() && !kv::equalsIgnoringCase(kv::fieldText(r.device), device)) continue;
    if (!index.empty() && !kv::equalsIgnoringCase(kv::fieldText(r.index), index)) continue;
    // A logger answering through two interfaces is one logger; like the device list's record,
    // it keeps the fields of its first answer and notes the other addresses.
    bool same = false;
    for (auto& f : found)
      if (!same && kv::equalsIgnoringCase(kv::fieldText(f.device), kv::fieldText(r.device)) &&
          kv::equalsIgnoringCase(kv::fieldText(f.index), kv::fieldText(r.index))) {
        same = true;
        kv::noteLoggerAddress(f, kv::fieldText(r.ip));
      }
    if (!same) found.push_back(r);
  }
  return found;
}

// Builds MAC:DEVICE:INDEX for messages. The three texts come out of a network reply, so control
// characters are escaped before they reach the terminal.
std::string loggerName(const kv::DeviceRecord& r) {
  return kv::escapeControls(std::string(kv::fieldText(r.mac)) + ":" + std::string(kv::fieldText(r.device)) + ":" +
                            std::string(kv::fieldText(r.index)));
}

int runSetIp(const std::vector<std::string>& args) {
  kv::Endpoints endpoints = kv::Endpoints::fromUserSettings();
  std::vector<std::string> rest;
  std::string error;
  if (!kv::takeEndpointOptions(args, endpoints, rest, error)) return kvtool::usageError(kName, error);

  std::string mac, device, index;
  std::optional<std::string> ip, netmask, gateway;
  bool dhcp = false, check = true, force = false, noHistory = false;
  long waitMs = 1000;
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= rest.size()) return false;
      out = rest[++i];
      return true;
    };
    std::string v;
    if (a == "--dhcp") dhcp = true;
    else if (a == "--no-check") check = false;
    else if (a == "--force") force = true;
    else if (a == "--no-history") noHistory = true;
    else if (a == "--mac" || a == "--device" || a == "--index" || a == "--ip" || a == "--netmask" ||
             a == "--gateway" || a == "--wait") {
      if (!value(v)) return kvtool::usageError(kName, a + " needs a value");
      if (a == "--mac") mac = v;
      else if (a == "--device") device = v;
      else if (a == "--index") index = v;
      else if (a == "--ip") ip = v;
      else if (a == "--netmask") netmask = v;
      else if (a == "--gateway") gateway = v;
      else {
        char* end = nullptr;
        waitMs = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end || waitMs < 0 || waitMs > 600000)
          return kvtool::usageError(kName, "--wait needs milliseconds 0..600000");
      }
    } else {
      return kvtool::usageError(kName, "unknown argument " + a);
    }
  }
  if (!plainText(mac)) return kvtool::usageError(kName, "--mac is needed (printable, no blanks, at most 15 characters)");
  if ((!device.empty() && !plainText(device)) || (!index.empty() && !plainText(index)))
    return kvtool::usageError(kName, "--device and --index must be printable, without blanks, at most 15 characters");
  if (!dhcp && (!ip || !netmask || !gateway))
    return kvtool::usageError(kName, "give --dhcp, or --ip, --netmask and --gateway");

  // The dialog's checks, with its messages.
  bool valid = true;
  if (ip && !kv::isValidAddressText(*ip)) valid = false, std::fprintf(stderr, "ERROR: %s\n", kv::kInvalidIpAddressText);
  if (netmask && !kv::isValidAddressText(*netmask))
    valid = false, std::fprintf(stderr, "ERROR: %s\n", kv::kInvalidNetmaskText);
  if (gateway && !kv::isValidAddressText(*gateway))
    valid = false, std::fprintf(stderr, "ERROR: %s\n", kv::kInvalidGatewayText);
  if (!valid) return kvtool::usageError(kName, "invalid address");

  // The logger is found first, so the datagram names it exactly as it named itself.
  std::string wanted = mac + (device.empty() ? "" : ":" + device) + (index.empty() ? "" : ":" + index);
  auto found = discoverLoggers(endpoints, mac, device, index);
  if (!found) {
    std::fprintf(stderr, "kvtool %s: the discovery broadcast failed (-v shows why)\n", kName);
    return kvtool::ExitFailed;
  }
  if (found->empty()) {
    std::fprintf(stderr, "kvtool %s: no logger %s answered the discovery\n", kName, wanted.c_str());
    return kvtool::ExitFailed;
  }
  if (found->size() > 1) {
    std::fprintf(stderr, "kvtool %s: %d loggers %s answered:", kName, static_cast<int>(found->size()), wanted.c_str());
    for (const auto& r : *found) std::fprintf(stderr, " %s", loggerName(r).c_str());
    std::fprintf(stderr, "; choose one with --device and --index\n");
    return kvtool::ExitFailed;
  }
  kv::DeviceRecord record = found->front();
  if (!kv::configureIpAllowed(record)) {
    if (!force) {
      std::fprintf(stderr,
                   "kvtool %s: logger %s is not device 2, index 0, for which \"Configure IP\" is offered; "
                   "--force sends the settings all the same\n",
                   kName, loggerName(record).c_str());
      return kvtool::ExitFailed;
    }
    std::fprintf(stderr, "kvtool %s: warning: logger %s is not device 2, index 0; sending because of --force\n", kName,
                 loggerName(record).c_str());
  }
  // Two hosts answering for one logger: the user is told; the addresses not given are those of
  // the first answer, as the device list's record keeps them.
  const std::string addresses = kv::loggerAddressesText(record);
  if (!addresses.empty())
    std::fprintf(stderr, "kvtool %s: %s; addresses not given are taken from the first (%s)\n", kName,
                 kv::escapeControls(addresses).c_str(), kv::escapeControls(kv::fieldText(record.ip)).c_str());
  // DHCP: the addresses not given are the logger's current ones.
  if (!ip) ip = std::string(kv::fieldText(record.ip));
  if (!netmask) netmask = std::string(kv::fieldText(record.netmask));
  if (!gateway) gateway = std::string(kv::fieldText(record.gateway));

  const std::string foundMac(kv::fieldText(record.mac)), foundDevice(kv::fieldText(record.device)),
      foundIndex(kv::fieldText(record.index));
  kv::IpSettingsChoice choice{*ip, *netmask, *gateway, dhcp};
  const kv::DeviceRecord before = record;
  int sent = kv::applyIpSettings(record, choice, endpoints);
  // Who changed the logger's address, and to what: recorded whether or not it could be sent.
  if (auto history = kvtool::commandHistory(noHistory, std::make_shared<kv::ScriptedPrompts>(stderr)))
    history->recordIpSettings(before, *ip, *netmask, *gateway, dhcp, sent == kv::SetIpSent,
                              static_cast<int64_t>(std::time(nullptr)));
  if (sent != kv::SetIpSent) {
    std::fprintf(stderr, "kvtool %s: the settings could not be sent (-v shows why)\n", kName);
    return kvtool::ExitFailed;
  }
  std::string datagram = kv::buildSettingsDatagram(record);
  datagram.pop_back();  // the line feed
  std::printf("sent to %s:%u: %s\n", endpoints.discoveryAddress.c_str(), static_cast<unsigned>(endpoints.discoveryPort),
              kv::escapeControls(datagram).c_str());
  if (!check) return kvtool::ExitOk;

  std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  auto after = discoverLoggers(endpoints, foundMac, foundDevice, foundIndex);
  if (!after || after->empty()) {
    std::printf("logger %s did not answer the discovery afterwards\n", loggerName(record).c_str());
    return kvtool::ExitFailed;
  }
  const kv::DeviceRecord& now = after->front();
  std::string nowIp(kv::fieldText(now.ip)), nowDhcp(kv::fieldText(now.dhcp));
  std::printf("logger %s now reports %s netmask %s gateway %s dhcp %s\n", loggerName(record).c_str(),
              kv::escapeControls(nowIp).c_str(), kv::escapeControls(kv::fieldText(now.netmask)).c_str(),
              kv::escapeControls(kv::fieldText(now.gateway)).c_str(), kv::escapeControls(nowDhcp).c_str());
  bool taken = dhcp ? nowDhcp == "1" : nowDhcp == "0" && nowIp == *ip;
  if (!taken) {
    std::printf("the logger did not take the new settings\n");
    return kvtool::ExitFailed;
  }
  return kvtool::ExitOk;
}

}  // namespace

KVTOOL_COMMAND(set_ip, "set-ip",
               "set-ip --mac M [--device D] [--index I] (--dhcp | --ip A --netmask M --gateway G) [--force] "
               "[--no-check] [--wait MS] [--no-history] [--target ADDR] [--port P]",
               "Sends a logger new network settings, as \"Configure IP\" does: one UDP datagram\n"
               "\"MAC 3 DEVICE DHCP IP NETMASK GATEWAY INDEX\" to the discovery target, which the logger\n"
               "with that MAC address, device and index takes. The logger is found by a discovery\n"
               "first (MAC, device and index compared without regard to case) and the datagram names\n"
               "it exactly as its reply did. Like \"Configure IP\", only a logger with device 2 and\n"
               "index 0 is configured. No answer comes; afterwards (after --wait MS, default 1000) a\n"
               "discovery shows whether the logger reports the new settings.\n"
               "\n"
               "--mac M           the logger's MAC address as its discovery reply gives it (any case)\n"
               "--device D, --index I   needed only when several loggers share the MAC\n"
               "--dhcp            the logger takes its address by DHCP; addresses not given are sent\n"
               "                  as the logger reports them now (in its first answer, where two\n"
               "                  addresses answer for it: set-ip names them on standard error)\n"
               "--ip, --netmask, --gateway   a fixed address; each must be four dot-separated parts\n"
               "                  of 1 to 3 digits below 256\n"
               "--force           configure a logger whose device is not 2 or whose index is not 0\n"
               "                  (with a warning)\n"
               "--no-check        send only; exit 0 once sent\n"
               "--no-history      record nothing in the device history (by default the settings sent\n"
               "                  are recorded as an event \"IP settings sent\" of the logger)\n"
               "--target ADDR     discovery target (setting discovery.address, default 255.255.255.255)\n"
               "--port P          discovery port (setting discovery.port, default 8001)\n"
               "Exit status 1 when no such logger answers, it is not device 2, index 0 (without\n"
               "--force), the datagram could not be sent or the logger does not report the new\n"
               "settings afterwards.",
               runSetIp);
