#pragma once
// Simulated loggers in the test process, on loopback with free ports, and a clean device map.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/device_record.h"
#include "net/device_scan.h"
#include "net/endpoints.h"
#include "sim/demo.h"
#include "sim/simulator.h"

namespace kvtest {

class SimScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kv::waitForDetailReads(30000));
    kv::devices.clear();
    kv::deviceCount = 0;
  }
  void TearDown() override {
    // Detail reads of this test must not run into the next one.
    EXPECT_TRUE(kv::waitForDetailReads(30000));
    if (sim) sim->stop();
  }

  // Starts the loggers; the HTTP time-outs are short so dead servers do not hold a test long.
  void startSim(kvsim::SimOptions options, int exchangeTimeoutMs = 1500) {
    std::string error;
    endpoints.connectTimeoutMs = 1000;
    endpoints.exchangeTimeoutMs = exchangeTimeoutMs;
    sim = kvsim::startOnFreePorts(options, endpoints, error);
    ASSERT_TRUE(sim) << error;
    kv::setNetworkEndpoints(endpoints);
  }

  // A whole scan until every detail read has finished.
  kv::ScanResult scanAndWait(kv::Prompts& prompts) {
    kv::ScanResult r = kv::startScan(prompts, endpoints);
    EXPECT_TRUE(kv::waitForDetailReads(30000));
    return r;
  }

  // The record of the logger at `ip`, or null.
  std::shared_ptr<kv::DeviceRecord> recordAt(const std::string& ip) {
    for (const auto& [key, r] : kv::devices)
      if (kv::fieldText(r->ip) == ip) return r;
    return nullptr;
  }

  kv::Endpoints endpoints;
  std::unique_ptr<kvsim::Simulator> sim;
};

}  // namespace kvtest
