#pragma once
// What the frame keeps for the Backup page: the workbench core (installations, selections, rows,
// menus, commands) and the revision of each list that is on screen.
#include <cstdint>

#include "core/workbench/workbench.h"
#include "gui/kalmovik_toolkit_frame.h"

struct KalmoVikToolkitFrame::WorkbenchState {
  explicit WorkbenchState(kv::Prompts& prompts) : workbench(prompts) {}
  kv::Workbench workbench;
  uint64_t shownRevision[kv::kWorkbenchListCount] = {};
  bool rendering = false;  // list events caused by re-rendering are not forwarded
};
