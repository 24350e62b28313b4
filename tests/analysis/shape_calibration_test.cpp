/*
 * Checks the shape-calibration support: the ".ush" text table (read, written back byte for byte,
 * padded, sorted), the per-detector file path and load, the piecewise-linear efficiency lookup,
 * and the fits of FWHM and efficiency models built from the table's points. A hand-made
 * three-point golden file on disk is the reference for the format, and CalibrationOf() builds
 * in-memory tables from text cells so that empty or unreadable cells can be fed in. The fit checks
 * generate points from known formulas and compare the fitted coefficients back against them.
 */
#include "analysis/shape_calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "files/atomic_file.h"
#include "files/number_format.h"
#include "support/fakes.h"

namespace zelk::analysis {
namespace {

namespace sc = shape_column;

// The reference file every format test compares against.
const std::filesystem::path kGolden = std::filesystem::path(ZELK_TEST_DATA_DIR) / "shape" / "golden_3points.ush";

std::string Golden() {
  // A failed read records a test failure and yields an empty string, so the callers go on and fail
  // on their own checks.
  auto bytes = files::ReadWholeFile(kGolden);
  EXPECT_TRUE(bytes) << bytes.Message();
  return bytes ? bytes.Value() : std::string();
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  // Splits on CRLF only; a final line without CRLF would not be counted.
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos)
      break;
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Cells stay text so a test can put in empty, unreadable or 17-digit values.
struct Point {
  std::string Channel;
  std::string FwhmDecimal;
  std::string AbsEff;
};

TShapeCalibration CalibrationOf(const std::vector<Point>& points) {
  TShapeCalibration calibration = EmptyShapeCalibration();
  // Row 0 holds the headers, so point k goes to row k + 1; other columns keep the empty table's
  // cells.
  for (size_t k = 0; k < points.size(); ++k) {
    const int row = static_cast<int>(k) + 1;
    calibration.Table.SetCell(sc::kCentroidChn, row, points[k].Channel);
    calibration.Table.SetCell(sc::kFwhmDecimal, row, points[k].FwhmDecimal);
    calibration.Table.SetCell(sc::kAbsEff, row, points[k].AbsEff);
  }
  return calibration;
}

// All fitted coefficients in one list, so a test can check that a failed fit zeroed each of them.
std::vector<double> Coefficients(const TShapeCalibration& k) {
  return {k.FwhmA, k.FwhmB, k.FwhmR2, k.FwhmQ0, k.FwhmQ1,    k.FwhmQ2,    k.FwhmQR2,
          k.EffE0, k.EffE1, k.EffE2,  k.EffER2, k.EffPowerA, k.EffPowerB, k.EffPowerR2};
}

// ---- the ".ush" file ----

TEST(ShapeCalFile, GoldenFileReadsAndWritesBackByteForByte) {
  const std::string bytes = Golden();
  const files::TextTable table = ReadShapeCalText(bytes);
  // A header row plus nine rows; Cell takes the column first, then the row.
  ASSERT_EQ(table.RowCount(), 10);
  ASSERT_EQ(table.ColCount(), kShapeCalColumnCount);
  EXPECT_EQ(table.Cell(sc::kCentroidChn, 2), "300");
  EXPECT_EQ(table.Cell(sc::kAbsEff, 3), "0.01");
  EXPECT_EQ(table.Cell(sc::kUnits, 1), "\u00b5Ci"); // the byte 0xB5 in the file
  EXPECT_EQ(table.Cell(sc::kEnergyAtYield, 2), "661.66 keV @ 85.1%");
  EXPECT_EQ(table.Cell(45, 1), ""); // "FWHM peak eff" stays empty
  EXPECT_EQ(table.Cell(sc::kCentroidChn, 4), "");
  // Writing the parsed table must give the exact input bytes, quoting and line ends included.
  EXPECT_EQ(WriteShapeCalText(table), bytes);
}

TEST(ShapeCalFile, EmptyTableIsTheHeaderLineAndNineLinesOfEmptyCells) {
  const std::vector<std::string> golden = Lines(Golden());
  ASSERT_EQ(golden.size(), 10u);
  // An empty row is every column as a quoted empty cell, joined by commas.
  std::string emptyLine = "\"\"";
  for (int c = 1; c < kShapeCalColumnCount; ++c)
    emptyLine += ",\"\"";
  const std::vector<std::string> written = Lines(WriteShapeCalText(EmptyShapeCalTable()));
  ASSERT_EQ(written.size(), 10u);
  EXPECT_EQ(written[0], golden[0]); // the headers, in order, as the hand-written file has them
  for (size_t r = 1; r < written.size(); ++r)
    EXPECT_EQ(written[r], emptyLine) << "line " << r + 1;
  // The golden file's last row is empty too, which ties the expected pattern to the hand-written
  // file.
  EXPECT_EQ(golden[9], emptyLine);
}

TEST(ShapeCalFile, ShortLinesLoadPaddedAndWriteFull) {
  // The header names only two columns and the last row holds one cell, while the first data row
  // has a third cell.
  const files::TextTable table = ReadShapeCalText("Centroid chn,Centroid keV\r\n100,59.54,2\r\n300\r\n");
  EXPECT_EQ(table.RowCount(), 3);
  EXPECT_EQ(table.ColCount(), kShapeCalColumnCount);
  // The third cell lands in column 2 although the header has no name for it.
  EXPECT_EQ(table.Cell(2, 1), "2");
  EXPECT_EQ(table.Cell(1, 2), "");
  EXPECT_EQ(table.Cell(sc::kAbsEff, 1), "");
  const std::vector<std::string> lines = Lines(WriteShapeCalText(table));
  // Written out, the table has the full ten lines, each with every column.
  ASSERT_EQ(lines.size(), 10u);
  for (const auto& line : lines)
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), kShapeCalColumnCount - 1) << line;
  // The row holding 300 starts with the bare number, then quoted empty cells.
  EXPECT_EQ(lines[2].substr(0, 8), "300,\"\",\"");
}

