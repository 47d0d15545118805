#include "core/model/inverter.h"

namespace kv {

bool Inverter::typeUsesAltSerial(int32_t inverterType) {
  switch (inverterType) {
    case 2:   // WR_KACO
    case 16:  // WR_MASTERVOLT
    case 18:  // WR_PHOENIXTEC
    case 19:  // WR_DIEHL
    case 21:  // WR_MTSENSOR
    case 66:  // WR_ATEN
    case 69:  // WR_SAMIL
      return true;
    default:
      return false;
  }
}

}  // namespace kv
