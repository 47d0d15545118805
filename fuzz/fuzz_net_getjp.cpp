// /getjp answers: the extraction from the joined words.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/device_details.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  std::string joined;
  for (std::string_view w : kv::bodyWords(body)) {
    joined.append(w.data(), w.size());
    joined += ' ';
  }
  kv::GetjpInfo info = kv::extractGetjpInfo(joined);
  // The words ab and c join to 5 characters, the trailing space included, so the serial and the
  // firmware may each have up to 8 here.
  if (info.serial.size() > joined.size() + 3 || info.firmware.size() > joined.size() + 3) __builtin_trap();
  return 0;
}
