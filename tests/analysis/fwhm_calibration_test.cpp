// The FWHM calibration without a window: the growing smoothing window, the measurement of a peak
// (a Gaussian on a sloped background, a flat region, peaks at both ends of every channel count), the width
// steps and bounds, the store into the detector row and the report picture's lines.
#include "support/calibrations.h"
#include "analysis/fwhm_calibration.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zelk::analysis {
namespace {

namespace col = core::detector_column;
using TChannels = std::array<double, core::kMaxChannels>;


// Twelve counts in each of 1024 channels: wherever the whole window fits, the smoothed value stays
// 12.
TEST(SmoothGrowingWindow, AConstantIsKeptAndTheTopChannelsAreDividedByTheWholeWidth) {
  TChannels input{};
  for (int c = 0; c < 1024; ++c)
    input[c] = 12;
  const TChannels out = SmoothGrowingWindow(input, 1024);
  EXPECT_DOUBLE_EQ(out[0], 12);
  EXPECT_DOUBLE_EQ(out[500], 12);
  EXPECT_DOUBLE_EQ(out[1016], 12);
  // W = 7 there; the window is cut at N − 2 but still divided by 7; the last channel is copied.
  EXPECT_DOUBLE_EQ(out[1020], 72.0 / 7);
  EXPECT_DOUBLE_EQ(out[1021], 60.0 / 7);
  EXPECT_DOUBLE_EQ(out[1022], 48.0 / 7);
  EXPECT_DOUBLE_EQ(out[1023], 12);
  // Channels at or above the channel count stay zero in the kMaxChannels array.
  EXPECT_EQ(out[1024], 0) << "nothing above the spectrum";
}

TEST(SmoothGrowingWindow, TheWidthBecomesTheLastOddRoundedQuarterRoot) {
  // An impulse at channel c gives 1 / W there: W = 3 from 101, 5 from 325, 7 from 677 (√i / 4 = 2.5, 4.5
  // and 6.5 just before round to the even 2, 4 and 6, which leave W as it was).
  const struct {
    int channel;
    int width;
  } cases[] = {{0, 1},   {99, 1},  {100, 1},  {101, 3},  {200, 3},  {324, 3},  {325, 5},  {500, 5},
               {676, 5}, {677, 7}, {1000, 7}, {1155, 7}, {1156, 7}, {1157, 9}, {4000, 15}};
  // Worked example: √1156 / 4 is exactly 8.5, which gives the even 8, so W stays 7. √1157 / 4 is
  // just above 8.5, which gives 9, so W becomes 9. At 4000, 15.8 gives the even 16, which leaves W
  // at 15.
  for (const auto& c : cases) {
    TChannels input{};
    input[c.channel] = 1;
    const TChannels out = SmoothGrowingWindow(input, 4096);
    EXPECT_DOUBLE_EQ(out[c.channel], 1.0 / c.width) << "channel " << c.channel;
    // The window spans W channels centred on the impulse.
    // Above it the width is the same or larger: away from a change of width the window of channel c + W div 2
    // still reaches the impulse, the next one no more.
    if (c.channel == 200 || c.channel == 500 || c.channel == 1000 || c.channel == 4000) {
      // For channel 200 with W = 3, channel 201's window 200..202 still holds the impulse, giving
      // 1/3, while channel 202's window 201..203 misses it.
      EXPECT_DOUBLE_EQ(out[c.channel + c.width / 2], 1.0 / c.width) << c.channel;
      EXPECT_EQ(out[c.channel + c.width / 2 + 1], 0) << c.channel;
    }
  }
}

TEST(SmoothGrowingWindow, EveryChannelCountKeepsItsLastChannel) {
  for (int n : {256, 512, 1024, 2048, 4096}) {
    TChannels input{};
    for (int c = 0; c < n; ++c)
      input[c] = 5;
    // For each channel count the top channel is copied and keeps 5. The channel below it is
    // divided by a cut-short window and falls under 5.
    const TChannels out = SmoothGrowingWindow(input, n);
    EXPECT_DOUBLE_EQ(out[n - 1], 5) << n;
    EXPECT_LT(out[n - 2], 5) << n;
    // At 4096 channels there is no channel n inside the array to check.
    if (n < 4096) {
      EXPECT_EQ(out[n], 0) << n;
    }
  }
}

// A Gaussian of the given FWHM (channels) and area on a falling straight background.
core::TSpectrum GaussianOnSlope(double centre, double fwhmChannels, double height, int n = 4096) {
  core::TSpectrum s;
  s.ChannelCount = n;
  // FWHM = 2√(2 ln 2) σ ≈ 2.3548 σ, so a width of 36 channels gives σ ≈ 15.29.
  const double sigma = fwhmChannels / (2 * std::sqrt(2 * std::log(2.0)));
  for (int c = 0; c < n; ++c) {
    // The background falls 0.05 per channel from 300 and is still 95.25 at channel 4095.
    const double background = std::max(0.0, 300 - 0.05 * c);
    s.Counts[c] = background + height * std::exp(-(c - centre) * (c - centre) / (2 * sigma * sigma));
  }
  return s;
}

TEST(MeasureFwhm, AGaussianOnASlopedBackgroundMeasuresItsTrueWidthWithinAFewPercent) {
  const auto calibration = testing::LinearCalibration(0.5, 0); // 0.5 keV per channel
  const struct {
    double centre;
    double fwhmChannels;
    double pickOffset;
  } cases[] = {{1323.4, 36, 0}, {1323.4, 36, 20}, {2500, 50, -30}, {700, 40, 10}};
  for (const auto& c : cases) {
    const core::TSpectrum spectrum = GaussianOnSlope(c.centre, c.fwhmChannels, 4000);
    TFwhmPick pick;
    pick.Channel = c.centre + c.pickOffset;
    pick.Slot1 = &spectrum;
    pick.Calibration = calibration;
    const auto measured = MeasureFwhm(pick, 3.5);
    ASSERT_TRUE(measured) << measured.Message();
    const auto& m = measured.Value().Measurement;
    EXPECT_NEAR(m.CentroidChannel, c.centre, 1) << c.centre;
    const double trueKeV = c.fwhmChannels * 0.5;
    // The half-maximum channels are whole channels just below half: at most one channel wide on each side.
    EXPECT_NEAR(m.FwhmKeV, trueKeV, 0.055 * trueKeV) << c.centre;
    EXPECT_GE(m.FwhmKeV, 0.99 * trueKeV) << c.centre;
    EXPECT_NEAR(m.ResolutionFraction, m.FwhmKeV / m.CentroidKeV, 1e-12);
    // The multiplier m satisfies FWHM = m √E. For the 36-channel case, 18 keV at 661.7 keV gives
    // 18 / 25.72 ≈ 0.70.
    EXPECT_NEAR(measured.Value().SqrtToFwhm, m.FwhmKeV / std::sqrt(m.CentroidKeV), 1e-12);
    EXPECT_LT(m.HalfLeft, m.CentroidChannel);
    EXPECT_GT(m.HalfRight, m.CentroidChannel);
    // The region is 3.5 FWHM wide, centred on the peak; the net peak holds (almost) all the Gaussian's area.
    const double regionKeV = (m.RegionRight - m.RegionLeft) * 0.5;
    EXPECT_NEAR(regionKeV, 3.5 * trueKeV, 0.1 * 3.5 * trueKeV);
    // The Gaussian's area is height · σ · √(2π): 4000 · 15.29 · 2.507 ≈ 153,300 for the 36-channel
    // case.
    const double area = 4000 * c.fwhmChannels / (2 * std::sqrt(2 * std::log(2.0))) * std::sqrt(2 * M_PI);
    EXPECT_NEAR(m.NetSum, area, 0.03 * area) << c.centre;
    // The gross sum includes the background under the region, so it exceeds the net. The net array
    // is zero just outside the region.
    EXPECT_GT(m.GrossSum, m.NetSum);
    EXPECT_EQ(m.Net[m.RegionLeft - 1], 0);
    EXPECT_EQ(m.Net[m.RegionRight + 1], 0);
  }
}

TEST(MeasureFwhm, AFlatRegionMeasuresNothingAndItsMultiplierCannotBeStored) {
  core::TSpectrum spectrum; // all zero
  TFwhmPick pick;
  pick.Channel = 1000;
  pick.Slot1 = &spectrum;
  pick.Calibration = testing::LinearCalibration(0.5, 0);
  // A flat region gives a measurement with zero width rather than a refusal.
  const auto measured = MeasureFwhm(pick, 3.5);
  ASSERT_TRUE(measured);
  const auto& m = measured.Value().Measurement;
  EXPECT_EQ(m.FwhmKeV, 0);
  EXPECT_EQ(ResolutionLabel(m), "Resolution = 0.000 keV, 0.00%");
  // Channel 1000 at 0.5 keV per channel is 500 keV.
  EXPECT_EQ(CentroidLabel(m), "Centroid energy = 500.000 keV (chn 1000)");
  EXPECT_EQ(measured.Value().SqrtToFwhm, 0);
  EXPECT_EQ(SqrtMultiplierText(measured.Value().SqrtToFwhm), "0");

  core::TDetector row;
  row.SetText(col::kSqrtToFwhm, "1.1");
  row.SetText(col::kFwhmToPeak, "3.5");
  // The multiplier text "0" is refused by the store, and both cells keep their earlier values.
  const auto stored = StoreFwhmModel(row, SqrtMultiplierText(measured.Value().SqrtToFwhm), "3.5");
  EXPECT_FALSE(stored);
  EXPECT_EQ(stored.Message(), kBadSqrtMultiplierMessage);
  EXPECT_EQ(row.Text(col::kSqrtToFwhm), "1.1") << "the stored model stays";
  EXPECT_EQ(row.Text(col::kFwhmToPeak), "3.5");
}

TEST(MeasureFwhm, PeaksAtBothEndsOfEveryChannelCountStayInsideTheArrays) {
  // Above 0 keV at channel 0, so that the lowest channels can be measured.
  const auto calibration = testing::LinearCalibration(0.5, 20);
  for (int n : {256, 512, 1024, 2048, 4096}) {
    // Centres at the bottom channels and the top channels of each count, with σ = 10 since 2σ² =
    // 200.
    for (int centre : {0, 1, 2, 5, n - 4, n - 2, n - 1}) {
      core::TSpectrum spectrum;
      spectrum.ChannelCount = n;
      // A peak that rises to the edge of the spectrum: the first estimate walks off the end without a stop.
      for (int c = 0; c < n; ++c)
        spectrum.Counts[c] = 100 + 1000 * std::exp(-(c - centre) * (c - centre) / 200.0);
      // Each peak is picked at its centre and 30 channels above it, clamped into the spectrum.
      for (double pickAt : {static_cast<double>(centre), std::clamp(centre + 30.0, 0.0, n - 1.0)}) {
        TFwhmPick pick;
        pick.Channel = pickAt;
        pick.Slot1 = &spectrum;
        pick.Calibration = calibration;
        // The smallest and largest allowed multipliers must also keep the region within channels
        // 2..n − 3.
        for (double width : {kMinPeakWidthMultiplier, 3.5, kMaxPeakWidthMultiplier}) {
          const auto measured = MeasureFwhm(pick, width);
          ASSERT_TRUE(measured) << n << " " << centre;
          const auto& m = measured.Value().Measurement;
          // The maximum is searched within 50 channels; the copied top channel beats its clipped neighbours.
          EXPECT_LE(std::abs(m.CentroidChannel - static_cast<int>(pickAt)), 50);
          // Near the top the maximum search can settle on the copied last channel, so the centroid
          // is only compared with the centre below n − 4.
          if (centre < n - 4) {
            EXPECT_NEAR(m.CentroidChannel, centre, 1) << n << " " << centre;
          }
          EXPECT_GE(m.RegionLeft, 2);
          EXPECT_LE(m.RegionRight, n - 3);
          EXPECT_LE(m.RegionLeft, m.RegionRight);
          EXPECT_GE(m.HalfLeft, 0);
          EXPECT_LE(m.HalfRight, n - 1);
          EXPECT_TRUE(std::isfinite(m.FwhmKeV));
          EXPECT_TRUE(std::isfinite(measured.Value().SqrtToFwhm));
          // Whatever the edge case, the label shows numbers and never nan or infinity.
          EXPECT_EQ(ResolutionLabel(m).find("nan"), std::string::npos);
          EXPECT_EQ(ResolutionLabel(m).find("NAN"), std::string::npos);
          EXPECT_EQ(ResolutionLabel(m).find("INF"), std::string::npos);
        }
      }
    }
  }
}

TEST(MeasureFwhm, APeakOutsideTheSpectrumOrAtOrBelowZeroKeVIsRefused) {
  core::TSpectrum spectrum = GaussianOnSlope(100, 10, 1000, 1024);
  TFwhmPick pick;
  pick.Slot1 = &spectrum;
  // 0.5 · 100 − 50 = 0, so channel 100 sits exactly at 0 keV and is refused. With −80 the same
  // channel is at −30 keV.
  pick.Calibration = testing::LinearCalibration(0.5, -50); // 0 keV at channel 100
  pick.Channel = 100;
  auto refused = MeasureFwhm(pick, 3.5);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.Message(), kPeakAtOrBelowZeroMessage);
  pick.Calibration = testing::LinearCalibration(0.5, -80);
  EXPECT_FALSE(MeasureFwhm(pick, 3.5));
  pick.Calibration = testing::LinearCalibration(0.5, 0);
  // Negative channels, 1023.6 (past the last channel 1023), positions beyond the array, NaN and
  // infinity all give the outside-spectrum message.
  for (double outside : {-1.0, 1023.6, 5000.0, double(NAN), double(INFINITY)}) {
    pick.Channel = outside;
    const auto out = MeasureFwhm(pick, 3.5);
    ASSERT_FALSE(out) << outside;
    EXPECT_EQ(out.Message(), kPeakOutsideSpectrumMessage);
  }
  pick.Channel = 100;
  // With a zero offset channel 100 is 50 keV, and the same pick is accepted.
  EXPECT_TRUE(MeasureFwhm(pick, 3.5));
}

