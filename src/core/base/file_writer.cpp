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
// The file a path names when its last part is a symbolic link (a chain of them followed, a
// relative target taken from the link's folder); the path itself otherwise. Writing replaces
// that file, so the link stays a link.
std::string followLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return path;
    std::string next(target.data(), static_cast<size_t>(n));
    if (next.empty()) return path;
    if (next[0] != '/') {
      size_t slash = path.rfind('/');
      if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    }
    path = std::move(next);
  }
  return path;
}
}  // namespace

TextFileWriter::TextFileWriter(std::string path) : path_(followLinks(std::move(path))) {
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
