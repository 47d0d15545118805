/*
 * Builds the texts a simulated logger sends and takes apart what it receives. The functions work
 * on their arguments alone, without sockets or shared state, so they need neither a lock nor an
 * order of calls. Fault names in the logger's spec bend the discovery reply here, while the two
 * page bodies stay well-formed whatever the faults. Both parsers return nothing when the input
 * lacks the expected shape, and of a firmware image only the size, MD5 and version are kept.
 */
#include "sim/sim_content.h"

#include <openssl/evp.h>

#include <vector>

#include "core/model/calendar.h"

namespace kvsim {
namespace {

// The results are views into `t` and last only as long as its text. A run of separators counts as
// one, so a closing line end or NUL adds no field.
std::vector<std::string_view> splitBlanks(std::string_view t) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\n' || t[i] == '\r' || t[i] == '\0')) ++i;
    size_t s = i;
    while (i < t.size() && !(t[i] == ' ' || t[i] == '\n' || t[i] == '\r' || t[i] == '\0')) ++i;
    if (i > s) out.push_back(t.substr(s, i - s));
  }
  return out;
}

// An empty string counts as no number, so getjpBody writes it as "" instead of leaving a hole in
// the JSON.
bool allDigits(const std::string& t) {
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string discoveryReply(const SimLoggerSpec& l) {
  std::string marker = l.marker;
  if (l.hasFault("wrong-marker")) marker = "OTHER-DEV";
  if (l.hasFault("lower-marker")) marker = "kalmo-vik";
  std::string mac = l.mac, device = l.device, index = l.index, rtos = l.rtos;
  if (l.hasFault("long-fields")) {
    mac += "LONGMACXX";                                  // beyond the 15 characters of the slot
    device += "-DEVICE-TOO-LONG";
    index += "-INDEX-TOO-LONG";
    rtos += "-RTOS-NAME-LONGER-THAN-31-CHARS";
  }
  // ESC [2J clears a terminal; 0xff is no UTF-8 and the name ends inside a two-byte character.
  if (l.hasFault("odd-bytes")) rtos = "RTX\x1b[2J\r\n\t\x01\x7f\xff-\xc3";
  // The order has to agree with parseScanReply: the marker is field 6, rtos 8, mac 12, device 13
  // and index 17.
  std::string r = "1 " + l.dhcp + " " + l.address + " " + l.netmask + " " + l.gateway + " " + marker + " A " + rtos;
  // Stops after ten fields, below the 17 a complete reply needs.
  if (l.hasFault("short-reply")) return r + " 0 0";
  r += " 0 0 0 " + mac + " " + device + " 0 0 0 " + index;
  // An 18th field; its 201 bytes with the space take the reply beyond the 164 that a scan keeps.
  if (l.hasFault("oversize-reply")) r += " " + std::string(200, 'X');
  if (l.hasFault("crlf-end")) r += "\r\n";
  return r;
}

std::string baseVarsBody(const SimLoggerSpec& l, std::time_t now) {
  std::string version = l.firmware, build = "0";
  size_t dash = version.find('-');
  if (dash != std::string::npos) {
    // The build has to be taken before the version is cut. "2.1.0-45" gives version 2.1.0 and
    // build 45; without a dash the build stays "0".
    build = version.substr(dash + 1);
    version = version.substr(0, dash);
  }
  std::string date = kv::formatStamp(static_cast<kv::Stamp>(now + l.clockOffset), kv::FormatDateShort);
  std::string b;
  b += "// base_vars.js of a simulated KalmoVik logger\n";
  b += "var Serialnr = " + l.serial + "\n";
  b += "var KVTyp = \"" + l.type + "\"\n";
  b += "var Firmware = \"" + version + " Build " + build + "\"\n";
  b += "var FirmwareDate = \"" + l.firmwareDate + "\"\n";
  b += "var KVDatum = \"" + date + "\"\n";
  b += "var AnzahlWR = " + std::to_string(l.inverters) + "\n";
  b += "var WRInfo = new Array(" + std::to_string(l.inverters) + ")\n";
  for (int i = 0; i < l.inverters; ++i) {
    std::string n = std::to_string(i);
    b += "WRInfo[" + n + "] = new Array(\"WR_SIM\",\"" + std::to_string(2000000 + i) + "\",5000,0,\"Inverter " +
         n + "\",2,0,0,0,0,6,0,0,0,0)\n";
  }
  return b;
}

std::string getjpBody(const SimLoggerSpec& l) {
  // A type of digits only goes out as a bare JSON number, any other as a quoted string.
  std::string type = allDigits(l.type) ? l.type : "\"" + l.type + "\"";
  return "{\"706\":\"" + l.serial + "\",\"800\":{\"100\":" + type + ",\"101\":\"" + l.firmware +
         "\",\"104\":\"1\",\"147\":null},\"801\":{\"100\":0,\"101\":1,\"102\":\"" + l.firmwareDate + "\"}}";
}

std::optional<IpSettings> parseIpSettingsDatagram(std::string_view datagram) {
  auto f = splitBlanks(datagram);
  // An empty field would vanish in the split and shift the later ones, so the exact count also
  // turns such a datagram away.
  if (f.size() != 8 || f[1] != "3") return std::nullopt;
  IpSettings s;
  s.mac = std::string(f[0]);
  s.device = std::string(f[2]);
  s.dhcp = std::string(f[3]);
  s.ip = std::string(f[4]);
  s.netmask = std::string(f[5]);
  s.gateway = std::string(f[6]);
  s.index = std::string(f[7]);
  return s;
}

std::optional<FirmwareUpload> parseFirmwareUpload(std::string_view body, std::string_view contentType) {
  size_t b = contentType.find("boundary=");
  if (b == std::string_view::npos) return std::nullopt;
  // The CR LF before the closing boundary belongs to the delimiter; otherwise the image would come
  // out two bytes too long and its MD5 would differ.
  std::string delimiter = "\r\n--" + std::string(contentType.substr(b + 9));
  size_t part = body.find("name=\"FILE-CONTENT\"");
  if (part == std::string_view::npos) return std::nullopt;
  // Searching from the part's name onwards finds the end of this part's header, not that of an
  // earlier part.
  size_t start = body.find("\r\n\r\n", part);
  if (start == std::string_view::npos) return std::nullopt;
  start += 4;
  size_t end = body.find(delimiter, start);
  if (end == std::string_view::npos) return std::nullopt;
  FirmwareUpload up;
  up.imageSize = end - start;
  std::string_view image = body.substr(start, end - start);
  up.md5 = md5Hex(image);
  std::string_view header = body.substr(part, start - part);
  size_t name = header.find("filename=\"");
  if (name != std::string_view::npos) {
    // The quote must be followed by the line end, so a quote inside the file name does not cut it
    // short.
    size_t close = header.find("\"\r\n", name + 10);
    if (close != std::string_view::npos) up.fileName = std::string(header.substr(name + 10, close - name - 10));
  }
  // The form as the logger's firmware page sends it, spelled out here on its own.
  std::string boundary(contentType.substr(b + 9));
  std::string expected = "--" + boundary + "\r\n" +
                         "Content-Disposition: form-data; name=\"DESTINATION-PATH\"\r\n\r\n" +
                         "b:\\\\firmware_update.bin\r\n" +
                         "--" + boundary + "\r\n" +
                         "Content-Disposition: form-data; name=\"REDIRECT-PATH\"\r\n\r\n" +
                         "firmware_result.html\r\n" +
                         "--" + boundary + "\r\n" +
                         "Content-Disposition: form-data; name=\"FILE-CONTENT\"; filename=\"" + up.fileName + "\"\r\n" +
                         "Content-Type: application/octet-stream\r\n\r\n" + std::string(image) + "\r\n--" + boundary +
                         "--\r\n";
  // Boundary, file name and image were put into `expected` as found, so a difference lies in the
  // form around them.
  up.formExact = body == expected;
  if (image.substr(0, 5) == "KVFW ") {
    // Takes at most 15 characters and stops at a blank, a control or non-ASCII byte, or a quote,
    // which would break the quoted strings the version is later written into. "KVFW 2.2.0 x" gives
    // "2.2.0".
    size_t s = 5, e = s;
    while (e < image.size() && e < 5 + 15 && image[e] > 0x20 && image[e] < 0x7F && image[e] != '"') ++e;
    up.version = std::string(image.substr(s, e - s));
  }
  return up;
}

std::string md5Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // An empty result means that the digest could not be computed.
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    // High half first: byte 0x3f becomes "3f".
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

}  // namespace kvsim
