/*
 * Runs simulated loggers inside this process and redirects the program's network endpoints to
 * them. start() tries the preferred web port first, then free ports, and publishes the endpoints
 * only once a simulator is running, so a failed start leaves them unchanged. Without KV_HAVE_SIM
 * it logs an error and returns false.
 */
#include "gui/demo_loggers.h"

#include "core/base/log.h"
#include "net/endpoints.h"

#ifdef KV_HAVE_SIM
#include "sim/demo.h"
#include "sim/simulator.h"
#endif

// Keeps the simulator's types out of the header, so its users build the same with or without
// KV_HAVE_SIM.
struct DemoLoggers::Impl {
#ifdef KV_HAVE_SIM
  std::unique_ptr<kvsim::Simulator> simulator;
#endif
};

DemoLoggers::DemoLoggers(uint16_t preferredHttpPort)
    : impl_(std::make_unique<Impl>()), preferredHttpPort_(preferredHttpPort) {}
// Defined here because unique_ptr can delete Impl only where the type is complete.
DemoLoggers::~DemoLoggers() { stop(); }

bool DemoLoggers::start() {
#ifdef KV_HAVE_SIM
  kvsim::SimOptions options;
  options.loggers = 3;
  options.firstAddress = "127.0.0.2";
  options.discoveryAddress = "127.0.0.1";
  options.discoveryPort = 0;  // a free port: the demo needs no root
  options.httpPort = preferredHttpPort_;  // on the loggers' own loopback addresses
  options.firmware = "mixed";
  // Starts from the current endpoints, so fields not set below keep their values.
  kv::Endpoints endpoints = kv::networkEndpoints();
  impl_->simulator = std::make_unique<kvsim::Simulator>(options);
  std::string error;
  if (impl_->simulator->start(error)) {
    endpoints.discoveryAddress = options.discoveryAddress;
    endpoints.discoveryPort = impl_->simulator->discoveryPort();
    endpoints.httpPort = impl_->simulator->httpPort();
  } else {
    // Another program (or another demo) has the port: any free one will do.
    KV_LOG_MSG("Demo: %s", error.c_str());
    // Replaces the simulator that failed to start and fills in endpoints with the ports it got;
    // null means that this failed too.
    impl_->simulator = kvsim::startOnFreePorts(options, endpoints, error);
    if (!impl_->simulator) {
      KV_LOG(kv::LogError, "Demo loggers: %s", error.c_str());
      return false;
    }
    KV_LOG_MSG("Demo: port %u is taken, the simulated loggers' web servers use port %u",
               static_cast<unsigned>(preferredHttpPort_), static_cast<unsigned>(endpoints.httpPort));
  }
  kv::setNetworkEndpoints(endpoints);
  KV_LOG_MSG("Demo: %d simulated loggers, discovery on %s:%u, web servers on port %u", options.loggers,
             options.discoveryAddress.c_str(), static_cast<unsigned>(endpoints.discoveryPort),
             static_cast<unsigned>(endpoints.httpPort));
  return true;
#else
  KV_LOG(kv::LogError, "Demo loggers: this build has no simulator");
  return false;
#endif
}

uint16_t DemoLoggers::httpPort() const {
#ifdef KV_HAVE_SIM
  if (impl_ && impl_->simulator) return impl_->simulator->httpPort();
#endif
  return 0;
}

// Does nothing if start() never created a simulator. The destructor calls this again after an
// explicit stop.
void DemoLoggers::stop() {
#ifdef KV_HAVE_SIM
  if (impl_ && impl_->simulator) impl_->simulator->stop();
#endif
}
