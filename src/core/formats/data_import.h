#pragma once
// Reading one data file into an installation: the file's kind is decided by its name and the
// reader of that kind is called, as the workbench's add-data commands do it.
#include <string>
#include <vector>

#include "core/model/installation.h"
#include "core/base/prompts.h"

namespace kv {

// What one import command carries from file to file.
struct ImportContext {
  Prompts& prompts;
  // The answer to the minute reader's wrong-inverter-count question, kept for the rest of one
  // command: -1 not decided yet, 0 abort.
  int wrongCountDecision = -1;
};

// True for the kinds the add-data commands read (backup, days_hist.js, days.csv, minute files).
bool isDataFileType(int code);

// Classifies `path` with DetermineFileType and runs the matching reader. False when the reader
// failed, and (logged) for a kind that is no data file.
bool importDataFile(Installation& installation, const std::string& path, ImportContext& context);

// The files of a data directory, as the add-directory command reads them: the directory's own
// regular files (no subdirectories, no hidden files), full paths in name order. False when the
// directory cannot be read.
bool dataDirectoryFiles(const std::string& directory, std::vector<std::string>& paths);

}  // namespace kv
