// kvtool set-ip: "Configure IP" without a window. Sends a logger new settings (fixed address or
// DHCP) with the settings datagram, then asks the network whether the logger took them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/command.h"
#include "core/base/log.h"
#include "core/base/prompts.h"
#include "net/device_record.h"
#include "net/discovery.h"
#include "net/endpoints.h"
#include "net/ip_config.h"
#include "net/scan_reply.h"

namespace {

constexpr const char* kName = "set-ip";

bool plainText(const std::string& v) {
  if (v.empty() || v.size() > 15) return false;
  for (unsigned char c : v)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

// The logger's current record from a discovery, or nothing when it does not answer.
std::optional<kv::DeviceRecord> findLogger(const kv::Endpoints& endpoints, const std::string& mac,
                                           const std::string& device, const std::string& index) {
  std::vector<kv::ScanReply> replies;
  if (kv::getKvBCs(replies, endpoints) < 0) return std::nullopt;
  std::optional<kv::DeviceRecord> found;
  for (const auto& reply : replies) {
    kv::ParsedScanReply p = kv::parseScanReply(reply);
    if (!p.complete() || !kv::isLoggerMarker(kv::fieldText(p.record.marker))) continue;
    if (kv::equalsIgnoringCase(kv::fieldText(p.record.mac), mac) &&
        kv::equalsIgnoringCase(kv::fieldText(p.record.device), device) &&
        kv::equalsIgnoringCase(kv::fieldText(p.record.index), index))
      found = p.record;
  }
  return found;
}

int runSetIp(const std::vector<std::string>& args) {
  kv::Endpoints endpoints = kv::Endpoints::fromUserSettings();
  std::vector<std::string> rest;
  std::string error;
  if (!kv::takeEndpointOptions(args, endpoints, rest, error)) return kvtool::usageError(kName, error);

  std::string mac, device, index;
  std::optional<std::string> ip, netmask, gateway;
  bool dhcp = false, check = true;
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
  if (!plainText(mac) || !plainText(device) || !plainText(index))
    return kvtool::usageError(kName, "--mac, --device and --index are needed (printable, no blanks, at most 15 characters)");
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

  kv::DeviceRecord record = kv::makeDeviceRecord();
  kv::setField(record.mac, mac);
  kv::setField(record.device, device);
  kv::setField(record.index, index);
  if (!ip || !netmask || !gateway) {
    // DHCP: the addresses not given are the logger's current ones.
    auto current = findLogger(endpoints, mac, device, index);
    if (!current) {
      std::fprintf(stderr,
                   "kvtool %s: logger %s:%s:%s did not answer the discovery; give --ip, --netmask and --gateway "
                   "with --dhcp\n",
                   kName, mac.c_str(), device.c_str(), index.c_str());
      return kvtool::ExitFailed;
    }
    if (!ip) ip = std::string(kv::fieldText(current->ip));
    if (!netmask) netmask = std::string(kv::fieldText(current->netmask));
    if (!gateway) gateway = std::string(kv::fieldText(current->gateway));
  }

  kv::IpSettingsChoice choice{*ip, *netmask, *gateway, dhcp};
  int sent = kv::applyIpSettings(record, choice, endpoints);
  if (sent != kv::SetIpSent) {
    std::fprintf(stderr, "kvtool %s: the settings could not be sent (-v shows why)\n", kName);
    return kvtool::ExitFailed;
  }
  std::string datagram = kv::buildSettingsDatagram(record);
  datagram.pop_back();  // the line feed
  std::printf("sent to %s:%u: %s\n", endpoints.discoveryAddress.c_str(), static_cast<unsigned>(endpoints.discoveryPort),
              datagram.c_str());
  if (!check) return kvtool::ExitOk;

  std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  auto now = findLogger(endpoints, mac, device, index);
  if (!now) {
    std::printf("logger %s:%s:%s did not answer the discovery afterwards\n", mac.c_str(), device.c_str(), index.c_str());
    return kvtool::ExitFailed;
  }
  std::string nowIp(kv::fieldText(now->ip)), nowDhcp(kv::fieldText(now->dhcp));
  std::printf("logger %s:%s:%s now reports %s netmask %s gateway %s dhcp %s\n", mac.c_str(), device.c_str(),
              index.c_str(), nowIp.c_str(), std::string(kv::fieldText(now->netmask)).c_str(),
              std::string(kv::fieldText(now->gateway)).c_str(), nowDhcp.c_str());
  bool taken = dhcp ? nowDhcp == "1" : nowDhcp == "0" && nowIp == *ip;
  if (!taken) {
    std::printf("the logger did not take the new settings\n");
    return kvtool::ExitFailed;
  }
  return kvtool::ExitOk;
}

}  // namespace

KVTOOL_COMMAND(set_ip, "set-ip",
               "set-ip --mac M --device D --index I (--dhcp | --ip A --netmask M --gateway G) [--no-check] "
               "[--wait MS] [--target ADDR] [--port P]",
               "Sends a logger new network settings, as \"Configure IP\" does: one UDP datagram\n"
               "\"MAC 3 DEVICE DHCP IP NETMASK GATEWAY INDEX\" to the discovery target, which the logger\n"
               "with that MAC address, device and index takes. No answer comes; afterwards (after\n"
               "--wait MS, default 1000) a discovery shows whether the logger reports the new settings.\n"
               "\n"
               "--dhcp            the logger takes its address by DHCP; addresses not given are sent\n"
               "                  as the logger reports them now (it must answer the discovery)\n"
               "--ip, --netmask, --gateway   a fixed address; each must be four dot-separated parts\n"
               "                  of 1 to 3 digits below 256\n"
               "--no-check        send only; exit 0 once sent\n"
               "--target ADDR     discovery target (setting discovery.address, default 255.255.255.255)\n"
               "--port P          discovery port (setting discovery.port, default 8001)\n"
               "Exit status 1 when the datagram could not be sent or the logger does not report the\n"
               "new settings afterwards.",
               runSetIp);
