// Configuration file reader (device blocks, string checks).
#include "core/formats/config_reader.h"
#include "fuzz_input_file.h"

// Reads the whole input as one configuration file into a newly constructed installation, so no
// devices carry over between inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvfuzz::InputFile file(data, size);
  if (!file.ok()) return 0;
  kv::Installation inst;
  kv::ScriptedPrompts prompts;
  kvfuzz::readsWithoutReason(kv::SetupFromConfigDAT(inst, file.path(), prompts));
  return 0;
}
