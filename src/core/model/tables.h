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

}  // namespace kv
