/*
 * Runs the simulated loggers: start() builds their specs, binds the UDP socket, opens the web
 * servers and hands the io context to one background thread. There each datagram is either a
 * discovery request, answered for the loggers present, or an IP settings record that may move a
 * logger's web server to another address. Callers read logger state and upload records from their
 * own threads as copies made under the mutex. The event handler has to be set before start(), and
 * stop() joins the thread before it closes sockets.
 */
#include "sim/simulator.h"

#include <arpa/inet.h>

#include <cstring>

#include "net/device_record.h"
#include "sim/sim_content.h"
#include "sim/sim_core.h"

namespace kvsim {

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

bool isLoopback(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// Replies are built under the mutex and sent after it is released, so no caller waits on the
// network. A logger without faults gives one reply, one with reply-flood gives 10.
void answerDiscovery(Simulator::Impl& sim) {
  std::vector<std::string> replies;
  {
    std::lock_guard<std::mutex> lock(sim.mutex);
    for (const auto& l : sim.loggers) {
      if (l->rebooting || l->spec.hasFault("silent-udp")) continue;
      std::string r = discoveryReply(l->spec);
      replies.push_back(r);
      if (l->spec.hasFault("duplicate")) replies.push_back(r);
      if (l->spec.hasFault("reply-flood")) {
        // Forged replies: the same address under other MAC addresses.
        for (int k = 1; k <= 9; ++k) {
          SimLoggerSpec forged = l->spec;
          // MAC 0019A7000001 with k = 3 becomes 020003000001. A MAC shorter than six characters is
          // used whole, since size() - 6 would wrap around.
          std::string tail = forged.mac.size() >= 6 ? forged.mac.substr(forged.mac.size() - 6) : forged.mac;
          forged.mac = "02000" + std::to_string(k) + tail;
          replies.push_back(discoveryReply(forged));
        }
      }
      if (l->spec.hasFault("second-address")) {
        SimLoggerSpec second = l->spec;
        second.address = second.secondAddress;
        replies.push_back(discoveryReply(second));
      }
    }
  }
  for (const auto& r : replies) {
    boost::system::error_code ec;
    // The error is dropped on purpose of the loop: one failed send does not keep the remaining
    // replies back.
    sim.udp->send_to(asio::buffer(r), sim.sender, 0, ec);
  }
  if (sim.options.verbose) sim.emit("discovery request from " + sim.sender.address().to_string() + ", " +
                                    std::to_string(replies.size()) + " replies");
}

void takeIpSettings(Simulator::Impl& sim, const IpSettings& s) {
  std::shared_ptr<SimLogger> target;
  {
    std::lock_guard<std::mutex> lock(sim.mutex);
    // MAC, device and index must all match, ignoring case. The loop does not break, so the last of
    // several matches is taken.
    for (const auto& l : sim.loggers)
      if (kv::equalsIgnoringCase(l->spec.mac, s.mac) && kv::equalsIgnoringCase(l->spec.device, s.device) &&
          kv::equalsIgnoringCase(l->spec.index, s.index))
        target = l;
    if (!target) {
      sim.emit("settings for unknown logger " + s.mac + " ignored");
      return;
    }
    target->spec.dhcp = s.dhcp;
    target->spec.netmask = s.netmask;
    target->spec.gateway = s.gateway;
  }
  std::string old = target->spec.address;
  sim.emit("settings " + s.mac + ": dhcp " + s.dhcp + " ip " + s.ip + " netmask " + s.netmask + " gateway " +
           s.gateway);
  // The DHCP, netmask and gateway values are already stored; an unchanged address needs no server
  // restart.
  if (s.ip == old) return;
  if (!isLoopback(s.ip)) {
    // The simulator serves loopback only; the logger reports the new address but stays where it is.
    std::lock_guard<std::mutex> lock(sim.mutex);
    target->spec.address = s.ip;
    sim.emit("logger " + s.mac + " reports " + s.ip + " but keeps serving on " + old);
    return;
  }
  // The old server is closed before the address changes, and the new one is opened only after the
  // new address is in the spec.
  closeHttpServer(*target);
  {
    std::lock_guard<std::mutex> lock(sim.mutex);
    target->spec.address = s.ip;
  }
  std::string error;
  if (!target->spec.hasFault("http-refused") && !openHttpServer(sim, target, error))
    sim.emit("logger " + s.mac + " cannot serve on " + s.ip + ": " + error);
}

// Keeps one receive pending by calling itself at the end of the handler. The buffer and sender are
// shared between rounds, so a datagram must be fully handled before the next receive. A closed
// socket ends the chain.
void receiveDatagram(Simulator::Impl& sim) {
  sim.udp->async_receive_from(asio::buffer(sim.datagram), sim.sender, [&sim](boost::system::error_code ec, size_t n) {
    if (ec == asio::error::operation_aborted || !sim.udp || !sim.udp->is_open()) return;
    if (!ec) {
      std::string_view d(sim.datagram.data(), n);
      // Only the first five bytes count, and a shorter datagram simply compares unequal.
      if (d.substr(0, 5) == "0 1 A") answerDiscovery(sim);
      else if (auto s = parseIpSettingsDatagram(d)) takeIpSettings(sim, *s);
      else if (sim.options.verbose) sim.emit("ignored a datagram of " + std::to_string(n) + " bytes");
    }
    receiveDatagram(sim);
  });
}

}  // namespace

Simulator::Simulator(SimOptions options) : impl_(std::make_shared<Impl>()) { impl_->options = std::move(options); }

Simulator::~Simulator() { stop(); }

void Simulator::onEvent(std::function<void(const std::string&)> handler) { impl_->event = std::move(handler); }

bool Simulator::start(std::string& error) {
  Impl& sim = *impl_;
  if (sim.running) return true;
  std::vector<SimLoggerSpec> specs;
  // Options may come from code instead of the command line, so they are checked here as well.
  if (!buildLoggerSpecs(sim.options, specs, error)) return false;
  try {
    boost::system::error_code ec;
    auto address = asio::ip::make_address_v4(sim.options.discoveryAddress, ec);
    if (ec) {
      error = "bad discovery address " + sim.options.discoveryAddress;
      return false;
    }
    sim.udp = std::make_unique<udp::socket>(sim.io);
    sim.udp->open(udp::v4(), ec);
    if (!ec) sim.udp->bind(udp::endpoint(address, sim.options.discoveryPort), ec);
    if (ec) {
      error = "cannot bind the discovery port " + sim.options.discoveryAddress + ":" +
              std::to_string(sim.options.discoveryPort) + ": " + ec.message();
      sim.udp.reset();
      return false;
    }
    for (const auto& spec : specs) {
      auto logger = std::make_shared<SimLogger>();
      logger->spec = spec;
      // Listed before its server is opened, so that the cleanup below covers this logger too.
      sim.loggers.push_back(logger);
      if (!spec.hasFault("http-refused") && !openHttpServer(sim, logger, error)) {
        for (auto& l : sim.loggers) closeHttpServer(*l);
        sim.loggers.clear();
        sim.udp.reset();
        return false;
      }
    }
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  // Must come before the thread starts: run() returns as soon as the context has no work.
  receiveDatagram(sim);
  sim.running = true;
  // An exception thrown by a handler comes out of run(); it is reported and run() is entered
  // again, which Asio allows without a restart. A normal return ends the thread.
  sim.thread = std::thread([&sim] {
    for (;;) {
      try {
        sim.io.run();
        return;
      } catch (const std::exception& e) {
        sim.emit(std::string("error: ") + e.what());
      }
    }
  });
  return true;
}

// Must not be called from the event handler, which runs on the thread joined here. A second call
// does nothing, and the logger list stays readable afterwards.
void Simulator::stop() {
  Impl& sim = *impl_;
  if (!sim.running) return;
  sim.io.stop();
  if (sim.thread.joinable()) sim.thread.join();
  for (auto& l : sim.loggers) closeHttpServer(*l);
  if (sim.udp) {
    boost::system::error_code ec;
    sim.udp->close(ec);
  }
  sim.running = false;
}

// Asks the socket, so port 0 in the options yields the port the system chose. Before start() and
// after stop() the result is 0.
uint16_t Simulator::discoveryPort() const {
  if (!impl_->udp) return 0;
  boost::system::error_code ec;
  auto ep = impl_->udp->local_endpoint(ec);
  return ec ? 0 : ep.port();
}

uint16_t Simulator::httpPort() const { return impl_->options.httpPort; }

std::vector<SimLoggerSpec> Simulator::loggers() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<SimLoggerSpec> out;
  for (const auto& l : impl_->loggers) out.push_back(l->spec);
  return out;
}

int Simulator::firmwareUploads() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->uploads;
}

std::vector<SimUpload> Simulator::uploadsReceived() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->uploadLog;
}

}  // namespace kvsim