TEST(ShapeCalFile, LoadsTheDetectorsFileAndBuildsItsModels) {
  testing::TempFolder folder;
  core::TDetector detector;
  // Columns 0 to 4 and 12 of the detector make up the file name, as the expected path shows.
  for (auto [column, text] : std::vector<std::pair<int, std::string>>{
           {0, "NaI 3x3"}, {1, "A123"}, {2, "Lab"}, {3, "36"}, {4, "in."}, {12, "2048"}})
    detector.SetText(column, text);
  const auto path = ShapeCalibrationPath(folder.Path(), detector);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, folder.Path() / "NaI 3x3A123Lab36in.2048.ush");

  // No file yet: nothing read, nothing to tell, the path still remembered.
  TShapeCalLoad missing = LoadShapeCalibration(folder.Path(), detector);
  EXPECT_FALSE(missing.Loaded);
  EXPECT_EQ(missing.Message, "");
  EXPECT_EQ(missing.Path, *path);
  EXPECT_FALSE(missing.Calibration.ShapeCalValid);

  // Saving writes the golden table to the detector's path; loading it then builds the models.
  ASSERT_TRUE(SaveShapeCalibration(*path, ReadShapeCalText(Golden())));
  const TShapeCalLoad load = LoadShapeCalibration(folder.Path(), detector);
  EXPECT_TRUE(load.Loaded);
  EXPECT_EQ(load.Message, "");
  EXPECT_TRUE(load.Calibration.ShapeCalValid);
  EXPECT_NE(load.Calibration.FwhmB, 0);
  EXPECT_DOUBLE_EQ(EfficiencyAtChannel(load.Calibration, 201), 0.03);
  auto written = files::ReadWholeFile(*path);
  ASSERT_TRUE(written);
  EXPECT_EQ(written.Value(), Golden());

  // A file that cannot be read is told, and nothing is replaced.
  core::TDetector other = detector;
  other.SetText(1, "B456");
  const auto otherPath = ShapeCalibrationPath(folder.Path(), other);
  ASSERT_TRUE(otherPath);
  // A directory in place of the file makes it unreadable.
  std::filesystem::create_directory(*otherPath);
  const TShapeCalLoad unreadable = LoadShapeCalibration(folder.Path(), other);
  EXPECT_FALSE(unreadable.Loaded);
  EXPECT_EQ(unreadable.Message, "Cannot open file " + otherPath->string());
  EXPECT_EQ(unreadable.Path, *otherPath);

  core::TDetector unsafe = detector;
  // A detector column holding a relative path is refused: no path is built, and the load reports a
  // message with an empty path.
  unsafe.SetText(2, "../../etc");
  EXPECT_FALSE(ShapeCalibrationPath(folder.Path(), unsafe));
  const TShapeCalLoad refused = LoadShapeCalibration(folder.Path(), unsafe);
  EXPECT_FALSE(refused.Loaded);
  EXPECT_FALSE(refused.Message.empty());
  EXPECT_TRUE(refused.Path.empty());
}

