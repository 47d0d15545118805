#pragma once
// Line-by-line reading of the loggers' text files, shared by every reader: lines up to the line
// feed, a trailing carriage return removed, a last line without line feed included. A line longer
// than 65535 characters is skipped: it is logged with its line number, noted in the load summary
// (core/base/load_summary.h) and reading goes on with the next line. Anything but a regular file
// is refused when opening (see openRegularFile); a read error ends the reading and is kept, so the
// reader can report the file as failed (outcome()).
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/file_outcome.h"

namespace kv {

class LineReader {
 public:
  static constexpr size_t kMaxLineLength = 65535;

  LineReader() = default;
  explicit LineReader(const std::string& path) { open(path); }
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // False when the path cannot be opened or is no regular file (errorText() says why).
  bool open(const std::string& path);
  bool isOpen() const { return file_ != nullptr; }

  // The next line without its end; false at the end of the file or on a read error. The view is
  // valid until the next call.
  bool next(std::string_view& line);

  // Lines skipped for being longer than kMaxLineLength.
  long skippedLongLines() const { return skippedLong_; }
  bool readError() const { return error_; }
  // Why opening or reading failed ("not a regular file", "Input/output error", ...); empty if it did not.
  const std::string& errorText() const { return errorText_; }
  // Done while opening and reading went well; else failed with "PATH: " + errorText(). What a
  // reader returns for its file when only the reading can have gone wrong.
  FileOutcome outcome() const;
  // Lines handed out or skipped so far: the number of the line last seen.
  long lineNumber() const { return lineNumber_; }
  const std::string& path() const { return path_; }

 private:
  bool fill();
  void skipLongLine();
  void failWith(int err);

  std::FILE* file_ = nullptr;
  std::string path_;
  std::unique_ptr<char[]> buffer_;  // left uninitialised: only what is read is touched
  size_t capacity_ = 0;
  size_t begin_ = 0;  // first unread byte in buffer_
  size_t end_ = 0;    // one past the last valid byte
  bool eof_ = false;
  bool done_ = false;
  bool skipping_ = false;  // inside an over-long line, looking for its end
  bool error_ = false;
  std::string errorText_;
  long skippedLong_ = 0;
  long lineNumber_ = 0;
};

// How LineReader opens its files; tests put a source here that fails in mid-file. On failure it
// returns nullptr and sets `reason` (or leaves it empty for errno's text). Returns the opener that
// was set before.
using LineSourceOpener = std::FILE* (*)(const char* path, std::string& reason);
LineSourceOpener setLineSourceOpener(LineSourceOpener opener);

// Reads a whole file into a string; failed if it cannot be opened or read (or is no regular
// file), with "PATH: " and the reason as openRegularFile gives it.
FileOutcome readWholeFile(const std::string& path, std::string& content);

// The reason given for a path that is there but is no regular file, in messages "PATH: " + this.
inline constexpr const char* kNotRegularFile = "not a regular file";

// How every reader opens a file: the open does not wait (O_NONBLOCK: a FIFO without a writer or
// a device cannot hold it up), and what was opened is judged by fstat on the descriptor itself,
// so nothing can be swapped in between a check and the open. A FIFO, a device, a socket or a
// directory (also behind a symbolic link) is refused before a byte is read. Returns the
// descriptor (blocking again, close-on-exec), or -1 with `reason` set ("not a regular file", or
// the system's reason such as "No such file or directory") and errno kept.
int openRegularFile(const std::string& path, std::string& reason);
// The same as a stdio stream for reading ("rb"); nullptr on failure.
std::FILE* openRegularFileStream(const std::string& path, std::string& reason);
// For writers: "" when `path` does not exist or is a regular file (symbolic links followed),
// else kNotRegularFile. Decided by stat without opening, so a FIFO is not woken up.
std::string notRegularTarget(const std::string& path);

}  // namespace kv
