#include "core/base/line_reader.h"

#include <cstring>

#include "core/base/log.h"

namespace kv {
namespace {
constexpr size_t kChunk = 1 << 20;
}

LineReader::~LineReader() {
  if (file_) std::fclose(file_);
}

bool LineReader::open(const std::string& path) {
  if (file_) std::fclose(file_);
  path_ = path;
  file_ = std::fopen(path.c_str(), "rb");
  begin_ = end_ = 0;
  eof_ = done_ = tooLong_ = error_ = false;
  lineNumber_ = 0;
  if (!file_) return false;
  if (!buffer_) {
    capacity_ = kChunk + kMaxLineLength + 2;
    buffer_.reset(new char[capacity_]);
  }
  return true;
}

bool LineReader::fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  size_t room = capacity_ - end_;
  if (room == 0) return false;
  size_t n = std::fread(buffer_.get() + end_, 1, room, file_);
  if (n < room) {
    eof_ = true;
    if (std::ferror(file_)) error_ = true;
  }
  end_ += n;
  return n > 0;
}

bool LineReader::next(std::string_view& line) {
  if (!file_ || done_) return false;
  for (;;) {
    const char* start = buffer_.get() + begin_;
    size_t avail = end_ - begin_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
    size_t len = 0;
    bool complete = false;
    if (nl) {
      len = static_cast<size_t>(nl - start);
      complete = true;
    } else if (avail > kMaxLineLength + 1 || (eof_ && avail > 0)) {
      len = avail;
      complete = eof_;
    }
    if (complete || avail > kMaxLineLength + 1) {
      size_t textLen = len;
      if (textLen > 0 && start[textLen - 1] == '\r') --textLen;
      if (textLen > kMaxLineLength) {
        tooLong_ = true;
        done_ = true;
        KV_LOG_MSG("Line %ld of %s is longer than %zu characters: reading stopped there", lineNumber_ + 1,
                   path_.c_str(), kMaxLineLength);
        return false;
      }
      if (complete) {
        line = std::string_view(start, textLen);
        begin_ += nl ? len + 1 : len;
        ++lineNumber_;
        return true;
      }
    }
    if (!fill()) {
      if (end_ == begin_) {
        done_ = true;
        if (error_) KV_LOG_MSG("Reading %s failed after line %ld", path_.c_str(), lineNumber_);
        return false;
      }
      // eof_ is set now; loop once more to hand out the last line.
      if (!eof_) {
        done_ = true;
        return false;
      }
    }
  }
}

bool readWholeFile(const std::string& path, std::string& content) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  content.clear();
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace kv
