#pragma once
// Reading a logger backup file (V2 layout) into an installation that knows its devices: minute
// samples with their raw channel pairs, day, month and year values, the mapping of the file's
// device positions to the installation's devices, and the plausibility checks that set
// implausible days aside in suspiciousDays.
#include <string>

#include "core/base/file_outcome.h"
#include "core/model/installation.h"
#include "core/base/prompts.h"

namespace kv {

// Done when the end of the file was reached; failed when it cannot be opened or read (with the
// reason), or (without one, logged) when a position or serial record is malformed or the file has
// the V3 layout. What was read before a failure stays in the installation.
FileOutcome ImportFromBackupDAT(Installation& installation, const std::string& path, Prompts& prompts);

// The threads that read the minute lines of a backup file, of either layout (they are stored in
// file order either way, so the result is the same): 1 to kMaxMinuteThreads; 0 (the default) takes one for each core the process may
// run on (usableCores). Returns the setting before.
inline constexpr int kMaxMinuteThreads = 64;
int setBackupMinuteThreads(int threads);

}  // namespace kv
