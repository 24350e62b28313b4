// The calibration peak's numbers: the stepwise Gaussian area against the literal steps, bit for bit, and the
// decay correction of a certified activity.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "support/calibrations.h"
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

// A smoothed spectrum of 1024 channels: a Gaussian of the given area and SD at channel 500 on the baseline
// 200 − 0.1 c, and the found peak's numbers for it (edges ±3 SD, Compton points two channels outside).
struct GaussianPeak {
  std::vector<double> Smoothed = std::vector<double>(1024);
  TCalibrationPeakInput Input;
  core::TEnergyCalibration Calibration = testing::LinearCalibration(0.5);

  GaussianPeak(double area, double sd, int centre = 500) {
    for (int c = 0; c < 1024; ++c) {
      const double x = (c - centre) / sd;
      Smoothed[c] = Baseline(c) + area / (sd * std::sqrt(2 * std::numbers::pi)) * std::exp(-x * x / 2);
    }
    const int reach = static_cast<int>(std::ceil(3 * sd));
    Input.Centroid = centre;
    Input.CentroidKeV = 0.5 * centre;
    Input.CenterHeight = Smoothed[centre];
    Input.LeftEdge = centre - reach;
    Input.RightEdge = centre + reach;
    Input.ComptonStartChn = centre - reach - 2;
    Input.ComptonStartHt = Baseline(centre - reach - 2);
    Input.ComptonEndChn = centre + reach + 2;
    Input.ComptonEndHt = Baseline(centre + reach + 2);
  }
  static double Baseline(int c) { return 200 - 0.1 * c; }
};

TEST(MeasureCalibrationPeak, AGaussianOnASlopedBaselineGivesItsWidthAndArea) {
  for (const double sd : {2.0, 4.0, 8.0}) {
    GaussianPeak peak(10000, sd);
    const auto shape = MeasureCalibrationPeak(peak.Input, peak.Smoothed, peak.Calibration);
    ASSERT_TRUE(shape) << shape.Message();
    EXPECT_NEAR(shape.Value().Slope, -0.1, 1e-12);
    EXPECT_NEAR(shape.Value().Offset, 200, 1e-9);
    // The half-maximum channels are whole channels: the width is read to within a channel on either side.
    EXPECT_NEAR(shape.Value().Sd, sd, 2 / 2.355) << sd;
    EXPECT_NEAR(shape.Value().FwhmKeV, 0.5 * 2.355 * sd, 1.0) << sd;
    EXPECT_DOUBLE_EQ(shape.Value().FwhmDecimal, shape.Value().FwhmKeV / 250);
    EXPECT_EQ(shape.Value().Area, *StepwiseGaussianArea(peak.Input.CenterHeight - (200 - 0.1 * 500), shape.Value().Sd));
    EXPECT_NEAR(shape.Value().Area, 10000, 1000) << sd; // the width read at whole channels moves the area
  }
}

