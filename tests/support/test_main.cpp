// Main of the test programs: the local time zone fixed for the run as in the programs
// themselves, then GoogleTest.
#include <gtest/gtest.h>

#include "core/model/calendar.h"

int main(int argc, char** argv) {
  kv::pinLocalTimeZone();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
