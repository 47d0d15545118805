#pragma once
// --demo: simulated loggers in this process on loopback, with discovery pointed at them.
#include <memory>
#include <string>

class DemoLoggers {
 public:
  DemoLoggers();
  ~DemoLoggers();
  bool start();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