TEST(ShapeCalTable, PointsSortByChannelWithEmptySlotsLast) {
  files::TextTable table = EmptyShapeCalTable();
  // Numbers sort by value, equal channels keep their input order (Cs-137 a before b), the
  // unreadable "x" follows the numbers, and empty channels come last in their own order.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", "empty 1"}, {"600", "Co-60"},    {"x", "unreadable"}, {"100", "Am-241"},
      {"", "empty 2"}, {"300", "Cs-137 a"}, {"300", "Cs-137 b"}};
  for (size_t k = 0; k < rows.size(); ++k) {
    table.SetCell(sc::kCentroidChn, static_cast<int>(k) + 1, rows[k].first);
    table.SetCell(sc::kNuclide, static_cast<int>(k) + 1, rows[k].second);
  }
  SortShapeCalPoints(table);
  std::vector<std::string> order;
  for (int r = 1; r <= static_cast<int>(rows.size()); ++r)
    order.push_back(table.Cell(sc::kNuclide, r));
  EXPECT_EQ(order,
            (std::vector<std::string>{"Am-241", "Cs-137 a", "Cs-137 b", "Co-60", "unreadable", "empty 1", "empty 2"}));
  EXPECT_EQ(table.Cell(sc::kCentroidChn, 4), "600"); // whole rows move
  // The header row stays in place and the row count is unchanged.
  EXPECT_EQ(table.Cell(0, 0), "Centroid chn");
  EXPECT_EQ(table.RowCount(), kShapeCalRowCount);
}

// ---- the efficiency curve ----

TEST(ShapeCalEfficiency, InterpolatesOnTheSegmentAtTheChannelBelow) {
  // Points (100, 0.04), (300, 0.02), (600, 0.01); between them the lookup interpolates at x =
  // channel − 1, and at or beyond the end points it returns the end value.
  const TShapeCalibration calibration =
      CalibrationOf({{"100", "0.05", "0.04"}, {"300", "0.03", "0.02"}, {"600", "0.02", "0.01"}});
  struct Case {
    double Channel;
    double Expected;
  };
  // Channel 300 gives x = 299 on the first segment: 0.04 − 199 / 200 × 0.02 = 0.0201. Channel 600
  // gives 0.01 though x = 599 would interpolate to about 0.01003, so the last point is matched by
  // the channel itself.
  for (const Case& c : std::vector<Case>{{50, 0.04},
                                         {100, 0.04},
                                         {201, 0.03},    // x = 200 on the first segment
                                         {300, 0.0201},  // x = 299, still the first segment
                                         {301, 0.02},    // x = 300 on the second segment
                                         {450.5, 0.015}, // x = 449.5 rounds to the even 450
                                         {599, 0.0100666666666667},
                                         {600, 0.01},
                                         {700, 0.01}})
    EXPECT_NEAR(EfficiencyAtChannel(calibration, c.Channel), c.Expected, 1e-15) << "channel " << c.Channel;
}

