#include "core/workbench/workbench_commands_demo.h"

#include "core/base/log.h"
#include "core/demo/demo_data.h"

namespace kv {

void GenerateDemoData(Workbench& wb) {
  Installation* inst = wb.requireInstallation();
  if (!inst) return;
  std::optional<DemoRange> range = askDemoRange(wb.prompts);
  if (!range) return;
  // The backup export's minute window ends with the last demo day.
  wb.exportEndDate = range->end;
  // The sequence goes on from the previous run of this process: a program run is repeatable, a
  // second run within it gives new data.
  GenerateDemoData(*inst, range->start, range->end, processDemoRandom());
  wb.RefreshDataViews();
  wb.RefreshSeriesViews();
}

void CreateDemoDay(Workbench& wb) {
  Installation* inst = wb.requireInstallation();
  if (!inst || !wb.RequireInverterSelection() || wb.selectedDayRow < 0) return;
  KV_LOG_MSG("OnPopupClick: Create DemoDay");
  const auto keys = wb.selectedInverterKeys();
  for (const auto& row : wb.selectedRowTexts(WorkbenchList::Days)) {
    (void)row;
    int64_t total = 0;
    for (int32_t key : keys) {
      const Inverter& device = inst->inverters[key];
      KV_LOG_MSG("connectedPdc: <%d>", device.connectedPdc);
      if (device.deviceFunction == FunctionInverter) total += device.connectedPdc;
    }
    KV_LOG_MSG("totalPdc: <%d>", static_cast<int>(total));
  }
  wb.RefreshSeriesViews();
}

}  // namespace kv
