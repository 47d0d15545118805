#pragma once
// Small helpers shared by the tests: a temporary folder, files with given content, running a
// program and capturing what it prints, a loopback subnet of the test process's own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvtest {

// The local time zone set to `zone` for as long as the object lives, then back to what it was.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* was = std::getenv("TZ")) saved_ = was, hadZone_ = true;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (hadZone_)
      ::setenv("TZ", saved_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  std::string saved_;
  bool hadZone_ = false;
};

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    char templ[] = "/tmp/kvtest-XXXXXX";
    if (!::mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The lines of a text, without their line ends.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Points the user's data folder (XDG_DATA_HOME) at a folder of its own while it lives, so that a
// device history holds only what the test records.
class DataHome {
 public:
  DataHome() {
    const char* old = std::getenv("XDG_DATA_HOME");
    saved_ = old ? old : "";
    ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  }
  ~DataHome() { ::setenv("XDG_DATA_HOME", saved_.c_str(), 1); }
  DataHome(const DataHome&) = delete;
  DataHome& operator=(const DataHome&) = delete;
  std::string folder() const { return dir_.path() + "/kalmovik-toolkit"; }
  std::string history() const { return folder() + "/history.sqlite"; }

 private:
  TempDir dir_;
  std::string saved_;
};

// Path of a fixture under tests/data.
inline std::string dataFile(const std::string& name) { return std::string(KV_TEST_DATA_DIR) + "/" + name; }

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// A program started in the background; its standard input is empty, its outputs go to files.
// posix_spawn, not fork: the test processes run threads (toolkit, workers), and a forked child
// of such a process may not even allocate memory before its exec.
class Program {
 public:
  explicit Program(const std::vector<std::string>& argv, const std::string& input = {},
                   const std::string& workDir = {}) {
    writeFile(inPath(), input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, inPath().c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ < 0) startError_ = "cannot start " + argv[0];
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  std::string out() const { return readFile(outPath()); }
  std::string err() const { return readFile(errPath()); }

  // Waits at most `seconds` for the end; a program still running then is killed, and
  // `timedOut` says so (its status is then 128 + SIGKILL).
  RunResult waitAtMost(double seconds, bool& timedOut) {
    timedOut = false;
    for (double waited = 0; pid_ > 0; waited += 0.01) {
      int wstatus = 0;
      const pid_t done = ::waitpid(pid_, &wstatus, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        RunResult r;
        r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        r.out = out();
        r.err = err();
        return r;
      }
      if (waited >= seconds) {
        timedOut = true;
        ::kill(pid_, SIGKILL);
        break;
      }
      ::usleep(10000);
    }
    return wait();
  }

  // Waits for the end: the exit status, or 128 + the signal that ended it.
  RunResult wait() {
    RunResult r;
    if (pid_ <= 0) {
      r.status = 127;
      r.err = startError_;
      return r;
    }
    int wstatus = 0;
    while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = out();
    r.err = err();
    return r;
  }

 private:
  std::string inPath() const { return io_.file("in"); }
  std::string outPath() const { return io_.file("out"); }
  std::string errPath() const { return io_.file("err"); }
  TempDir io_;
  pid_t pid_ = -1;
  std::string startError_;
};

// Runs argv[0] with the arguments, optional standard input; waits and captures both outputs.
inline RunResult runProgram(const std::vector<std::string>& argv, const std::string& input = {},
                            const std::string& workDir = {}) {
  return Program(argv, input, workDir).wait();
}

// A loopback subnet "127.0.X." (X from 100 to 249) that this process holds alone while it runs:
// it keeps a socket bound to 127.0.X.1 on a claim port, so another test process finds that port
// taken and moves on to the next subnet. The system frees the claim when the process ends, however
// it ends. Empty when every subnet is taken.
inline std::string ownLoopbackSubnet() {
  static const std::string subnet = [] {
    constexpr uint16_t kClaimPort = 47913;
    const int first = static_cast<int>(::getpid() % 150);
    for (int i = 0; i < 150; ++i) {
      const std::string prefix = "127.0." + std::to_string(100 + (first + i) % 150) + ".";
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return std::string();
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(kClaimPort);
      ::inet_pton(AF_INET, (prefix + "1").c_str(), &a.sin_addr);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return prefix;  // fd stays open
      ::close(fd);
    }
    return std::string();
  }();
  return subnet;
}

}  // namespace kvtest