TEST(MeasureFwhm, TheDualModeKeepsTheFirstEstimateOfBothAnalysersCounts) {
  const core::TSpectrum one = GaussianOnSlope(1000, 30, 2000);
  core::TSpectrum two; // slot 2 doubles the peak; the first estimate reads the sum
  // Slot 2 gets the same counts as slot 1, so the first estimate reads twice the peak.
  two.Counts = one.Counts;
  TFwhmPick pick;
  pick.Channel = 1000;
  pick.Slot1 = &one;
  pick.Slot2 = &two;
  pick.Calibration = testing::LinearCalibration(0.5, 0);
  const auto measured = MeasureFwhm(pick, 3.5);
  ASSERT_TRUE(measured);
  const auto& m = measured.Value().Measurement;
  // With a second slot no region is set, so RegionLeft and NetSum stay 0. The width is the
  // distance between the half-maximum channels at 0.5 keV each.
  EXPECT_EQ(m.RegionLeft, 0) << "no region in the dual mode";
  EXPECT_EQ(m.NetSum, 0);
  EXPECT_DOUBLE_EQ(m.FwhmKeV, (m.HalfRight - m.HalfLeft) * 0.5);
  // The true FWHM is 30 channels · 0.5 = 15 keV.
  EXPECT_NEAR(m.FwhmKeV, 15, 2.5);
}

