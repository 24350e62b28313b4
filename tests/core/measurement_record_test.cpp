/*
 * Checks the measurement-record helpers with fixed inputs and expected outputs. It covers the code
 * tables that turn analyser setting codes into texts and values, and the fine and overall gain
 * texts. It also covers detector rows read from text cells, per-slot dead time, event weights and
 * clearing, and the energy calibration. The calibration tests build a three-point calibration
 * through ThreePointCalibration, which fills in coefficients and then calls
 * UpdateCalibrationFlags. The flags that ChannelToKeV, KeVToChannel and RecordsAsLinear read
 * therefore come from the coefficients and the fit order text. Table cases run in loops and stream
 * their input on failure.
 */
#include "core/measurement_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace zelk::core {
namespace {

// Each lookup is bounded on both sides: a code one past the last entry, or a negative code, gives
// an empty text or an empty optional rather than a value. AdcChannelsText has entries for 0 to 4
// and ShapingTimeText for 0 to 8.
TEST(CodeTables, CodesGiveTheirTextsAndOutOfRangeGivesNothing) {
  EXPECT_EQ(AdcChannelsText(0), "4096");
  EXPECT_EQ(AdcChannelsText(4), "256");
  EXPECT_EQ(AdcChannelsText(5), "");
  EXPECT_EQ(AdcChannelsText(-1), "");
  // The inverse lookup finds 512 at code 3, while 300 is not in the table and yields no code.
  EXPECT_EQ(AdcCodeFromChannels(512), 3);
  EXPECT_FALSE(AdcCodeFromChannels(300).has_value());
  EXPECT_FALSE(IsAllowedChannelCount(0));
  EXPECT_EQ(CoarseGainValue(2), 15);
  EXPECT_EQ(CoarseGainValue(5), 250);
  EXPECT_FALSE(CoarseGainValue(6).has_value());
  EXPECT_EQ(ShapingTimeText(0), "0.25 \u00B5S");
  EXPECT_EQ(ShapingTimeText(7), "10.0 \u00B5S");
  EXPECT_EQ(ShapingTimeText(8), "Shaped");
  EXPECT_EQ(ShapingTimeText(9), "");
  EXPECT_EQ(InputPolarityText(4), "Shaped Input, Positive Polarity");
  EXPECT_EQ(InputPolarityText(5), "");
  EXPECT_EQ(CableLengthUnitText(0), "in.");
  EXPECT_EQ(CableLengthUnitText(6), "");
  EXPECT_EQ(SampleQuantityUnitText(5), "lb");
  EXPECT_EQ(SampleQuantityUnitText(-1), "");
}

// The expected texts fit a fine factor of (position + 1) / 256 and an overall gain of coarse value
// times fine factor. Position 127 gives 128 / 256 = 0.500, and with coarse code 2 (value 15) that
// is 7.500. Position 0 gives 1 / 256, printed as 0.004.
TEST(Gains, FineAndOverallGainTextsWithThreeDecimals) {
  const struct {
    int coarse;
    int position;
    const char* fine;
    const char* overall;
  } cases[] = {
      {0, 255, "Fine Gain = 1.000", "Overall Gain = 2.000"}, {0, 0, "Fine Gain = 0.004", "Overall Gain = 0.008"},
      {2, 127, "Fine Gain = 0.500", "Overall Gain = 7.500"}, {5, 63, "Fine Gain = 0.250", "Overall Gain = 62.500"},
      {6, 127, "Fine Gain = 0.500", "Overall Gain = 0.000"}, // coarse code out of range
  };
  // An unknown coarse code still gives its fine text, but its overall gain prints as 0.000.
  for (const auto& c : cases) {
    EXPECT_EQ(FineGainText(c.position), c.fine) << c.position;
    EXPECT_EQ(OverallGainText(c.coarse, c.position), c.overall) << c.coarse << "/" << c.position;
  }
  EXPECT_DOUBLE_EQ(FineGainFactor(127), 0.5);
}

// Only a whole number from 0 to 255 is taken, with surrounding spaces allowed. Empty, non-numeric,
// fractional and out-of-range cells all fall back to 127, the position whose factor is 0.5.
TEST(Detector, FineGainPositionReadsMissingOrUnreadableAs127) {
  const struct {
    const char* cell;
    int position;
  } cases[] = {{"", 127}, {"abc", 127}, {"12.5", 127}, {"300", 127}, {"-1", 127}, {"0", 0}, {" 255 ", 255}};
  for (const auto& c : cases) {
    TDetector row;
    row.SetText(detector_column::kFineGain, c.cell);
    EXPECT_EQ(row.FineGainPosition(), c.position) << '"' << c.cell << '"';
  }
  // A row with no cells at all also reads 127, so an untouched detector has a fine gain of 0.5.
  TDetector empty;
  EXPECT_DOUBLE_EQ(FineGainFactor(empty.FineGainPosition()), 0.5);
}

// Writes to column 50 or -1 are dropped without error, and reading them gives an empty text. Point
// 0 sits at columns 13 (energy) and 27 (channel), and point 13 at columns 26 and 40, so 14 points
// in all. Point 14 has no column, and point 1 has an empty channel cell; both give no value.
TEST(Detector, ColumnsOutOfRangeAreIgnoredAndCalibrationPointsMapToTheirColumns) {
  TDetector row;
  row.SetText(50, "x");
  row.SetText(-1, "x");
  EXPECT_EQ(row.Text(50), "");
  row.SetText(13, "661.7");
  row.SetText(27, "1000");
  row.SetText(26, "1332.5");
  row.SetText(40, "2010");
  EXPECT_EQ(row.CalibrationEnergy(0), 661.7);
  EXPECT_EQ(row.CalibrationChannel(0), 1000);
  EXPECT_EQ(row.CalibrationEnergy(13), 1332.5);
  EXPECT_EQ(row.CalibrationChannel(13), 2010);
  EXPECT_FALSE(row.CalibrationEnergy(14).has_value());
  EXPECT_FALSE(row.CalibrationChannel(1).has_value());
  // An unreadable fit order reads as 1, the linear fit.
  row.SetText(detector_column::kEnergyFitOrder, "2");
  EXPECT_EQ(row.EnergyFitOrder(), 2);
  row.SetText(detector_column::kEnergyFitOrder, "x");
  EXPECT_EQ(row.EnergyFitOrder(), 1);
}

// Dead time is the share of pulses not recorded as events: (4000 - 3000) / 4000 x 100 = 25 %. With
// zero pulses the function returns 0 instead of dividing.
TEST(Slot, AverageDeadTimeAndTotals) {
  auto slot = std::make_unique<TMcaSlot>();
  EXPECT_EQ(AverageDeadTimePct(*slot), 0.0); // no pulses: no division
  slot->PulsesTotal = 4000;
  slot->EventsTotal = 3000;
  EXPECT_DOUBLE_EQ(AverageDeadTimePct(*slot), 25.0);
  // 64-bit totals beyond the 32-bit range keep their precision.
  slot->PulsesTotal = 8'000'000'000;
  slot->EventsTotal = 6'000'000'000;
  EXPECT_DOUBLE_EQ(AverageDeadTimePct(*slot), 25.0);

  // TotalCounts adds every channel, the first and the 4096th included: 1.5 + 2.5 = 4.0.
  slot->Spectrum.Counts[0] = 1.5;
  slot->Spectrum.Counts[4095] = 2.5;
  EXPECT_DOUBLE_EQ(TotalCounts(slot->Spectrum), 4.0);
}

// The weight is the event's pulse count limited to the cap: 7 stays 7, 40 becomes 15, and with a
// cap of 1 every pulsed event weighs 1.
TEST(Slot, EventWeightIsCappedAndZeroWithoutPulses) {
  EXPECT_EQ(EventWeight(1, 15), 1);
  EXPECT_EQ(EventWeight(7, 15), 7);
  EXPECT_EQ(EventWeight(40, 15), 15);
  EXPECT_EQ(EventWeight(40, 1), 1); // correction off
  EXPECT_EQ(EventWeight(0, 15), 0);  // an event that reports no pulse still counts as an event
  EXPECT_EQ(EventWeight(5, 0), 1);   // a cap below 1 counts as 1
  // A raw battery reading of 1024 converts to 12.0 V, a ratio consistent with the 550 raw shown as
  // 6.45 in the opening tests.
  EXPECT_DOUBLE_EQ(BatteryVoltsFromRaw(1024), 12.0);
}

// Everything gathered during acquisition is reset: start and stop texts, the pending, last-update
// and stabilisation arrays, all five counters, the rate history and the count rate. The slot's
// index and serial number survive, so the slot stays tied to its analyser.
TEST(Slot, ClearSlotCountsZeroesCountsAndCountersButKeepsIdentity) {
  auto slot = std::make_unique<TMcaSlot>();
  slot->Index = 3;
  slot->SerialNumber = "210000";
  slot->Spectrum.Counts[10] = 5;
  slot->Spectrum.StartedText = "1/2/2026 10:00";
  slot->Spectrum.StoppedText = "1/2/2026 11:00";
  slot->Pending[10] = 2;
  slot->LastUpdateCounts[10] = 3;
  slot->StabCounts[10] = 4;
  slot->EventsThisUpdate = slot->WeightThisUpdate = slot->EventsTotal = slot->PulsesTotal = slot->WeightedTotal = 9;
  slot->RateHistory[79] = 60;
  slot->CountRateCpm = 60;
  ClearSlotCounts(*slot);
  EXPECT_EQ(TotalCounts(slot->Spectrum), 0.0);
  EXPECT_EQ(slot->Spectrum.StartedText, "");
  EXPECT_EQ(slot->Spectrum.StoppedText, "");
  EXPECT_EQ(slot->Pending[10], 0);
  EXPECT_EQ(slot->LastUpdateCounts[10], 0);
  EXPECT_EQ(slot->StabCounts[10], 0);
  EXPECT_EQ(
      slot->EventsThisUpdate + slot->WeightThisUpdate + slot->EventsTotal + slot->PulsesTotal + slot->WeightedTotal, 0);
  EXPECT_EQ(slot->RateHistory[79], 0);
  EXPECT_EQ(slot->CountRateCpm, 0);
  EXPECT_EQ(slot->Index, 3);
  EXPECT_EQ(slot->SerialNumber, "210000");
}

// A calibration of three points with both fits: keV = 0.5 ch + 10 and keV = 1e-5 ch^2 + 0.4 ch + 5.
TEnergyCalibration ThreePointCalibration(std::string_view fitOrder, bool withQuadratic) {
  // Coefficients alone set no flags. UpdateCalibrationFlags must run after they are filled in, as
  // here, for HasLinear, HasQuadratic and UseLinear to match them.
  TEnergyCalibration c;
  c.PointCount = 3;
  c.LinearSlope = 0.5;
  c.LinearIntercept = 10;
  c.LinearFitQuality = 0.99;
  if (withQuadratic) {
    c.QuadA = 5;
    c.QuadB = 0.4;
    c.QuadC = 1e-5;
  }
  UpdateCalibrationFlags(c, fitOrder);
  return c;
}

// HasLinear needs a nonzero fit quality as well as a slope, as noQuality shows. Order "2" selects
// the quadratic only when one exists; without it UseLinear stays true. RecordsAsLinear follows
// UseLinear.
TEST(EnergyCalibration, FlagsFollowTheFitsAndTheFitOrder) {
  const auto linearOrder = ThreePointCalibration("1", true);
  EXPECT_TRUE(linearOrder.HasLinear);
  EXPECT_TRUE(linearOrder.HasQuadratic);
  EXPECT_TRUE(linearOrder.UseLinear);
  EXPECT_TRUE(RecordsAsLinear(linearOrder));
  const auto quadraticOrder = ThreePointCalibration("2", true);
  EXPECT_FALSE(quadraticOrder.UseLinear);
  EXPECT_FALSE(RecordsAsLinear(quadraticOrder));
  const auto noQuadratic = ThreePointCalibration("2", false);
  EXPECT_FALSE(noQuadratic.HasQuadratic);
  EXPECT_TRUE(noQuadratic.UseLinear);

  TEnergyCalibration noQuality;
  noQuality.LinearSlope = 0.5;
  UpdateCalibrationFlags(noQuality, "1");
  EXPECT_FALSE(noQuality.HasLinear);
}

// At channel 1000 the linear fit gives 0.5 x 1000 + 10 = 510 keV and the quadratic 10 + 400 + 5 =
// 415 keV, so the two fit orders are told apart by value.
TEST(EnergyCalibration, ChannelToKeVByPointCountAndFitOrder) {
  const double ch = 1000;
  const double linear = 0.5 * ch + 10;
  const double quadratic = 1e-5 * ch * ch + 0.4 * ch + 5;

  EXPECT_DOUBLE_EQ(ChannelToKeV(ThreePointCalibration("1", true), ch), linear);
  EXPECT_DOUBLE_EQ(ChannelToKeV(ThreePointCalibration("2", true), ch), quadratic);

  // Three points, no quadratic fit, order "2" and no linear fit either: no calibration applies.
  auto none = ThreePointCalibration("2", false);
  // Zeroing the quality changes the flags only once UpdateCalibrationFlags runs again; then
  // neither fit exists and the sentinel kNoCalibrationKeV is returned.
  none.LinearFitQuality = 0;
  UpdateCalibrationFlags(none, "2");
  EXPECT_EQ(ChannelToKeV(none, ch), kNoCalibrationKeV);

  // Two points or fewer: the stored linear coefficients, whatever the flags.
  TEnergyCalibration twoPoints;
  // The flags are left unset here, yet 2 x 10 + 1 = 21 is still computed from the stored
  // coefficients. A default calibration gives 0 because its coefficients are zero.
  twoPoints.PointCount = 2;
  twoPoints.LinearSlope = 2;
  twoPoints.LinearIntercept = 1;
  EXPECT_DOUBLE_EQ(ChannelToKeV(twoPoints, 10), 21);
  EXPECT_DOUBLE_EQ(ChannelToKeV(TEnergyCalibration{}, 10), 0);
}

// The round trip through either fit returns the starting channel; the quadratic gets a looser
// tolerance because its inverse goes through a square root.
TEST(EnergyCalibration, KeVToChannelInvertsBothFits) {
  const auto linear = ThreePointCalibration("1", true);
  EXPECT_NEAR(KeVToChannel(linear, ChannelToKeV(linear, 1234), 4096), 1234, 1e-9);
  const auto quadratic = ThreePointCalibration("2", true);
  EXPECT_NEAR(KeVToChannel(quadratic, ChannelToKeV(quadratic, 1234), 4096), 1234, 1e-6);
}

// Every result must be finite. A linear result is clamped to 0 .. channels - 1, so 1e6 keV with
// 1024 channels gives 1023. A quadratic result is kept between 1 and the smaller of 4094 and
// channels - 1. NaN input, a zero slope, no calibration and zero channels all give 0.
TEST(EnergyCalibration, KeVToChannelStaysInsideTheSpectrum) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto linear = ThreePointCalibration("1", true);
  auto zeroSlope = linear;
  zeroSlope.LinearSlope = 0; // flags claim a fit the coefficients do not give
  auto quadratic = ThreePointCalibration("2", true);
  auto downward = quadratic; // keV = -1e-4 ch^2 + 0.4 ch + 5 tops out near 405 keV
  downward.QuadC = -1e-4;
  auto flat = quadratic; // QuadC == 0 behind HasQuadratic: the quadratic degenerates to a line
  flat.QuadC = 0;
  auto constant = flat;
  constant.QuadB = 0;
  const TEnergyCalibration none;

