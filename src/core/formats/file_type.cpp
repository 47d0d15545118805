/*
 * Maps a file name to a file kind through a chain of prefix, suffix and exact-name tests in which
 * the first match wins. The folder part is cut off first, so folder names have no influence on the
 * result.
 */
#include "core/formats/file_type.h"

#include "core/base/log.h"
#include "core/base/text.h"

namespace kv {

// A path that ends with a separator gives an empty name, which matches no kind.
std::string_view fileNameOf(std::string_view path) {
  size_t pos = path.find_last_of("/\\");
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

int DetermineFileType(std::string_view path) {
  const std::string_view name = fileNameOf(path);
  auto configFound = [] {
    KV_LOG_MSG("Determine Filetype: KalmoVik Configuration File detected");
    return FileTypeConfig;
  };
  auto backupFound = [] {
    KV_LOG_MSG("Determine Filetype: KalmoVik Backup file detected");
    return FileTypeBackup;
  };

  if (startsWith(name, "base_vars")) {
    KV_LOG_MSG("Determine Filetype: Base vars detected");
    return FileTypeBaseVars;
  }
  // This prefix decides alone, whatever the ending, and so comes before the other "min" tests.
  if (startsWith(name, "min_day")) return FileTypeMinuteJs;
  // In "min170705.js" six characters follow "min" and ".js" starts at position 9, which makes 12
  // the shortest length. The six characters are not checked, nor is anything after ".js".
  if (startsWith(name, "min") && name.size() >= 12 && name.substr(9, 3) == ".js") return FileTypeMinuteJs;
  if (startsWith(name, "days_hi")) {
    KV_LOG_MSG("Determine Filetype: days_hist.js detected");
    return FileTypeDaysHistJs;
  }
  if (startsWith(name, "backup_system")) return configFound();
  if (startsWith(name, "kalmovik_config") && endsWith(name, ".dat")) return configFound();
  if (name == "config.dat" || name == "mervox_config.dat") return configFound();
  if (startsWith(name, "config_") && (endsWith(name, ".dat") || endsWith(name, ".dat.save"))) return configFound();
  if (startsWith(name, "backup_data") || startsWith(name, "kalmovik_backup") || startsWith(name, "kalmovik_export") ||
      name == "mervox_backup.dat")
    return backupFound();
  if (name == "kalmovik-days.csv" || name == "days.csv") {
    KV_LOG_MSG("Determine Filetype: KalmoVik DaysCSV file detected");
    return FileTypeDaysCsv;
  }
  if (startsWith(name, "min") && endsWith(name, ".csv")) return FileTypeMinuteCsv;
  KV_LOG_MSG("Could not determine Filetype");
  return FileTypeUnknown;
}

}  // namespace kv
