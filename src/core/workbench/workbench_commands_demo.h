#pragma once
// The workbench's demo-data commands: 2062 fills the selected installation with demo data for a
// range of days asked for; 2063 reports the installed power of the selected devices. The data
// itself comes from core/demo, which knows nothing of the workbench.
#include "core/workbench/workbench.h"

namespace kv {

void GenerateDemoData(Workbench& wb);  // 2062
void CreateDemoDay(Workbench& wb);     // 2063

}  // namespace kv
