/*
 * Sorts data files by their determined type and hands a backup to its reader, whose success
 * becomes the result. The other data file types and unknown files are logged and give false.
 */
#include "core/data_import.h"

#include "core/backup_reader.h"
#include "core/file_type.h"
#include "core/log.h"

namespace kv {

// True says that the file holds data, not that importDataFile has a reader for its type.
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
      const bool ok = ImportFromBackupDAT(installation, path, context.prompts);
      KV_LOG_MSG("OnPopupClick: Importing finished");
      return ok;
    }
    case FileTypeMinuteJs:
    case FileTypeDaysHistJs:
    case FileTypeDaysCsv:
    case FileTypeMinuteCsv:
      KV_LOG_MSG("No reader for this kind of data file yet <%s>", path.c_str());
      return false;
    default:
      KV_LOG_MSG("Not a data file <%s>", path.c_str());
      return false;
  }
}

}  // namespace kv
