#pragma once
// kvtool's use of the device history: scan, set-ip and firmware record into it unless
// --no-history is given. Its failures are reported once, through `reporter`, and never stop the
// command.
#include <memory>

#include "core/base/prompts.h"
#include "net/device_history.h"

namespace kvtool {

// The user's history (the setting history.path, else $XDG_DATA_HOME/kalmovik-toolkit/history.sqlite);
// null when `off`.
std::shared_ptr<kv::DeviceHistory> commandHistory(bool off, std::shared_ptr<kv::Prompts> reporter);

}  // namespace kvtool
