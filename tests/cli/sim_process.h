/*
 * Runs the simulator for one test and learns its ports. start() tries random HTTP ports through
 * launch(), which forks, reads the logger lines from a pipe and then takes the discovery port from
 * the child's stderr file. A failed attempt passes through stop(), so the next one begins without
 * a child or an open pipe. Ports and lines are valid once start() has returned true, exitStatus
 * once stop() has run.
 */
#pragma once
// kv-logger-sim as a child process for the command-line tests: started on a free discovery port
// and a random HTTP port, ready once it has printed its loggers, stopped with SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace kvtest {

class SimProcess {
 public:
  // Starts the simulator with `args` (ports are added); a few attempts with other HTTP ports.
  bool start(const std::vector<std::string>& args, int loggers) {
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> ports(20000, 60999);
    for (int attempt = 0; attempt < 8; ++attempt) {
      httpPort = ports(random);
      if (launch(args, loggers)) return true;
      stop();
    }
    return false;
  }

  ~SimProcess() { stop(); }

  // Can be called repeatedly, as the destructor does after an explicit stop: both handles are
  // reset to -1. A child ended by a signal gives exitStatus -1.
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

  std::string errors() const { return readFile(errPath_); }

  int discoveryPort = 0;
  int httpPort = 0;
  int exitStatus = -1;
  std::vector<std::string> lines;  // the logger lines

 private:
  bool launch(const std::vector<std::string>& args, int loggers) {
    lines.clear();
    errPath_ = dir_.file("sim-stderr");
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    std::vector<std::string> argv = {KV_SIM_PATH, "--discovery-port", "0", "--http-port", std::to_string(httpPort)};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipeFds[1], 1);
      // A file can be read again at any time by errors() and never blocks the child as a full pipe
      // would. Truncating drops the port message of an earlier attempt.
      int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) ::dup2(err, 2);
      ::close(pipeFds[0]);
      std::vector<char*> a;
      for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
      a.push_back(nullptr);
      ::execv(a[0], a.data());
      // _exit skips the exit handlers and stream flushes inherited from the test process.
      _exit(127);
    }
    ::close(pipeFds[1]);
    out_ = pipeFds[0];
    std::string pending;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (static_cast<int>(lines.size()) < loggers && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      // The short wait lets the loop look at the deadline even when the child stays silent.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return false;  // exited (a port in use)
      pending.append(buf, static_cast<size_t>(n));
      size_t nl;
      // A read may end in the middle of a line; the rest waits in `pending`.
      while ((nl = pending.find('\n')) != std::string::npos) {
        lines.push_back(pending.substr(0, nl));
        pending.erase(0, nl + 1);
      }
    }
    if (static_cast<int>(lines.size()) < loggers) return false;
    std::string err = errors();
    size_t at = err.find("discovery on 127.0.0.1:");
    if (at == std::string::npos) return false;
    // The searched text is 23 characters long, so the number starts right behind it. It is looked
    // up once, so it must be in the file by the time the last logger line arrives.
    discoveryPort = std::stoi(err.substr(at + 23));
    return discoveryPort > 0;
  }

  TempDir dir_;
  std::string errPath_;
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace kvtest
