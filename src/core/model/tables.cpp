/*
 * Turns numeric type, interface and channel codes into names or into codes of another numbering.
 * Every lookup is range-checked through inRange first, so unknown numbers give a marker text or -1
 * instead of reading outside a table. The channel translation has a single source, kChannelMap:
 * map_old_channel reads it directly, and oldChannelOf searches an inverse built from it on first
 * use. deviceTypeText combines the name lookups with an installation's settings to describe one
 * device.
 */
#include "core/model/tables.h"

#include <array>
#include <cstdio>

#include "core/model/installation.h"

namespace kv {
namespace {

// Each name fits the loggers' 32-byte slot (at most 31 characters).
const char* const kTypeNames[kInverterTypeCount] = {
    "WR_NONE",
    "WR_SMA",
    "WR_KACO",
    "WR_SUNWAYS",
    "WR_SOLARMAX",
    "WR_FRONIUS",
    "WR_COMLYNX",
    "WR_POWERONE",
    "WR_MITSUBISHI",
    "WR_S0IN",
    "WR_VAILLANT",
    "WR_SOLUTRONIC",
    "WR_SCHUECO",
    "WR_REFUSOL",
    "WR_OELMAIER",
    "WR_VECTRON",
    "WR_MASTERVOLT",
    "WR_KOSTAL",
    "WR_PHOENIXTEC",
    "WR_DIEHL",
    "WR_RUDOLF_FRITZ",
    "WR_MTSENSOR",
    "WR_INGETEAM",
    "WR_RIELLO",
    "WR_SIAC",
    "WR_CONERGY",
    "WR_CONVERTEAM",
    "WR_AEGPS",
    "WR_VOLTWERK",
    "WR_SOCOMEC",
    "WR_EFFEKTA",
    "WR_IEC60870",
    "WR_STECA",
    "WR_ALPHASOL",
    "WR_FROESCHL",
    "WR_EVERSOLAR",
    "WR_WINAICO",
    "WR_POWERCOM",
    "WR_SCHNEIDER_ELECTRIC",
    "WR_SUNERGY",
    "WR_SALICRUEQX",
    "WR_SALICRUEQXLV",
    "WR_EVOCO",
    "WR_SUNGROW",
    "WR_SANTERNO",
    "WR_DELTA",
    "WR_EUROPASOLAR",
    "WR_IDS",
    "WR_MOTECH",
    "WR_ZENTRALSOLAR",
    "WR_HYUNDAI",
    "WR_SOLUTRONIC_SP",
    "WR_GE",
    "WR_AROS",
    "WR_ALBATECH_TRIFASE",
    "WR_PVPOWERED",
    "WR_ALBATECH_MONOFASE",
    "WR_EKO_ENERGY",
    "WR_GROWATT",
    "WR_ELKOR",
    "WR_Q3_SOLU",
    "WR_Q3_GENERIC",
    "WR_EHE",
    "WR_SINVERT",
    "WR_C_GAVAZZI",
    "WR_EATON",
    "WR_ATEN",
    "WR_PAIRAN",
    "WR_OMRON",
    "WR_SAMIL",
    "WR_ELTEK",
    "WR_XANTREX",
    "WR_ISKRA",
    "WR_HELIOS",
    "WR_ENFINITY",
    "WR_FRONIUS_RL",
    "WR_CHINTSMALL",
    "WR_CHINTBIG",
    "WR_AEG_PV_NEU",
    "WR_GINLONG",
    "WR_DMM",
    "WR_VALENIA",
    "WR_MACSOLAR",
    "WR_ABB",
    "WR_JANITZA",
    "WR_SOLECTRIA",
    "WR_TRANNERGY",
    "WR_GESOLAR",
    "WR_LUFFT",
    "WR_CONEXT",
    "WR_REVERBERI",
    "WR_KLNE",
    "WR_GROWATT_MOD",
    "WR_SOLAREDGE",
    "WR_ZENTRALPOWER",
    "WR_GOODWE",
    "WR_ELTEK_STR",
    "WR_GMDE",
    "WR_CYBERPOWER",
    "WR_SPWR",
    "WR_EHE_MOD",
    "WR_DIEHL_H",
    "WR_AROS485",
    "WR_ROSVIK",
    "WR_YASKAWA",
    "WR_MOTECH_PH",
    "WR_HUAWEI",
    "WR_GTEC",
    "WR_CHINTMOD",
    "WR_SHINDENGEN",
    "WR_STECA_BIG",
    "WR_CT",
    "WR_SUNTELLITE1",
    "WR_SWITCH_DRV",
    "WR_SUNTELLITE3",
    "WR_GEFRAN",
    "WR_SANYO",
    "WR_PRIMEVOLT",
    "WR_SUNTIGUA",
    "WR_REP",
    "WR_CMS",
    "WR_CARLOGAVAZZI",
    "WR_TMEIC",
    "WR_SOLECTRIA_MOTECH",
    "WR_SOLECTRIA_SMALL",
    "WR_BENNING",
    "WR_OMNIK",
    "WR_HITACHI",
    "WR_KSTAR_DTM",
    "WR_EFFEKTA_DTT",
    "WR_VISION",
    "WR_KSTAR_SM",
    "WR_EFFEKTA_ST",
    "WR_VISION_SM",
    "WR_TBEA",
    "WR_PHONOSOLAR",
    "WR_FUTURE136",
    "WR_FUTURE137",
    "WR_FUTURE138",
    "WR_FUTURE139",
    "WR_FUTURE140",
    "WR_FUTURE141",
    "WR_FUTURE142",
    "WR_FUTURE143",
    "WR_FUTURE144",
    "WR_FUTURE145",
    "WR_FUTURE146",
    "WR_FUTURE147",
    "WR_FUTURE148",
    "WR_FUTURE149",
    "WR_FUTURE150",
    "WR_FUTURE151",
    "WR_FUTURE152",
    "WR_FUTURE153",
    "WR_FUTURE154",
    "WR_FUTURE155",
    "WR_FUTURE156",
    "WR_FUTURE157",
    "WR_FUTURE158",
    "WR_FUTURE159",
    "WR_FUTURE160",
    "WR_FUTURE161",
    "WR_FUTURE162",
    "WR_FUTURE163",
    "WR_FUTURE164",
    "WR_FUTURE165",
    "WR_FUTURE166",
    "WR_FUTURE167",
    "WR_FUTURE168",
    "WR_FUTURE169",
    "WR_FUTURE170",
    "WR_FUTURE171",
    "WR_FUTURE172",
    "WR_FUTURE173",
    "WR_FUTURE174",
    "WR_FUTURE175",
    "WR_FUTURE176",
    "WR_FUTURE177",
    "WR_FUTURE178",
    "WR_FUTURE179",
    "WR_FUTURE180",
    "WR_FUTURE181",
    "WR_FUTURE182",
    "WR_FUTURE183",
    "WR_FUTURE184",
    "WR_FUTURE185",
    "WR_FUTURE186",
    "WR_FUTURE187",
    "WR_FUTURE188",
    "WR_FUTURE189",
    "WR_FUTURE190",
    "WR_FUTURE191",
    "WR_FUTURE192",
    "WR_FUTURE193",
    "WR_FUTURE194",
    "WR_FUTURE195",
    "WR_FUTURE196",
    "WR_FUTURE197",
    "WR_FUTURE198",
    "WR_FUTURE199",
};

// Indexed by interface number, so the order matters. Indexes 8 and 9 share the text ERR, which
// means a name cannot always be turned back into its index. Fewer entries than kInterfaceCount
// would leave null pointers at the end, while more would not compile.
const char* const kInterfaceNames[kInterfaceCount] = {
    "S0In1", "RS485A", "RS485B", "CAN", "ETH", "RS485C", "S0In2", "KVINT", "ERR", "ERR", "RS485",
};

// Old channel code -> V3 channel identifier (index * 256 + kind for the per-string values).
const int32_t kChannelMap[54] = {1, 261, 517, 773, 7, 10, 11, 45, 12, 19, 0, 6, 268, 524, 780, 3, 15, 20, 21, 17, 6, 44, 16, 18, 22, 23, 257, 513, 769, 259, 515, 771, 258, 514, 770, 25, 26, 27, 28, 262, 518, 774, 1030, 1025, 43, 1025, 1027, 300, 556, 812, 1068, 301, 557, 813};

// One comparison covers both ends: a negative value becomes a huge unsigned one, for example -1
// turns into 4294967295, and fails the test. This relies on count not being negative.
bool inRange(int32_t value, int32_t count) { return static_cast<uint32_t>(value) < static_cast<uint32_t>(count); }

}  // namespace

// The result points to static text, so callers neither free it nor need to copy it to keep it.
const char* typeName(int32_t type) { return inRange(type, kInverterTypeCount) ? kTypeNames[type] : "<invalid>"; }

const char* interfaceName(int32_t iface) {
  return inRange(iface, kInterfaceCount) ? kInterfaceNames[iface] : "<invalid iface>";
}

// The order of the checks decides the text. The small logger setting wins over everything else,
// and the interface index must be proven valid before it selects an entry of interfaceType.
std::string deviceTypeText(const Installation& installation, const Inverter& device) {
  const int32_t type = device.inverterType;
  // An out-of-range type is harmless here, since typeName then supplies its marker text and never
  // a null pointer.
  const std::string inverterPart = std::string(" (") + typeName(type) + ")";
  if (installation.smallLoggerConfig) return "N.A.";
  if (!inRange(device.interfaceIndex, kInterfaceCount)) return "<invalid iface>" + inverterPart;
  const int32_t configured = installation.interfaceType[static_cast<size_t>(device.interfaceIndex)];
  // Compared before configured is range-checked, so two equal but unknown types give the plain
  // marker from typeName, without a part in parentheses.
  if (type == configured) return typeName(type);
  if (!inRange(configured, kInverterTypeCount)) return "<invalid invtype>" + inverterPart;
  // Both types are shown when they differ, the interface's first: configured 9 with device type 0
  // gives "WR_S0IN (WR_NONE)".
  return typeName(configured) + inverterPart;
}

// The two special results stay distinct: 0 comes only from old code 10, and -1 only from a code
// outside 0 to 53. Both cases also print a message to standard output.
int32_t map_old_channel(int32_t oldChannel) {
  if (oldChannel == 10) {
    std::puts("map_old_channel() Found unsupported channel KANAL_unbenutzt");
    return 0;
  }
  if (!inRange(oldChannel, 54)) {
    std::fputs("map_old_channel() Unexpected channel index", stdout);
    return -1;
  }
  return kChannelMap[oldChannel];
}

// Gives -1 for identifiers that no old code maps to, as well as for those outside the table. Going
// to the new numbering and back need not return the same code: 45 maps to 1025, which leads back
// to 43.
int32_t oldChannelOf(int32_t newChannel) {
  // Indexed by the new identifier (all of them are below 1069); filled from the highest old code
  // down so that the lower of two old codes stays.
  static const auto table = [] {
    // The size is the highest identifier in kChannelMap, 1068, plus one. A larger identifier added
    // to the map needs a larger array, or the fill loop would write past its end. Old codes stop
    // at 53, so int8_t holds them and the -1 marker.
    std::array<int8_t, 1069> t;
    t.fill(-1);
    // Identifier 6 belongs to old codes 11 and 20: 20 is written first, then 11 replaces it.
    for (int32_t old = 53; old >= 0; --old) t[static_cast<size_t>(kChannelMap[old])] = static_cast<int8_t>(old);
    return t;
  }();
  return inRange(newChannel, static_cast<int32_t>(table.size())) ? table[static_cast<size_t>(newChannel)] : -1;
}

}  // namespace kv
