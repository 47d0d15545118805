// Classifying a data file by its name and handing it to its reader.
#include <gtest/gtest.h>

#include "core/formats/data_import.h"
#include "core/formats/file_type.h"
#include "core/base/log.h"
#include "test_support.h"

using namespace kv;

TEST(DataImport, DataKinds) {
  // The code is streamed into the message because a failure inside the loop would otherwise not
  // show which kind was wrong.
  for (int code : {FileTypeMinuteJs, FileTypeDaysHistJs, FileTypeBackup, FileTypeDaysCsv, FileTypeMinuteCsv})
    EXPECT_TRUE(isDataFileType(code)) << code;
  // Zero and -1 are among the refused codes, so an unset or negative code must not pass as a data
  // kind.
  for (int code : {0, 1, 8, 3, 4, 5, 11, -1})
    EXPECT_FALSE(isDataFileType(code)) << code;
}

TEST(DataImport, BackupGoesToTheBackupReader) {
  kvtest::TempDir dir;
  const std::string path = dir.file("backup_data_1.dat");
  kvtest::writeFile(path, "#MIN\n2;0;05.07.17 12:00:00;1;1;0;42\n");
  Installation inst;
  // The second value of the backup line, 0, addresses this device. operator[] creates it, and
  // without it the line would match nothing.
  inst.inverters[0].connectedPdc = 1000;
  inst.configLoaded = true;
  ScriptedPrompts prompts;
  ImportContext ctx{prompts};
  ScopedLogCapture log;
  EXPECT_TRUE(importDataFile(inst, path, ctx));
  EXPECT_TRUE(log.contains("OnPopupClick: Importing from Backup.dat"));
  EXPECT_TRUE(log.contains("OnPopupClick: Importing finished"));
  // ASSERT ends the test here on an empty series, since the next line dereferences begin().
  ASSERT_EQ(inst.inverters.at(0).data.minutes.size(), 1u);
  EXPECT_FLOAT_EQ(inst.inverters.at(0).data.minutes.begin()->second.pac, 42);
  // Still -1 after the import: taking a backup file makes no decision about wrong inverter counts.
  EXPECT_EQ(ctx.wrongCountDecision, -1);

  // The name alone marks a backup file, so this failure comes from the file being absent and not
  // from its kind.
  EXPECT_FALSE(importDataFile(inst, dir.file("backup_data_missing.dat"), ctx));
}

TEST(DataImport, NonDataKindsAreRefused) {
  kvtest::TempDir dir;
  const std::string path = dir.file("config.dat");
  kvtest::writeFile(path, "141;0;100;X\n9;\n");
  Installation inst;
  ScriptedPrompts prompts;
  ImportContext ctx{prompts};
  EXPECT_FALSE(importDataFile(inst, path, ctx));
  EXPECT_FALSE(importDataFile(inst, dir.file("readme.txt"), ctx));
  // The device line in config.dat must not have reached the installation either; a refusal has no
  // side effect on it.
  EXPECT_TRUE(inst.inverters.empty());
}

// A file that only gives records new values is taken, as one that adds records is; a file
// whose lines match nothing is named as not taken.
TEST(DataImport, AFileThatChangesValuesIsTaken) {
  kvtest::TempDir dir;
  const std::string path = dir.file("backup_data_1.dat");
  Installation inst;
  inst.inverters[0].connectedPdc = 1000;
  inst.configLoaded = true;
  ScriptedPrompts prompts;
  ImportContext ctx{prompts};
  kvtest::writeFile(path, "#MIN\n2;0;05.07.17 12:00:00;1;1;0;42\n");
  EXPECT_TRUE(importDataFiles(inst, {path}, ctx).notTaken.empty());
  // Same time stamp with pac 43 instead of 42: the series keeps its one record, so counting new
  // records alone would wrongly report the file as not taken.
  kvtest::writeFile(path, "#MIN\n2;0;05.07.17 12:00:00;1;1;0;43\n");
  EXPECT_TRUE(importDataFiles(inst, {path}, ctx).notTaken.empty());
  EXPECT_FLOAT_EQ(inst.inverters.at(0).data.minutes.begin()->second.pac, 43);
  kvtest::writeFile(path, "#MIN\n2;7;05.07.17 12:00:00;1;1;0;44\n");  // no device at position 7
  const ImportOutcome none = importDataFiles(inst, {path}, ctx);
  ASSERT_EQ(none.notTaken.size(), 1u);
  EXPECT_NE(none.notTaken[0].why.find("nothing in it was taken"), std::string::npos) << none.notTaken[0].why;
}
