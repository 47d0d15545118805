// days_hist.js readers, and the writer over what they read.
#include "core/formats/days_hist.h"
#include "fuzz_input_file.h"

// The same bytes build the installation and form the file, which both readers load into it in
// turn.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::Installation inst = kvfuzz::installationFrom(data, size);
  kvfuzz::InputFile file(data, size);
  if (!file.ok()) return 0;
  kvfuzz::readsWithoutReason(kv::ImportFromDaysHistJS(inst, file.path()));
  // An empty input passes 0; a first byte of 7 passes 3.
  kvfuzz::readsWithoutReason(kv::ImportFromDaysHistJSIndex(inst, file.path(), 1, size > 0 ? data[0] % 4 : 0));
  kv::completeDaySeries(inst);
  return 0;
}