TEST(ShapeCalEfficiency, PointsEndAtTheFirstWithoutEfficiencyAndNeedNoOrder) {
  // The empty efficiency at 600 ends the list, so the point at 800 is never reached and 700 lies
  // past the last usable point at 300.
  TShapeCalibration cut =
      CalibrationOf({{"100", "0.05", "0.04"}, {"300", "0.03", "0.02"}, {"600", "0.02", ""}, {"800", "0.02", "0.005"}});
  EXPECT_DOUBLE_EQ(EfficiencyAtChannel(cut, 700), 0.02);
  EXPECT_DOUBLE_EQ(EfficiencyAtChannel(cut, 201), 0.03);

  const TShapeCalibration unsorted =
      CalibrationOf({{"600", "0.02", "0.01"}, {"100", "0.05", "0.04"}, {"300", "0.03", "0.02"}});
  // Rows in any order must give the same values as the sorted table.
  for (double channel : {50.0, 201.0, 300.0, 450.0, 700.0})
    EXPECT_DOUBLE_EQ(
        EfficiencyAtChannel(unsorted, channel),
        EfficiencyAtChannel(CalibrationOf({{"100", "0.05", "0.04"}, {"300", "0.03", "0.02"}, {"600", "0.02", "0.01"}}),
                            channel))
        << channel;
}

TEST(ShapeCalEfficiency, NoPointsOnePointAndNonPositiveResults) {
  // kNoEfficiency marks both an empty table and a result that is not positive.
  EXPECT_EQ(EfficiencyAtChannel(EmptyShapeCalibration(), 500), kNoEfficiency);
  const TShapeCalibration one = CalibrationOf({{"300", "0.03", "0.025"}});
  for (double channel : {0.0, 299.0, 300.0, 4095.0})
    EXPECT_EQ(EfficiencyAtChannel(one, channel), 0.025);
  // x = c - 1 reaches back to the first point, whose efficiency is zero.
  const TShapeCalibration zero = CalibrationOf({{"100", "0.05", "0"}, {"300", "0.03", "0.02"}});
  EXPECT_EQ(EfficiencyAtChannel(zero, 101), kNoEfficiency);
  // At 201, x = 200 is halfway from 0 to 0.02.
  EXPECT_DOUBLE_EQ(EfficiencyAtChannel(zero, 201), 0.01);
}

TEST(ShapeCalEfficiency, TheSamePeakPickedTwiceGivesAFiniteCurve) {
  const TShapeCalibration twice = CalibrationOf(
      {{"100", "0.05", "0.04"}, {"300", "0.03", "0.02"}, {"300", "0.03", "0.03"}, {"600", "0.02", "0.01"}});
  // Channel 300 still falls on the segment from 100 to the first point at 300.
  EXPECT_DOUBLE_EQ(EfficiencyAtChannel(twice, 300), 0.0201);
  EXPECT_DOUBLE_EQ(EfficiencyAtChannel(twice, 301), 0.03); // the segment from the second point at 300
  // Every value must stay finite and positive, also around the zero-length segment between the two
  // points at 300.
  for (double channel = 0; channel <= 700; channel += 0.5) {
    const double e = EfficiencyAtChannel(twice, channel);
    ASSERT_TRUE(std::isfinite(e) && e > 0) << channel;
  }
  // The duplicate may also be the first point.
  const TShapeCalibration firstTwice = CalibrationOf({{"100", "0.05", "0.04"}, {"100", "0.05", "0.05"}});
  for (double channel : {99.0, 100.0, 101.0})
    EXPECT_TRUE(std::isfinite(EfficiencyAtChannel(firstTwice, channel)));
}

