#pragma once
// Writing the loggers' text files: CR LF line ends on every platform, and never a half-written
// file in place of an existing one. Everything goes to a temporary file in the target's folder,
// which replaces the target only when every byte was written; a failed write is reported. A
// target that is a symbolic link is written through: the file it points to is replaced (the
// temporary file goes beside that file) and the link stays. A replaced file keeps its permissions.
//
// A target that is there and is no regular file (a FIFO, a device node, a socket, a folder, also
// behind a link) is never replaced: the writer fails with "PATH: not a regular file; nothing
// written" before anything is written.
//
// Temporary files are named TARGET.tmp-XXXXXX (six letters or digits); for a target name so long
// that this would pass the 255-byte limit of a name, TARGET is cut to fit (temporaryStem). Hard
// stops leave none:
// with installHardStopHandlers() SIGINT and SIGTERM remove every temporary file still open before
// the process ends, and a file-size limit (SIGXFSZ) becomes an ordinary write error. One that a
// SIGKILL or a crash left behind is removed by the next successful write of the same target (within
// a WriteBatch: when the batch finishes), if it is older than the current run and no running writer
// holds it.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/file_outcome.h"

namespace kv {

class WriteBatch;

class TextFileWriter {
 public:
  // Within the WriteBatch of the calling thread, if there is one.
  explicit TextFileWriter(std::string path);
  // Within `batch`, from whatever thread: the files of one batch may be written on several.
  TextFileWriter(std::string path, WriteBatch& batch);
  ~TextFileWriter();  // discards the temporary file unless commit() succeeded
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;

  // False when the temporary file could not be created or a write failed.
  bool ok() const { return fd_ >= 0 && !failed_; }
  // The first failure ("cannot write PATH: File too large", "PATH: not a regular file; nothing
  // written"); empty while there is none.
  const std::string& error() const { return error_; }
  // The file that is written: the target, or the file a symbolic link there points to.
  const std::string& path() const { return path_; }

  TextFileWriter& write(std::string_view text);
  TextFileWriter& write(char c);
  TextFileWriter& writeInt(int64_t value);
  TextFileWriter& writeFloat(float value);  // as floatToText
  // The text followed by CR LF.
  TextFileWriter& line(std::string_view text = {});
  TextFileWriter& endLine() { return write("\r\n"); }

  // Flushes, syncs and renames the temporary file over the target. Logs any failure and returns
  // it (the first one, as error()); the target is then untouched. Within a WriteBatch a new file
  // (one that replaces none) is synced by the batch's finish() instead. A large file replaced is
  // freed by the file system on a thread of its own, after commit() returned.
  FileOutcome commit();

 private:
  TextFileWriter(std::string path, WriteBatch* batch);
  void flushBuffer();
  void writeOut(std::string_view bytes);
  void fail(const char* what, int err);
  void failWith(std::string error);

  std::string path_;
  WriteBatch* batch_;  // the one its commit reports to, or none
  std::string tempPath_;
  std::string buffer_;
  std::string error_;
  int fd_ = -1;
  int tempSlot_ = -1;  // where the signal handler finds the temporary file
  bool failed_ = false;
  bool committed_ = false;
  bool replaces_ = false;  // the target existed when the writer began
  bool largeReplaced_ = false;  // ... and was large: commit() lets go of it on a thread of its own
  int64_t written_ = 0;       // bytes in the temporary file
  int64_t handedToDisk_ = 0;  // of those, the ones whose write-out was started
};

// The files one command writes into a folder, many of them (one a day): while a WriteBatch lives,
// the TextFileWriters of its thread, and those made for it on other threads, look for leftover
// temporary files once per folder, in finish() (called when every such writer has ended),
// not after every file, and a file that replaces no existing one is not synced on its own:
// finish() syncs each folder that got new files once (the file system it is on, then the folder).
// A file that replaces an existing one is still synced before it takes the target's place, so an
// existing file is never lost to a half-written one. Batches nest: the innermost one collects.
class WriteBatch {
 public:
  WriteBatch();
  ~WriteBatch();  // finish(), unless it was called
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;

  // Syncs the folders that got new files and removes the leftover temporary files of the targets
  // written. Failed (logged, with error() as its reason) when a sync failed.
  FileOutcome finish();
  const std::string& error() const { return error_; }

 private:
  friend class TextFileWriter;
  struct Folder;
  void written(const std::string& target, bool synced);

  std::mutex mutex_;  // written() is called by the writers of every thread that writes for it
  std::vector<Folder> folders_;
  WriteBatch* outer_;
  std::string error_;
  bool finished_ = false;
};

// Writes `content` (taken as it stands) to `path` through a temporary file; failed with the
// writer's reason.
FileOutcome writeFileAtomically(const std::string& path, std::string_view content);

// For programs: SIGXFSZ is ignored (the write then fails with "File too large"), and SIGINT and
// SIGTERM remove the open temporary files, then end the process as the signal would have. A
// signal the process was started with ignored stays ignored.
void installHardStopHandlers();

// The part of a target's name its temporary files begin with: the whole name, or for a name
// longer than 244 bytes its first bytes (whole UTF-8 characters) that leave room for ".tmp-XXXXXX".
std::string_view temporaryStem(std::string_view targetName);
// True for a name our temporary files of `targetName` have: temporaryStem(targetName) + ".tmp-"
// + six letters or digits.
bool isTemporaryNameOf(std::string_view name, std::string_view targetName);

}  // namespace kv
