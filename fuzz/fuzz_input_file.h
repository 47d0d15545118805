#pragma once
// Fuzz input as a file: the readers take paths, so the bytes go into an in-memory file that is
// reached through /proc/self/fd. Also silences the log.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <cstdint>
#include <string>

#include "core/model/installation.h"
#include "core/base/log.h"

namespace kvfuzz {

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