TEST(FwhmRefresh, AWiderRegionStaysCentredAndReDerivesTheMultiplier) {
  const core::TSpectrum spectrum = GaussianOnSlope(1500, 30, 3000);
  TFwhmPick pick;
  pick.Channel = 1500;
  pick.Slot1 = &spectrum;
  pick.Calibration = testing::LinearCalibration(0.5, 0);
  auto measured = MeasureFwhm(pick, 3.5);
  ASSERT_TRUE(measured);
  TFwhmMeasurement m = measured.Value().Measurement;
  const int width = m.RegionRight - m.RegionLeft;
  double sqrtToFwhm = measured.Value().SqrtToFwhm;
  std::string peak = "3.5";
  // Three small steps from 3.5 give 3.53. Each RefreshFwhm measures m again in place for the new
  // multiplier and returns the new square-root multiplier.
  for (int k = 0; k < 3; ++k) {
    peak = StepPeakWidth(peak, kSmallStep);
    sqrtToFwhm = RefreshFwhm(m, pick.Calibration, sqrtToFwhm, *ParsePeakWidth(peak));
  }
  EXPECT_EQ(peak, "3.53");
  EXPECT_GE(m.RegionRight - m.RegionLeft, width);
  // Ten large steps at once take 3.53 to 4.53, which widens the region by more than 20 channels
  // while keeping it centred on 1500.
  peak = StepPeakWidth(peak, 10 * kLargeStep);
  sqrtToFwhm = RefreshFwhm(m, pick.Calibration, sqrtToFwhm, *ParsePeakWidth(peak));
  EXPECT_EQ(peak, "4.53");
  EXPECT_GT(m.RegionRight - m.RegionLeft, width + 20);
  EXPECT_NEAR((m.RegionLeft + m.RegionRight) / 2.0, 1500, 1);
  // 30 channels at 0.5 keV is 15 keV at 750 keV, so multiplier · √750 is close to 15.
  EXPECT_NEAR(sqrtToFwhm * std::sqrt(750.0), 15, 1.1); // whole channels of 0.5 keV on each side
}

