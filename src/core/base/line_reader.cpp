/*
 * Opens regular files and hands out their contents, line by line or as one string.
 * openRegularFile() judges the opened descriptor, and both LineReader's default opener and
 * readWholeFile() go through it. LineReader::next() looks for a line feed in the buffered bytes
 * from begin_ to end_ and calls fill() when it finds none, so open() must have succeeded before a
 * line comes out. A read error is kept in the reader until the next open(), and outcome() turns it
 * into the caller's result.
 */
#include "core/base/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/load_summary.h"
#include "core/base/log.h"

namespace kv {
namespace {
constexpr size_t kChunk = 1 << 20;

std::FILE* openPlain(const char* path, std::string& reason) { return openRegularFileStream(path, reason); }

LineSourceOpener currentOpener = openPlain;

bool isRegular(std::FILE* f) {
  struct stat st {};
  return ::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

int openRegularFile(const std::string& path, std::string& reason) {
  int fd;
  // A signal can interrupt the open with EINTR, which says nothing about the file, so it is tried
  // again.
  do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  while (fd < 0 && errno == EINTR);
  struct stat st {};
  if (fd < 0) {
    // The stat below may overwrite errno, so the open's own error is saved for the text and the
    // caller.
    const int err = errno;
    // A socket cannot be opened at all (ENXIO): what is there is no file to read either.
    reason = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? kNotRegularFile : std::strerror(err);
    errno = err;
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    reason = kNotRegularFile;
    errno = EINVAL;
    return -1;
  }
  // Regular files never block; reading goes on as usual.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  reason.clear();
  return fd;
}

std::FILE* openRegularFileStream(const std::string& path, std::string& reason) {
  const int fd = openRegularFile(path, reason);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    const int err = errno;
    ::close(fd);
    reason = std::strerror(err);
    errno = err;
  }
  return f;
}

std::string notRegularTarget(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Nothing there (a dangling link is written through, as a new file), or not to be looked at:
    // the write itself then says why.
    return {};
  }
  return S_ISREG(st.st_mode) ? std::string() : std::string(kNotRegularFile);
}

LineSourceOpener setLineSourceOpener(LineSourceOpener opener) {
  LineSourceOpener previous = currentOpener;
  // A null opener brings back openPlain, so open() can call currentOpener without a check.
  currentOpener = opener ? opener : openPlain;
  return previous;
}

LineReader::~LineReader() {
  if (file_) std::fclose(file_);
}

void LineReader::failWith(int err) {
  error_ = true;
  errorText_ = std::strerror(err);
}

FileOutcome LineReader::outcome() const {
  if (file_ && !error_) return {};
  return FileOutcome::failed(path_ + ": " + errorText_);
}

bool LineReader::open(const std::string& path) {
  if (file_) std::fclose(file_);
  path_ = path;
  std::string openFailure;
  file_ = currentOpener(path.c_str(), openFailure);
  begin_ = end_ = 0;
  eof_ = done_ = skipping_ = error_ = false;
  errorText_.clear();
  skippedLong_ = 0;
  lineNumber_ = 0;
  if (!file_) {
    // Saved first, because building the text may change errno before the caller reads it.
    const int err = errno;
    errorText_ = openFailure.empty() ? std::strerror(err) : openFailure;
    errno = err;
    return false;
  }
  // Whatever opened it: only a regular file is read.
  if (::fileno(file_) >= 0 && !isRegular(file_)) {
    std::fclose(file_);
    file_ = nullptr;
    errorText_ = kNotRegularFile;
    errno = EINVAL;
    return false;
  }
  if (!buffer_) {
    // 1048576 + 65535 + 2 = 1114113 bytes. next() calls fill() with at most 65536 unread bytes, so
    // at least 1048577 are free once these have moved to the front.
    capacity_ = kChunk + kMaxLineLength + 2;
    buffer_.reset(new char[capacity_]);
  }
  return true;
}

bool LineReader::fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    // Source and target can overlap, hence memmove. This move is also why a view from next() does
    // not outlive the following call.
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  size_t room = capacity_ - end_;
  if (room == 0) return false;
  // Cleared so that an older error is not reported as the cause; if fread sets none, EIO stands
  // in.
  errno = 0;
  size_t n = std::fread(buffer_.get() + end_, 1, room, file_);
  // fread comes back short only at the end of the file or on an error; after either, no further
  // read is tried.
  if (n < room) {
    eof_ = true;
    if (std::ferror(file_)) failWith(errno ? errno : EIO);
  }
  end_ += n;
  return n > 0;
}

void LineReader::skipLongLine() {
  ++lineNumber_;
  ++skippedLong_;
  KV_LOG_MSG("Line %ld of %s is longer than %zu characters: skipped", lineNumber_, path_.c_str(), kMaxLineLength);
  noteLoadIssue(LoadIssue::LineTooLong, path_, lineNumber_);
}

bool LineReader::next(std::string_view& line) {
  if (!file_ || done_) return false;
  for (;;) {
    const char* start = buffer_.get() + begin_;
    const size_t avail = end_ - begin_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
    if (skipping_) {
      // The rest of an over-long line: drop it up to its line feed.
      if (nl) {
        begin_ += static_cast<size_t>(nl - start) + 1;
        skipping_ = false;
        skipLongLine();
        continue;
      }
      begin_ = end_;
      if (!fill()) {
        skipping_ = false;
        skipLongLine();  // it ended with the file
      }
      if (!skipping_ && end_ == begin_ && eof_) break;
      continue;
    }
    // Bytes without a line feed count as a line only once eof_ is set; before that, the rest may
    // still be unread.
    if (nl || (eof_ && avail > 0)) {
      const size_t len = nl ? static_cast<size_t>(nl - start) : avail;
      size_t textLen = len;
      // For "abc\r\n" len is 4 and textLen 3, while begin_ advances by 5.
      if (textLen > 0 && start[textLen - 1] == '\r') --textLen;
      begin_ += nl ? len + 1 : len;
      if (textLen > kMaxLineLength) {
        skipLongLine();
        continue;
      }
      line = std::string_view(start, textLen);
      ++lineNumber_;
      return true;
    }
    // 65536 waiting bytes may still be 65535 characters and a carriage return, so only from 65537
    // on is the line surely too long.
    if (avail > kMaxLineLength + 1) {
      // No line feed within the limit: this line is too long whatever follows.
      begin_ = end_;
      skipping_ = true;
      continue;
    }
    // When fill() adds nothing but bytes are left, the loop runs once more and hands them out as
    // the last line.
    if (!fill() && end_ == begin_) break;
  }
  done_ = true;
  if (error_) KV_LOG_MSG("Reading %s failed after line %ld: %s", path_.c_str(), lineNumber_, errorText_.c_str());
  return false;
}

// If the open fails, content stays untouched; after a read error it holds what was read up to
// then.
FileOutcome readWholeFile(const std::string& path, std::string& content) {
  std::string why;
  std::FILE* f = openRegularFileStream(path, why);
  if (!f) return FileOutcome::failed(path + ": " + why);
  content.clear();
  char buf[1 << 16];
  size_t n;
  errno = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
  const int err = errno;
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) return FileOutcome::failed(path + ": " + std::strerror(err ? err : EIO));
  return {};
}

}  // namespace kv
