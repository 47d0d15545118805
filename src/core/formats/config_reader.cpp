/*
 * Fills an installation's device map from one of two text sources: the semicolon records of a
 * configuration DAT or the WRInfo assignments of base_vars.js. A DAT spreads a device over many
 * records, so SetupFromConfigDAT gathers them in one object and stores it when its block ends,
 * while SetupFromBaseVars builds a device from a single line. Both empty the map only once the
 * file is open, then recount the devices, settle their string counts and gather power mismatches
 * for one message. The reader's outcome is returned last, so devices read before a read error stay
 * in the model.
 */
#include "core/formats/config_reader.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/base/line_reader.h"
#include "core/base/log.h"
#include "core/model/tables.h"
#include "core/base/text.h"

namespace kv {
namespace {

// The text after the n-th separator (the rest of the line), empty when there are fewer.
std::string_view restAfter(std::string_view line, int separators, char sep = ';') {
  size_t pos = 0;
  for (int i = 0; i < separators; ++i) {
    pos = line.find(sep, pos);
    if (pos == std::string_view::npos) return {};
    ++pos;
  }
  // Later separators stay in the result: "141;2;119;Roof;East" with three separators gives
  // "Roof;East".
  return line.substr(pos);
}

// Strings counted from the string powers and module entries; S is their power sum.
struct StringDerivation {
  int count = 0;
  int64_t sum = 0;
};

StringDerivation deriveStrings(const Inverter& inv) {
  StringDerivation d;
  for (size_t k = 0; k < 3; ++k) {
    // A string counts only when both its power and its module entry are set: powers 3000, 2000, 0
    // with modules 10, 0, 0 give one string and a sum of 3000.
    if (inv.stringPower[k] != 0 && inv.stringModules[k] != 0) {
      ++d.count;
      d.sum += inv.stringPower[k];
    }
  }
  return d;
}

// The generator power check of a load: the devices whose declared generator power differs from
// the sum of the string powers their configuration declares. A device without string powers has
// nothing to compare; all findings of one load are named in one box.
class PowerMismatches {
 public:
  // The number i is only what the message prints; both loads pass the running position in the map,
  // starting at 0, not the key.
  void check(const Inverter& inv, int i) {
    const int64_t sum = deriveStrings(inv).sum;
    if (sum != 0 && sum != inv.connectedPdc) devices_.push_back(i);
  }
  void show(Prompts& prompts) const {
    if (devices_.empty()) return;
    std::string list;
    for (size_t n = 0; n < devices_.size(); ++n) list += (n ? ", " : "") + intToText(devices_[n]);
    prompts.message("Message", "Achtung: Ang.Generatorleistung von WR " + list + " entspricht nicht den Stringleistungen!",
                    PromptIcon::Information);
  }

