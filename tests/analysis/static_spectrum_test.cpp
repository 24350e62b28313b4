#include "analysis/static_spectrum.h"

#include <gtest/gtest.h>

#include <string>

namespace zelk::analysis {
namespace {

// A spectrum file's table of `lines` lines with count 1000 + c on line c (labels on the first lines).
files::TextTable StaticFile(int lines) {
  files::TextTable t(3, lines);
  for (int c = 0; c < lines; ++c)
    t.SetCell(0, c, std::to_string(1000 + c) + ".0000");
  t.SetCell(1, 15, "Counting Time (sec):");
  t.SetCell(2, 15, "60");
  return t;
}

TEST(StaticSpectrumLoad, LengthIsTheChannelsReadAndChannelZeroIsZero) {
  // 1024 lines, then 4096 lines: the second load must not keep the first one's length.
  for (const int lines : {1024, 4096, 256}) {
    const auto r = LoadStaticSpectrum(StaticFile(lines));
    ASSERT_TRUE(r.Ok()) << lines;
    const TStaticSpectrum& s = r.Value();
    EXPECT_EQ(s.Length, lines);
    EXPECT_EQ(s.Counts[0], 0.0);
    EXPECT_EQ(s.Counts[1], 1001.0);
    EXPECT_EQ(s.Counts[lines - 1], 1000.0 + lines - 1);
    if (lines < 4096) {
      EXPECT_EQ(s.Counts[lines], 0.0); // nothing of an earlier, longer curve
    }
  }
}

TEST(StaticSpectrumLoad, EmptyFieldEndsTheCurveAndBadFieldRefusesTheFile) {
  files::TextTable t = StaticFile(4096);
  t.SetCell(0, 500, "");
  auto r = LoadStaticSpectrum(t);
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.Value().Length, 500);
  EXPECT_EQ(r.Value().Counts[600], 0.0);

  t = StaticFile(4096);
  t.SetCell(0, 3000, "1e3x");
  r = LoadStaticSpectrum(t);
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.Message(), "'1e3x' is not a valid floating point value");
}

TEST(StaticSpectrumCopy, LengthIsTheSpectrumsChannelCount) {
  std::array<double, core::kMaxChannels> counts{};
  counts[0] = 7;
  counts[511] = 9;
  const TStaticSpectrum s = CopySpectrumToStatic(counts, 512);
  EXPECT_EQ(s.Length, 512);
  EXPECT_EQ(s.Counts[0], 7.0);
  EXPECT_EQ(s.Counts[511], 9.0);
}

} // namespace
} // namespace zelk::analysis
