// The demo-data generator's random source: the C library's sequence, but a state of its own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/demo/demo_data_random.h"

using namespace kv;

TEST(DemoRandom, RepeatsTheLibrarySequenceOfEverySeed) {
  // The seeds lie on both sides of 2147483648, where a signed reading of the seed turns negative,
  // and include 0 and the highest 32-bit value.
  for (unsigned seed : {0u, 1u, 2u, 42u, 2147483647u, 2147483648u, 4294967295u}) {
    SCOPED_TRACE(seed);
    std::srand(seed);
    DemoRandom rng(seed);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(rng.raw(), std::rand()) << "draw " << i;
  }
}

TEST(DemoRandom, DefaultIsTheUnseededSequenceScaledTo15Bits) {
  std::srand(1);
  DemoRandom rng;
  for (int i = 0; i < 1000; ++i) {
    int v = rng.next();
    // Shifting by 16 keeps the upper 15 bits of a 31-bit draw, so 2147483647 gives 32767. The
    // library must be seeded with 1, the default seed of DemoRandom, for the two to agree.
    ASSERT_EQ(v, std::rand() >> 16);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, DemoRandom::kMax);
  }
}

TEST(DemoRandom, ReseedRestartsAndOthersDoNotDisturb) {
  DemoRandom a(7), b(7);
  std::srand(99);
  for (int i = 0; i < 100; ++i) {
    (void)std::rand();  // another user of the library generator
    ASSERT_EQ(a.next(), b.next());
  }
  int first = a.next();
  a.reseed(7);
  // The value in first was draw 101 after seed 7, so 100 draws must pass after the reseed before
  // it can come again.
  for (int i = 0; i < 100; ++i) a.next();
  EXPECT_EQ(a.next(), first);
  DemoRandom c(8);
  DemoRandom d(7);
  int same = 0;
  for (int i = 0; i < 100; ++i) same += c.next() == d.next();
  EXPECT_LT(same, 5);
}

TEST(DemoRandom, FractionAndBelowStayInRange) {
  DemoRandom rng(3);
  bool sawZero = false, sawTop = false;
  for (int i = 0; i < 20000; ++i) {
    double f = rng.fraction();
    ASSERT_GE(f, 0.0);
    ASSERT_LE(f, 1.0);
    int b = rng.below(7);
    ASSERT_GE(b, 0);
    ASSERT_LT(b, 7);
    sawZero |= b == 0;
    sawTop |= b == 6;
  }
  EXPECT_TRUE(sawZero && sawTop);
}
