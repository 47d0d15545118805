#pragma once
// Fuzz input as a file: the readers take paths, so the bytes go into an in-memory file that is
// reached through /proc/self/fd. Also silences the log.
#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <cstdint>
#include <string>

#include "core/base/file_outcome.h"
#include "core/model/installation.h"
#include "core/base/log.h"

namespace kvfuzz {

// The input file can always be opened and read: a reader may find its content wrong, but never
// fails with a reason, which it gives only when opening or reading failed.
inline void readsWithoutReason(const kv::FileOutcome& read) {
  if (!read.failure().empty()) __builtin_trap();
}

class InputFile {
 public:
  InputFile(const uint8_t* data, size_t size) {
    kv::setLogSink(nullptr);
    fd_ = ::memfd_create("kvfuzz", MFD_CLOEXEC);
    if (fd_ < 0) return;
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::write(fd_, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~InputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// A folder of its own for targets that write files, in memory when /dev/shm is there (the writers
// sync what they write: on a disk that would cost most of the run). Emptied by emptyScratchFolder(),
// removed at exit. Empty when it cannot be made.
inline void emptyScratchFolder();
inline const std::string& scratchFolder() {
  // Never destroyed, so that the clean-up at exit can still use it.
  static const std::string* const folder = [] {
    struct stat st {};
    std::string name = (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp");
    name += "/kvfuzz-XXXXXX";
    const char* made = ::mkdtemp(name.data());
    auto* path = new std::string(made ? made : "");
    if (made) std::atexit([] {
      emptyScratchFolder();
      ::rmdir(scratchFolder().c_str());
    });
    return path;
  }();
  return *folder;
}

inline void emptyScratchFolder() {
  DIR* dir = ::opendir(scratchFolder().c_str());
  if (!dir) return;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") ::unlink((scratchFolder() + "/" + name).c_str());
  }
  ::closedir(dir);
}

// An installation whose devices are shaped by the first bytes of the input (consumed).
inline kv::Installation installationFrom(const uint8_t*& data, size_t& size) {
  kv::Installation inst;
  if (size == 0) return inst;
  const int n = data[0] % 5;
  ++data;
  --size;
  for (int i = 0; i < n; ++i) {
    kv::Inverter& d = inst.inverters[i];
    if (size == 0) break;
    const uint8_t b = data[0];
    ++data;
    --size;
    d.stringCount = b % 5;
    d.hasTemperature = (b & 0x08) != 0;
    d.inverterType = (b & 0x10) ? 9 : 1;
    d.deviceFunction = (b >> 5) % 3;
    d.meterKind = (b >> 7) ? 2 : 0;
    d.connectedPdc = (b & 0x40) ? 0 : 1000 * (i + 1);
  }
  return inst;
}

}  // namespace kvfuzz

// Once per run: the time zone the tests use (also spares the C library a look at /etc/localtime
// on every conversion).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  return 0;
}
