// Minute CSV reader.
#include "core/formats/minute_files.h"
#include "fuzz_input_file.h"

// Imports the input, less the bytes that shape the devices, as minute CSV and traps on a reported
// failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::Installation inst = kvfuzz::installationFrom(data, size);
  kvfuzz::InputFile file(data, size);
  if (!file.ok()) return 0;
  kvfuzz::readsWithoutReason(kv::ImportFromMinCSV(inst, file.path()));
  return 0;
}