 private:
  std::vector<int> devices_;
};

// Applies one 141 record: field 2 selects the member, and the value is the whole rest of the line
// after it, so texts may contain semicolons. Codes 104, 121 and 122 take their value from field 4
// instead. Unknown codes are ignored.
void applyDeviceField(Inverter& inv, const Fields& f, std::string_view line) {
  const int32_t code = f.intAt(2);
  const std::string_view value = restAfter(line, 3);
  const int32_t number = leadingInt(value);
  switch (code) {
    case 100: inv.typeText = std::string(value); break;
    case 101: inv.serial = std::string(value); break;
    case 102: inv.serialAlt = trimBlanks(value); break;
    case 103: inv.channelCount = static_cast<uint16_t>(number); break;
    case 104: {
      const int32_t v = f.intAt(4);
      // Channels are kept in file order up to the count from code 103, so that record has to come
      // first. A channel beyond the count is dropped, and an 11 there does not set hasTemperature.
      if (inv.channels.size() < inv.channelCount) {
        inv.channels.push_back(static_cast<uint16_t>(v));
        if (v == 11) {
          inv.hasTemperature = true;
          KV_LOG_MSG("Inverter has Temperature");
        }
      }
      break;
    }
    case 114: inv.pacCorrection = number; break;
    case 118: inv.connectedPdc = number; break;
    case 119: inv.name = std::string(value); break;
    case 121:
    case 122: {
      const int32_t k = f.intAt(3);
      // The index goes into arrays of three entries. "141;0;122;1;2500" sets stringPower[1] to
      // 2500, while an index of 3 is ignored.
      if (k < 0 || k > 2) break;
      (code == 121 ? inv.stringModules : inv.stringPower)[static_cast<size_t>(k)] = f.intAt(4);
      break;
    }
    case 139: inv.stringCount = number; break;
    case 144: inv.inverterType = number; break;
    case 145: inv.deviceFunction = number; break;
    case 146: inv.interfaceIndex = number; break;
    case 148: inv.subKind = number; break;
    case 149: inv.meterKind = number; break;
    case 151: inv.valuesTimesTen = number != 0; break;
    case 161: inv.parentMeter = static_cast<uint8_t>(number & 0xFF); break;
    // Writes the same member as code 144, so the later of the two records wins.
    case 162: inv.inverterType = number; break;
    default: break;
  }
}

void checkConfiguredDevices(Installation& inst, Prompts& prompts) {
  int i = 0;
  PowerMismatches mismatches;
  for (auto& [key, inv] : inst.inverters) {
    // Overrides what codes 144 and 162 gave, and has to come before the S0 test below, which reads
    // the type.
    if (inst.smallLoggerConfig) inv.inverterType = inst.interfaceType[kInterfaceSmallLoggerBus];
    if (inv.stringCount == 0) {
      const StringDerivation d = deriveStrings(inv);
      // Falls back to one string, so the count is not 0 after this step.
      inv.stringCount = d.count > 0 ? d.count : 1;
      if (d.count >= 2)
        prompts.message("Message",
                        "Achtung: WR " + intToText(key) + " hat laut Konfig 0 Strings, aber es sind Peakleistungen für " +
                            intToText(d.count) + " Strings eingetragen",
                        PromptIcon::Information);
    }
    // Runs before the S0 case forces the count to 1, so an S0 device declared with several strings
    // is still compared. With two strings of 3000 and 2000, a declared power of 5200 is reported.
    if (inv.stringCount != 1) mismatches.check(inv, i);
    if (inv.inverterType == kInverterTypeS0In) {
      inv.hasTemperature = false;
      inv.stringCount = 1;
    }
    KV_LOG_MSG("Inv %d \"%s\": %d strings ConnDC=%d  DC1=%d DC2=%d DC3=%d", i, inv.serial.c_str(), inv.stringCount,
               inv.connectedPdc, inv.stringPower[0], inv.stringPower[1], inv.stringPower[2]);
    ++i;
  }
  mismatches.show(prompts);
}

}  // namespace

FileOutcome SetupFromConfigDAT(Installation& inst, const std::string& path, Prompts& prompts) {
  LineReader reader;
  if (!reader.open(path)) {
    KV_LOG_MSG("Error opening File <%s>", path.c_str());
    return reader.outcome();
  }
  inst.inverters.clear();
  inst.configLoaded = true;

  Inverter collected;
  bool collecting = false;  // a device's records are being collected
  int32_t collectedNumber = 0;
  // Stores the collected device unless it has no type text; `logNumber` is what the log names
  // (wide, since the number after the largest device number is one of them).
  auto finish = [&](int64_t logNumber) {
    if (!collecting) return;
    if (!collected.typeText.empty()) {
      KV_LOG_MSG("Got inverter num %lld - <%s>", static_cast<long long>(logNumber), collected.typeText.c_str());
      // An interface index of -1 marks a small logger's configuration. The flag also changes how
      // 258 records read after this point are understood.
      if (collected.interfaceIndex == -1) {
        inst.smallLoggerConfig = true;
        collected.interfaceIndex = kInterfaceSmallLoggerBus;
      }
      // A second block with the same number replaces the earlier device entirely; nothing is
      // merged.
      inst.inverters[collectedNumber] = std::move(collected);
    }
    // Needed after the move, and also for a device dropped for lack of a type text, whose fields
    // would otherwise leak into the next one.
    collected = Inverter();
    collecting = false;
  };

  Fields f;
  std::string_view line;
  while (reader.next(line)) {
    if (line.find(';') == std::string_view::npos) continue;
    f.split(line);
    const int32_t record = f.intAt(0);
    if (record == 141) {
      const int32_t n = f.intAt(1);
      // A change of number ends the block: with records for devices 0, 0 and 1, device 0 is stored
      // when the third record arrives.
      if (!collecting || n != collectedNumber) {
        finish(n);  // leaves `collected` empty
        collecting = true;
        collected.index = n;
        collectedNumber = n;
      }
      applyDeviceField(collected, f, line);
    } else if (record == 258) {
      // With a small logger the type stands in field 1; otherwise field 1 picks the interface and
      // field 2 holds its type.
      if (inst.smallLoggerConfig) {
        inst.interfaceType[kInterfaceSmallLoggerBus] = f.intAt(1);
      } else {
        const int32_t a = f.intAt(1);
        if (a >= 0 && a < kInterfaceCount) inst.interfaceType[static_cast<size_t>(a)] = f.intAt(2);
      }
    } else if (record == 152) {
      const int32_t a = f.intAt(1);
      // Only the low byte is kept, so 300 would be stored as 44.
      if (a >= 0 && a < 12) inst.monthWeights[static_cast<size_t>(a)] = static_cast<uint8_t>(f.intAt(2) & 0xFF);
    } else {
      // Other record kinds end the device's block, whereas 258 and 152 records and lines without a
      // semicolon leave it open.
      finish(int64_t{collectedNumber} + 1);
    }
  }
  // A device whose block runs to the end of the file is complete too: keep it.
  finish(int64_t{collectedNumber} + 1);
  if (inst.smallLoggerConfig) KV_LOG_MSG("This is a config from a Mini/Midi!!!");

  inst.countDevicesAsConfigured();
  checkConfiguredDevices(inst, prompts);
  // What was read stays; a read error makes the setup a failed one.
  return reader.outcome();
}

namespace {

// The elements of a base_vars.js value list, split at commas outside double quotes.
void splitList(std::string_view list, std::vector<std::string_view>& out) {
  // The pieces are views into the caller's text, quotes included, and must not outlive it. The
  // list "A,B",x,5 gives three pieces, and an empty list gives one empty piece.
  out.clear();
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == '"') quoted = !quoted;
    else if (list[i] == ',' && !quoted) {
      out.push_back(list.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(list.substr(start));
}

// The text between the (2n+1)-th and (2n+2)-th double quote of the value.
std::string quotedText(std::string_view value, int n) {
  size_t pos = 0;
  // Steps over the quote pairs before the wanted one: for n = 1 two quotes are passed, so "T","S"
  // gives S. A missing quote gives an empty text.
  for (int i = 0; i < 2 * n; ++i) {
    pos = value.find('"', pos);
    if (pos == std::string_view::npos) return {};
    ++pos;
  }
  size_t open = value.find('"', pos);
  if (open == std::string_view::npos) return {};
  size_t close = value.find('"', open + 1);
  if (close == std::string_view::npos) return {};
  return std::string(value.substr(open + 1, close - open - 1));
}

}  // namespace

FileOutcome SetupFromBaseVars(Installation& inst, const std::string& path, Prompts& prompts) {
  LineReader reader;
  if (!reader.open(path)) {
    KV_LOG_MSG("Error opening File <%s>", path.c_str());
    return reader.outcome();
  }
  inst.inverters.clear();

  static constexpr std::string_view kPrefix = "WRInfo[";
  std::vector<std::string_view> el;
  std::string_view line;
  while (reader.next(line)) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trimBlanksView(line.substr(0, eq));
    if (startsWith(key, "var ")) key = trimBlanksView(key.substr(4));
    if (!startsWith(key, kPrefix)) continue;
    KV_LOG_MSG("WRInfo...");

    const size_t close = key.find(']', kPrefix.size());
    const std::string_view number = key.substr(kPrefix.size(), close == std::string_view::npos ? std::string_view::npos
                                                                                                : close - kPrefix.size());
    const size_t paren = line.find('(', eq);
    // The opening parenthesis stays in element 0. That does not disturb the device, whose texts
    // are found by their quotes and whose numbers come from element 2 onwards.
    const std::string_view value = paren == std::string_view::npos ? line.substr(eq + 1) : line.substr(paren);
    const std::string numberText(number);
    // Only a key with a single closed index describes a device: WRInfo[0] goes on, while
    // WRInfo[0][5] is logged and skipped.
    if (close == std::string_view::npos || close + 1 != key.size()) {
      KV_LOG_MSG("Found WRInfo(%s) Addition <%s>", numberText.c_str(), std::string(value).c_str());
      continue;
    }
    const int32_t n = leadingInt(number);
    KV_LOG_MSG("Found WRInfo(%s)", numberText.c_str());

    splitList(value, el);
    auto element = [&](size_t i) { return i < el.size() ? std::string(el[i]) : std::string(); };
    KV_LOG_MSG("WRType=<%s>", element(0).c_str());
    KV_LOG_MSG("WRSerial=<%s>", element(1).c_str());
    KV_LOG_MSG("WRGPwr=<%s>", element(2).c_str());
    KV_LOG_MSG("wrGroup=<%s>", element(3).c_str());
    KV_LOG_MSG("wrName=<%s>", element(4).c_str());
    KV_LOG_MSG("wrNStrings=<%s>", element(5).c_str());
    KV_LOG_MSG("wrFunc=<%s>", element(11).c_str());
    KV_LOG_MSG("wrX5Text=<%s>", element(10).c_str());

    Inverter inv;
    inv.index = n;
    inv.typeText = quotedText(value, 0);
    inv.serial = quotedText(value, 1);
    // Counts quoted texts, not elements: in ("T","S",5000,0,"Roof",2 the name is element 4 but the
    // third quoted text.
    inv.name = quotedText(value, 2);
    inv.connectedPdc = el.size() > 2 ? leadingInt(el[2]) : 0;
    inv.valuesTimesTen = inv.connectedPdc > 61000;
    inv.stringCount = el.size() > 5 ? leadingInt(el[5]) : 0;
    inv.inverterType = el.size() > 10 ? leadingInt(el[10]) : 0;
    inv.deviceFunction = el.size() > 11 ? leadingInt(el[11]) : 0;
    inst.inverters[n] = std::move(inv);
  }

  inst.countDevicesAsConfigured();
  int i = 0;
  PowerMismatches mismatches;
  for (auto& [key, inv] : inst.inverters) {
    if (inv.stringCount == 0 || inv.inverterType == 1) {
      // Kept so that only a changed count is logged. A count read as 0 always changes, because the
      // result is at least 1.
      const int32_t read = inv.stringCount;
      const StringDerivation d = deriveStrings(inv);
      inv.stringCount = d.count > 0 ? d.count : 1;
      if (inv.stringCount != read)
        KV_LOG_MSG("Error in Configuration detected! Check Strings/Modulefields for Inverter %d", key);
    }
    if (inv.inverterType == kInverterTypeS0In) {
      inv.hasTemperature = false;
      inv.stringCount = 1;
    }
    // Compares devices of any string count, while the DAT check leaves out those with exactly one.
    mismatches.check(inv, i);
    KV_LOG_MSG("Inv %d: %d strings ConnDC=%d  DC1=%d DC2=%d DC3=%d", i, inv.stringCount, inv.connectedPdc,
               inv.stringPower[0], inv.stringPower[1], inv.stringPower[2]);
    ++i;
  }
  mismatches.show(prompts);
  std::puts("import finished");
  return reader.outcome();
}

}  // namespace kv
