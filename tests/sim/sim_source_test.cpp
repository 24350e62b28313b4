// The simulated detector: resolution, Compton edge, and gamma lines read from a library file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sim_source.h"

namespace zelk::sim {
namespace {

TEST(SimSource, ResolutionAndComptonEdge) {
  // At 661.657 keV: about 7 % for NaI, 3 % for LaBr and 0.2 % for HPGe.
  EXPECT_NEAR(FwhmKeV(TDetectorKind::NaI, 661.657), 46.3, 0.1);
  EXPECT_NEAR(FwhmKeV(TDetectorKind::LaBr, 661.657), 19.85, 0.01);
  EXPECT_NEAR(FwhmKeV(TDetectorKind::HPGe, 661.657), 1.32, 0.01);
  EXPECT_NEAR(FwhmKeV(TDetectorKind::NaI, 4 * 661.657), 2 * 46.316, 0.01); // sqrt(E)
  // The Compton edge is E·k/(1 + k) with k = 2E/511 keV: 661.657 × 2.590 / 3.590 = 477.3 keV.
  EXPECT_NEAR(ComptonEdgeKeV(661.657), 477.3, 0.1);
}

TEST(SimSource, ContinuumStaysBelowTheEdgeAndPeakDominatesItsNeighbourhood) {
  TSourceModel source;
  source.Detector = TDetectorKind::HPGe;
  source.Lines = {{"Cs-137", 661.657, 1.0}};
  // With no background, every sample is either the line's photopeak or its continuum.
  source.BackgroundShare = 0;
  TEnergySampler sampler(source);
  std::mt19937_64 rng(3);
  int inPeak = 0, betweenEdgeAndPeak = 0, belowEdge = 0;
  for (int i = 0; i < 20000; ++i) {
    const double e = sampler.Sample(rng);
    // ±3 keV spans about 4.5 FWHM of the 1.32 keV HPGe peak, so nearly all of the peak falls
    // inside.
    if (std::abs(e - 661.657) < 3)
      ++inPeak;
    else if (e > 490 && e < 650)
      ++betweenEdgeAndPeak;
    else if (e < 480)
      ++belowEdge;
  }
  EXPECT_GT(inPeak, 20000 * PhotopeakFraction(TDetectorKind::HPGe, 661.657) * 0.9);
  EXPECT_GT(belowEdge, 20000 / 2);
  // Nothing between 490 and 650 keV: the continuum ends at the 477.3 keV edge, and the narrow peak
  // does not reach down to 650.
  EXPECT_EQ(betweenEdgeAndPeak, 0);
}

TEST(SimSource, LibraryLinesAreTheEnabledRowsWithYieldsInPercent) {
  // CRLF line endings throughout, except on the last row.
  const std::string text = "Nuclide,Use,Comments,Energy,yield,Primary,Secondary\r\n"
                           "Co-60,11,5.2712,years,Cobalt,0,0\r\n"
                           "Co-60,1,\"a, quoted comment\",1173.228,99.85,1,0\r\n"
                           "Co-60,0,\"\",1332.492,99.98,0,1\r\n"
                           "Bad,1,\"\",abc,5,0,0\r\n"
                           "Short,1\r\n"
                           "Cs-137,1,\"\",661.657,85.1,1,0";
  // Only two rows give lines: the Use 11 row, the Use 0 row, the row with energy abc and the
  // two-field row give none, without failing the read, and the comma inside quotes does not split
  // a field.
  const auto lines = ReadLibraryLines(text);
  ASSERT_TRUE(lines.Ok()) << lines.Message();
  ASSERT_EQ(lines.Value().size(), 2u);
  EXPECT_EQ(lines.Value()[0].Nuclide, "Co-60");
  EXPECT_DOUBLE_EQ(lines.Value()[0].EnergyKeV, 1173.228);
  // A yield of 99.85 % becomes a weight of 0.9985.
  EXPECT_NEAR(lines.Value()[0].Weight, 0.9985, 1e-12);
  EXPECT_DOUBLE_EQ(lines.Value()[1].EnergyKeV, 661.657);
  // This text, whose header stops at yield and whose only row has Use 11, is refused.
  EXPECT_FALSE(ReadLibraryLines("Nuclide,Use,Comments,Energy,yield\nX,11,1,years,Y\n").Ok());
}

TEST(SimSource, ReadsTheLibraryFixture) {
  // Binary mode keeps the file's bytes as they are, CR included.
  std::ifstream in(std::string(ZELK_TEST_DATA_DIR) + "/library/basic.lib", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const auto lines = ReadLibraryLines(text.str());
  ASSERT_TRUE(lines.Ok());
  EXPECT_EQ(lines.Value().front().Nuclide, "Am-241");
  EXPECT_DOUBLE_EQ(lines.Value().front().EnergyKeV, 26.3446);
}

} // namespace
} // namespace zelk::sim
