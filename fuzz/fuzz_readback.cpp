// Every writer's file reads back as written: the input's bytes seed the generated installation
// (devices, strings, series, daylight-saving days, the stamp limits) that goes through every
// writer and back; a difference in what a layout carries ends the run with the first one.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/readback_property.h"
#include "core/base/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64) return 0;
  kv::setLogSink(nullptr);
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;  // channel notices
  (void)quiet;
  // The first byte picks the zone: Central European time (both changes of the clock) or UTC.
  setenv("TZ", (data[0] & 1) ? "UTC" : "Europe/Berlin", 1);
  tzset();
  std::vector<uint32_t> words(data + 1, data + size);
  std::seed_seq seed(words.begin(), words.end());
  std::mt19937 rng(seed);
  const readback::Generated g = readback::generate(rng);
  const std::string difference = readback::checkAll(g);
  if (!difference.empty()) {
    std::fprintf(stderr, "%s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