TEST(PeakWidthEntry, StepsAddExactlyAndStayWithinTheBounds) {
  std::string text = "3.5";
  for (int k = 0; k < 3; ++k)
    text = StepPeakWidth(text, kSmallStep);
  EXPECT_EQ(text, "3.53");
  EXPECT_EQ(*ParsePeakWidth(text), 3.53);
  const struct {
    const char* from;
    int delta;
    const char* to;
  } cases[] = {{"3.53", -kLargeStep, "3.43"},   {"0.1", -kSmallStep, "0.09"}, {"0.005", -kSmallStep, "0.001"},
               {"0.001", -kLargeStep, "0.001"}, {"99.95", kLargeStep, "100"}, {"100", kSmallStep, "100"},
               {"", kSmallStep, "2.36"},        {"abc", -kSmallStep, "2.34"}, {"2.35", -kLargeStep, "2.25"},
               {"0.3", -kLargeStep, "0.2"},     {"1e3", -kSmallStep, "99.99"}};
  // Steps are clamped to 0.001..100: 0.005 − 0.01 stops at 0.001, and 99.95 + 0.1 stops at 100.
  // Empty or unreadable text steps from 2.35, and "1e3" is first held to 100 and then stepped down
  // to 99.99.
  for (const auto& c : cases)
    EXPECT_EQ(StepPeakWidth(c.from, c.delta), c.to) << c.from << " " << c.delta;
  // Ten small steps up and down come back exactly.
  text = "2.35";
  // Ten small steps up and then ten down return exactly to "2.35", with no drift in the text.
  for (int k = 0; k < 10; ++k)
    text = StepPeakWidth(text, kSmallStep);
  EXPECT_EQ(text, "2.45");
  for (int k = 0; k < 10; ++k)
    text = StepPeakWidth(text, -kSmallStep);
  EXPECT_EQ(text, "2.35");
}

