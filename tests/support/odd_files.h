#pragma once
// Things that are there but are no regular file, for the tests of every reader and writer: a
// folder, a FIFO (no writer: reading it would wait for ever), a socket, a character device and
// symbolic links to them. A watchdog ends a test process that hangs on one all the same.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace kvtest {

struct OddFile {
  const char* kind;
  std::string path;
};

inline void makeSocketFile(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof a.sun_path) throw std::runtime_error("cannot make a socket " + path);
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);  // the socket file stays
  if (!bound) throw std::runtime_error("cannot bind " + path);
}

// Under `dir`, named `name` + a suffix per kind (so a reader that decides the kind by the name
// sees its own kind). For writers (`forWriting`) no device is offered: a writer that failed to
// refuse would replace it, and a test run as root must not replace /dev/zero.
inline std::vector<OddFile> oddFiles(const TempDir& dir, const std::string& name, bool forWriting = false) {
  std::vector<OddFile> files;
  const std::string folder = dir.file("folder-" + name);
  const std::string fifo = dir.file("fifo-" + name);
  const std::string socket = dir.file("sock-" + name);
  if (::mkdir(folder.c_str(), 0755) != 0 || ::mkfifo(fifo.c_str(), 0644) != 0)
    throw std::runtime_error("cannot make the odd files in " + dir.path());
  makeSocketFile(socket);
  files.push_back({"folder", folder});
  files.push_back({"FIFO", fifo});
  files.push_back({"socket", socket});
  const std::string linkToFifo = dir.file("link-" + name);
  if (::symlink(fifo.c_str(), linkToFifo.c_str()) != 0) throw std::runtime_error("cannot link " + linkToFifo);
  files.push_back({"link to a FIFO", linkToFifo});
  if (!forWriting) {
    files.push_back({"character device", "/dev/zero"});
    const std::string linkToDevice = dir.file("dev-" + name);
    if (::symlink("/dev/zero", linkToDevice.c_str()) != 0) throw std::runtime_error("cannot link " + linkToDevice);
    files.push_back({"link to a character device", linkToDevice});
  }
  return files;
}

// The kind of what stands at a path now (S_IFMT bits of lstat), to see that nothing replaced it.
inline unsigned nodeKind(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0u;
}

// Ends the test process with SIGALRM when it is still running after `seconds`: a read that waits
// for ever fails the test instead of holding up the suite.
class Watchdog {
 public:
  explicit Watchdog(unsigned seconds) { ::alarm(seconds); }
  ~Watchdog() { ::alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

}  // namespace kvtest
