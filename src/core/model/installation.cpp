/*
 * Tallies devices by function and meter kind; both counts reset and refill the same deviceCounts,
 * so the later call wins.
 */
#include "core/model/installation.h"

namespace kv {

void Installation::countDevicesAsConfigured() {
  deviceCounts = {};
  for (const auto& [key, inv] : inverters) {
    (void)key;
    // Function 5 and meter kinds such as 6 or 8 match no branch and stay uncounted.
    if (inv.deviceFunction == FunctionInverter || (inv.deviceFunction == FunctionMeter && inv.meterKind == 0))
      ++deviceCounts[0];
    else if (inv.deviceFunction == FunctionSpecial)
      ++deviceCounts[1];
    else if (inv.deviceFunction == FunctionMeter && inv.meterKind == MeterConsumption)
      ++deviceCounts[2];
    else if (inv.deviceFunction == FunctionMeter && inv.meterKind == MeterTotal)
      ++deviceCounts[3];
  }
}

void Installation::countDevicesAsBackup() {
  deviceCounts = {};
  for (const auto& [key, inv] : inverters) {
    (void)key;
    // Meters of any kind land in slot 0 here, so slots 2 and 3 stay 0.
    if (inv.deviceFunction == FunctionInverter || inv.deviceFunction == FunctionMeter)
      ++deviceCounts[0];
    else if (inv.deviceFunction == FunctionSpecial)
      ++deviceCounts[1];
  }
}

bool Installation::hasTotalMeter() const {
  for (const auto& [key, inv] : inverters) {
    (void)key;
    if (inv.isTotalMeter()) return true;
  }
  return false;
}

}  // namespace kv
