#pragma once
// Writing an installation as a logger backup file in the V3 layout: device declarations with
// their channels, optional minute lines (raw pairs as read, or rebuilt from the record fields)
// within a day window, then day, month and year lines with the installation's totals as an extra
// device. Before writing, every device gets a record for every key any device has.
#include <cstdint>
#include <ctime>
#include <string>

#include "core/base/file_outcome.h"
#include "core/model/installation.h"

namespace kv {

// Gives every device a (zero) record for each year, month, day and minute key that another
// device has; day, month and year records take the date fields of the device that had the key.
// The totals and suspicious days are left alone.
void padSeriesForExport(Installation& installation);

// Writes the file through a temporary file that replaces `path` only when everything was written.
// Minute lines are written when `exportMinutes` holds, for stamps >= reference - days x 86400;
// `rawMinutes` writes the pairs as read from a backup where a record has them. `now` is the
// export time named in the header. Failed (and logged) with the writer's reason when the file
// could not be written; an existing file is then left untouched. The padding stays in the model
// either way.
FileOutcome ExportToBackupV3DAT(Installation& installation, const std::string& path, bool exportMinutes,
                                bool rawMinutes, int32_t reference, int32_t days, std::time_t now = std::time(nullptr));

}  // namespace kv
