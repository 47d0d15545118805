// kv-logger-sim: simulated KalmoVik loggers on loopback addresses, until stopped.
#include <signal.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/calendar.h"
#include "sim/sim_options.h"
#include "sim/simulator.h"

// Exit codes: 2 for bad arguments, 1 when the simulator cannot start, 0 after the help text or a
// stop signal.
int main(int argc, char** argv) {
  kv::pinLocalTimeZone();  // before the simulator's threads start
  std::vector<std::string> args(argv + 1, argv + argc);
  kvsim::SimOptions options;
  bool help = false;
  std::string error;
  if (!kvsim::parseSimArguments(args, options, help, error)) {
    std::fprintf(stderr, "kv-logger-sim: %s\n(kv-logger-sim --help shows the options)\n", error.c_str());
    return 2;
  }
  if (help) {
    std::fputs(kvsim::kSimHelp, stdout);
    return 0;
  }

  // Stop signals are taken by sigwait below, in this thread only.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Must come before sim.start(): new threads inherit the mask, and in a thread without it a stop
  // signal would end the process instead of waking sigwait.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A write to a connection the client has closed then returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  kvsim::Simulator sim(options);
  static std::mutex outputMutex;
  sim.onEvent([](const std::string& line) {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::fprintf(stderr, "kv-logger-sim: %s\n", line.c_str());
    std::fflush(stderr);
  });
  if (!sim.start(error)) {
    std::fprintf(stderr, "kv-logger-sim: %s\n", error.c_str());
    return 1;
  }
  {
    // Keeps events from the simulator's thread from breaking into the start report.
    std::lock_guard<std::mutex> lock(outputMutex);
    std::fprintf(stderr, "kv-logger-sim: discovery on %s:%u, web servers on port %u\n", options.discoveryAddress.c_str(),
                 static_cast<unsigned>(sim.discoveryPort()), static_cast<unsigned>(sim.httpPort()));
    for (const auto& l : sim.loggers()) std::printf("%s\t%s\t%s\n", l.address.c_str(), l.mac.c_str(), l.serial.c_str());
    // A piped stdout is block-buffered, so without the flush a reader would not see the logger
    // list while this thread waits.
    std::fflush(stdout);
    std::fflush(stderr);
  }
  int received = 0;
  sigwait(&stopSignals, &received);
  sim.stop();
  return 0;
}
