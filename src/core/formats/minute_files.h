#pragma once
// Minute files of the logger: one JavaScript file a day ("min" + YYMMDD + ".js") with one
// statement per sample, e.g.  m[mi++]="05.07.17 12:05:00|3000;1500;1400;12000;350;340"
// and the minute CSV export with a "#..." header line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/file_outcome.h"
#include "core/model/installation.h"
#include "core/base/prompts.h"

namespace kv {

// The answer to the question what to do with lines whose inverter count differs from the
// installation's; one answer holds for all files of one command.
enum WrongCountDecision : int {
  WrongCountUndecided = -1,
  WrongCountAbort = 0,
  WrongCountSkipLines = 1,
  WrongCountFromZero = 2,  // take the fields found, from the first device on
};

// The question's caption for a line with `fields` devices, its text and its three answers (in
// the order of the decisions 0, 1, 2).
std::string wrongCountCaption(int fields);
inline constexpr const char* kWrongCountQuestion = "Wie soll vorgegangen werden?";
const std::vector<std::string>& wrongCountChoices();

// The field of one device in a minute line.
std::string minuteField(const Inverter& device, const MinuteData& sample);
// Reads one field of a minute line into `sample` by the device's layout; false when the field
// has fewer values than the layout needs (and is not the short four-value form). `clamped` (when
// given) is set when a value lay outside its field's range and was stored as the nearest one.
bool parseMinuteField(const Inverter& device, std::string_view field, MinuteData& sample, bool* clamped = nullptr);

// Writes one file per day of the samples of all devices (every time stamp any device has), newest
// sample first, into `directory`. Completes the day series and gives every device an empty sample
// where it lacks one (both stay in the installation). Failed when a file could not be written,
// with the reason of the first file that failed, which `failedFile` (if given) names; the other
// days are still written.
FileOutcome ExportToMinXXXXXX(Installation& inst, const std::string& directory, std::string* failedFile = nullptr);

// Reads a minute .js file into all devices. Asks through `prompts` when a line's inverter count
// is wrong and `decision` is still undecided, and keeps the answer in `decision`. Failed when the
// file cannot be opened or read (with the reason), or (without one) when the question was
// cancelled or the answer is to abort.
FileOutcome ImportFromMinJS(Installation& inst, const std::string& path, Prompts& prompts, int& decision);

// Reads value number `dataIndex` of field number `inverterIndex` of every line into the device
// with key `inverter`: as its power when `isPac`, else as its day yield. Failed when the file
// cannot be opened or read.
FileOutcome ImportFromMinJSIndex(Installation& inst, const std::string& path, int32_t inverter, int inverterIndex,
                                 int dataIndex, bool isPac);

// Reads a minute CSV file (header "#Date;Uhrzeit;WR;..."). Failed when the file cannot be opened
// or read, or (without a reason) when its header does not fit the installation.
FileOutcome ImportFromMinCSV(Installation& inst, const std::string& path);

}  // namespace kv