// ---- the fits ----

struct ModelCase {
  const char* Name;
  bool LineAndPowerLaw;                     // else parabolas in both
  std::function<double(double)> Fraction;   // FWHM (decimal) at a channel
  std::function<double(double)> Efficiency; // Abs eff at a channel
};

TEST(ShapeCalModels, PointsFromKnownModelsAreFittedBack) {
  // Channels from 80 to 3000 spread the points over most of the range, so every term of each model
  // is exercised.
  const std::vector<double> channels = {80, 200, 450, 900, 1600, 3000};
  // The first case is exactly a straight line in 1/√c and a power law, the second exactly both
  // parabolas, so each fit should recover its own model to 1e-9.
  const std::vector<ModelCase> cases = {
      {"straight line and power law", true, [](double c) { return 0.012 + 0.45 / std::sqrt(c); },
       [](double c) { return 55.0 * std::pow(c, -0.93); }},
      {"parabolas", false, [](double c) { return 0.01 + 0.3 / std::sqrt(c) + 2.5 / c; },
       [](double c) { return 0.05 - 2.1e-5 * c + 3.3e-9 * c * c; }},
  };
  for (const ModelCase& m : cases) {
    SCOPED_TRACE(m.Name);
    std::vector<Point> points;
    for (double c : channels)
      points.push_back({files::FormatGeneral(c, 17), files::FormatGeneral(m.Fraction(c), 17),
                        files::FormatGeneral(m.Efficiency(c), 17)});
    TShapeCalibration calibration = CalibrationOf(points);
    ASSERT_TRUE(BuildShapeModels(calibration));
    EXPECT_TRUE(calibration.ShapeCalValid);
    const TShapeCalibration& k = calibration;
    for (double c : channels) {
      const double f = m.Fraction(c), e = m.Efficiency(c);
      // The FWHM parabola is in 1/√c, Q0 + Q1/√c + Q2/c; the efficiency parabola is in c.
      const double parabolaF = k.FwhmQ0 + k.FwhmQ1 / std::sqrt(c) + k.FwhmQ2 / c;
      const double parabolaE = k.EffE0 + k.EffE1 * c + k.EffE2 * c * c;
      EXPECT_NEAR(parabolaF, f, 1e-9 * f) << c;
      if (m.LineAndPowerLaw) {
        EXPECT_NEAR(k.FwhmA + k.FwhmB / std::sqrt(c), f, 1e-9 * f) << c;
        // FwhmAtChannel gives the FWHM in channels: the fraction times the channel.
        EXPECT_NEAR(FwhmAtChannel(k, c), c * f, 1e-9 * c * f) << c;
        EXPECT_NEAR(k.EffPowerA * std::pow(c, k.EffPowerB), e, 1e-9 * e) << c;
      } else {
        EXPECT_NEAR(parabolaE, e, 1e-9 * e) << c;
      }
    }
    if (m.LineAndPowerLaw) {
      EXPECT_NEAR(k.FwhmR2, 1, 1e-9);
      EXPECT_NEAR(k.EffPowerR2, 1, 1e-9);
    } else {
      EXPECT_NEAR(k.FwhmQR2, 1, 1e-9);
      EXPECT_NEAR(k.EffER2, 1, 1e-9);
      EXPECT_LT(k.FwhmR2, 1 - 1e-6); // a straight line cannot follow the 1 / c term
    }
  }
}