TEST(MeasureCalibrationPeak, RefusesWhatCannotBeMeasuredAndNeverReadsOutsideTheSpectrum) {
  GaussianPeak flatBaseline(10000, 4);
  flatBaseline.Input.ComptonEndChn = flatBaseline.Input.ComptonStartChn;
  auto shape = MeasureCalibrationPeak(flatBaseline.Input, flatBaseline.Smoothed, flatBaseline.Calibration);
  ASSERT_FALSE(shape);
  EXPECT_EQ(shape.Message(), kFlatBaselineMessage);

  GaussianPeak atZero(10000, 4);
  atZero.Input.CentroidKeV = 0;
  shape = MeasureCalibrationPeak(atZero.Input, atZero.Smoothed, atZero.Calibration);
  ASSERT_FALSE(shape);
  EXPECT_EQ(shape.Message(), kPeakAtZeroKeVMessage);

  GaussianPeak noPeak(0, 4); // only the baseline: no width at half of nothing
  shape = MeasureCalibrationPeak(noPeak.Input, noPeak.Smoothed, noPeak.Calibration);
  ASSERT_FALSE(shape);
  EXPECT_EQ(shape.Message(), kNoHalfWidthMessage);

  // Edges beyond both ends of a short spectrum: the walks stop at its ends (a side that ends there counts as
  // channel 0, so the right side leaves no width).
  GaussianPeak atTheEnd(10000, 4, 1021);
  atTheEnd.Input.LeftEdge = -50;
  atTheEnd.Input.RightEdge = 5000;
  shape = MeasureCalibrationPeak(atTheEnd.Input, std::span<const double>(atTheEnd.Smoothed), atTheEnd.Calibration);
  ASSERT_FALSE(shape);
  EXPECT_EQ(shape.Message(), kNoHalfWidthMessage);
  GaussianPeak atTheStart(10000, 4, 2);
  atTheStart.Input.LeftEdge = -50;
  shape = MeasureCalibrationPeak(atTheStart.Input, atTheStart.Smoothed, atTheStart.Calibration);
  ASSERT_TRUE(shape) << shape.Message();
  EXPECT_EQ(shape.Value().Left, 0);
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

TEST(DecayCorrection, WholeDaysBetweenTheCertificateAndTheAcquisitionStart) {
  const auto start = DayNumber("2026-12-13 10:15:00");
  ASSERT_TRUE(start);
  EXPECT_EQ(*start - *DayNumber("2025-12-13 23:59:59"), 365) << "whole days: the hours do not count";
  EXPECT_EQ(*DayNumber("2024-03-01") - *DayNumber("2024-02-28"), 2) << "a leap year";
  EXPECT_EQ(*DayNumber("1970-01-02"), 1);
  for (const char* bad : {"", "2025-02-30", "2025-13-01", "13.12.2026", "2026-12-13T10:00", "2026-1-13"})
    EXPECT_FALSE(DayNumber(bad)) << bad;
}

// Older calibration files hold certificate dates month first with a 12-hour clock.
TEST(DecayCorrection, CertificateDatesOfOlderFilesReadInTheWorkstationsForm) {
  const struct {
    const char* Text;
    const char* Normal; // nullptr: refused
  } cases[] = {
      {"1/15/2020 12:00:00 PM", "2020-01-15 12:00:00"}, {"3/1/2021 9:30:00 AM", "2021-03-01 09:30:00"},
      {"12/31/2024 12:05:09 AM", "2024-12-31 00:05:09"}, {"2/29/2024", "2024-02-29 00:00:00"},
      {"7/4/2023 18:45", "2023-07-04 18:45:00"},         {"2026-12-13 10:15:00", "2026-12-13 10:15:00"},
      {"2026-12-13", "2026-12-13 00:00:00"},             {"2/29/2023", nullptr},
      {"13/1/2020", nullptr},                             {"1/15/2020 13:00:00 PM", nullptr},
      {"1/15/2020 0:00:00 AM", nullptr},                  {"1/15/20", nullptr},
      {"1/15/2020 12:00:00 XM", nullptr},                 {"2026-12-13 24:00:00", nullptr},
  };
  // The day alone counts for the decay: a time that cannot be read does not hide it, an invalid date does.
  EXPECT_EQ(DayNumber("1/15/2020 13:00:00 PM"), DayNumber("2020-01-15"));
  for (const char* bad : {"2/29/2023", "13/1/2020", "1/15/20"})
    EXPECT_FALSE(DayNumber(bad)) << bad;
  for (const auto& c : cases) {
    const auto normal = CertificateDateTimeText(c.Text);
    if (c.Normal == nullptr) {
      EXPECT_FALSE(normal) << c.Text;
      continue;
    }
    ASSERT_TRUE(normal) << c.Text;
    EXPECT_EQ(*normal, c.Normal);
    EXPECT_EQ(DayNumber(c.Text), DayNumber(c.Normal)) << c.Text;
  }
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
