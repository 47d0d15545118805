// Main of the test programs: the local time zone fixed for the run as in the programs
// themselves, the user's data folder moved to a temporary one (so nothing the tests run records
// into the real device history), then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/model/calendar.h"
#include "test_support.h"

int main(int argc, char** argv) {
  kv::pinLocalTimeZone();
  kvtest::TempDir dataHome;
  ::setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