TEST(PeakWidthEntry, AcceptsFromAThousandthToAHundredBoundsIncluded) {
  EXPECT_EQ(ParsePeakWidth("0.001"), 0.001);
  EXPECT_EQ(ParsePeakWidth("100"), 100);
  EXPECT_EQ(ParsePeakWidth(" 3.5 "), 3.5);
  // Values just outside either bound, zero, negatives, empty text, words, inf and nan are all
  // refused.
  for (const char* bad : {"0.0009", "100.0001", "0", "-1", "", "x", "inf", "nan"})
    EXPECT_FALSE(ParsePeakWidth(bad)) << bad;
}

TEST(FwhmModelRow, OpeningFillsEmptyCellsAndStoreWritesTheEntriesOrTheirDefaults) {
  core::TDetector row;
  // Returns true when it filled an empty cell, with "1" and "3.5" as defaults. It returns false
  // once both cells hold text.
  EXPECT_TRUE(FillFwhmDefaults(row));
  EXPECT_EQ(row.Text(col::kSqrtToFwhm), "1");
  EXPECT_EQ(row.Text(col::kFwhmToPeak), "3.5");
  row.SetText(col::kSqrtToFwhm, "0.9");
  row.SetText(col::kFwhmToPeak, "2.7");
  EXPECT_FALSE(FillFwhmDefaults(row));
  EXPECT_EQ(row.Text(col::kSqrtToFwhm), "0.9");

  // An empty peak-width entry stores "2.35", not the 3.5 that filling uses. An empty multiplier
  // stores "1".
  auto stored = StoreFwhmModel(row, "0.912345", "");
  ASSERT_TRUE(stored);
  EXPECT_EQ(row.Text(col::kSqrtToFwhm), "0.912345");
  EXPECT_EQ(row.Text(col::kFwhmToPeak), "2.35");
  EXPECT_EQ(stored.Value().FwhmToPeakMultiplier, 2.35);
  stored = StoreFwhmModel(row, "", "3.53");
  ASSERT_TRUE(stored);
  EXPECT_EQ(row.Text(col::kSqrtToFwhm), "1");
  EXPECT_EQ(row.Text(col::kFwhmToPeak), "3.53");

  const struct {
    const char* sqrt;
    const char* width;
    std::string_view message;
  } refused[] = {{"0", "3.5", kBadSqrtMultiplierMessage},   {"-0.5", "3.5", kBadSqrtMultiplierMessage},
                 {"inf", "3.5", kBadSqrtMultiplierMessage}, {"nan", "3.5", kBadSqrtMultiplierMessage},
                 {"one", "3.5", kBadSqrtMultiplierMessage}, {"0.9", "0", kBadPeakWidthMessage},
                 {"0.9", "100.5", kBadPeakWidthMessage}};
  // Each refusal gives its own message and leaves both cells as the last successful store set
  // them.
  for (const auto& r : refused) {
    const auto out = StoreFwhmModel(row, r.sqrt, r.width);
    ASSERT_FALSE(out) << r.sqrt << " " << r.width;
    EXPECT_EQ(out.Message(), r.message);
    EXPECT_EQ(row.Text(col::kSqrtToFwhm), "1");
    EXPECT_EQ(row.Text(col::kFwhmToPeak), "3.53");
  }
}

