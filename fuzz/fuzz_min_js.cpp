// Minute .js readers with every answer to the inverter-count question, and the interval check.
#include "core/formats/file_utilities.h"
#include "core/formats/minute_files.h"
#include "fuzz_input_file.h"

// Runs three readers over one in-memory file, both imports into the same installation, then visits
// every stored minute.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The byte is only read here; installationFrom consumes it, so it sets the device count too: 7
  // gives answer 3 and two devices.
  const int answer = size > 0 ? data[0] % 4 : 0;  // 3: nobody answers
  kv::Installation inst = kvfuzz::installationFrom(data, size);
  kvfuzz::InputFile file(data, size);
  if (!file.ok()) return 0;
  kv::ScriptedPrompts prompts;
  if (answer < 3) prompts.queue(kv::PromptAnswer::withChoice(answer));
  int decision = kv::WrongCountUndecided;
  kvfuzz::readsWithoutReason(kv::ImportFromMinJS(inst, file.path(), prompts, decision));
  kvfuzz::readsWithoutReason(kv::ImportFromMinJSIndex(inst, file.path(), 0, answer, answer * 2 - 1, answer & 1));
  kvfuzz::readsWithoutReason(kv::AnalyzeMINIntervals(file.path()));
  for (auto& entry : inst.inverters)
    for (auto& m : entry.second.data.minutes) kv::minuteField(entry.second, m.second);
  return 0;
}
