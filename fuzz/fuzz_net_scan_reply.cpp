// Discovery replies: parsing and analysis of any bytes must stay inside the record's fields.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/device_scan.h"
#include "net/scan_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kv::ParsedScanReply parsed = kv::parseScanReply(bytes.data(), bytes.size());
  if (parsed.fieldCount > kv::kScanReplyFields) __builtin_trap();
  if (kv::fieldText(parsed.record.rtos).size() > 31 || kv::fieldText(parsed.record.mac).size() > 15) __builtin_trap();
  // Two copies of the reply through the analysis: new, then known or skipped.
  kv::ScanTable table;
  kv::ScanReply reply = kv::makeScanReply(bytes);
  kv::AnalyzeScaninf(reply, table);
  kv::AnalyzeScaninf(reply, table);
  if (table.devices.size() > 1 || table.count != static_cast<int>(table.devices.size())) __builtin_trap();
  return 0;
}
