/*
 * Checks how a nuclide's enabled library lines become markers over a spectrum, and how its data is
 * listed. Each marker sits at the line's energy divided by the calibration's keV per channel. Its
 * height is the yield, a flat 100, or yield times efficiency times a factor. Its label is the
 * energy text, with ¹ for the fixture's primary line, ² for its secondary line and ³ for a line
 * that is both.
 */
#include "support/calibrations.h"
#include "analysis/isotope_markers.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zelk::analysis {
namespace {

namespace fs = std::filesystem;
// Fixture folder under the test data directory that the build defines.
const fs::path kLibraryData = fs::path(ZELK_TEST_DATA_DIR) / "library";


TEST(IsotopeMarkers, OneMarkerPerEnabledLineAtItsChannelWithItsMark) {
  // At 0.5 keV per channel the Co-60 lines fall at channels 2346.456 and 2664.984.
  const auto calibration = testing::LinearCalibration(0.5);
  for (const char* file : {"basic.lib", "semicolon.lib"}) {
    SCOPED_TRACE(file);
    const auto load = LoadNuclideLibraryFile(kLibraryData / file);
    ASSERT_TRUE(load.Opened);
    const auto markers = IsotopeMarkers(load.Library, "Co-60", calibration, 4096, TMarkerHeight::Yield);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_DOUBLE_EQ(markers[0].Channel, 1173.228 / 0.5);
    EXPECT_DOUBLE_EQ(markers[0].Height, 99.85);
    EXPECT_EQ(markers[0].Label, "1173.228\u00B9");
    EXPECT_EQ(markers[1].Label, "1332.492\u00B2");
    const auto full = IsotopeMarkers(load.Library, "Am-241", calibration, 4096, TMarkerHeight::Full);
    ASSERT_EQ(full.size(), 2u);
    EXPECT_EQ(full[0].Height, 100);
    EXPECT_EQ(full[1].Label, "59.5409\u00B3");
    EXPECT_EQ(full[0].Label, "26.3446") << "neither primary nor secondary: no mark";
  }
  const auto load = LoadNuclideLibraryFile(kLibraryData / "basic.lib");
  // An empty calibration gives no way to turn energy into channel, so there are no markers at all.
  EXPECT_TRUE(IsotopeMarkers(load.Library, "Co-60", {}, 4096, TMarkerHeight::Yield).empty()) << "no calibration";
  EXPECT_TRUE(IsotopeMarkers(load.Library, "Xx-999", calibration, 4096, TMarkerHeight::Yield).empty());
  // Beyond the spectrum's end (256 channels reach 127.5 keV): only the line inside.
  EXPECT_EQ(IsotopeMarkers(load.Library, "Am-241", calibration, 256, TMarkerHeight::Yield).size(), 2u);
  // Co-60's lowest line needs channel 2346, far past the 256-channel end, so nothing is left.
  EXPECT_TRUE(IsotopeMarkers(load.Library, "Co-60", calibration, 256, TMarkerHeight::Yield).empty());
}

TEST(IsotopeMarkers, EffXHeightIsYieldTimesTheEfficiencyAtTheLinesChannelTimesTheFactor) {
  const auto load = LoadNuclideLibraryFile(kLibraryData / "basic.lib");
  ASSERT_TRUE(load.Opened);
  std::vector<double> asked;
  TMarkerHeightRule rule;
  rule.Mode = TMarkerHeight::EfficiencyTimes;
  rule.Factor = 50;
  // Below channel 2500 the efficiency is 0.02 and above it 0.01, so Co-60's first line (2346.456)
  // takes 0.02 and its second (2664.984) takes 0.01. The callback records each channel it is asked
  // about.
  rule.EfficiencyAtChannel = [&](double channel) {
    asked.push_back(channel);
    return channel < 2500 ? 0.02 : 0.01;
  };
  const auto markers = IsotopeMarkers(load.Library, "Co-60", testing::LinearCalibration(0.5), 4096, rule);
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_EQ(asked, (std::vector<double>{1173.228 / 0.5, 1332.492 / 0.5}));
  // 99.85 × 0.02 × 50 happens to equal the plain yield 99.85.
  EXPECT_DOUBLE_EQ(markers[0].Height, 99.85 * 0.02 * 50);
  // The second height is checked against the Yield-mode height, not a literal, so only the factor
  // 0.01 × 50 is under test.
  EXPECT_NEAR(markers[1].Height / 0.01 / 50, IsotopeMarkers(load.Library, "Co-60", testing::LinearCalibration(0.5), 4096,
                                                            TMarkerHeight::Yield)[1].Height, 1e-9);
  rule.EfficiencyAtChannel = nullptr; // no efficiencies: the yields
  EXPECT_DOUBLE_EQ(IsotopeMarkers(load.Library, "Co-60", testing::LinearCalibration(0.5), 4096, rule)[0].Height, 99.85);
}

TEST(NuclideData, HalfLifeAndTheEnabledLinesInFileOrder) {
  const auto load = LoadNuclideLibraryFile(kLibraryData / "basic.lib");
  const auto data = NuclideDataOf(load.Library, "Am-241");
  ASSERT_TRUE(data);
  // The text joins the half-life value and unit from the nuclide row, and the rows list only
  // enabled lines, so index 1 is the 59.5409 keV line.
  EXPECT_EQ(data->HalfLifeText, "T\u00BD: 432.6 years");
  ASSERT_EQ(data->Rows.size(), 2u);
  EXPECT_EQ(data->Rows[1].Energy, "59.5409\u00B3");
  EXPECT_EQ(data->Rows[1].Yield, "35.92");
  EXPECT_FALSE(NuclideDataOf(load.Library, "Xx-999"));
}

} // namespace
} // namespace zelk::analysis
