// Recognising a file's kind from its name.
#include <gtest/gtest.h>

#include "core/formats/file_type.h"
#include "core/base/log.h"

using namespace kv;

// Each group of names probes the limits of one rule. The kind follows from the last path component
// and the comparison respects case, so Days.csv is unknown. How much of the name counts differs
// from rule to rule: config.dat.bak is refused, while config_0815.dat.save is accepted. Where two
// rules could apply their order decides, as for min_day.csv. A path that ends in a separator has
// an empty last component and stays unknown, whatever the directory is called.
TEST(FileType, NamesOfEveryRule) {
  struct Case { const char* path; int code; } cases[] = {
      {"C:\\data\\base_vars.js", FileTypeBaseVars},
      {"base_vars_old.txt", FileTypeBaseVars},
      {"min_day.js", FileTypeMinuteJs},
      {"min_day.csv", FileTypeMinuteJs},  // min_day wins over the minute CSV rule
      {"min170301.js", FileTypeMinuteJs},
      {"min170301.jsx", FileTypeMinuteJs},  // nothing is checked after ".js"
      {"min170301.csv", FileTypeMinuteCsv},
      {"min.js", FileTypeUnknown},
      {"minutes.txt", FileTypeUnknown},
      {"days_hist.js", FileTypeDaysHistJs},
      {"days_hist.js.1", FileTypeDaysHistJs},
      {"days_history.txt", FileTypeDaysHistJs},
      {"backup_system.dat", FileTypeConfig},
      {"kalmovik_config.dat", FileTypeConfig},
      {"kalmovik_config.txt", FileTypeUnknown},
      {"config_0815.dat.save", FileTypeConfig},
      {"config_x.dat", FileTypeConfig},
      {"config_x.txt", FileTypeUnknown},
      {"config.dat", FileTypeConfig},
      {"config.dat.bak", FileTypeUnknown},
      {"mervox_config.dat", FileTypeConfig},
      {"kalmovik_backup_2017.dat", FileTypeBackup},
      {"backup_data_1.dat", FileTypeBackup},
      {"kalmovik_export.txt", FileTypeBackup},
      {"mervox_backup.dat", FileTypeBackup},
      {"mervox_backup.dat.1", FileTypeUnknown},
      {"days.csv", FileTypeDaysCsv},
      {"kalmovik-days.csv", FileTypeDaysCsv},
      {"my-days.csv", FileTypeUnknown},
      {"Days.csv", FileTypeUnknown},
      {"C:\\x\\", FileTypeUnknown},
      {"", FileTypeUnknown},
      // On Linux "/" separates too, so both kinds of path classify by their last component.
      {"/home/tech/logger/days.csv", FileTypeDaysCsv},
      {"C:/x/days.csv", FileTypeDaysCsv},
      {"/data/config.dat/", FileTypeUnknown},
      {"dir.with.dots/min170301.js", FileTypeMinuteJs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DetermineFileType(c.path), c.code);
  }
}

// A call writes exactly one line at message level, also when no rule matches, so the log has an
// entry for every classified file.
TEST(FileType, Messages) {
  struct Case { const char* path; const char* message; } cases[] = {
      {"base_vars.js", "Determine Filetype: Base vars detected"},
      {"days_hist.js", "Determine Filetype: days_hist.js detected"},
      {"config.dat", "Determine Filetype: KalmoVik Configuration File detected"},
      {"backup_data.dat", "Determine Filetype: KalmoVik Backup file detected"},
      {"days.csv", "Determine Filetype: KalmoVik DaysCSV file detected"},
      {"nothing.txt", "Could not determine Filetype"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ScopedLogCapture log(LogMessage);
    DetermineFileType(c.path);
    // An assertion rather than an expectation, because the next two lines index the first entry
    // and must not run on an empty list.
    ASSERT_EQ(log.sink().entries().size(), 1u);
    EXPECT_EQ(log.sink().entries()[0].text, c.message);
    EXPECT_EQ(log.sink().entries()[0].level, LogMessage);
  }
  ScopedLogCapture quiet(LogWarning);  // message level disabled: nothing written
  DetermineFileType("config.dat");
  EXPECT_TRUE(quiet.sink().entries().empty());
}
