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

// The loaded installations, keyed by installation number.
using InstallationMap = std::map<int32_t, Installation>;

}  // namespace kv
