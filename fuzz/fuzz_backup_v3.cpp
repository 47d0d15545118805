// V3 backup reader (declarations, minute groups, day/month/year groups with the totals), into an
// empty installation or one with devices, followed by the padding and the JSON dump of its result.
#include <cstdio>
#include <string>

#include "core/formats/backup_v3_reader.h"
#include "core/formats/backup_writer.h"
#include "core/formats/json_dump.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  ++data;
  --size;
  kv::Installation inst = kvfuzz::installationFrom(data, size);
  if (flags & 1) inst.inverters.clear();  // the file makes the devices
  int i = 0;
  for (auto& [key, inv] : inst.inverters) {
    inv.serial = "S" + std::to_string(i);
    inv.serialAlt = "A" + std::to_string(i);
    ++i;
  }
  // Most inputs get the layout's first two lines, so the fuzzer works on what follows them.
  std::string text;
  if (!(flags & 2)) text = "# Kalmo-VikGrand\n8;3\n";
  text.append(reinterpret_cast<const char*>(data), size);
  kvfuzz::InputFile file(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (!file.ok()) return 0;
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;  // channel notices
  (void)quiet;
  kv::ScriptedPrompts prompts;
  kv::SkippedInput skipped;
  kvfuzz::readsWithoutReason(kv::ImportFromBackupV3DAT(inst, file.path(), prompts, &skipped));
  kv::padSeriesForExport(inst);
  std::string json;
  kv::writeInstallationJson(inst, json);
  return 0;
}
