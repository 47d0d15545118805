#pragma once
// Recognising a logger file's kind from its name alone.
#include <string_view>

namespace kv {

enum FileType : int {
  FileTypeUnknown = 0,
  FileTypeBaseVars = 1,
  FileTypeMinuteJs = 2,
  FileTypeDaysHistJs = 6,
  FileTypeBackup = 7,
  FileTypeConfig = 8,
  FileTypeDaysCsv = 9,
  FileTypeMinuteCsv = 10,
};

// The file name: what follows the last "/" or "\" (users type Windows paths too).
std::string_view fileNameOf(std::string_view path);
// The kind of the file, decided by its name; the file is never opened.
int DetermineFileType(std::string_view path);

}  // namespace kv
