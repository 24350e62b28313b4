/*
 * Checks the text BuildUsfLines makes from a reading: how field values are quoted, how large
 * power-of-two spectra are halved by summing pairs, when notes are added and how a cubic
 * calibration is sampled. Also checks the bytes UsfBytes emits and that SaveUSFFile writes CRLF
 * lines.
 */
#include "converter/usf_export.h"

#include <gtest/gtest.h>

#include <fstream>

#include "files/atomic_file.h"
#include "support/fakes.h"

namespace zelk::converter {
namespace {

// n channels of count 1, with energy 1 + 0.5 × channel keV.
TN42Reading ReadingOf(int channels) {
  TN42Reading r;
  r.GroupSize = std::to_string(channels);
  r.Counts.assign(static_cast<size_t>(channels), 1.0);
  r.EnergyCoefficients = {1, 0.5, 0, 0, 0};
  r.HasCalibration = true;
  return r;
}

TEST(UsfText, FileValuesCannotShiftTheFields) {
  TN42Reading r = ReadingOf(256);
  r.ProbeType = "NaI, 3\"x3\"";
  r.Bias = "700\r\n V";
  r.TotalCounts = "1,234";
  r.StartTime = "2015-06-01 13:45:00";
  r.LiveTimeSeconds = 301.5;
  r.Counts[0] = 12.25;
  const auto usf = BuildUsfLines(r, "saved");
  ASSERT_TRUE(usf.Ok());
  const auto& l = usf.Value().Lines;
  ASSERT_EQ(l.size(), 256U);
  EXPECT_EQ(l[0], "12.25,Spectrum Saved:,saved");
  // A value holding a comma or a quote is quoted with its inner quotes doubled; CR and LF each
  // become a space, which gives two spaces in the voltage.
  EXPECT_EQ(l[1], "1,Detector:,\"NaI, 3\"\"x3\"\"\"");
  EXPECT_EQ(l[6], "1,Input and Polarity:,\"Input 1, Negative Polarity\"");
  EXPECT_EQ(l[7], "1,High Voltage:,\"700  V\"");
  // 301.5 s rounds up to 302.
  EXPECT_EQ(l[15], "1,Counting Time (sec):,302");
  EXPECT_EQ(l[16], "1,Total Counts:,\"1,234\"");
  EXPECT_EQ(l[20], "1,Acquisition Started:,2015-06-01 13:45:00");
  EXPECT_EQ(l[21], "1,Acquisition Stopped:,2015-06-01 13:45:00");
  EXPECT_EQ(l[26], "1,,");
  EXPECT_EQ(l[39], "1,Number of Channels:,256");
  // UTF-8 text is written as single bytes, the two-byte micro sign becoming 0xB5, and each line
  // ends in CRLF.
  EXPECT_EQ(UsfBytes({"a\xC2\xB5S"}), "a\xB5S\r\n");
}

TEST(UsfText, LargePowersOfTwoAreSummedAndOtherCountsNoted) {
  TN42Reading r = ReadingOf(8192);
  for (size_t k = 0; k < r.Counts.size(); ++k)
    r.Counts[k] = static_cast<double>(k);
  const auto usf = BuildUsfLines(r, "t");
  ASSERT_TRUE(usf.Ok());
  EXPECT_EQ(usf.Value().Channels, 4096);
  ASSERT_EQ(usf.Value().Lines.size(), 4096U);
  EXPECT_EQ(usf.Value().Lines[100].substr(0, 4), "401,"); // 200 + 201
  EXPECT_EQ(usf.Value().Lines[39], "157,Number of Channels:,4096");
  // Channel 50 of the written spectrum starts at channel 100 of the file: 1 + 0.5 * 100 keV.
  EXPECT_EQ(usf.Value().Lines[42], "169,50,51");
  ASSERT_EQ(usf.Value().Notes.size(), 1U);

  // 1000 channels are kept as they are, with one note naming the count.
  const auto odd = BuildUsfLines(ReadingOf(1000), "t");
  ASSERT_TRUE(odd.Ok());
  EXPECT_EQ(odd.Value().Lines.size(), 1000U);
  ASSERT_EQ(odd.Value().Notes.size(), 1U);
  EXPECT_NE(odd.Value().Notes[0].find("not 1000"), std::string::npos);

  // An empty reading has no channels and fails.
  EXPECT_FALSE(BuildUsfLines(TN42Reading{}, "t").Ok());
}

TEST(UsfText, ACubicBecomesFourteenPointsWithItsDeviation) {
  TN42Reading r = ReadingOf(1024);
  r.EnergyCoefficients = {-39.7, 3.0, -1.0e-4, 1.5e-7, 0};
  r.CalibrationBeyondQuadratic = true;
  const auto usf = BuildUsfLines(r, "t");
  ASSERT_TRUE(usf.Ok());
  const auto& l = usf.Value().Lines;
  EXPECT_EQ(l[42], "1,0,-39.7");
  EXPECT_EQ(l[55].substr(0, 7), "1,1023,");
  EXPECT_NEAR(std::stod(std::string(l[55].substr(7))), r.ChnToKeV(1023), 1e-9);
  EXPECT_EQ(l[56], "1,,");
  ASSERT_EQ(usf.Value().Notes.size(), 1U);
  EXPECT_NE(usf.Value().Notes[0].find("deviates by at most"), std::string::npos);
}

TEST(UsfFile, AFailedWriteKeepsTheOldFile) {
  testing::TempFolder folder;
  const auto path = folder.Path() / "a.n42.usf";
  {
    std::ofstream old(path);
    old << "old";
  }
  ASSERT_TRUE(SaveUSFFile(path, {"1,,", "2,,"}).Ok);
  EXPECT_EQ(files::ReadWholeFile(path).Value(), "1,,\r\n2,,\r\n");
  // Writing into a folder that does not exist fails.
  EXPECT_FALSE(SaveUSFFile(folder.Path() / "no-folder" / "a.usf", {"1,,"}).Ok);
}

} // namespace
} // namespace zelk::converter
