#pragma once
// Helpers shared by the demo-data sources (not part of the core's interface).
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/model/inverter.h"

namespace kv::demo {

// Seconds per 5-minute slot and per hour.
inline constexpr int kSlot = 300;
inline constexpr int kHour = 3600;

// Truncation into an unsigned energy or power; negative, NaN and huge values cannot wrap.
inline uint32_t truncU32(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

inline uint16_t truncU16(double value) {
  if (!(value > 0)) return 0;
  if (value >= 65535.0) return std::numeric_limits<uint16_t>::max();
  return static_cast<uint16_t>(value);
}

// Find-or-create of consecutive keys of one series: keys handed in ascending order cost O(1)
// each when they land at the end or on existing records in order. The reference returned is
// valid until the next call.
class SlotCursor {
 public:
  SlotCursor(MinuteSeries& series, Stamp first) : series_(series), next_(series.lower_bound(first)) {}
  MinuteData& at(Stamp key) {
    if (next_ == series_.end() || next_->first != key) next_ = series_.try_emplace(key).first;
    MinuteData& rec = next_->second;
    ++next_;
    return rec;
  }

 private:
  MinuteSeries& series_;
  MinuteSeries::iterator next_;
};

}  // namespace kv::demo
