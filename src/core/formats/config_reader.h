#pragma once
// Setting up an installation's devices from a logger's configuration: the configuration file
// (config.dat family) or a saved base_vars.js. Both replace every device (and its series) by the
// devices the file describes and check each device's strings against its generator power; what
// they find is told through `prompts`.
#include <string>

#include "core/base/file_outcome.h"
#include "core/model/installation.h"
#include "core/base/prompts.h"

namespace kv {

// Failed when the file cannot be opened (the installation is then left as it was) or read (what
// was read before the error stays), with the reason.
FileOutcome SetupFromConfigDAT(Installation& installation, const std::string& path, Prompts& prompts);
FileOutcome SetupFromBaseVars(Installation& installation, const std::string& path, Prompts& prompts);

}  // namespace kv
