/*
 * Exercises the library analysis that looks for each nuclide's active lines in a net spectrum. It
 * covers how the smoothing window scales with channel count, which cells the running mean writes,
 * and each line's search window and critical level. It also covers when a nuclide counts as
 * identified, what activity it gets, and how degenerate lines, short spectra and zero counting
 * time stay finite. The rig supplies shape, net counts, background rate, lines, channel count and
 * time.
 */
#include "analysis/library_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/library_spectra.h"

namespace zelk::analysis {
namespace {

using zelk::testing::ActiveLinesOf;
using zelk::testing::FlatWithPeaks;
using zelk::testing::TTestNuclide;

// Counting time in seconds, used to turn background counts into the per-second rate the rig takes.
constexpr double kT = 600; // s

struct Rig : zelk::testing::TLibraryRig {
  // On failure the expectation is recorded and an empty analysis is returned. Later .at() calls
  // then throw into a test failure instead of reading a failed result.
  TLibraryAnalysis Run(TLibraryAnalysisSettings settings = {}) {
    auto result = Analyse(settings);
    EXPECT_TRUE(result) << result.Message();
    return result ? result.Value() : TLibraryAnalysis{};
  }
};

const TTestNuclide kCs137{"Cs-137", {{"661.657", "85.1", true}}};
// The third field marks the primary line, so Co-60's primary here is 1332.492, not 1173.228.
const TTestNuclide kCo60{"Co-60", {{"1173.228", "99.85", false}, {"1332.492", "99.9826", true}}};

TEST(LibrarySmoothing, WindowFollowsTheChannelCount) {
  struct Case {
    int Smooth, Channels, Window;
  };
  // The cases follow Smooth × Channels / 4096 rounded down, at least 1 (10 at 3000 gives 7). At
  // 512 channels or fewer the window is 1 even for 30, and it is capped by the channel count (9000
  // at 4096 gives 4096).
  for (const Case c : {Case{10, 256, 1}, Case{10, 1024, 2}, Case{10, 2048, 5}, Case{10, 4096, 10}, Case{10, 512, 1},
                       Case{30, 512, 1}, Case{10, 3000, 7}, Case{1, 2048, 1}, Case{3, 256, 1}, Case{9000, 4096, 4096}})
    EXPECT_EQ(LibrarySmoothWindow(c.Smooth, c.Channels), c.Window) << c.Smooth << " at " << c.Channels;
}

TEST(LibrarySmoothing, RunningMeanWritesOnlyWhereItReaches) {
  constexpr int n = 16;
  TChannelArray net = ZeroChannels();
  for (int c = 0; c < n; ++c)
    net[c] = c * c;
  TChannelArray s(core::kMaxChannels, -1.0);
  // The expected values put at index i the mean of net[i−1 .. i+2]. So width 4 over 16 channels
  // writes only indices 2 to 12 and leaves the −1 sentinel everywhere else.
  LibraryRunningMean(net, n, 4, s);
  EXPECT_EQ(s[0], -1.0);
  EXPECT_EQ(s[1], -1.0);
  EXPECT_DOUBLE_EQ(s[2], (1 + 4 + 9 + 16) / 4.0); // q = 4 replaced the first mean, of n[0..3]
  EXPECT_DOUBLE_EQ(s[3], (4 + 9 + 16 + 25) / 4.0);
  EXPECT_DOUBLE_EQ(s[12], (121 + 144 + 169 + 196) / 4.0); // the last window ends at q = 16 − 2
  EXPECT_EQ(s[13], -1.0);
  EXPECT_EQ(s[15], -1.0);
  // Width 1 over all 4096 channels stops at the last channel.
  TChannelArray full(core::kMaxChannels, 3.0);
  TChannelArray out(core::kMaxChannels, -1.0);
  // With width 1 every cell gets its own value, both ends included.
  LibraryRunningMean(full, core::kMaxChannels, 1, out);
  EXPECT_EQ(out.front(), 3.0);
  EXPECT_EQ(out.back(), 3.0);
}

TEST(LibraryLines, CriticalLevelFromBaselineAndBackgroundCounts) {
  // FWHM 10 channels at channel 1000: σ = 4.246, window 989 .. 1012 (24 channels).
  for (const bool withBackground : {false, true}) {
    Rig rig;
    rig.Shape = zelk::testing::ProportionalShape(0.01, 0.1);
    // The window holds 1000 counts in both cases: either 1000/24 net per channel, or 500/24 net
    // plus a background rate that over kT seconds adds another 500/24. The critical level must
    // therefore come out the same.
    rig.Net = FlatWithPeaks(withBackground ? 500.0 / 24 : 1000.0 / 24, {});
    if (withBackground)
      rig.Rate.assign(core::kMaxChannels, 500.0 / 24 / kT);
    rig.Lines = ActiveLinesOf({{"X", {{"1000", "50", true}}}});
    const auto result = rig.Run();
    const TLibraryLineResult& line = result.Nuclides.at(0).Lines.at(0);
    EXPECT_EQ(line.Lo, 989);
    EXPECT_EQ(line.Hi, 1012);
    EXPECT_NEAR(line.CriticalLevel, 23.3, 1e-9) << withBackground;
    // A flat spectrum has no peak above the critical level.
    EXPECT_FALSE(line.Found);
  }
}

TEST(LibraryLines, SingleLineNuclideIsAllOrNothingAndGivesItsActivity) {
  Rig rig;
  rig.Lines = ActiveLinesOf({kCs137});
  rig.Net = FlatWithPeaks(20, {{661.657, 0.05 * 661.657, 60000}});
  const auto found = rig.Run();
  const TLibraryNuclideResult& cs = found.Nuclides.at(0);
  ASSERT_TRUE(cs.Identified);
  EXPECT_EQ(cs.Hits, 1);
  EXPECT_DOUBLE_EQ(*cs.CorrelationPct, 100);
  // 60000 counts in 10 min through 10 % efficiency and 85.1 % yield.
  EXPECT_NEAR(*cs.ActivityDpm, 6000 / (0.1 * 0.851), 0.1 * 6000 / (0.1 * 0.851));
  EXPECT_GT(cs.PrimaryCorrelation, 0.9);

  rig.Net = FlatWithPeaks(20, {});
  // Without the peak the lone line is missed: the correlation is 0 % rather than absent, yet there
  // is no mean peak correlation.
  const auto missing = rig.Run();
  EXPECT_FALSE(missing.Nuclides.at(0).Identified);
  EXPECT_EQ(*missing.Nuclides.at(0).CorrelationPct, 0);
  EXPECT_FALSE(missing.Nuclides.at(0).MeanPeakCorrelation());
}

TEST(LibraryLines, ANuclideWithoutItsPrimaryLineIsNeverIdentified) {
  Rig rig;
  rig.Net = FlatWithPeaks(20, {{1173.228, 0.05 * 1173.228, 80000}, {1332.492, 0.05 * 1332.492, 80000}});
  rig.Lines = ActiveLinesOf({kCo60});
  ASSERT_TRUE(rig.Run().Nuclides.at(0).Identified); // the spectrum holds it
  // The primary line disabled (absent from the active lines), or no line marked primary.
  for (const TTestNuclide& co : {TTestNuclide{"Co-60", {kCo60.Lines[0]}},
                                 TTestNuclide{"Co-60", {{"1173.228", "99.85", false}, {"1332.492", "99.9826", false}}}}) {
    // Both variants find every active line, which gives 100 %, but neither has an active primary
    // line, so identification fails.
    rig.Lines = ActiveLinesOf({co});
    const auto result = rig.Run();
    EXPECT_DOUBLE_EQ(*result.Nuclides.at(0).CorrelationPct, 100);
    EXPECT_FALSE(result.Nuclides.at(0).Identified);
  }
}

// Checks every numeric line field, and a nuclide's activity and correlation only when they are
// present.
void ExpectFinite(const TLibraryAnalysis& result) {
  for (const auto& n : result.Nuclides) {
    for (const auto& l : n.Lines)
      for (double v : {l.Fwhm, l.Sigma, l.Amplitude, l.NetCpm, l.CriticalLevel, l.Correlation})
        EXPECT_TRUE(std::isfinite(v)) << n.Name << " " << l.EnergyText;
    if (n.ActivityDpm) {
      EXPECT_TRUE(std::isfinite(*n.ActivityDpm)) << n.Name;
    }
    if (n.CorrelationPct) {
      EXPECT_TRUE(std::isfinite(*n.CorrelationPct)) << n.Name;
    }
  }
}

TEST(LibraryLines, LinesWithoutWidthTimeOrYieldAreNotFoundOrHaveNoActivity) {
  Rig rig;
  rig.Net = FlatWithPeaks(20, {{661.657, 33, 60000}, {4090, 200, 60000}});
  // Each nuclide probes one edge: a line at 0 keV, a line beyond the last channel, no lines at
  // all, and a zero yield.
  rig.Lines = ActiveLinesOf({{"AtZero", {{"0", "50", true}}},
                             {"Beyond", {{"9000", "50", true}}},
                             {"NoLines", {}},
                             {"NoYield", {{"661.657", "0", true}}}});
  const auto result = rig.Run();
  ExpectFinite(result);
  const auto& atZero = result.Nuclides.at(0);
  EXPECT_EQ(atZero.Lines[0].CentreChannel, 0);
  EXPECT_FALSE(atZero.Lines[0].Usable); // the width model gives 0 at channel 0
  EXPECT_FALSE(atZero.Identified);
  const auto& beyond = result.Nuclides.at(1).Lines.at(0); // clamped to the last channel, counted
  EXPECT_EQ(beyond.CentreChannel, 4095);
  // Even with its centre clamped to channel 4095, the window ends below it.
  EXPECT_LE(beyond.Hi, 4094);
  // The clamped line still adds its 50 % yield to the total, as the fraction 0.5.
  EXPECT_DOUBLE_EQ(result.Nuclides.at(1).TotalYield, 0.5);
  // With no lines, the correlation is absent rather than 0 %.
  EXPECT_FALSE(result.Nuclides.at(2).CorrelationPct);
  EXPECT_FALSE(result.Nuclides.at(2).Identified);
  const auto& noYield = result.Nuclides.at(3);
  EXPECT_TRUE(noYield.Lines[0].Found);
  // A found line with zero yield gives no activity instead of a division by zero.
  EXPECT_FALSE(noYield.ActivityDpm);

  // At 1024 channels a line beyond the range keeps its window inside the spectrum.
  rig.Channels = 1024;
  const auto small = rig.Run();
  EXPECT_EQ(small.Nuclides.at(1).Lines.at(0).CentreChannel, 1023);
  // At 1024 channels the window may reach the last channel, 1023, but not go past it.
  EXPECT_LE(small.Nuclides.at(1).Lines.at(0).Hi, 1023);
  ExpectFinite(small);

  // Counting time 0: nothing is found, no rate is infinite.
  rig.Channels = core::kMaxChannels;
  rig.Time = 0;
  const auto noTime = rig.Run();
  ExpectFinite(noTime);
  for (const auto& n : noTime.Nuclides)
    EXPECT_EQ(n.Hits, 0) << n.Name;
}

TEST(LibraryLines, AnEnergyThatIsNoNumberEndsTheAnalysis) {
  Rig rig;
  rig.Lines = ActiveLinesOf({{"Bad", {{"66x", "85", true}}}});
  // Analyse is called directly because Run would record this expected failure as a test failure.
  const auto result = rig.Analyse();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.Message(), "'66x' is not a valid floating point value");
}

} // namespace
} // namespace zelk::analysis
