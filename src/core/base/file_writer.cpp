#include "core/base/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base/log.h"
#include "core/base/text.h"

namespace kv {
namespace {
constexpr size_t kFlushSize = 1 << 20;

mode_t currentUmask() {
  // There is no way to read the umask without setting it; restore it at once.
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}
}  // namespace

TextFileWriter::TextFileWriter(std::string path) : path_(std::move(path)) {
  tempPath_ = path_ + ".tmp-XXXXXX";
  std::vector<char> templ(tempPath_.begin(), tempPath_.end());
  templ.push_back('\0');
  fd_ = ::mkstemp(templ.data());
  if (fd_ < 0) {
    fail("cannot create a temporary file beside", errno);
    return;
  }
  tempPath_.assign(templ.data());
  struct stat st {};
  mode_t mode = (::stat(path_.c_str(), &st) == 0) ? (st.st_mode & 07777) : (0666 & ~currentUmask());
  ::fchmod(fd_, mode);
  buffer_.reserve(kFlushSize + 4096);
}

TextFileWriter::~TextFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !tempPath_.empty() && tempPath_.find("XXXXXX") == std::string::npos)
    ::unlink(tempPath_.c_str());
}

void TextFileWriter::fail(const char* what, int err) {
  if (failed_) return;
  failed_ = true;
  error_ = std::string(what) + " " + path_ + ": " + std::strerror(err);
  KV_LOG(LogError, "Writing failed: %s", error_.c_str());
}

void TextFileWriter::flushBuffer() {
  if (fd_ < 0 || failed_) {
    buffer_.clear();
    return;
  }
  const char* p = buffer_.data();
  size_t left = buffer_.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", errno);
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  buffer_.clear();
}

TextFileWriter& TextFileWriter::write(std::string_view text) {
  buffer_.append(text.data(), text.size());
  if (buffer_.size() >= kFlushSize) flushBuffer();
  return *this;
}

TextFileWriter& TextFileWriter::write(char c) {
  buffer_.push_back(c);
  if (buffer_.size() >= kFlushSize) flushBuffer();
  return *this;
}

TextFileWriter& TextFileWriter::writeInt(int64_t value) { return write(intToText(value)); }
TextFileWriter& TextFileWriter::writeFloat(float value) { return write(floatToText(value)); }

TextFileWriter& TextFileWriter::line(std::string_view text) {
  write(text);
  return write("\r\n");
}

bool TextFileWriter::commit() {
  if (committed_) return true;
  flushBuffer();
  if (fd_ < 0 || failed_) return false;
  if (::fsync(fd_) != 0 && errno != EINVAL) {
    fail("cannot sync", errno);
    return false;
  }
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) {
    fail("cannot close", errno);
    return false;
  }
  if (::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    fail("cannot replace", errno);
    return false;
  }
  committed_ = true;
  return true;
}

bool writeFileAtomically(const std::string& path, std::string_view content) {
  TextFileWriter w(path);
  w.write(content);
  return w.commit();
}

}  // namespace kv
