/*
 * Tests how a spectrum file's text table becomes a background. PrepareBackgroundLoad reads counts,
 * counting time, channel count and detector texts from fixed lines and converts counts to counts
 * per second. It either returns a background with warnings for the caller to commit, or refuses
 * with a message and returns nothing. The smoothing tests check the window width for each channel
 * count, that every output channel averages input rates only, and that BackgroundRatesInUse
 * returns smoothed or raw rates according to its flag.
 */
#include "analysis/background.h"

#include <gtest/gtest.h>

#include <string>

namespace zelk::analysis {
namespace {

const char* const kDetectorTexts[5] = {"NaI 3x3", "SN123", "Lab detector", "2", "m"};

core::TDetector Detector() {
  core::TDetector d;
  for (int c = 0; c < 5; ++c)
    d.SetText(c, kDetectorTexts[c]);
  return d;
}

// A spectrum file's table: count c on line c, detector on lines 1..5, tb on line 15, N on line 39.
files::TextTable BackgroundFile(int channels, const std::string& tb, double countAt10 = 600) {
  files::TextTable t(3, channels);
  for (int c = 0; c < channels; ++c)
    t.SetCell(0, c, "3.0000");
  t.SetCell(0, 10, std::to_string(countAt10));
  for (int c = 0; c < 5; ++c)
    t.SetCell(2, 1 + c, kDetectorTexts[c]);
  t.SetCell(1, 15, "Counting Time (sec):");
  t.SetCell(2, 15, tb);
  t.SetCell(2, 7, "800");
  t.SetCell(2, 9, core::CoarseGainText(2));
  t.SetCell(2, 13, "20");
  t.SetCell(1, 39, "Number of Channels:");
  t.SetCell(2, 39, std::to_string(channels));
  return t;
}

TEST(BackgroundLoad, RatesAreCountsPerSecondOfCountingTime) {
  // 600 counts over 300 s give 2.0 cps at channel 10, and 3 counts give 0.01 cps everywhere else.
  const auto r = PrepareBackgroundLoad(BackgroundFile(4096, "300"), "bkg.usf", Detector(), 4096, nullptr);
  ASSERT_TRUE(r.Ok()) << r.Message();
  const TBackgroundSpectrum& b = r.Value().Background;
  EXPECT_TRUE(b.Loaded);
  EXPECT_DOUBLE_EQ(b.CountingTimeSec, 300);
  EXPECT_DOUBLE_EQ(b.Counts[10], 600);
  EXPECT_DOUBLE_EQ(b.Rates[10], 2.0);
  EXPECT_DOUBLE_EQ(b.Rates[4095], 0.01);
  EXPECT_EQ(r.Value().FileName, "bkg.usf");
  EXPECT_TRUE(r.Value().Warnings.empty()); // no panel: slots 2..4
}

// Every refusal leaves the caller's background untouched: the load returns nothing to commit.
TEST(BackgroundLoad, RefusesFilesThatGiveNoUsableRates) {
  struct Case {
    const char* name;
    files::TextTable table;
    int slotChannels;
    std::string message;
  };
  files::TextTable badCount = BackgroundFile(1024, "300");
  badCount.SetCell(0, 700, "12x");
  files::TextTable shortFile = BackgroundFile(1024, "300");
  // Cutting the table to 1000 lines and blanking the channel count makes the read reach a missing
  // cell, hence the '' message.
  shortFile.SetRowCount(1000);
  shortFile.SetCell(2, 39, "");
  files::TextTable otherDetector = BackgroundFile(1024, "300");
  otherDetector.SetCell(2, 2, "SN999");
  // A counting time of 1E-320 under 1e300 counts overflows the rate, so it is refused like a zero
  // or negative time.
  const Case cases[] = {
      {"tb 0", BackgroundFile(1024, "0"), 1024, kBackgroundCountingTimeMessage},
      {"tb negative", BackgroundFile(1024, "-5"), 1024, kBackgroundCountingTimeMessage},
      {"tb empty", BackgroundFile(1024, ""), 1024, "'' is not a valid floating point value"},
      {"tb text", BackgroundFile(1024, "abc"), 1024, "'abc' is not a valid floating point value"},
      {"tb tiny, rate overflows", BackgroundFile(1024, "1E-320", 1e300), 1024, kBackgroundCountingTimeMessage},
      {"non-numeric count", badCount, 1024, "'12x' is not a valid floating point value"},
      {"too few lines", shortFile, 1024, "'' is not a valid floating point value"},
      {"file of 1024 into a slot of 4096", BackgroundFile(1024, "300"), 4096, kBackgroundChannelCountMessage},
      {"slot count not allowed", BackgroundFile(1024, "300"), 1000, kBackgroundChannelCountMessage},
      {"other detector", otherDetector, 1024, kBackgroundDifferentDetectorMessage},
  };
  for (const Case& c : cases) {
    const auto r = PrepareBackgroundLoad(c.table, "x.usf", Detector(), c.slotChannels, nullptr);
    ASSERT_FALSE(r.Ok()) << c.name;
    EXPECT_EQ(r.Message(), c.message) << c.name;
  }
}

TEST(BackgroundLoad, OldBackgroundKeptWhenNewOneIsRefused) {
  TBackgroundSpectrum slot =
      PrepareBackgroundLoad(BackgroundFile(4096, "300"), "a.usf", Detector(), 4096, nullptr).Value().Background;
  std::string fileName = "a.usf";
  const auto r = PrepareBackgroundLoad(BackgroundFile(4096, "0"), "b.usf", Detector(), 4096, nullptr);
  if (r.Ok()) { // what the caller does on success only
    slot = r.Value().Background;
    fileName = r.Value().FileName;
  }
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(fileName, "a.usf");
  EXPECT_DOUBLE_EQ(slot.Rates[10], 2.0);
  EXPECT_DOUBLE_EQ(slot.CountingTimeSec, 300);
}

TEST(BackgroundLoad, SlotOneWarnsAboutPanelDifferencesAndStillLoads) {
  const files::TextTable t = BackgroundFile(256, "60");
  const TBackgroundPanelShown same{800, 2, 20};
  auto r = PrepareBackgroundLoad(t, "b.usf", Detector(), 256, &same);
  ASSERT_TRUE(r.Ok());
  EXPECT_TRUE(r.Value().Warnings.empty());
  const TBackgroundPanelShown other{900, 3, 30};
  r = PrepareBackgroundLoad(t, "b.usf", Detector(), 256, &other);
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.Value().Warnings, (std::vector<std::string>{"Warning:  Spectrum taken using different high voltage.",
                                                          "Warning:  Spectrum taken using different coarse gain.",
                                                          "Warning:  Spectrum taken using different threshold."}));
}

TEST(SmoothBkgd, WidthFollowsChannelCount) {
  // The width is the channel count divided by 128: 4096 gives 32 and 256 gives 2.
  const std::pair<int, int> cases[] = {{4096, 32}, {2048, 16}, {1024, 8}, {512, 4}, {256, 2}};
  for (const auto& [n, w] : cases)
    EXPECT_EQ(SmoothBackgroundWidth(n), w) << n;
}

// A spike spreads over exactly the window c - w/2 .. c + w/2 - 1 around each output channel; the result
// would smear further (or grow) if the mean read values it had already stored.
TEST(SmoothBkgd, SpikeSpreadsOverOneWindowOnly) {
  struct Case {
    int n;
    double spike;
    int first, last; // channels that see the spike
  };
  // With width 32 each output channel c averages c - 16 to c + 15, so the spike at 100 reaches
  // outputs 85 to 116, each 32 / 32 = 1.
  const Case cases[] = {{4096, 32, 85, 116}, {1024, 8, 97, 104}, {256, 2, 100, 101}};
  for (const Case& c : cases) {
    std::array<double, core::kMaxChannels> rates{};
    rates[100] = c.spike;
    const auto out = SmoothBackgroundRates(rates, c.n);
    for (int ch = 0; ch < core::kMaxChannels; ++ch)
      EXPECT_DOUBLE_EQ(out[ch], ch >= c.first && ch <= c.last ? 1.0 : 0.0) << c.n << " channel " << ch;
  }
}

TEST(SmoothBkgd, FlatRatesStayFlatToTheEndsAndInputIsUntouched) {
  std::array<double, core::kMaxChannels> rates{};
  for (int c = 0; c < 1024; ++c)
    rates[c] = 0.5;
  const auto copy = rates;
  const auto out = SmoothBackgroundRates(rates, 1024);
  EXPECT_EQ(rates, copy);
  for (int c = 0; c < 1024; ++c)
    ASSERT_DOUBLE_EQ(out[c], 0.5) << c;
  // Channel 1024 lies past the 1024 channels in use and stays 0.
  EXPECT_DOUBLE_EQ(out[1024], 0.0);
}

TEST(SmoothBkgd, RatesInUseFollowTheCheckBox) {
  TBackgroundSpectrum none;
  // A background that was never loaded gives all zeros, even with smoothing on.
  EXPECT_EQ(BackgroundRatesInUse(none, true), (std::array<double, core::kMaxChannels>{}));
  files::TextTable t = BackgroundFile(4096, "300", 9600); // 32 cps at channel 10
  for (int c = 0; c < 4096; ++c)
    if (c != 10)
      t.SetCell(0, c, "0");
  const TBackgroundSpectrum b = PrepareBackgroundLoad(t, "b.usf", Detector(), 4096, nullptr).Value().Background;
  EXPECT_DOUBLE_EQ(BackgroundRatesInUse(b, false)[10], 32.0);
  const auto smoothed = BackgroundRatesInUse(b, true);
  EXPECT_DOUBLE_EQ(smoothed[10], 32.0 / 26); // window 0 .. 25 at the low end: 26 channels
  EXPECT_DOUBLE_EQ(smoothed[26], 32.0 / 32); // 10 .. 41
  EXPECT_DOUBLE_EQ(smoothed[27], 0.0);
}

} // namespace
} // namespace zelk::analysis
