#pragma once
// Reading a backup file in the V3 layout, the layout the toolkit itself writes: device
// declarations with their channels, minute lines (pairs by new channel number), day, month and
// year lines with a group per device and one for the installation's totals. The file's devices
// are matched to the installation's by their identity strings, or, in an installation without
// devices, made from the declarations.
#include <string>
#include <string_view>
#include <vector>

#include "core/base/file_outcome.h"
#include "core/base/prompts.h"
#include "core/model/installation.h"

namespace kv {

// What a reader left out of the model, by reason: how many lines (or groups) and the line number
// of the first. Meant to be shown in a load summary; until then it is logged as warnings.
class SkippedInput {
 public:
  struct Entry {
    std::string reason;
    long count = 0;
    long firstLine = 0;
  };
  void add(std::string_view reason, long lineNumber);
  const std::vector<Entry>& entries() const { return entries_; }
  long total() const;
  bool empty() const { return entries_.empty(); }
  // One warning per reason: "<file>: N lines skipped (reason), first at line L".
  void logWarnings(const std::string& path) const;

 private:
  std::vector<Entry> entries_;
};

// True for the first two lines of a V3 backup: a "#" header line, then "8;3".
bool isBackupV3Header(std::string_view first, std::string_view second);
// Looks at the first two lines of the file; false when it cannot be read.
bool isBackupV3File(const std::string& path);

// Done when the file was read to its end; failed when it cannot be opened or read (with the
// reason), or (without one, logged) when it is no V3 backup. Lines and groups that cannot be read are left out and counted in `skipped` (when given) and
// logged as warnings; what was read stays in the installation. Values are taken as the file has
// them: the toolkit checked their plausibility before it wrote them.
FileOutcome ImportFromBackupV3DAT(Installation& installation, const std::string& path, Prompts& prompts,
                                  SkippedInput* skipped = nullptr);

}  // namespace kv
