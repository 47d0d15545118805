/*
 * Cuts a received datagram into a fixed, zero-padded buffer and splits that text at spaces into a
 * device record, where a field's position alone decides which slot it fills.
 */
#include "net/scan_reply.h"

#include <cstring>

namespace kv {

ScanReply makeScanReply(std::string_view datagram) {
  ScanReply r;
  r.length = datagram.size() < kScanReplySize ? datagram.size() : kScanReplySize;
  std::memcpy(r.bytes.data(), datagram.data(), r.length);
  return r;
}

bool isLoggerMarker(std::string_view marker) { return equalsIgnoringCase(marker, kLoggerMarker); }

ParsedScanReply parseScanReply(const char* data, size_t size) {
  ParsedScanReply out;
  out.record = makeDeviceRecord();
  DeviceRecord& r = out.record;
  // A reply that fills the buffer to its last byte has no NUL, so the size must bound the search
  // too.
  size_t end = 0;
  while (end < size && data[end] != '\0') ++end;
  std::string_view text(data, end);
  // A reply may end with a line end (CR LF, LF); it belongs to no field.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);

  size_t pos = 0;
  int number = 0;
  while (number < kScanReplyFields) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size()) break;
    size_t stop = text.find(' ', pos);
    if (stop == std::string_view::npos) stop = text.size();
    std::string_view field = text.substr(pos, stop - pos);
    // Leaves `pos` on the space or at the end; the next round skips the whole run of spaces, so a
    // run never yields an empty field.
    pos = stop;
    ++number;
    bool fits = true;
    // Positions without a case, such as 1 or 7, are dropped but still count towards complete().
    switch (number) {
      case 2: fits = setField(r.dhcp, field); break;
      case 3: fits = setField(r.ip, field); break;
      case 4: fits = setField(r.netmask, field); break;
      case 5: fits = setField(r.gateway, field); break;
      case 6: fits = setField(r.marker, field); break;
      case 8: fits = setField(r.rtos, field); break;
      case 12: fits = setField(r.mac, field); break;
      case 13: fits = setField(r.device, field); break;
      case 17: fits = setField(r.index, field); break;
      default: break;
    }
    if (!fits) out.cutFields.push_back(number);
  }
  out.fieldCount = number;
  return out;
}

}  // namespace kv
