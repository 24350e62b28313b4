// The calibration peak's numbers: the stepwise Gaussian area against the literal steps, bit for bit, and the
// decay correction of a certified activity.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "analysis/calibration_peak.h"
#include "files/number_format.h"

namespace zelk::analysis {
namespace {

// The steps as the calibration window describes them, taken one by one.
double LiteralSteps(double h, double sd) {
  const double g0 = 1.0 / (sd * std::sqrt(2.0 * std::numbers::pi));
  double g = 0;
  do
    g += 10;
  while (!(h <= g * g0));
  do
    g -= 1;
  while (!(h >= g * g0 || g * g0 <= 0));
  do
    g += 0.1;
  while (!(h <= g * g0));
  do
    g -= 0.01;
  while (!(h >= g * g0 || g * g0 <= 0));
  return g;
}

TEST(StepwiseGaussianArea, HeightHundredAndSdTenStopsJustBelowTheClosedForm) {
  const auto area = StepwiseGaussianArea(100, 10);
  ASSERT_TRUE(area);
  EXPECT_EQ(*area, 2506.6199999999976);
  EXPECT_EQ(*area, LiteralSteps(100, 10));
  EXPECT_NEAR(100 * 10 * std::sqrt(2 * std::numbers::pi), 2506.628, 0.0005);
}

TEST(StepwiseGaussianArea, EqualsTheLiteralStepsBitForBitOnAHundredThousandCases) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> logHeight(-3, 4); // 0.001 .. 10^4 counts
  std::uniform_real_distribution<double> logSd(-0.5, 1.7);  // 0.3 .. 50 channels
  std::uniform_int_distribution<int> kind(0, 19);
  for (int i = 0; i < 100000; ++i) {
    double h = std::pow(10.0, logHeight(random));
    const double sd = std::pow(10.0, logSd(random));
    switch (kind(random)) {
    case 0:
      h = -h; // a peak below its baseline
      break;
    case 1:
      h = 0;
      break;
    case 2:
      h = std::round(h); // whole heights meet the products exactly more often
      break;
    default:
      break;
    }
    const auto area = StepwiseGaussianArea(h, sd);
    ASSERT_TRUE(area) << h << " " << sd;
    ASSERT_EQ(*area, LiteralSteps(h, sd)) << "H " << h << ", SD " << sd;
  }
}

TEST(StepwiseGaussianArea, RefusesWhatTheStepsCouldNeverFinish) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  for (const auto& [h, sd] : {std::pair{100.0, 0.0}, {100.0, -2.0}, {nan, 3.0}, {100.0, nan}, {inf, 3.0},
                              {100.0, inf}, {1e300, 1.0}})
    EXPECT_FALSE(StepwiseGaussianArea(h, sd)) << h << " " << sd;
}

TEST(DecayCorrection, CertifiedActivityAYearBeforeTheAcquisition) {
  const auto halfLife = HalfLifeDays(13.517, "years");
  ASSERT_TRUE(halfLife);
  const auto corrected = DecayCorrectedActivity(1000, 365, *halfLife);
  ASSERT_TRUE(corrected);
  EXPECT_EQ(files::FormatGeneral(*corrected, 6), "950.046");
  EXPECT_EQ(DecayCorrectedActivity(1000, 0, *halfLife), 1000);
  EXPECT_FALSE(DecayCorrectedActivity(1000, 365, 0));
}

TEST(DecayCorrection, HalfLivesInDaysFromEveryUnit) {
  const struct {
    double Value;
    const char* Unit;
    double Days;
  } cases[] = {{86400, "seconds", 1}, {2880, "minutes", 2}, {72, "hours", 3}, {4, "days", 4}, {2, "years", 730.5}};
  for (const auto& c : cases) {
    const auto days = HalfLifeDays(c.Value, c.Unit);
    ASSERT_TRUE(days) << c.Unit;
    EXPECT_DOUBLE_EQ(*days, c.Days) << c.Unit;
  }
  EXPECT_FALSE(HalfLifeDays(5, "fortnights"));
  EXPECT_FALSE(HalfLifeDays(0, "days"));
  EXPECT_FALSE(HalfLifeDays(-1, "years"));
}

} // namespace
} // namespace zelk::analysis
