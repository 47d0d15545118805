/*
 * Sends one data file to the reader for its kind and lists the files of a directory for such
 * imports. The file type picks the reader, and the reader's result goes back unchanged, so the
 * caller learns of a failed file and can go on with the next. Listing only returns sorted paths; a
 * caller passes them to the import one by one.
 */
#include "core/formats/data_import.h"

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

namespace kv {

// The list has to match the cases of importDataFile: a type added to just one of them would be
// accepted here and refused there, or the reverse.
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

bool importDataFile(Installation& installation, const std::string& path, ImportContext& context) {
  const int code = DetermineFileType(path);
  switch (code) {
    case FileTypeBackup: {
      KV_LOG_MSG("OnPopupClick: Importing from Backup.dat");
      // Both backup layouts share one file type, so a second test on the path picks the reader.
      const bool ok = isBackupV3File(path) ? ImportFromBackupV3DAT(installation, path, context.prompts)
                                           : ImportFromBackupDAT(installation, path, context.prompts);
      KV_LOG_MSG("OnPopupClick: Importing finished");
      return ok;
    }
    case FileTypeMinuteJs:
      return ImportFromMinJS(installation, path, context.prompts, context.wrongCountDecision);
    case FileTypeDaysHistJs: {
      KV_LOG_MSG("OnPopupClick: Importing from days_hist.js");
      const bool ok = ImportFromDaysHistJS(installation, path);
      KV_LOG_MSG("OnPopupClick: Importing finished");
      return ok;
    }
    case FileTypeDaysCsv: {
      KV_LOG_MSG("OnPopupClick: Importing from days.csv");
      const bool ok = ImportFromDaysCSV(installation, path);
      KV_LOG_MSG("OnPopupClick: Importing finished");
      return ok;
    }
    case FileTypeMinuteCsv:
      return ImportFromMinCSV(installation, path);
    // The installation is not touched for other kinds.
    default:
      KV_LOG_MSG("Not a data file <%s>", path.c_str());
      return false;
  }
}

bool dataDirectoryFiles(const std::string& directory, std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(fs::path(directory), ec);
  if (ec) return false;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // When the listing breaks off, the names found so far are kept and the result is still true.
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code typeError;
    // Links are followed, so a link to a regular file counts. An entry whose type cannot be found
    // out is skipped.
    if (!it->is_regular_file(typeError)) continue;
    names.push_back(std::move(name));
  }
  // The file system gives no fixed order; sorting makes repeated imports read the files in the
  // same sequence.
  std::sort(names.begin(), names.end());
  std::string base = directory;
  // "data" and "data/" thus give the same paths.
  if (!base.empty() && base.back() != '/') base += '/';
  for (const auto& name : names) paths.push_back(base + name);
  return true;
}

}  // namespace kv
