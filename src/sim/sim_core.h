#pragma once
// Inside the simulator: the state shared by the discovery responder and the web servers.
// Everything runs on the simulator's one thread; `mutex` guards what other threads read.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <array>
#include <string>
#include <thread>
#include <vector>

#include "sim/simulator.h"

namespace kvsim {

struct SimLogger {
  SimLoggerSpec spec;
  std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor;
  std::unique_ptr<boost::asio::steady_timer> rebootTimer;
  bool rebooting = false;
  std::string pendingFirmware;  // taken over after the reboot
};

struct Simulator::Impl {
  SimOptions options;
  boost::asio::io_context io;
  std::unique_ptr<boost::asio::ip::udp::socket> udp;
  std::vector<std::shared_ptr<SimLogger>> loggers;
  mutable std::mutex mutex;
  std::function<void(const std::string&)> event;
  int uploads = 0;
  std::vector<SimUpload> uploadLog;
  bool running = false;
  std::thread thread;
  std::array<char, 2048> datagram{};
  boost::asio::ip::udp::endpoint sender;

  void emit(const std::string& line) {
    if (event) event(line);
  }
};

// The web server of one logger (sim_http.cpp): opens its acceptor on (address, http port).
// Handlers keep a plain reference to `sim`: it outlives the thread that runs them.
bool openHttpServer(Simulator::Impl& sim, const std::shared_ptr<SimLogger>& logger, std::string& error);
void closeHttpServer(SimLogger& logger);

}  // namespace kvsim
