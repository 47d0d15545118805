// Every file the toolkit writes reads back the same: a property over generated installations
// (seeded; the seed of a failure repeats it), for every writer, under Central European time and
// with TZ unset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "readback_property.h"
#include "test_support.h"

namespace {

struct ReadBack : ::testing::TestWithParam<unsigned> {};

void checkSeeds(unsigned from, unsigned to) {
  for (unsigned seed = from; seed < to; ++seed) {
    std::mt19937 rng(seed);
    const readback::Generated g = readback::generate(rng);
    const std::string difference = readback::checkAll(g);
    ASSERT_EQ(difference, "") << "seed " << seed;
  }
}

}  // namespace

// 300 installations in Central European time: both daylight-saving days every time.
TEST_P(ReadBack, EveryWriterReadsBackInBerlin) {
  kvtest::ZoneScope berlin("Europe/Berlin");
  checkSeeds(GetParam() * 50, GetParam() * 50 + 50);
}
INSTANTIATE_TEST_SUITE_P(Seeds, ReadBack, ::testing::Range(0u, 6u));

// A few with the system's zone (TZ unset).
TEST(ReadBackTzUnset, EveryWriterReadsBack) {
  const char* was = std::getenv("TZ");
  const std::string saved = was ? was : "";
  unsetenv("TZ");
  tzset();
  checkSeeds(1000, 1030);
  if (was) setenv("TZ", saved.c_str(), 1);
  tzset();
}
