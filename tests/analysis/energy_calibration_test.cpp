/*
 * Tests for the energy calibration built from a detector row's calibration points. TCurveFit does
 * least-squares fits and returns zeros when there are too few or degenerate points.
 * EnergyCalibrationFromDetector and RecomputeEnergyCalibration read the channel and energy text
 * cells and pick the line or the parabola from the fit-order cell. NormalizeCalibrationPoints
 * sorts slot pairs by energy and warns about points out of step. CalibrateDetector either stores a
 * fit into the row or refuses and leaves the row as it was. RowWith and Slots build the inputs,
 * and each test stands alone.
 */
#include "analysis/energy_calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zelk::analysis {
namespace {

namespace col = core::detector_column;

// One calibration pair as the row stores it in text, with the channel first and the energy second.
// Slots below takes its pairs the other way round, energy first.
struct Point {
  std::string channel;
  std::string keV;
};

// The k-th point fills the k-th channel cell and the k-th energy cell, so slot order follows the
// vector. fitOrder "1" or "2" goes into the fit-order cell, which decides whether the line or the
// parabola is used.
core::TDetector RowWith(const std::vector<Point>& points, const std::string& fitOrder) {
  core::TDetector row;
  for (size_t k = 0; k < points.size(); ++k) {
    row.SetText(col::kFirstCalibrationChannel + static_cast<int>(k), points[k].channel);
    row.SetText(col::kFirstCalibrationEnergy + static_cast<int>(k), points[k].keV);
  }
  row.SetText(col::kEnergyFitOrder, fitOrder);
  return row;
}

TEST(CurveFit, LinearFitOfTwoPoints) {
  TCurveFit fit;
  // Both points lie exactly on keV = 0.5 ch, so the slope is 0.5, the intercept is 0 up to
  // rounding, and the quality is 1.
  fit.AddPoint(100, 50);
  fit.AddPoint(200, 100);
  const TLinearFit line = fit.LinearFit();
  EXPECT_DOUBLE_EQ(line.Slope, 0.5);
  EXPECT_NEAR(line.Intercept, 0, 1e-12);
  EXPECT_DOUBLE_EQ(line.Quality, 1);
  // With only two points the quadratic fit returns all zeros, and the correlation coefficient
  // stays 0 below three points.
  const TQuadraticFit quad = fit.QuadraticFit(); // n = 2: no parabola
  EXPECT_EQ(quad.A0, 0);
  EXPECT_EQ(quad.A1, 0);
  EXPECT_EQ(quad.A2, 0);
  EXPECT_EQ(quad.Quality, 0);
  EXPECT_EQ(fit.CorrelationCoefficient(), 0); // needs 3 points
}

TEST(CurveFit, TooFewOrDegeneratePointsGiveZeros) {
  TCurveFit one;
  one.AddPoint(10, 5);
  EXPECT_EQ(one.LinearFit().Slope, 0);
  EXPECT_EQ(one.LinearFit().Quality, 0);
  TCurveFit sameChannel; // the linear denominator is zero: no fit, no division by zero
  sameChannel.AddPoint(10, 5);
  sameChannel.AddPoint(10, 7);
  sameChannel.AddPoint(10, 9);
  const TLinearFit line = sameChannel.LinearFit();
  EXPECT_EQ(line.Slope, 0);
  EXPECT_EQ(line.Intercept, 0);
  EXPECT_EQ(line.Quality, 0);
  // Three points on one channel still leave the quadratic coefficients finite, with A1 and A2 both
  // zero.
  const TQuadraticFit quad = sameChannel.QuadraticFit();
  EXPECT_TRUE(std::isfinite(quad.A0) && std::isfinite(quad.A1) && std::isfinite(quad.A2));
  EXPECT_EQ(quad.A2, 0);
  EXPECT_EQ(quad.A1, 0);
}

TEST(CurveFit, QuadraticFitRecoversAParabola) {
  // keV = 3 + 0.5 ch + 0.0001 ch²
  TCurveFit fit;
  // Four exact points on the parabola must give A2 back to within 1e-12, even though the channels
  // span 50 to 900.
  for (double ch : {50.0, 150.0, 250.0, 900.0})
    fit.AddPoint(ch, 3 + 0.5 * ch + 0.0001 * ch * ch);
  const TQuadraticFit quad = fit.QuadraticFit();
  EXPECT_NEAR(quad.A0, 3, 1e-6);
  EXPECT_NEAR(quad.A1, 0.5, 1e-9);
  EXPECT_NEAR(quad.A2, 0.0001, 1e-12);
  EXPECT_NEAR(quad.Quality, 1, 1e-9);
  EXPECT_GT(fit.CorrelationCoefficient(), 0.99);
}

TEST(CurveFit, EqualEnergiesGiveQualityOne) {
  TCurveFit fit;
  fit.AddPoint(10, 7);
  fit.AddPoint(20, 7);
  // Equal energies give a flat line, and its quality is 1 rather than the 0 that too few points
  // give.
  EXPECT_EQ(fit.LinearFit().Slope, 0);
  EXPECT_EQ(fit.LinearFit().Quality, 1);
}

TEST(RecomputeEnergyCalibration, LinearRowSetsTheLinearFit) {
  const auto cal = EnergyCalibrationFromDetector(RowWith({{"100", "50"}, {"200", "100"}}, "1"));
  EXPECT_EQ(cal.PointCount, 2);
  EXPECT_DOUBLE_EQ(cal.LinearSlope, 0.5);
  EXPECT_TRUE(cal.HasLinear);
  EXPECT_FALSE(cal.HasQuadratic);
  EXPECT_TRUE(cal.UseLinear);
  EXPECT_TRUE(HasEnergyCalibration(cal));
  // The line is fitted and used, so channel 300 maps to 0.5 · 300 = 150 keV.
  EXPECT_NEAR(core::ChannelToKeV(cal, 300), 150, 1e-9);
  EXPECT_TRUE(core::RecordsAsLinear(cal));
}

TEST(RecomputeEnergyCalibration, FitOrderChoosesBetweenTheFits) {
  // These three points are not on one line, so the parabola is set under either fit order. Only
  // the order decides UseLinear and whether the calibration records as linear.
  const std::vector<Point> points = {{"50", "28.0"}, {"150", "80.5"}, {"250", "139.5"}};
  const auto linear = EnergyCalibrationFromDetector(RowWith(points, "1"));
  EXPECT_TRUE(linear.HasQuadratic);
  EXPECT_TRUE(linear.UseLinear);
  EXPECT_TRUE(core::RecordsAsLinear(linear));
  const auto quadratic = EnergyCalibrationFromDetector(RowWith(points, "2"));
  EXPECT_TRUE(quadratic.HasQuadratic);
  EXPECT_FALSE(quadratic.UseLinear);
  EXPECT_FALSE(core::RecordsAsLinear(quadratic));
  // Under order "2" the parabola passes exactly through the points, so channels 150 and 250 give
  // back their energies.
  EXPECT_NEAR(core::ChannelToKeV(quadratic, 150), 80.5, 1e-9);
  EXPECT_NEAR(core::ChannelToKeV(quadratic, 250), 139.5, 1e-9);
}

TEST(RecomputeEnergyCalibration, CollinearPointsDoNotSetTheQuadratic) {
  // Collinear points give no quadratic term, so even order "2" falls back to the line: 0.5 · 400 =
  // 200.
  const auto cal = EnergyCalibrationFromDetector(RowWith({{"100", "50"}, {"200", "100"}, {"300", "150"}}, "2"));
  EXPECT_FALSE(cal.HasQuadratic);
  EXPECT_TRUE(cal.UseLinear); // fit order "2" but no parabola: the line is used
  EXPECT_NEAR(core::ChannelToKeV(cal, 400), 200, 1e-9);
}

TEST(RecomputeEnergyCalibration, EmptyAndUnreadableSlotsAreSkipped) {
  // The middle three slots each have an empty or unreadable cell and are dropped. Only (100, 50)
  // and (200, 100) are left, so Points[1] is channel 200.
  const auto cal = EnergyCalibrationFromDetector(
      RowWith({{"100", "50"}, {"", "70"}, {"150", ""}, {"abc", "80"}, {"200", "100"}}, "1"));
  EXPECT_EQ(cal.PointCount, 2);
  EXPECT_DOUBLE_EQ(cal.Points[1].Channel, 200);
  EXPECT_DOUBLE_EQ(cal.LinearSlope, 0.5);
}

TEST(RecomputeEnergyCalibration, OnlySetsFlagsInPlace) {
  core::TEnergyCalibration cal = EnergyCalibrationFromDetector(RowWith({{"50", "28"}, {"150", "80.5"}, {"250", "139.5"}}, "2"));
  ASSERT_TRUE(cal.HasQuadratic);
  // Recomputes in place, starting from a calibration that already has a parabola.
  RecomputeEnergyCalibration(cal, RowWith({{"100", "50"}, {"200", "100"}}, "1"));
  EXPECT_TRUE(cal.HasQuadratic); // only choosing the linear order clears it
  // After the recompute the quadratic term is zero while HasQuadratic stays set. A calibration
  // built fresh from the same row has the flag clear.
  EXPECT_EQ(cal.QuadC, 0);
  EXPECT_TRUE(cal.UseLinear);
  const core::TEnergyCalibration fresh = EnergyCalibrationFromDetector(RowWith({{"100", "50"}, {"200", "100"}}, "1"));
  EXPECT_FALSE(fresh.HasQuadratic);
}

TEST(RecomputeEnergyCalibration, NoPointsNoCalibration) {
  const auto cal = EnergyCalibrationFromDetector(core::TDetector{});
  EXPECT_EQ(cal.PointCount, 0);
  EXPECT_FALSE(cal.HasLinear);
  EXPECT_FALSE(HasEnergyCalibration(cal));
}

} // namespace
} // namespace zelk::analysis

