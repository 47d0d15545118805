#pragma once
// The inverter type table, the interface table and the translation of old channel codes.
#include <cstdint>
#include <string>

namespace kv {

struct Installation;
struct Inverter;

inline constexpr int kInverterTypeCount = 200;
inline constexpr int kInterfaceCount = 11;
inline constexpr int kInterfaceSmallLoggerBus = 10;
inline constexpr int kInverterTypeS0In = 9;

// Name of a type table row, "<invalid>" outside 0..199.
const char* typeName(int32_t type);
// Name of an interface table row, "<invalid iface>" outside 0..10.
const char* interfaceName(int32_t iface);
// The text of the inverter list's type column.
std::string deviceTypeText(const Installation& installation, const Inverter& device);
// New V3 channel identifier of an old channel code; 0 (with a notice) for 10, -1 outside 0..53.
int32_t map_old_channel(int32_t oldChannel);
// The old channel code of a new identifier, the way back of map_old_channel (0 gives 10, without
// a notice); -1 where no old code maps to it. Of two old codes for one identifier the lower one
// is given (6 gives 11, 1025 gives 43), which maps to the same identifier again.
int32_t oldChannelOf(int32_t newChannel);

}  // namespace kv
