#pragma once
// Reading a logger backup file (V2 layout) into an installation that knows its devices: minute
// samples with their raw channel pairs, day, month and year values, the mapping of the file's
// device positions to the installation's devices, and the plausibility checks that set
// implausible days aside in suspiciousDays.
#include <string>

#include "core/model/installation.h"
#include "core/base/prompts.h"

namespace kv {

// True when the end of the file was reached; false when it cannot be opened or a position or
// serial record is malformed. What was read before a failure stays in the installation.
bool ImportFromBackupDAT(Installation& installation, const std::string& path, Prompts& prompts);

}  // namespace kv
