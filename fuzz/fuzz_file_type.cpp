// The file-kind detection from a name: whatever the path, the name is its tail after the last
// separator, and the kind is one of the known ones.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/formats/file_type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view path(reinterpret_cast<const char*>(data), size);
  std::string_view name = kv::fileNameOf(path);
  if (name.size() > path.size() || path.substr(path.size() - name.size()) != name) __builtin_trap();
  if (name.find_first_of("/\\") != std::string_view::npos) __builtin_trap();
  switch (kv::DetermineFileType(path)) {
    case kv::FileTypeUnknown: case kv::FileTypeBaseVars: case kv::FileTypeMinuteJs: case kv::FileTypeDaysHistJs:
    case kv::FileTypeBackup: case kv::FileTypeConfig: case kv::FileTypeDaysCsv: case kv::FileTypeMinuteCsv:
      return 0;
    default:
      __builtin_trap();
  }
}
