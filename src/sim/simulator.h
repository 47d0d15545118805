#pragma once
// Simulated KalmoVik loggers in this process: a discovery responder on a loopback address and
// one web server per logger, all driven by one background thread. Used by kv-logger-sim, the
// tests and the desktop program's demo mode.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_options.h"

namespace kvsim {

// One firmware upload as a logger received it (accepted or not).
struct SimUpload {
  std::string address;        // the logger's
  bool loginAccepted = false;
  size_t imageSize = 0;
  std::string md5;            // of the image
  std::string fileName;       // the form's filename
  bool formExact = false;     // the body is the logger's upload form byte for byte
  bool lengthMatches = false; // Content-Length equals the body bytes that came, nothing followed
};

class Simulator {
 public:
  explicit Simulator(SimOptions options);
  ~Simulator();  // stops
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Lines about what happens (settings taken, firmware received, reboots; every request when
  // verbose). Set before start(); called on the simulator's thread.
  void onEvent(std::function<void(const std::string&)> handler);

  // Binds the responder and every web server and starts serving. False with `error` when a
  // socket cannot be bound (for example a port in use); nothing keeps running then.
  bool start(std::string& error);
  void stop();

  uint16_t discoveryPort() const;  // the bound port (useful with port 0)
  uint16_t httpPort() const;
  std::vector<SimLoggerSpec> loggers() const;  // current state of every logger
  int firmwareUploads() const;                 // uploads received, all loggers
  std::vector<SimUpload> uploadsReceived() const;  // every upload attempt, in order

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kvsim
