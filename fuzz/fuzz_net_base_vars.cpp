// /base_vars.js bodies through the word handler and into a record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/device_details.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  // Made anew for each input, so no words carry over between runs.
  kv::BaseVarsWordHandler handler;
  for (std::string_view w : kv::bodyWords(body)) handler.word(w);
  kv::DeviceRecord record = kv::makeDeviceRecord();
  kv::storeBaseVarsInfo(record, handler, 1700000000);
  // Both texts must fit in 15 characters however long the body's words are; a longer one traps.
  if (kv::fieldText(record.serial).size() > 15 || kv::fieldText(record.firmware).size() > 15) __builtin_trap();
  return 0;
}
