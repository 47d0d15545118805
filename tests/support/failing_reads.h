#pragma once
// Makes every file the shared line reader opens fail with an I/O error after its first `limit`
// bytes, as a disk that breaks in mid-file would; directories open as they are.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/base/line_reader.h"

namespace kvtest {

class ScopedFailingReads {
 public:
  explicit ScopedFailingReads(size_t limit) {
    limit_ = limit;
    previous_ = kv::setLineSourceOpener(&open);
  }
  ~ScopedFailingReads() { kv::setLineSourceOpener(previous_); }
  ScopedFailingReads(const ScopedFailingReads&) = delete;
  ScopedFailingReads& operator=(const ScopedFailingReads&) = delete;

 private:
  struct Source {
    std::FILE* file;
    size_t position;
  };

  static std::FILE* open(const char* path, std::string&) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return nullptr;
    struct stat st {};
    if (::fstat(::fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) return file;
    cookie_io_functions_t io{};
    io.read = &read;
    io.close = &close;
    return ::fopencookie(new Source{file, 0}, "r", io);
  }

  static ssize_t read(void* cookie, char* buffer, size_t size) {
    auto* source = static_cast<Source*>(cookie);
    if (source->position >= limit_) {
      errno = EIO;
      return -1;
    }
    if (size > limit_ - source->position) size = limit_ - source->position;
    size_t n = std::fread(buffer, 1, size, source->file);
    source->position += n;
    if (n == 0) {  // the file ended before the limit: no failure then
      return 0;
    }
    return static_cast<ssize_t>(n);
  }

  static int close(void* cookie) {
    auto* source = static_cast<Source*>(cookie);
    std::fclose(source->file);
    delete source;
    return 0;
  }

  static inline size_t limit_ = 0;
  kv::LineSourceOpener previous_ = nullptr;
};

}  // namespace kvtest
