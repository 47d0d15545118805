// The settings file: whatever it holds, what was read is written back and read again unchanged.
#include <string>

#include "core/base/settings.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvfuzz::InputFile file(data, size);
  if (!file.ok()) return 0;
  kv::Settings settings;
  settings.load(file.path());
  for (const auto& [key, value] : settings.all()) {
    if (key.empty() || key.find('=') != std::string::npos || key.find('\n') != std::string::npos) __builtin_trap();
    (void)settings.getInt(key, 0);
  }

  if (kvfuzz::scratchFolder().empty()) return 0;
  const std::string saved = kvfuzz::scratchFolder() + "/settings.conf";
  if (!settings.save(saved)) __builtin_trap();
  kv::Settings again;
  if (!again.load(saved) || again.all() != settings.all()) __builtin_trap();
  return 0;
}