  const struct {
    const char* name;
    const TEnergyCalibration& cal;
    double keV;
    int channels;
    double expected;
  } cases[] = {
      {"linear beyond last channel", linear, 1e6, 1024, 1023},
      {"linear negative result", linear, 0, 4096, 0},
      {"linear +inf keV", linear, inf, 4096, 4095},
      {"linear -inf keV", linear, -inf, 4096, 0},
      {"linear NaN keV", linear, nan, 4096, 0},
      {"linear zero slope", zeroSlope, 500, 4096, 0},
      {"quadratic capped at 4094", quadratic, 1e6, 4096, 4094},
      {"quadratic capped by channel count", quadratic, 1e6, 256, 255},
      {"quadratic non-positive root becomes 1", quadratic, 0, 4096, 1},
      {"quadratic negative discriminant", downward, 1000, 4096, 1},
      {"quadratic NaN keV", quadratic, nan, 4096, 0},
      {"quadratic +inf keV", quadratic, inf, 4096, 4094},
      {"quadratic -inf keV", quadratic, -inf, 4096, 1},
      {"quadratic with QuadC 0", flat, 0.4 * 100 + 5, 4096, 100},
      {"quadratic with QuadB and QuadC 0", constant, 100, 4096, 1},
      {"no calibration", none, 500, 4096, 0},
      {"no channels", linear, 500, 0, 0},
  };
  for (const auto& c : cases) {
    const double channel = KeVToChannel(c.cal, c.keV, c.channels);
    EXPECT_TRUE(std::isfinite(channel)) << c.name;
    EXPECT_NEAR(channel, c.expected, 1e-9) << c.name;
  }
}

} // namespace
} // namespace zelk::core
