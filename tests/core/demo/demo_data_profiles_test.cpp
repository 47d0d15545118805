// The fixed shapes of the demo data: hourly irradiance, household and heating loads, temperature
// shape and inverter efficiency.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/demo/demo_data_profiles.h"

using namespace kv;

namespace {

struct HourShape {
  int householdMean, householdMax, heatingMean, heatingMax;
};

// Mean and largest value of each hour's twelve slots.
const HourShape kHours[24] = {
    {43, 49, 158, 630},  {42, 51, 219, 625},  {45, 53, 173, 690},  {55, 115, 140, 605}, {61, 95, 130, 545},
    {56, 106, 135, 495}, {136, 218, 206, 585}, {75, 142, 137, 625}, {53, 72, 181, 615},  {123, 317, 219, 625},
    {112, 225, 86, 240}, {102, 299, 182, 610}, {52, 67, 160, 530},  {224, 551, 135, 505}, {114, 214, 280, 580},
    {60, 69, 137, 620},  {60, 97, 152, 605},  {41, 51, 164, 615},  {47, 59, 132, 615},  {107, 151, 274, 1605},
    {119, 172, 196, 510}, {138, 217, 159, 735}, {47, 71, 215, 615},  {43, 56, 139, 630},
};

struct BurnerRun {
  int start, length;
};

// Runs of burner slots (above the quiet range of at most 100 W).
std::vector<BurnerRun> burnerRuns() {
  std::vector<BurnerRun> runs;
  for (int i = 0; i < kSlotsPerDay; ++i) {
    if (kHeatingLoad[i] <= 100) continue;
    int j = i;
    while (j < kSlotsPerDay && kHeatingLoad[j] > 100) ++j;
    runs.push_back({i, j - i});
    i = j - 1;
  }
  return runs;
}

}  // namespace

TEST(DemoProfiles, HourlyIrradianceTables) {
  const float sums[7] = {0, 26.7f, 12.8f, 32.0f, 100.0f, 64.7f, 75.7f};
  for (int type = 0; type <= 7; ++type) {
    SCOPED_TRACE(type);
    float sum = 0;
    for (int hour = 0; hour <= 24; ++hour) {
      float v = HourlyProfile(type, hour);
      EXPECT_GE(v, 0.0f);
      if (hour < 7 || hour > 19) {
        EXPECT_EQ(v, 0.0f) << hour;
      }
      sum += v;
    }
    EXPECT_NEAR(sum, type >= 1 && type <= 6 ? sums[type] : 0.0f, 1e-3);
  }
  EXPECT_EQ(HourlyProfile(4, 11), 12.9f);
  EXPECT_EQ(HourlyProfile(1, 12), 7.0f);
  // The clear day is the ceiling of every other type, hour by hour.
  for (int type = 1; type <= 6; ++type)
    for (int hour = 0; hour < 24; ++hour) EXPECT_LE(HourlyProfile(type, hour), HourlyProfile(4, hour));
}

TEST(DemoProfiles, HouseholdLoad) {
  const uint16_t first[12] = {38, 37, 37, 43, 49, 48, 46, 46, 47, 49, 39, 35};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(kHouseholdLoad[i], first[i]) << i;
  EXPECT_EQ(*std::min_element(kHouseholdLoad.begin(), kHouseholdLoad.end()), 28);
  EXPECT_EQ(*std::max_element(kHouseholdLoad.begin(), kHouseholdLoad.end()), 551);
  for (int h = 0; h < 24; ++h) {
    SCOPED_TRACE(h);
    auto begin = kHouseholdLoad.begin() + 12 * h;
    double mean = std::accumulate(begin, begin + 12, 0.0) / 12;
    EXPECT_LE(std::fabs(mean - kHours[h].householdMean), 0.5);
    EXPECT_EQ(*std::max_element(begin, begin + 12), kHours[h].householdMax);
  }
  // A 1000 W household, summed the way the generator does it (single precision).
  float energy = 0;
  for (uint16_t v : kHouseholdLoad) energy += static_cast<float>(v) / 12.0f;
  EXPECT_EQ(static_cast<int>(energy), 1955);
}

