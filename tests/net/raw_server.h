/*
 * Listens on a port picked by the system and serves its clients one after another on a thread of
 * its own. For each connection the thread reads one request, records it and takes the current
 * answer and mode, under the same mutex that respond() and requests() lock in the test's thread.
 * Recording comes before answering, so a client that has its answer will find its request in the
 * list. A new answer set between connections applies from the next request on.
 */
#pragma once
// A one-connection-at-a-time TCP server on a loopback address for client tests: it records what
// the client sent and answers with canned bytes (or not at all).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kvtest {

class RawServer {
 public:
  enum Mode { Answer, Silent, AnswerNoClose };  // AnswerNoClose: answers, then holds the connection

  // Binds a free port on `address`; check ok().
  explicit RawServer(std::string address = "127.0.0.1") : address_(std::move(address)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
    a.sin_port = 0;
    // On failure the port stays 0 and no thread is started, which is what ok() reports.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~RawServer() {
    stop_ = true;
    // Joins before closing, so that the thread never works on a closed descriptor.
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }

  bool ok() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  void respond(std::string bytes, Mode mode = Answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    response_ = std::move(bytes);
    mode_ = mode;
  }
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  bool wait(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }

  void run() {
    while (!stop_) {
      // Waits in steps of 50 ms so that a stop is noticed even when no client comes.
      if (!wait(fd_, 50)) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      // The request: header, then as many bytes as its Content-Length gives.
      std::string got;
      char buf[4096];
      size_t need = std::string::npos;
      while (!stop_ && (need == std::string::npos || got.size() < need)) {
        if (!wait(c, 50)) continue;
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        // A client that closes early still gets its partial request recorded.
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
        size_t end = got.find("\r\n\r\n");
        if (end != std::string::npos && need == std::string::npos) {
          size_t cl = got.find("Content-Length: ");
          // The number starts 16 characters on, after "Content-Length: ". A request without that
          // header, such as a GET, has a body of 0 bytes and is complete at the blank line.
          size_t body = cl == std::string::npos ? 0 : std::stoul(got.substr(cl + 16));
          need = end + 4 + body;
        }
      }
      std::string response;
      Mode mode;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(got);
        response = response_;
        mode = mode_;
      }
      // MSG_NOSIGNAL turns a send to a client that has gone into an error instead of a SIGPIPE
      // that would end the test program.
      if (mode != Silent) ::send(c, response.data(), response.size(), MSG_NOSIGNAL);
      if (mode != Answer) {
        // Holds the connection until the client closes it or the server is stopped, throwing away
        // whatever still arrives.
        while (!stop_ && !(wait(c, 50) && ::recv(c, buf, sizeof buf, 0) <= 0)) {
        }
      }
      ::close(c);
    }
  }

  std::string address_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string response_ = "HTTP/1.0 200 OK\r\n\r\n";
  Mode mode_ = Answer;
  std::vector<std::string> requests_;
};

}  // namespace kvtest
