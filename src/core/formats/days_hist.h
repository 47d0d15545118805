#pragma once
// days_hist.js, the logger's day history: one statement per day with the day yield and the
// maximum AC power of every inverter, e.g.  da[dx++]="05.07.17|12345;4210|11873;3980"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/file_outcome.h"
#include "core/model/installation.h"

namespace kv {

// The devices of an installation in ascending key order (the column order of the logger's files).
std::vector<Inverter*> devicesInOrder(Installation& inst);

// A count or energy field of a logger file: the leading integer, negative values as 0, values
// beyond 32 bits as the largest one; `clamped` (when given) is set when either happened.
uint32_t leadingUnsigned(std::string_view text, bool* clamped = nullptr);

// Gives every device a day record (zero values, the date copied) under every day key that any
// device has, so that all devices share the same day keys. Run by the day and minute writers.
void completeDaySeries(Installation& inst);

// Merges a field "EDAY;PACMAX" for the day `day` into a day series: the record is stored when
// the day is missing or has no yield yet and the new yield is not 0; a yield is never replaced.
// `clamped` (when given) is set when a value lay outside its field's range.
void mergeDayRecord(DaySeries& days, Stamp day, std::string_view field, bool* clamped = nullptr);

// Writes the day records of every device. Completes the day series first (the installation
// keeps the added records). Failed when the file cannot be written.
FileOutcome ExportToDaysHistJS(Installation& inst, const std::string& path);
// Reads every line into all devices; lines whose field count differs from the device count are
// skipped. Failed only when the file cannot be opened or read (what was read before a read error
// stays).
FileOutcome ImportFromDaysHistJS(Installation& inst, const std::string& path);
// Reads field number `index` (from 0) of every line into the device with key `inverter`; failed
// as ImportFromDaysHistJS.
FileOutcome ImportFromDaysHistJSIndex(Installation& inst, const std::string& path, int32_t inverter, int index);

}  // namespace kv
