/*
 * Tries random HTTP ports until a simulator starts, then points the caller's endpoints at it.
 */
#include "sim/demo.h"

#include <random>

namespace kvsim {

std::unique_ptr<Simulator> startOnFreePorts(SimOptions options, kv::Endpoints& endpoints, std::string& error) {
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> ports(20000, 60999);
  // Port 0 lets the system choose; the port actually taken is read back after the start.
  options.discoveryPort = 0;
  for (int attempt = 0; attempt < 12; ++attempt) {
    // All loggers serve on this one port, each on its own address.
    options.httpPort = static_cast<uint16_t>(ports(random));
    auto sim = std::make_unique<Simulator>(options);
    if (sim->start(error)) {
      endpoints.discoveryAddress = options.discoveryAddress;
      endpoints.discoveryPort = sim->discoveryPort();
      endpoints.httpPort = sim->httpPort();
      return sim;
    }
  }
  return nullptr;
}

std::unique_ptr<Simulator> startDemoLoggers(int loggers, kv::Endpoints& endpoints, std::string& error) {
  SimOptions options;
  options.loggers = loggers;
  options.firmware = "mixed";
  return startOnFreePorts(options, endpoints, error);
}

}  // namespace kvsim
