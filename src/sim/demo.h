#pragma once
// Simulated loggers for the desktop program's demo mode (and for tests): started in this process
// on free loopback ports, with the network endpoints pointed at them.
#include <memory>
#include <string>

#include "net/endpoints.h"
#include "sim/simulator.h"

namespace kvsim {

// Starts `options` with a free discovery port and a free HTTP port (random high ports, a few
// attempts) and sets `endpoints` to the responder's address and both ports. Null with `error`
// when no attempt succeeded.
std::unique_ptr<Simulator> startOnFreePorts(SimOptions options, kv::Endpoints& endpoints, std::string& error);

// The demo: `loggers` loggers of mixed firmware.
std::unique_ptr<Simulator> startDemoLoggers(int loggers, kv::Endpoints& endpoints, std::string& error);

}  // namespace kvsim
