/*
 * Exercises ROI sets from start to finish. ROIs are made from peaks through a linear calibration,
 * and a fixed-size ROI file is written, compared byte for byte with a golden file and read back.
 * Also covered: deletion that moves later ROIs up, recalibration and edge edits that keep channels
 * inside the spectrum, and the lookup of the ROI under a cursor. The file tests use a fixture that
 * gives each test process its own temporary folder and removes it afterwards; the other tests work
 * on sets in memory.
 */
#include "support/calibrations.h"
#include "roi/roi_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/atomic_file.h"
#include "files/text_table.h"

namespace zelk::roi {
namespace {

namespace fs = std::filesystem;


// Only the area edges in keV are set; every other peak field keeps its default.
analysis::TPeak PeakBetween(double startKeV, double endKeV) {
  analysis::TPeak peak;
  peak.AreaStartKeV = startKeV;
  peak.AreaEndKeV = endKeV;
  return peak;
}

// The five text fields, by index, end up in the descriptor as name, # serial, description, and
// cable length with its unit, as the first test shows.
core::TDetector Detector() {
  core::TDetector detector;
  detector.SetText(0, "NaI");
  detector.SetText(1, "1234");
  detector.SetText(2, "2x2");
  detector.SetText(3, "3");
  detector.SetText(4, "m");
  return detector;
}

class RoiFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test runs started at the same time from sharing one folder.
    dir_ = fs::temp_directory_path() / ("roi_set_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  // TearDown also runs after a failed assertion, so the written files are removed even when a test
  // fails.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST(RoiSetTest, DescriptorNamesTheDetectorAndItsCable) {
  EXPECT_EQ(DetectorDescriptor(Detector()), "NaI #1234, 2x2, 3 m cable");
}

TEST_F(RoiFileTest, ThreeRoisFromPeaksAreWrittenByteForByteAndReadBack) {
  const auto calibration = testing::LinearCalibration(0.5);
  TRoiSet set;
  // At 0.5 keV per channel the three peaks start near channels 241, 1310 and 2900; 4096 is the
  // number of channels in the spectrum.
  MakeRoisFromPeaks(set, {PeakBetween(120.5, 123.5), PeakBetween(655.2, 668.4), PeakBetween(1450, 1470.25)},
                    calibration, 4096);
  set.DetectorDescriptor = DetectorDescriptor(Detector());
  const fs::path path = dir_ / "three.roi";
  ASSERT_TRUE(WriteRoiSetFile(path, set));

  const auto written = files::ReadWholeFile(path);
  const auto golden = files::ReadWholeFile(fs::path(ZELK_TEST_DATA_DIR) / "roi" / "three_peaks.roi");
  ASSERT_TRUE(written && golden);
  // A byte-for-byte match pins every number format, field order and line end of the file.
  EXPECT_EQ(written.Value(), golden.Value());

  // 51 lines of 9 fields, each ended by CR LF.
  std::istringstream lines(written.Value());
  std::string line;
  int count = 0;
  // getline splits on LF alone, so each line still ends with the CR that is checked below.
  while (std::getline(lines, line)) {
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\r') << "line " << count;
    ++count;
  }
  // The row count is fixed: with only three ROIs the empty places are still written.
  EXPECT_EQ(count, kRoiFileRows);

  const auto back = ReadRoiSetFile(path);
  ASSERT_TRUE(back);
  // The round trip must give back every place, the empty ones included.
  EXPECT_EQ(back.Value().Rois, set.Rois);
  EXPECT_EQ(back.Value().DetectorDescriptor, "NaI #1234, 2x2, 3 m cable");
  // Names are numbered from 1 in peak order.
  EXPECT_EQ(set.Rois[1].Name, "Peak #2");
  EXPECT_EQ(set.Rois[1].StartChannel, "1310"); // 655.2 keV at 0.5 keV per channel: 1310.4
  EXPECT_EQ(set.Rois[1].CentreChannel, "1324");
}

TEST_F(RoiFileTest, AMissingFileIsRefusedWithItsPath) {
  const auto result = ReadRoiSetFile(dir_ / "gone.roi");
  ASSERT_FALSE(result);
  // The failure message must contain the file name.
  EXPECT_NE(result.Message().find("gone.roi"), std::string::npos);
}

TEST(RoiSetTest, SixtyPeaksMakeFiftyRois) {
  std::vector<analysis::TPeak> peaks;
  // Peaks are 10 keV wide, one every 30 keV. Peak 50 (p = 49) starts at 10 + 30 × 49 = 1480 keV,
  // which is channel 1480 at 1 keV per channel.
  for (int p = 0; p < 60; ++p)
    peaks.push_back(PeakBetween(10.0 + 30 * p, 20.0 + 30 * p));
  TRoiSet set;
  MakeRoisFromPeaks(set, peaks, testing::LinearCalibration(1), 4096);
  // Only the first kMaxRois peaks get a place; the other ten are dropped.
  EXPECT_EQ(RoisInUse(set), kMaxRois);
  EXPECT_EQ(set.Rois[49].Name, "Peak #50");
  EXPECT_EQ(set.Rois[49].StartChannel, "1480");
}

TEST(RoiSetTest, KillingRoiThreeOfFiveMovesTheRestUpAndKeepsTheLabels) {
  TRoiSet set;
  std::vector<analysis::TPeak> peaks;
  for (int p = 0; p < 5; ++p)
    peaks.push_back(PeakBetween(100.0 * (p + 1), 100.0 * (p + 1) + 10));
  MakeRoisFromPeaks(set, peaks, testing::LinearCalibration(1), 4096);
  // Saved is set first so the test can see KillRoi clear it.
  set.Saved = true;
  // ROI numbers are 1-based: 3 deletes Peak #3.
  ASSERT_TRUE(KillRoi(set, 3));
  EXPECT_FALSE(set.Saved);
  EXPECT_EQ(RoisInUse(set), 4);
  EXPECT_EQ(set.Rois[2].Name, "Peak #4");
  // Labels belong to the places: place 3 keeps label 3 while it now holds Peak #4.
  EXPECT_EQ(set.Rois[2].Label, "3");
  EXPECT_EQ(set.Rois[3].Name, "Peak #5");
  EXPECT_EQ(set.Rois[3].StartKeV, "500");
  EXPECT_FALSE(RoiInUse(set.Rois[4]));
  EXPECT_EQ(set.Rois[4].Label, "5") << "the label column does not move";
  // After the shift place 5 is empty; 0 and 51 lie outside the numbers 1 to 50.
  EXPECT_FALSE(KillRoi(set, 5)) << "an empty place: nothing to delete";
  EXPECT_FALSE(KillRoi(set, 0));
  EXPECT_FALSE(KillRoi(set, 51));
}

TEST(RoiSetTest, ARecalibrationKeepsTheKeVEdgesAndMovesTheChannels) {
  TRoiSet set;
  MakeRoisFromPeaks(set, {PeakBetween(650, 674)}, testing::LinearCalibration(0.5), 4096);
  EXPECT_EQ(set.Rois[0].StartChannel, "1300");
  // The numbers fit keV = 10 + 0.25 × channel: (650 − 10) / 0.25 = 2560 and (674 − 10) / 0.25 =
  // 2656, while the keV texts stay as they were.
  RecomputeChannelEdges(set, testing::LinearCalibration(0.25, 10), 4096);
  EXPECT_EQ(set.Rois[0].StartKeV, "650");
  EXPECT_EQ(set.Rois[0].EndKeV, "674");
  EXPECT_EQ(set.Rois[0].StartChannel, "2560");
  EXPECT_EQ(set.Rois[0].EndChannel, "2656");
  // Beyond the channels of the spectrum the edges stop at its last channel.
  RecomputeChannelEdges(set, testing::LinearCalibration(0.1), 4096);
  // 650 keV at 0.1 keV per channel would be channel 6500, past the 4096 channels, so the edge
  // stops at 4095.
  EXPECT_EQ(set.Rois[0].StartChannel, "4095");
}

// At 1 keV per channel over 1024 channels, every way of setting an edge is clamped to 0 .. 1023: 3
// − 10 = −7 gives 0, and 1020 + 10 = 1030 gives 1023.
TEST(RoiSetTest, EdgesStayInsideTheSpectrumHoweverTheyAreSet) {
  const auto calibration = testing::LinearCalibration(1);
  TRoiSet set;
  SetRoiEdgeChannel(set, 1, TRoiEdge::Start, 3, calibration, 1024);
  MoveRoiEdge(set, 1, TRoiEdge::Start, -10, calibration, 1024);
  EXPECT_EQ(set.Rois[0].StartChannel, "0");
  SetRoiEdgeChannel(set, 1, TRoiEdge::End, 1020, calibration, 1024);
  MoveRoiEdge(set, 1, TRoiEdge::End, 10, calibration, 1024);
  EXPECT_EQ(set.Rois[0].EndChannel, "1023");
  // The keV text follows a clamped channel.
  EXPECT_EQ(set.Rois[0].EndKeV, "1023");
  SetRoiEdgeChannelText(set, 1, TRoiEdge::End, "99999", calibration, 1024);
  EXPECT_EQ(set.Rois[0].EndChannel, "1023");
  SetRoiEdgeChannelText(set, 1, TRoiEdge::Start, "-7", calibration, 1024);
  EXPECT_EQ(set.Rois[0].StartChannel, "0");
  SetRoiEdgeKeV(set, 1, TRoiEdge::End, "5000", calibration, 1024);
  EXPECT_EQ(set.Rois[0].EndKeV, "5000") << "the typed text is kept";
  EXPECT_EQ(set.Rois[0].EndChannel, "1023");
  SetRoiEdgeChannelText(set, 1, TRoiEdge::End, "abc", calibration, 1024);
  EXPECT_EQ(set.Rois[0].EndChannel, "1023") << "a text that is not a channel changes nothing";

  // A file from elsewhere with channels far outside and no keV: the ROI under the cursor sums only channels
  // that exist.
  files::TextTable table(kRoiFileColumns, kRoiFileRows);
  table.SetCell(2, 1, "-50");
  table.SetCell(3, 1, "900000");
  TRoiSet loaded;
  // Only the ROIs are taken from the table; the loaded ROI 1 runs from −50 to 900000 and has no
  // keV.
  loaded.Rois = RoiSetFromTable(table).Rois;
  const std::vector<double> counts(16, 2.0);
  const auto at = RoiAtChannel(loaded, 5, counts);
  ASSERT_TRUE(at);
  // Clamped to the 16 existing channels, 0 .. 15, the sum is 16 × 2 = 32.
  EXPECT_DOUBLE_EQ(at->Counts, 32.0);
}

TEST(RoiSetTest, DragSwapsABackwardRangeAndTheCursorFindsTheFirstEnclosingRoi) {
  const auto calibration = testing::LinearCalibration(2);
  TRoiSet set;
  SetRoiEdgeChannel(set, 1, TRoiEdge::Start, 300, calibration, 4096);
  // Dragging from 300 back to 200 is stored as 200..300. At 2 keV per channel the edges are 400
  // and 600 keV, and the centre is (200 + 300) / 2 = 250.
  SetRoiRange(set, 1, 200, calibration, 4096);
  EXPECT_EQ(set.Rois[0].StartChannel, "200");
  EXPECT_EQ(set.Rois[0].EndChannel, "300");
  EXPECT_EQ(set.Rois[0].StartKeV, "400");
  EXPECT_EQ(set.Rois[0].EndKeV, "600");
  EXPECT_EQ(set.Rois[0].CentreChannel, "250");
  SetRoiEdgeChannel(set, 2, TRoiEdge::Start, 250, calibration, 4096);
  SetRoiEdgeChannel(set, 2, TRoiEdge::End, 260, calibration, 4096);
  SetRoiName(set, 2, "Cs");
  // Naming a ROI leaves its place label unchanged.
  EXPECT_EQ(set.Rois[1].Label, "2");

  std::vector<double> counts(4096, 0.0);
  for (int c = 200; c <= 300; ++c)
    counts[c] = 1.5;
  // Channel 255 lies in both ROI 1 (200..300) and ROI 2 (250..260); the lower number wins.
  const auto first = RoiAtChannel(set, 255, counts);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Number, 1);
  EXPECT_EQ(RoiAtCursorText(set, *first), "ROI 1: 152 cnts"); // 101 channels of 1.5 = 151.5, rounded to even
  // Channel 301 is past both ROIs, so no ROI is found.
  EXPECT_FALSE(RoiAtChannel(set, 301, counts));
}

} // namespace
} // namespace zelk::roi