namespace zelk::analysis {
namespace {

// Each pair fills the next slot with energy text first and channel text second. Slots past the
// vector keep their default values.
TCalibrationSlots Slots(std::vector<std::pair<std::string, std::string>> points) {
  TCalibrationSlots slots;
  for (std::size_t k = 0; k < points.size(); ++k)
    slots[k] = {points[k].first, points[k].second};
  return slots;
}

TEST(NormalizeCalibrationPoints, OrdersByEnergyAndWarnsOfPointsOutOfStep) {
  // The empty slot is dropped and the rest is sorted by energy: 32.89, 356, 661.7. The channels
  // then also rise, so there are no messages.
  const auto sorted = NormalizeCalibrationPoints(Slots({{"661.7", "1323"}, {"32.89", "66"}, {"", ""}, {"356", "712"}}));
  EXPECT_EQ(sorted.Slots, Slots({{"32.89", "66"}, {"356", "712"}, {"661.7", "1323"}}));
  EXPECT_TRUE(sorted.Messages.empty());

  const struct {
    const char* name;
    TCalibrationSlots slots;
    std::vector<std::string> messages;
  } cases[] = {
      {"equal energies warn once", Slots({{"100", "200"}, {"100", "300"}, {"50", "100"}}),
       {std::string(kNotSequentialMessage)}},
      {"a channel out of step", Slots({{"100", "200"}, {"200", "150"}}), {std::string(kNotSequentialMessage)}},
      {"one point", Slots({{"661.7", "1323"}}), {std::string(kTooFewPointsMessage)}},
  };
  // Each case must produce exactly its listed messages. Repeated energies warn only once, a
  // channel that falls while energy rises warns, and a single point warns that there are too few.
  for (const auto& c : cases)
    EXPECT_EQ(NormalizeCalibrationPoints(c.slots).Messages, c.messages) << c.name;
  // Passing true suppresses the warnings.
  EXPECT_TRUE(NormalizeCalibrationPoints(cases[0].slots, true).Messages.empty()) << "no warning at start-up";
}

TEST(CalibrateDetector, FitsStoresAndConvertsBothWays) {
  core::TDetector row;
  // 50 keV at channel 100 and 100 keV at channel 200 give keV = 0.5 ch. The row keeps the energy
  // text and fit order "1".
  auto linear = CalibrateDetector(row, Slots({{"50", "100"}, {"100", "200"}}), false);
  ASSERT_TRUE(linear) << linear.Message();
  EXPECT_DOUBLE_EQ(linear.Value().LinearSlope, 0.5);
  EXPECT_NEAR(linear.Value().LinearIntercept, 0, 1e-12);
  EXPECT_DOUBLE_EQ(linear.Value().LinearFitQuality, 1);
  EXPECT_EQ(linear.Value().QuadC, 0);
  EXPECT_EQ(row.Text(col::kFirstCalibrationEnergy + 1), "100");
  EXPECT_EQ(row.Text(col::kEnergyFitOrder), "1");

  // Energies 51, 94 and 139 at channels 100, 200 and 300 fit keV = 10 + 0.4 ch + 1e-4 ch² exactly;
  // for example 10 + 40 + 1 = 51. The line through them has slope 88 / 200 = 0.44 and intercept
  // 94.667 − 0.44 · 200 = 6.667.
  auto quadratic = CalibrateDetector(row, Slots({{"51", "100"}, {"94", "200"}, {"139", "300"}}), true);
  ASSERT_TRUE(quadratic) << quadratic.Message();
  const auto& q = quadratic.Value();
  EXPECT_NEAR(q.QuadA, 10, 1e-9);
  EXPECT_NEAR(q.QuadB, 0.4, 1e-12);
  EXPECT_NEAR(q.QuadC, 1e-4, 1e-15);
  EXPECT_NEAR(q.LinearSlope, 0.44, 1e-12);
  EXPECT_NEAR(q.LinearIntercept, 6.66666666666667, 1e-9);
  EXPECT_NEAR(q.LinearFitQuality, 0.999827853331038, 1e-12);
  EXPECT_FALSE(q.UseLinear);
  EXPECT_EQ(row.Text(col::kEnergyFitOrder), "2");

  // The quadratic order without a quadratic term: the straight line both ways, no division by a zero term.
  auto collinear = CalibrateDetector(row, Slots({{"50", "100"}, {"100", "200"}, {"150", "300"}}), true);
  ASSERT_TRUE(collinear) << collinear.Message();
  EXPECT_TRUE(collinear.Value().UseLinear);
  EXPECT_FALSE(collinear.Value().HasQuadratic);

  // Every channel from 1 to 4094 of a 4096-channel spectrum must come back within 1e-6 after
  // converting to keV and back, for the line, the parabola and the collinear case.
  for (const auto& calibration : {linear.Value(), q, collinear.Value()})
    for (int c = 1; c <= 4094; ++c)
      ASSERT_NEAR(core::KeVToChannel(calibration, core::ChannelToKeV(calibration, c), 4096), c, 1e-6) << c;
}

TEST(CalibrateDetector, ACalibrationThatCannotBeMadeChangesNothing) {
  core::TDetector row;
  // The first calibration succeeds and fills the row. Every refused case below is compared against
  // the copy taken after it.
  ASSERT_TRUE(CalibrateDetector(row, Slots({{"50", "100"}, {"100", "200"}}), false));
  const core::TDetector before = row;
  const struct {
    const char* name;
    TCalibrationSlots slots;
  } cases[] = {
      {"one point", Slots({{"661.7", "1323"}})},
      {"no point", Slots({})},
      {"every point on one channel", Slots({{"100", "500"}, {"200", "500"}, {"300", "500"}})},
      {"an energy that is not a number", Slots({{"abc", "100"}, {"100", "200"}})},
      {"a channel that is not a number", Slots({{"50", "x"}, {"100", "200"}})},
      {"equal energies only", Slots({{"100", "100"}, {"100", "200"}})},
  };
  for (const auto& c : cases) {
    const auto refused = CalibrateDetector(row, c.slots, false);
    EXPECT_FALSE(refused) << c.name;
    // Each refusal says "Nothing was stored." and leaves every column exactly as it was in the
    // copy.
    EXPECT_NE(refused.Message().find("Nothing was stored."), std::string::npos) << c.name << ": " << refused.Message();
    EXPECT_EQ(row.Columns, before.Columns) << c.name;
  }
}

} // namespace
} // namespace zelk::analysis
