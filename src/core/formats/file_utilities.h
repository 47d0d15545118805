#pragma once
// Service tools that work on files rather than on an installation: the FTP log filter, the S0
// extension of minute files and the check of a minute file's 5-minute rhythm. They report by
// log messages.
#include <string>
#include <string_view>
#include <vector>

#include "core/base/file_outcome.h"

namespace kv {

// The part of a path from its last "/" or "\" on (the whole path without one); used in messages.
std::string_view pathTail(std::string_view path);

// The path made absolute against the working folder ("." and ".." parts removed; symbolic links
// are not resolved), as the installation list shows where an installation came from.
std::string absolutePath(const std::string& path);

// The setting that holds the network-address prefix of the FTP log filter, and its default.
inline constexpr const char* kFtpLogPrefixSetting = "ftpLogNetworkPrefix";
inline constexpr const char* kDefaultFtpLogPrefix = "192.168";

// Writes the login lines of an FTP server log that name "user name" from an address beginning
// with `networkPrefix` (e.g. "192.168") to `outputPath`, which is recreated every time (emptied
// too when the log cannot be read). Failed when the log cannot be read (with the reader's reason)
// or the output written (with the writer's). `writeFailed` (if given) tells a failed write of the
// output from a log that could not be read.
FileOutcome AnalyzeFTPAuthLog(const std::string& path, const std::string& networkPrefix,
                              const std::string& outputPath = "log.dat", bool* writeFailed = nullptr);

// The FTP log filter recreates its output for every input, so an input that is the output file
// itself would be overwritten before it is read, unless it comes first. Returns the first such
// input (not the first in the list) that is the same file as `outputPath`; empty when there is none.
std::string ftpLogInputOverwritten(const std::vector<std::string>& inputs, const std::string& outputPath = "log.dat");

enum class AddS0Result {
  Converted,       // the old content was moved to a backup, the file rewritten with the S0 column
  AlreadyDone,     // the lines already have inverterCount fields
  Rejected,        // not a usable minute file: moved to a ".err" name
  Failed,          // cannot be moved or written
  Unreadable,      // cannot be opened or read (a directory, an I/O error): left where it is
};

// Puts an S0 meter ("0;0;0") as the first device into every line of a minute file whose lines
// have inverterCount - 1 devices. A backup or rejected file never replaces an existing file:
// when PATH.old (PATH.err) exists, PATH.old.1, PATH.old.2 ... is used. For a symbolic link the
// file it points to is converted and its original kept beside it as FILE.old; the link stays.
struct [[nodiscard]] AddS0Outcome {
  AddS0Result result;
  std::string movedTo;  // Converted, Rejected: the name the original went to
  // Unreadable: the reader's reason ("PATH: not a regular file"); Failed: the writer's, where it
  // had one. Empty otherwise, and where the log says why.
  std::string failure;
};
AddS0Outcome ModifyMINJS_AddS0(const std::string& path, int inverterCount);

// Logs every pair of neighbouring lines whose times are not exactly 5 minutes apart (newest line
// first). Failed when the file cannot be opened or read (what was read before is checked).
FileOutcome AnalyzeMINIntervals(const std::string& path);

}  // namespace kv
