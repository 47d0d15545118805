#pragma once
// One photovoltaic plant as one logger sees it: its devices and the series of the plant as a whole.
#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "core/model/inverter.h"

namespace kv {

struct Installation {
  std::array<int32_t, 4> deviceCounts{};   // [0] inverters, [1] function 1, [2] consumption meters, [3] total meters
  std::array<uint8_t, 12> monthWeights{};  // index 0 = January
  std::array<int32_t, 11> interfaceType{}; // type table row configured per interface
  std::string name;
  std::map<int32_t, Inverter> inverters;   // keyed by internal index
  bool configLoaded = false;
  bool smallLoggerConfig = false;
  InverterData totals;


  // Counting as the configuration readers do it.
  void countDevicesAsConfigured();
  // Counting as the backup reader does it at its end.
  void countDevicesAsBackup();
  bool hasTotalMeter() const;
};

// A device known from a data file alone (a saved backup opened without its configuration): no
// configuration gave it a name, an interface or an installed power, so these are unknown and
// shown as such, and the checks that need the installed power are not made.
inline constexpr const char* kUnknownValueText = "\u2014";  // shown for an unknown value
inline bool configurationUnknown(const Installation& inst, const Inverter& inv) {
  return !inst.configLoaded && inv.name.empty() && inv.interfaceIndex < 0 && inv.connectedPdc <= 0;
}

// The loaded installations, keyed by installation number.
using InstallationMap = std::map<int32_t, Installation>;

}  // namespace kv