TEST(FwhmReport, TitleAndFooterLinesInTheirOrderAndThePictureGrowsWithThem) {
  TFwhmMeasurement m;
  m.FwhmKeV = 1.23456;
  m.CentroidKeV = 661.7;
  m.ResolutionFraction = m.FwhmKeV / m.CentroidKeV;
  m.PickedKeV = 661.656;
  m.GrossSum = 12345.6;
  m.NetSum = 10000.4;
  TFwhmReportInput in;
  in.Measurement = &m;
  in.AnalyserSerial = "200001";
  in.Detector.SetText(col::kDetector, "NaI");
  in.Detector.SetText(col::kSerialNumber, "D-77");
  in.Detector.SetText(col::kDescription, "2x2");
  in.Detector.SetText(col::kCableLength, "3");
  in.Detector.SetText(col::kCableLengthUnits, "ft.");
  in.Detector.SetText(col::kHighVoltage, "850");
  in.Detector.SetText(col::kThreshold, "20");
  in.Hardware.CoarseGainCode = 2; // 15
  // Fine gain position 127 shows as 0.500, so the overall gain is 15 · 0.5 = 7.5.
  in.Hardware.FineGainPosition = 127;
  // 300.4 s prints as 300 seconds and as 300.4 / 60 = 5.007 minutes.
  in.RealTimeSec = 300.4;
  in.Settings.CommentText = "First line\nSecond line\n";
  const auto lines = FwhmReportLines(in);
  const std::vector<std::string> title = {
      "ZELK-II Resolution Report",  "ZELK-II S/N 200001",  "Hardware Settings:",
      "\tOperating Voltage = 850V", "\tCoarse Gain = 15",  "\tFine Gain = 0.500",
      "\tOverall Gain = 7.500",     "\tThreshold = 20 mV", "\tAcquisition Time = 300 seconds = 5.007 minutes"};
  // Bkgd is gross − net: 12345.6 − 10000.4 = 2345.2, shown as 2345. The resolution is 1.23456 /
  // 661.7 = 0.187 %, shown as 0.19.
  const std::vector<std::string> footer = {"Resolution = 1.235 keV (0.19 %) at 661.66 keV",
                                           "Gross = 12346 counts",
                                           "Net = 10000 counts",
                                           "Bkgd = 2345 counts",
                                           "Detector s/n D-77, NaI 2x2, 3 ft. cable",
                                           "First line",
                                           "Second line"};
  EXPECT_EQ(lines.Title, title);
  EXPECT_EQ(lines.Footer, footer);
  // The bare report below has 2 lines and height 414, while this one has 16 lines. The 196 extra
  // pixels come to 14 per line.
  EXPECT_EQ(lines.Height, 400 + 14 * 15);

  // All settings off and edition 1 leave only the title and the resolution line; the comment text
  // is ignored.
  in.Settings = {false, false, false, false, false, false, "ignored"};
  in.EditionCode = 1;
  auto bare = FwhmReportLines(in);
  EXPECT_EQ(bare.Title, std::vector<std::string>{"BRIX Resolution Report"});
  EXPECT_EQ(bare.Footer.size(), 1u);
  EXPECT_EQ(bare.Height, 414) << "the resolution line is the second line";
  in.EditionCode = 2;
  EXPECT_EQ(FwhmReportLines(in).Title[0], "KOVA Resolution Report");
  in.EditionCode = 0;
  // An enabled comment with empty text adds no footer lines.
  in.Settings.Comment = true;
  in.Settings.CommentText = "";
  EXPECT_EQ(FwhmReportLines(in).Footer.size(), 1u) << "an empty comment box has no lines";

  // Nothing measured or not finite: numbers, never NAN or INF.
  m = {};
  m.FwhmKeV = NAN;
  m.ResolutionFraction = INFINITY;
  m.GrossSum = -INFINITY;
  in.Settings = {};
  for (const auto& line : FwhmReportLines(in).Footer) {
    EXPECT_EQ(line.find("NAN"), std::string::npos) << line;
    EXPECT_EQ(line.find("INF"), std::string::npos) << line;
  }
  EXPECT_EQ(ResolutionLabel(m), "Resolution = 0.000 keV, 0.00%");
}

TEST(FwhmReport, TheCommentSurvivesTheSettingsFileOnOneLine) {
  // Each comment, including literal backslashes and a trailing backslash, encodes onto one line
  // and decodes back unchanged.
  for (const std::string comment : {"Howdy", "", "two\nlines", "back\\slash\\n not a break", "\n\n", "a\\"}) {
    const std::string value = EncodeCommentValue(comment);
    EXPECT_EQ(value.find('\n'), std::string::npos);
    EXPECT_EQ(DecodeCommentValue(value), comment) << value;
  }
  // CR LF becomes the single escape "\n", so carriage returns do not survive.
  EXPECT_EQ(EncodeCommentValue("a\r\nb"), "a\\nb");
}

} // namespace
} // namespace zelk::analysis
