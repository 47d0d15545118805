#pragma once
// Setting up an installation's devices from a logger's configuration: the configuration file
// (config.dat family) or a saved base_vars.js. Both replace every device (and its series) by the
// devices the file describes and check each device's strings against its generator power; what
// they find is told through `prompts`.
#include <string>

#include "core/model/installation.h"
#include "core/base/prompts.h"

namespace kv {

// False when the file cannot be opened; the installation is then left as it was.
bool SetupFromConfigDAT(Installation& installation, const std::string& path, Prompts& prompts);
bool SetupFromBaseVars(Installation& installation, const std::string& path, Prompts& prompts);

}  // namespace kv
