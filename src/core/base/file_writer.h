#pragma once
// Writing the loggers' text files: CR LF line ends on every platform, and never a half-written
// file in place of an existing one. Everything goes to a temporary file in the target's folder,
// which replaces the target only when every byte was written; a failed write is reported. A
// target that is a symbolic link is written through: the file it points to is replaced (the
// temporary file goes beside that file) and the link stays. A replaced file keeps its permissions.
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

class TextFileWriter {
 public:
  explicit TextFileWriter(std::string path);
  ~TextFileWriter();  // discards the temporary file unless commit() succeeded
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;

  // False when the temporary file could not be created or a write failed.
  bool ok() const { return fd_ >= 0 && !failed_; }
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

  // Flushes, syncs and renames the temporary file over the target. Logs and returns false on any
  // failure; the target is then untouched.
  bool commit();

 private:
  void flushBuffer();
  void fail(const char* what, int err);

  std::string path_;
  std::string tempPath_;
  std::string buffer_;
  std::string error_;
  int fd_ = -1;
  bool failed_ = false;
  bool committed_ = false;
};

// Writes `content` (taken as it stands) to `path` through a temporary file. Returns false on failure.
bool writeFileAtomically(const std::string& path, std::string_view content);

}  // namespace kv
