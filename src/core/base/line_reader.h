#pragma once
// Line-by-line reading of the loggers' text files, shared by every reader: lines up to the line
// feed, a trailing carriage return removed, a last line without line feed included. A line longer
// than 65535 characters is skipped: it is logged with its line number, noted in the load summary
// (core/base/load_summary.h) and reading goes on with the next line. A directory is refused when
// opening; a read error ends the reading and is kept, so the reader can report the file as failed.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class LineReader {
 public:
  static constexpr size_t kMaxLineLength = 65535;

  LineReader() = default;
  explicit LineReader(const std::string& path) { open(path); }
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // False when the path cannot be opened or is a directory (errno and errorText() say why).
  bool open(const std::string& path);
  bool isOpen() const { return file_ != nullptr; }

  // The next line without its end; false at the end of the file or on a read error. The view is
  // valid until the next call.
  bool next(std::string_view& line);

  // Lines skipped for being longer than kMaxLineLength.
  long skippedLongLines() const { return skippedLong_; }
  bool readError() const { return error_; }
  // Why opening or reading failed ("Is a directory", "Input/output error", ...); empty if it did not.
  const std::string& errorText() const { return errorText_; }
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

// The reason the last LineReader of this thread that failed gave, with its path
// ("PATH: Is a directory"); empty when none failed since clearLastReadFailure().
const std::string& lastReadFailure();
void clearLastReadFailure();

// How LineReader opens its files; tests put a source here that fails in mid-file. Returns the
// opener that was set before.
using LineSourceOpener = std::FILE* (*)(const char* path);
LineSourceOpener setLineSourceOpener(LineSourceOpener opener);

// Reads a whole file into a string; false if it cannot be opened or read (or is a directory).
bool readWholeFile(const std::string& path, std::string& content);

}  // namespace kv
