// Backup reader (sections, position and serial lists, minute groups, day/month/year checks),
// followed by what runs on its result: padding, aggregation and the JSON dump.
#include <cstdio>

#include "core/model/aggregation.h"
#include "core/formats/backup_reader.h"
#include "core/formats/backup_writer.h"
#include "core/formats/json_dump.h"
#include "fuzz_input_file.h"

// The first input byte holds option bits; the remaining bytes are used twice, to build the
// starting installation and as the file to import. The bits shape that installation before the
// import, and bit 64 adds a recomputation from the minutes after it. Padding and the JSON dump
// then work on the same installation.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  ++data;
  --size;
  kv::Installation inst = kvfuzz::installationFrom(data, size);
  inst.configLoaded = (flags & 1) != 0;
  inst.smallLoggerConfig = (flags & 2) != 0;
  int i = 0;
  for (auto& [key, inv] : inst.inverters) {
    inv.index = key;
    inv.serial = "S" + std::to_string(i);
    inv.serialAlt = "A" + std::to_string(i);
    inv.interfaceIndex = (flags & 4) ? 1 : -1;
    inv.valuesTimesTen = (flags & 8) != 0;
    if (flags & 16) inv.inverterType = 2;
    // Bit 32 reaches the first inverter only: flags 48 gives it type 2 and the special function,
    // the others type 2 alone.
    if ((flags & 32) && i == 0) inv.deviceFunction = kv::FunctionSpecial;
    ++i;
  }
  kvfuzz::InputFile file(data, size);
  if (!file.ok()) return 0;
  // Being static, the redirect runs once per process, not per input.
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;  // progress lines
  (void)quiet;
  kv::ScriptedPrompts prompts;
  kvfuzz::readsWithoutReason(kv::ImportFromBackupDAT(inst, file.path(), prompts));
  if (flags & 64) kv::allFromMinutes(inst);
  kv::padSeriesForExport(inst);
  std::string json;
  kv::writeInstallationJson(inst, json);
  return 0;
}
