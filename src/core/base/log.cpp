/*
 * Formats log entries and passes them to one sink shared by the whole process. The level is
 * filtered by the KV_LOG macro before logWrite() is called, which itself checks only for a sink.
 * Formatting runs outside the lock, so threads wait for each other just while fetching the sink
 * and writing.
 */
#include "core/base/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace kv {
namespace {

// Guards gSink and is also held during sink->write(), so a sink that logs or calls setLogSink()
// from its write() would deadlock.
std::mutex gSinkMutex;
std::shared_ptr<LogSink> gSink;
std::atomic<int> gLevel{LogMessage};

}  // namespace

std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard<std::mutex> lock(gSinkMutex);
  std::swap(gSink, sink);
  return sink;
}

void setLogLevel(int maxLevel) { gLevel.store(maxLevel); }
int logLevel() { return gLevel.load(std::memory_order_relaxed); }

void logWrite(int level, const char* file, int line, const char* function, const char* format, ...) {
  std::shared_ptr<LogSink> sink;
  {
    std::lock_guard<std::mutex> lock(gSinkMutex);
    // The shared copy keeps the sink alive if another thread replaces it meanwhile; the old sink
    // may then still get this entry.
    sink = gSink;
  }
  if (!sink) return;

  LogEntry entry;
  entry.level = level;
  entry.file = file;
  entry.line = line;
  entry.function = function;

  char small[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up args, so a second pass over a long text needs its own copy.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    entry.text = format;
  } else if (static_cast<size_t>(n) < sizeof small) {
    entry.text.assign(small, static_cast<size_t>(n));
  } else {
    // n excludes the final zero: 511 characters fit the small buffer, while 512 need a string of
    // 513, cut back to 512 afterwards.
    entry.text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(entry.text.data(), entry.text.size(), format, copy);
    entry.text.resize(static_cast<size_t>(n));
  }
  va_end(copy);

  std::lock_guard<std::mutex> lock(gSinkMutex);  // one entry at a time per sink
  sink->write(entry);
}

void MemoryLogSink::write(const LogEntry& entry) {
  // A lock of its own, because the reading methods do not hold the logger's mutex.
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(entry);
}

std::vector<LogEntry> MemoryLogSink::entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

std::string MemoryLogSink::joinedTexts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string all;
  for (const auto& e : entries_) {
    all += e.text;
    all += '\n';
  }
  return all;
}

bool MemoryLogSink::contains(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& e : entries_)
    if (e.text.find(text) != std::string::npos) return true;
  return false;
}

void MemoryLogSink::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

void StreamLogSink::write(const LogEntry& entry) {
  std::fwrite(entry.text.data(), 1, entry.text.size(), stream_);
  std::fputc('\n', stream_);
}

ScopedLogCapture::ScopedLogCapture(int level)
    : sink_(std::make_shared<MemoryLogSink>()), previousLevel_(logLevel()) {
  previous_ = setLogSink(sink_);
  setLogLevel(level);
}

// Captures must end in reverse order of their creation, or an outer one's sink and level would be
// put back wrongly.
ScopedLogCapture::~ScopedLogCapture() {
  setLogSink(previous_);
  setLogLevel(previousLevel_);
}

}  // namespace kv
