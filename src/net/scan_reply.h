#pragma once
// The discovery request and the loggers' replies: a text of at least 17 fields separated by one
// or more spaces; only a reply's first 164 bytes are kept.
#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "net/device_record.h"

namespace kv {

// "0 1 A" and its terminating NUL, 6 bytes, all sent.
inline constexpr char kDiscoveryRequest[6] = {'0', ' ', '1', ' ', 'A', '\0'};
inline constexpr size_t kScanReplySize = 164;
inline constexpr int kScanReplyFields = 17;
inline constexpr const char* kLoggerMarker = "KALMO-VIK";

// One received reply, zero-padded (a longer datagram is cut).
struct ScanReply {
  std::array<char, kScanReplySize> bytes{};
  size_t length = 0;  // bytes received (at most 164)
};
ScanReply makeScanReply(std::string_view datagram);

struct ParsedScanReply {
  DeviceRecord record;        // reply fields filled, details "---", dateOk, states 0
  int fieldCount = 0;         // fields found (counting stops at 17)
  std::vector<int> cutFields; // numbers (1-based) of stored fields longer than their slot
  bool complete() const { return fieldCount >= kScanReplyFields; }
};

// Splits the reply at spaces (up to its first NUL, without a line end at its end) and copies the stored fields into a fresh
// record, each cut to its slot. Never reads beyond `size`.
ParsedScanReply parseScanReply(const char* data, size_t size);
inline ParsedScanReply parseScanReply(const ScanReply& reply) {
  return parseScanReply(reply.bytes.data(), reply.bytes.size());
}

bool isLoggerMarker(std::string_view marker);

}  // namespace kv
