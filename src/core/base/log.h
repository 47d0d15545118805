#pragma once
// Logging of the whole toolkit: every entry has a level, the component, the place that raised it
// and a text made from a literal printf format. Inputs (file lines, network replies) are only
// ever arguments, never the format.
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kv {

enum LogLevel : int {
  LogFatal = 0,
  LogError = 1,
  LogWarning = 2,
  LogMessage = 3,
  LogStatus = 4,
  LogInfo = 5,
  LogDebug = 6,
  LogTrace = 7,
};

inline constexpr const char* kLogComponent = "KalmoVikToolkit";

struct LogEntry {
  int level = LogMessage;
  const char* component = kLogComponent;
  const char* file = "";
  int line = 0;
  const char* function = "";
  std::string text;
};

// Receives every enabled entry. Called from any thread; one entry at a time.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(const LogEntry& entry) = 0;
};

// Installs the sink (nullptr: entries are dropped). Returns the previous one.
std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink);
// Entries above this level are not written (default: LogMessage).
void setLogLevel(int maxLevel);
int logLevel();
inline bool logEnabled(int level) { return level <= logLevel(); }

void logWrite(int level, const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// A sink that keeps entries in memory (tests, and callers that show a log afterwards).
class MemoryLogSink : public LogSink {
 public:
  void write(const LogEntry& entry) override;
  std::vector<LogEntry> entries() const;
  std::string joinedTexts() const;  // every text, one per line
  bool contains(const std::string& text) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

// Writes each entry's text as one line to a stdio stream (kvtool -v).
class StreamLogSink : public LogSink {
 public:
  explicit StreamLogSink(std::FILE* stream) : stream_(stream) {}
  void write(const LogEntry& entry) override;

 private:
  std::FILE* stream_;
};

// Captures the log for the life of the object and restores the previous sink and level.
class ScopedLogCapture {
 public:
  explicit ScopedLogCapture(int level = LogTrace);
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
  MemoryLogSink& sink() { return *sink_; }
  bool contains(const std::string& text) const { return sink_->contains(text); }

 private:
  std::shared_ptr<MemoryLogSink> sink_;
  std::shared_ptr<LogSink> previous_;
  int previousLevel_;
};

}  // namespace kv

#define KV_LOG(level, ...)                                                      \
  do {                                                                          \
    if (::kv::logEnabled(level))                                                \
      ::kv::logWrite((level), __FILE__, __LINE__, __func__, __VA_ARGS__);       \
  } while (0)

// Almost every entry of the toolkit is at message level.
#define KV_LOG_MSG(...) KV_LOG(::kv::LogMessage, __VA_ARGS__)
