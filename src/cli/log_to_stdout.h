#pragma once
// For the file utilities whose messages are their result: while the object lives, message-level
// log entries are also printed to standard output (one a line); entries still reach the sink
// that was installed before (kvtool -v).
#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/base/log.h"

namespace kvtool {

class LogToStdout {
 public:
  LogToStdout() : sink_(std::make_shared<Tee>()), previousLevel_(kv::logLevel()) {
    sink_->previous = kv::setLogSink(sink_);
    kv::setLogLevel(std::max<int>(previousLevel_, kv::LogMessage));
  }
  ~LogToStdout() {
    kv::setLogSink(sink_->previous);
    kv::setLogLevel(previousLevel_);
    std::fflush(stdout);
  }
  LogToStdout(const LogToStdout&) = delete;
  LogToStdout& operator=(const LogToStdout&) = delete;

 private:
  struct Tee : kv::LogSink {
    std::shared_ptr<kv::LogSink> previous;
    void write(const kv::LogEntry& entry) override {
      if (entry.level <= kv::LogMessage) std::printf("%s\n", entry.text.c_str());
      if (previous) previous->write(entry);
    }
  };
  std::shared_ptr<Tee> sink_;
  int previousLevel_;
};

}  // namespace kvtool
