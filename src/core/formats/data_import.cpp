/*
 * Brings backups, day histories and minute files into an existing installation, one path at a
 * time, and collects the reasons for paths that gave nothing. A path is classified by
 * DetermineFileType, probed by opening it, then handed to the reader of its kind. A reader can
 * succeed without storing anything, so importDataFiles compares a fingerprint of the installation
 * from before and after the call. The ImportContext passes through the whole batch and carries the
 * answer to the minute reader's question. dataDirectoryFiles supplies a sorted path list for such
 * a batch.
 */
#include "core/formats/data_import.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/formats/backup_reader.h"
#include "core/formats/backup_v3_reader.h"
#include "core/formats/days_csv.h"
#include "core/formats/days_hist.h"
#include "core/formats/file_type.h"
#include "core/base/log.h"
#include "core/formats/minute_files.h"
#include "core/base/line_reader.h"

namespace kv {

bool isDataFileType(int code) {
  switch (code) {
    case FileTypeMinuteJs:
    case FileTypeDaysHistJs:
    case FileTypeBackup:
    case FileTypeDaysCsv:
    case FileTypeMinuteCsv:
      return true;
    default:
      return false;
  }
}

namespace {

// Reads a data file whose kind `code` DetermineFileType gave.
FileOutcome importDataFileOfKind(Installation& installation, const std::string& path, int code,
                                 ImportContext& context) {
  switch (code) {
    case FileTypeBackup: {
      KV_LOG_MSG("OnPopupClick: Importing from Backup.dat");
      // One type code covers two backup layouts, so the choice between the two readers is made
      // here and not in DetermineFileType.
      FileOutcome read = isBackupV3File(path) ? ImportFromBackupV3DAT(installation, path, context.prompts)
                                              : ImportFromBackupDAT(installation, path, context.prompts);
      KV_LOG_MSG("OnPopupClick: Importing finished");
      return read;
    }
    case FileTypeMinuteJs:
      return ImportFromMinJS(installation, path, context.prompts, context.wrongCountDecision);
    case FileTypeDaysHistJs: {
      KV_LOG_MSG("OnPopupClick: Importing from days_hist.js");
      FileOutcome read = ImportFromDaysHistJS(installation, path);
      KV_LOG_MSG("OnPopupClick: Importing finished");
      return read;
    }
    case FileTypeDaysCsv: {
      KV_LOG_MSG("OnPopupClick: Importing from days.csv");
      FileOutcome read = ImportFromDaysCSV(installation, path);
      KV_LOG_MSG("OnPopupClick: Importing finished");
      return read;
    }
    case FileTypeMinuteCsv:
      return ImportFromMinCSV(installation, path);
    default:
      KV_LOG_MSG("Not a data file <%s>", path.c_str());
      return FileOutcome::failed();
  }
}

}  // namespace

FileOutcome importDataFile(Installation& installation, const std::string& path, ImportContext& context) {
  return importDataFileOfKind(installation, path, DetermineFileType(path), context);
}

bool ImportOutcome::anyUnreadable() const {
  return std::any_of(notTaken.begin(), notTaken.end(), [](const FileNotTaken& f) { return f.unreadable; });
}

// The constant is compared with the whole reason, so `why` has to hold it unaltered for the short
// form to appear. An unreadable days.csv with the reason Permission denied gives "days.csv: not
// readable: Permission denied".
std::string FileNotTaken::text() const {
  // "not a regular file" says itself why nothing was read.
  return path + (unreadable && why != kNotRegularFile ? ": not readable: " : ": ") + why;
}

std::string ImportOutcome::text() const {
  std::string out;
  for (const auto& f : notTaken) out += (out.empty() ? "" : "\n") + f.text();
  return out;
}

// Only message text: the matching itself is done by DetermineFileType, so a change of the rules
// there has to be repeated here by hand.
const char* dataFileNamingRules() {
  return "backup_data*, kalmovik_backup*, kalmovik_export*, mervox_backup.dat (backups); days_hi* (days_hist.js); "
         "days.csv, kalmovik-days.csv; minYYMMDD.js, min_day* (minute files); min*.csv";
}

const char* configFileNamingRules() {
  return "config.dat, config_*.dat, kalmovik_config*.dat, backup_system*, mervox_config.dat, base_vars*";
}

std::string whyNotReadable(const std::string& path) {
  std::string reason;
  const int fd = openRegularFile(path, reason);
  // The descriptor only proves that the file opens and is closed at once; the reader opens the
  // path again, so it can still fail after an empty result.
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  return reason;
}

namespace {

// A cheap fingerprint of what an installation holds: its devices and how often each series was
// accessed for a change. A file whose import leaves it as it was changed nothing.
uint64_t fingerprint(const Installation& inst) {
  uint64_t f = inst.inverters.size();
  // Order counts, since the value is multiplied before each addition: from 2 and a count of 5 it
  // becomes 2 * 1000003 + 5 = 2000011. Overflow wraps, which is well defined for uint64_t, and the
  // results are only compared for equality.
  auto add = [&f](const InverterData& d) {
    for (uint64_t n : {d.minutes.writeAccesses(), d.days.writeAccesses(), d.suspiciousDays.writeAccesses(),
                       d.months.writeAccesses(), d.years.writeAccesses()})
      f = f * 1000003u + n;
  };
  for (const auto& [key, dev] : inst.inverters) {
    (void)key;
    add(dev.data);
  }
  add(inst.totals);
  return f;
}

}  // namespace

ImportOutcome importDataFiles(Installation& installation, const std::vector<std::string>& paths,
                              ImportContext& context) {
  ImportOutcome outcome;
  for (const std::string& path : paths) {
    const int code = DetermineFileType(path);
    if (!isDataFileType(code)) {
      // Readability is asked first, so a missing file is reported as unreadable and not as one
      // with a wrong name.
      const std::string why = whyNotReadable(path);
      if (!why.empty())
        outcome.notTaken.push_back({path, why, true});
      else if (code == FileTypeConfig || code == FileTypeBaseVars)
        outcome.notTaken.push_back({path, "a configuration file, not data: it makes an installation of its own"});
      else
        outcome.notTaken.push_back({path, std::string("its name matches no data file (") + dataFileNamingRules() + ")"});
      continue;
    }
    if (const std::string why = whyNotReadable(path); !why.empty()) {
      outcome.notTaken.push_back({path, why, true});
      continue;
    }
    const uint64_t before = fingerprint(installation);
    const FileOutcome read = importDataFileOfKind(installation, path, code, context);
    // Tested before the reader's outcome, so an aborted file is neither listed nor counted; what
    // earlier files stored stays in the installation.
    if (code == FileTypeMinuteJs && context.wrongCountDecision == 0) {
      KV_LOG_MSG("Import cancelled");
      outcome.cancelled = true;
      break;
    }
    if (!read) {
      // The minute reader fails without a reason when its question was closed unanswered; the
      // other readers log what they found wrong.
      if (read.failure().empty() && code == FileTypeMinuteJs && context.wrongCountDecision < 0)
        outcome.notTaken.push_back({path, "not read: its question was closed without an answer"});
      else if (read.failure().empty())
        outcome.notTaken.push_back({path, "the reader reported an error (the log has it)", true});
      else
        outcome.notTaken.push_back({path, read.reason(path), true});
      continue;
    }
    if (fingerprint(installation) == before) {
      outcome.notTaken.push_back(
          {path, "nothing in it was taken: no line matched a device or a record of this installation"});
      continue;
    }
    ++outcome.filesRead;
  }
  return outcome;
}

bool dataDirectoryFiles(const std::string& directory, std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(fs::path(directory), ec);
  if (ec) return false;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // A separate error code, so that an entry whose type cannot be found out is skipped without
    // ending the walk.
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    names.push_back(std::move(name));
  }
  // Directory order is unspecified, and order matters to the result: mergeDayRecord keeps the
  // first yield other than 0 it meets for a day. The sort goes by bytes, so min10.csv comes before
  // min2.csv.
  std::sort(names.begin(), names.end());
  std::string base = directory;
  if (!base.empty() && base.back() != '/') base += '/';
  for (const auto& name : names) paths.push_back(base + name);
  return true;
}

}  // namespace kv
