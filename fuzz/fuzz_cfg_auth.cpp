// Signature check of configuration files.
#include "core/formats/cfg_auth.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvfuzz::InputFile file(data, size);
  if (!file.ok()) return 0;
  int result = kv::checkCfgAuth(file.path()).result;
  if (result < -1 || result > 2) __builtin_trap();  // the library never fails here
  return 0;
}
