#pragma once
// --demo: simulated loggers in this process on loopback, with discovery pointed at them.
#include <cstdint>
#include <memory>
#include <string>

class DemoLoggers {
 public:
  // The loggers' web port; when another program has it, start() takes a free one and logs which.
  static constexpr uint16_t kDemoHttpPort = 18080;

  // preferredHttpPort: the web port tried first (tests give one of their own).
  explicit DemoLoggers(uint16_t preferredHttpPort = kDemoHttpPort);
  ~DemoLoggers();
  // Starts three loggers (127.0.0.2 to .4) and points the network endpoints at them.
  bool start();
  void stop();
  uint16_t httpPort() const;  // 0 when not running

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t preferredHttpPort_;
};
