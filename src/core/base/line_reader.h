#pragma once
// Line-by-line reading of the loggers' text files, shared by every reader: lines up to the line
// feed, a trailing carriage return removed, a last line without line feed included. A line longer
// than 65535 characters ends the reading as if the file ended there; that is logged.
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

  bool open(const std::string& path);
  bool isOpen() const { return file_ != nullptr; }

  // The next line without its end; false at the end of the file, after an over-long line or on a
  // read error. The view is valid until the next call.
  bool next(std::string_view& line);

  bool stoppedAtLongLine() const { return tooLong_; }
  bool readError() const { return error_; }
  long lineNumber() const { return lineNumber_; }
  const std::string& path() const { return path_; }

 private:
  bool fill();

  std::FILE* file_ = nullptr;
  std::string path_;
  std::unique_ptr<char[]> buffer_;  // left uninitialised: only what is read is touched
  size_t capacity_ = 0;
  size_t begin_ = 0;  // first unread byte in buffer_
  size_t end_ = 0;    // one past the last valid byte
  bool eof_ = false;
  bool done_ = false;
  bool tooLong_ = false;
  bool error_ = false;
  long lineNumber_ = 0;
};

// Reads a whole file into a string; false if it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& content);

}  // namespace kv
