#pragma once
// What a simulated logger says: its discovery reply, its /base_vars.js and /getjp answers, and
// how it reads the IP settings datagram and a firmware upload.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "sim/sim_options.h"

namespace kvsim {

std::string discoveryReply(const SimLoggerSpec& logger);
// The script as older firmware serves it; `now` is the PC's time (the logger adds its offset).
std::string baseVarsBody(const SimLoggerSpec& logger, std::time_t now);
// The compact JSON answer of newer firmware to the /getjp query.
std::string getjpBody(const SimLoggerSpec& logger);

struct IpSettings {
  std::string mac, device, dhcp, ip, netmask, gateway, index;
};
// "MAC 3 DEVICE DHCP IP NETMASK GATEWAY INDEX\n"; nothing for any other datagram.
std::optional<IpSettings> parseIpSettingsDatagram(std::string_view datagram);

struct FirmwareUpload {
  size_t imageSize = 0;
  std::string version;  // from an image beginning with "KVFW "; empty otherwise
  std::string fileName;  // the FILE-CONTENT part's filename
  std::string md5;       // of the image, lower-case hex
  bool formExact = false;  // the body is the logger's upload form byte for byte
};
// MD5 of `data` as lower-case hex.
std::string md5Hex(std::string_view data);
// The FILE-CONTENT part of the multipart upload body; nothing when the body has none.
std::optional<FirmwareUpload> parseFirmwareUpload(std::string_view body, std::string_view contentType);

}  // namespace kvsim