TEST(DemoProfiles, HeatingLoad) {
  const uint16_t first[12] = {70, 330, 630, 70, 70, 70, 60, 62, 100, 70, 70, 300};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(kHeatingLoad[i], first[i]) << i;
  EXPECT_EQ(*std::min_element(kHeatingLoad.begin(), kHeatingLoad.end()), 26);
  EXPECT_EQ(*std::max_element(kHeatingLoad.begin(), kHeatingLoad.end()), 1605);
  EXPECT_EQ(std::count(kHeatingLoad.begin(), kHeatingLoad.end(), 70), 151);
  for (uint16_t v : kHeatingLoad) {
    EXPECT_GE(v, 26);
    EXPECT_TRUE(v <= 100 || v >= 130) << v;  // quiet slots, or burner slots
  }
  for (int h = 0; h < 24; ++h) {
    SCOPED_TRACE(h);
    auto begin = kHeatingLoad.begin() + 12 * h;
    double mean = std::accumulate(begin, begin + 12, 0.0) / 12;
    EXPECT_LE(std::fabs(mean - kHours[h].heatingMean), 0.5);
    EXPECT_EQ(*std::max_element(begin, begin + 12), kHours[h].heatingMax);
  }
  EXPECT_NEAR(std::accumulate(kHeatingLoad.begin(), kHeatingLoad.end(), 0.0) / 12, 4110, 5);

  // 42 burner runs of one to three slots at 130 to 735 W and the single run of 1605 W at 19:10,
  // two to eleven quiet slots apart.
  std::vector<BurnerRun> runs = burnerRuns();
  ASSERT_EQ(runs.size(), 43u);
  const int evening = 19 * 12 + 2;
  for (size_t r = 0; r < runs.size(); ++r) {
    SCOPED_TRACE(runs[r].start);
    if (runs[r].start == evening) {
      EXPECT_EQ(runs[r].length, 1);
      EXPECT_EQ(kHeatingLoad[evening], 1605);
    } else {
      EXPECT_GE(runs[r].length, 1);
      EXPECT_LE(runs[r].length, 3);
      for (int i = runs[r].start; i < runs[r].start + runs[r].length; ++i) {
        EXPECT_GE(kHeatingLoad[i], 130);
        EXPECT_LE(kHeatingLoad[i], 735);
      }
    }
    if (r + 1 < runs.size()) {
      int gap = runs[r + 1].start - (runs[r].start + runs[r].length);
      EXPECT_GE(gap, 2);
      EXPECT_LE(gap, 11);
    }
  }
}

TEST(DemoProfiles, TemperatureShapeAndEfficiency) {
  EXPECT_DOUBLE_EQ(DayTemperatureShape(144), 0.3);
  EXPECT_NEAR(DayTemperatureShape(0), 0.25 * std::exp(-5.76) + 0.05, 1e-12);
  EXPECT_DOUBLE_EQ(DayTemperatureShape(84), DayTemperatureShape(204));
  for (int i = 0; i < kSlotsPerDay; ++i) {
    EXPECT_GT(DayTemperatureShape(i), 0.05);
    EXPECT_LE(DayTemperatureShape(i), 0.3);
  }
  for (double x = 0; x <= 1.0; x += 0.01) {
    float e = InverterEfficiency(x);
    EXPECT_GE(e, 0.935f) << x;
    EXPECT_LE(e, 0.966f) << x;
  }
  // Best near 60 % of the installed power.
  EXPECT_GT(InverterEfficiency(0.6), InverterEfficiency(0.1));
  EXPECT_GT(InverterEfficiency(0.6), InverterEfficiency(1.0));
  // u = -0.7 at x = 0: 0.58 - 0.343 + 0.7, rounded to single precision.
  EXPECT_EQ(InverterEfficiency(0), static_cast<float>(-0.343 + 0.7 + 0.58));
}
