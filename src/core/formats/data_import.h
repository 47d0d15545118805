#pragma once
// Reading one data file into an installation: the file's kind is decided by its name and the
// reader of that kind is called, as the workbench's add-data commands do it.
#include <string>
#include <vector>

#include "core/base/file_outcome.h"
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

// Classifies `path` with DetermineFileType and runs the matching reader. Failed as the reader
// failed, and (without a reason, logged) for a kind that is no data file.
FileOutcome importDataFile(Installation& installation, const std::string& path, ImportContext& context);

// A file an import did not take, and why ("Permission denied", "not a regular file", "its name
// matches no data file", ...).
struct FileNotTaken {
  std::string path;
  std::string why;
  bool unreadable = false;  // the file could not be read at all (an error, not a warning)
  // "PATH: why", or "PATH: not readable: why" ("PATH: not a regular file" as it stands).
  std::string text() const;
};

// What an import of several files did: every caller looks at it, since a file that was not taken
// must be reported to the user.
struct ImportOutcome {
  size_t filesRead = 0;
  std::vector<FileNotTaken> notTaken;
  bool cancelled = false;  // the answer "abort" to the minute reader's question ended it
  int32_t openedInstallation = -1;  // opening files: the installation made last, -1 none
  bool ok() const { return notTaken.empty() && !cancelled; }
  bool anyUnreadable() const;
  // One line per file not taken: "PATH: why".
  std::string text() const;
};

// The names the data file kinds go by, for the message about a file no rule classifies.
const char* dataFileNamingRules();
// The names configuration files go by.
const char* configFileNamingRules();

// Why `path` cannot be read as a file ("No such file or directory", "not a regular file" for a
// folder, a FIFO, a device or a socket); empty when it can. Opened as every reader opens
// (openRegularFile).
std::string whyNotReadable(const std::string& path);

// Reads the data files into the installation in order, as the add-data commands do: files whose
// name no rule classifies, that cannot be read or that change nothing are listed in the outcome;
// the toolkit's own journals beside saved files are passed over. An "abort" at the minute
// reader's question ends the import.
ImportOutcome importDataFiles(Installation& installation, const std::vector<std::string>& paths,
                              ImportContext& context);

// The files of a data directory, as the add-directory command reads them: the directory's own
// regular files (no subdirectories, no hidden files), full paths in name order. False when the
// directory cannot be read.
bool dataDirectoryFiles(const std::string& directory, std::vector<std::string>& paths);

}  // namespace kv