TEST(ShapeCalModels, TablesThatGiveNoFit) {
  struct Case {
    const char* Name;
    std::vector<Point> Points;
  };
  // With channels of 1e-300, 1/c is 1e300 and its square passes the largest double, so the sums
  // overflow.
  const std::vector<Case> cases = {
      {"no points", {}},
      {"one point", {{"300", "0.03", "0.02"}}},
      {"all points on one channel", {{"300", "0.03", "0.02"}, {"300", "0.031", "0.021"}, {"300", "0.029", "0.019"}}},
      {"efficiency not a number", {{"100", "0.05", "0.04"}, {"300", "0.03", "n/a"}, {"600", "0.02", "0.01"}}},
      {"FWHM empty", {{"100", "0.05", "0.04"}, {"300", "", "0.02"}, {"600", "0.02", "0.01"}}},
      {"channel zero", {{"0", "0.05", "0.04"}, {"300", "0.03", "0.02"}, {"600", "0.02", "0.01"}}},
      {"negative channel", {{"-5", "0.05", "0.04"}, {"300", "0.03", "0.02"}, {"600", "0.02", "0.01"}}},
      {"sums overflow", {{"1e-300", "0.05", "0.04"}, {"2e-300", "0.03", "0.02"}, {"3e-300", "0.02", "0.01"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Start from a valid fit: a failed one must not keep its coefficients.
    TShapeCalibration calibration =
        CalibrationOf({{"100", "0.05", "0.04"}, {"300", "0.03", "0.02"}, {"600", "0.02", "0.01"}});
    ASSERT_TRUE(BuildShapeModels(calibration));
    // Only the table is swapped; the good fit's coefficients stay until BuildShapeModels runs
    // again.
    calibration.Table = CalibrationOf(c.Points).Table;
    EXPECT_FALSE(BuildShapeModels(calibration));
    EXPECT_FALSE(calibration.ShapeCalValid);
    for (double v : Coefficients(calibration))
      EXPECT_EQ(v, 0);
    EXPECT_EQ(FwhmAtChannel(calibration, 500), 0);
  }
}

TEST(ShapeCalModels, OnePointIsNotValidAndGivesItsEfficiencyEverywhere) {
  TShapeCalibration calibration = CalibrationOf({{"300", "0.03", "0.025"}});
  // A single point fits no model, yet the efficiency lookup still returns its value at every
  // channel.
  EXPECT_FALSE(BuildShapeModels(calibration));
  for (double channel : {1.0, 300.0, 4000.0}) {
    EXPECT_EQ(FwhmAtChannel(calibration, channel), 0);
    EXPECT_EQ(EfficiencyAtChannel(calibration, channel), 0.025);
  }
}

TEST(ShapeCalModels, TwoPointsFitTheLineButNoParabola) {
  TShapeCalibration calibration = CalibrationOf({{"100", "0.06", "0.04"}, {"400", "0.035", "0.02"}});
  ASSERT_TRUE(BuildShapeModels(calibration));
  // f = a + b / sqrt(c) through (0.1, 0.06) and (0.05, 0.035): b = 0.5, a = 0.01.
  EXPECT_NEAR(calibration.FwhmB, 0.5, 1e-12);
  EXPECT_NEAR(calibration.FwhmA, 0.01, 1e-12);
  // 400 × (0.01 + 0.5 / 20) = 4 + 10 channels.
  EXPECT_NEAR(FwhmAtChannel(calibration, 400), 4 + 10, 1e-9);
  // A parabola needs three points, so both quadratic terms stay zero.
  EXPECT_EQ(calibration.FwhmQ2, 0);
  EXPECT_EQ(calibration.EffE2, 0);
  EXPECT_NEAR(calibration.EffPowerB, -0.5, 1e-12); // 0.04 -> 0.02 as the channel goes 100 -> 400
  // 0.04 = A · 100^−0.5 gives A = 0.4.
  EXPECT_NEAR(calibration.EffPowerA, 0.4, 1e-12);
  // A non-positive efficiency leaves the power law unfitted; the rest still fits.
  calibration.Table.SetCell(sc::kAbsEff, 2, "0");
  ASSERT_TRUE(BuildShapeModels(calibration));
  EXPECT_EQ(calibration.EffPowerA, 0);
  EXPECT_EQ(calibration.EffPowerB, 0);
}

} // namespace
} // namespace zelk::analysis
