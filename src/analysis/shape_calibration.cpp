/*
 * Keeps the per-detector shape calibration: a comma-separated grid file with one header row of 51
 * column names, read into a text table and written back whole. BuildShapeModels reads the centroid
 * channel, FWHM fraction and absolute efficiency of every filled row and fits from them a FWHM
 * line and parabola against 1/√channel, an efficiency parabola and an efficiency power law.
 * FwhmAtChannel evaluates the fitted line, and EfficiencyAtChannel interpolates straight between
 * the table's own points rather than using any fit. LoadShapeCalibration builds the models right
 * after reading, so a loaded calibration arrives with its coefficients set.
 */
#include "analysis/shape_calibration.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "analysis/energy_calibration.h"
#include "files/atomic_file.h"
#include "files/grid_file.h"
#include "files/number_format.h"

namespace zelk::analysis {

namespace fs = std::filesystem;
namespace col = core::detector_column;

// clang-format off
const std::array<std::string_view, kShapeCalColumnCount> kShapeCalHeaders = {
    /*  0 */ "Centroid chn", "Centroid keV", "FWHM (keV)", "FWHM (decimal)", "Center height",
    /*  5 */ "Left edge chn", "Left edge height", "Right edge chn", "Right edge height", "Baseline Slope (m)",
    /* 10 */ "Baseline Offset (b)", "SD", "Peak net", "Cmpt Strt Chn", "Cmpt Strt Ht",
    /* 15 */ "Cmpt End Chn", "Cmpt End Ht", "bAdder", "Nuclide", "energy @ yield",
    /* 20 */ "keV", "yield", "Corr activity", "Units", "as dpm",
    /* 25 */ "count time", "bkgd time", "dGrossCounts", "dGrossCpm", "dBkgdCounts",
    /* 30 */ "dBkgdCpm", "dCmptnCounts", "dCmptnCpm", "dNetCounts", "dNetCpm",
    /* 35 */ "peak eff", "Abs eff", "fwhm g", "fwhm gcpm", "fwhm bkg",
    /* 40 */ "fwhm bkg cpm", "fwhm compt", "fwhm cmt cpm", "fwhm net", "fwhm ncpm",
    /* 45 */ "FWHM peak eff", "FWHM abs eff", "HL Days", "DK Corr?", "Cert Date",
    /* 50 */ "Cert Act"
};
// clang-format on

files::TextTable EmptyShapeCalTable() {
  // Row 0 holds the headers; every other row of the kShapeCalRowCount rows starts empty.
  files::TextTable table(kShapeCalColumnCount, kShapeCalRowCount);
  for (int c = 0; c < kShapeCalColumnCount; ++c)
    table.SetCell(c, 0, std::string(kShapeCalHeaders[c]));
  return table;
}

TShapeCalibration EmptyShapeCalibration() {
  TShapeCalibration calibration;
  calibration.Table = EmptyShapeCalTable();
  return calibration;
}

// Reorders the data rows, leaving the header row where it is: rows with a readable centroid
// channel come first in rising channel order, then rows whose channel cell is text that is not a
// number, then rows with an empty channel cell.
void SortShapeCalPoints(files::TextTable& table) {
  struct Row {
    int Rank; // 0 a channel, 1 not a number, 2 empty slot
    double Channel;
    std::vector<std::string> Cells;
  };
  std::vector<Row> rows;
  for (int r = 1; r < table.RowCount(); ++r) {
    const std::string& text = table.Cell(shape_column::kCentroidChn, r);
    const auto channel = files::ParseReal(text);
    // For example the channel cells "300", "abc", "" and "100" get ranks 0, 1, 2 and 0, and end up
    // in the order 100, 300, abc, empty.
    rows.push_back({text.empty() ? 2 : channel ? 0 : 1, channel.value_or(0), table.Row(r)});
  }
  // Within ranks 1 and 2, and between equal channels, the comparator answers false both ways, so
  // the stable sort keeps those rows in their original order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.Rank != b.Rank ? a.Rank < b.Rank : a.Rank == 0 && a.Channel < b.Channel;
  });
  // There is one entry for each data row, so the rows are written back from row 1 onward and every
  // data row is overwritten.
  for (size_t i = 0; i < rows.size(); ++i)
    for (int c = 0; c < table.ColCount(); ++c)
      table.SetCell(c, static_cast<int>(i) + 1, std::move(rows[i].Cells[c]));
}

// ---- the file ----

std::string WriteShapeCalText(const files::TextTable& table) {
  files::TextTable out = table;
  // The table only grows: a table with more rows or columns than the standard size keeps all of
  // them.
  out.SetSize(std::max(out.ColCount(), kShapeCalColumnCount), std::max(out.RowCount(), kShapeCalRowCount));
  return files::WriteGridText(out, ',');
}

files::TextTable ReadShapeCalText(std::string_view bytes) {
  files::TextTable table(kShapeCalColumnCount, 0); // the reader keeps at least these columns
  files::ReadGridText(bytes, table, ',');
  return table;
}

Status SaveShapeCalibration(const fs::path& path, const files::TextTable& table) {
  return files::WriteFileAtomically(path, WriteShapeCalText(table));
}

std::optional<fs::path> ShapeCalibrationPath(const fs::path& calFiles, const core::TDetector& detector) {
  std::string stem;
  // The six detector cells are joined with no separator between them, so the file name changes
  // whenever any one of those cells changes.
  for (int c : {col::kDetector, col::kSerialNumber, col::kDescription, col::kCableLength, col::kCableLengthUnits,
                col::kAdcChannels})
    stem += detector.Text(c);
  // A slash, a backslash or a control character could leave the calibration folder or make an
  // unusable file name, so such a stem gives no path at all.
  for (const char c : stem) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
      return std::nullopt;
  }
  if (stem.empty() || stem == "." || stem == "..")
    return std::nullopt;
  return calFiles / (stem + ".ush");
}

TShapeCalLoad LoadShapeCalibration(const fs::path& path) {
  TShapeCalLoad load;
  load.Path = path;
  load.Calibration = EmptyShapeCalibration();
  std::error_code ec;
  // With the error_code overload, a failed existence check is treated like a missing file: the
  // result is not Loaded and carries no message.
  if (!fs::exists(path, ec))
    return load; // not an error: the workstation keeps what it has
  auto bytes = files::ReadWholeFile(path);
  if (!bytes) {
    load.Message = bytes.Message();
    return load;
  }
  load.Calibration.Table = ReadShapeCalText(bytes.Value());
  // The result of BuildShapeModels is not checked, so Loaded is true even when the rows could not
  // be fitted and ShapeCalValid stays false.
  BuildShapeModels(load.Calibration);
  load.Loaded = true;
  return load;
}

TShapeCalLoad LoadShapeCalibration(const fs::path& calFiles, const core::TDetector& detector) {
  if (const auto path = ShapeCalibrationPath(calFiles, detector))
    return LoadShapeCalibration(*path);
  TShapeCalLoad load;
  load.Calibration = EmptyShapeCalibration();
  // No path is tried here, so Path is left unset and only the message explains the failure.
  load.Message = "The detector's name cannot name a shape calibration file.";
  return load;
}

// ---- the models ----

namespace {

size_t DistinctCount(const std::vector<double>& values) {
  return std::set<double>(values.begin(), values.end()).size();
}

// Resets every field to its default except the table, which is moved out and back in so the rows
// survive the reset.
void ClearCoefficients(TShapeCalibration& calibration) {
  files::TextTable table = std::move(calibration.Table);
  calibration = TShapeCalibration();
  calibration.Table = std::move(table);
}

bool AllCoefficientsFinite(const TShapeCalibration& k) {
  for (double v : {k.FwhmA, k.FwhmB, k.FwhmR2, k.FwhmQ0, k.FwhmQ1, k.FwhmQ2, k.FwhmQR2, k.EffE0, k.EffE1, k.EffE2,
                   k.EffER2, k.EffPowerA, k.EffPowerB, k.EffPowerR2})
    if (!std::isfinite(v))
      return false;
  return true;
}

} // namespace

bool BuildShapeModels(TShapeCalibration& calibration) {
  namespace sc = shape_column;
  // The coefficients are cleared first, so a build that fails leaves none of the coefficients from
  // an earlier build.
  ClearCoefficients(calibration);
  const files::TextTable& table = calibration.Table;

  std::vector<double> channels, fractions, efficiencies, inverseRoots;
  for (int r = 1; r < table.RowCount(); ++r) {
    // Rows with an empty channel cell are skipped, but any other row whose channel, fraction or
    // efficiency cannot be read makes the whole build fail.
    if (table.Cell(sc::kCentroidChn, r).empty())
      continue;
    const auto c = files::ParseReal(table.Cell(sc::kCentroidChn, r));
    const auto f = files::ParseReal(table.Cell(sc::kFwhmDecimal, r));
    const auto e = files::ParseReal(table.Cell(sc::kAbsEff, r));
    // 1 / sqrt(c) needs a positive channel.
    if (!c || !f || !e || !(*c > 0))
      return false;
    channels.push_back(*c);
    fractions.push_back(*f);
    efficiencies.push_back(*e);
    inverseRoots.push_back(1 / std::sqrt(*c));
  }
  const size_t n = channels.size();

  TCurveFit fwhm;
  TCurveFit efficiency;
  for (size_t i = 0; i < n; ++i) {
    // The line fits fraction = A + B/√c. With two points, for example fractions 0.05 at channel
    // 100 and 0.03 at channel 400 (x = 0.1 and 0.05), the line passes through both, giving B = 0.4
    // and A = 0.01.
    fwhm.AddPoint(inverseRoots[i], fractions[i]);
    efficiency.AddPoint(channels[i], efficiencies[i]);
  }
  // Points on one channel leave a line or a parabola undetermined: no fit rather than a division by
  // (nearly) zero.
  const size_t distinctFwhmX = DistinctCount(inverseRoots);
  if (distinctFwhmX >= 2) {
    const TLinearFit line = fwhm.LinearFit();
    calibration.FwhmA = line.Intercept;
    calibration.FwhmB = line.Slope;
    calibration.FwhmR2 = line.Quality;
  }
  if (distinctFwhmX >= 3) {
    const TQuadraticFit parabola = fwhm.QuadraticFit();
    calibration.FwhmQ0 = parabola.A0;
    calibration.FwhmQ1 = parabola.A1;
    calibration.FwhmQ2 = parabola.A2;
    calibration.FwhmQR2 = parabola.Quality;
  }
  const size_t distinctChannels = DistinctCount(channels);
  if (distinctChannels >= 3) {
    const TQuadraticFit parabola = efficiency.QuadraticFit();
    calibration.EffE0 = parabola.A0;
    calibration.EffE1 = parabola.A1;
    calibration.EffE2 = parabola.A2;
    calibration.EffER2 = parabola.Quality;
  }
  // all_of gives true on no rows, but the distinct-channel count of 0 still skips the fit. The
  // logarithms need every efficiency to be positive.
  const bool positive = std::all_of(efficiencies.begin(), efficiencies.end(), [](double e) { return e > 0; });
  if (distinctChannels >= 2 && positive) {
    TCurveFit logs;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
      logs.AddPoint(std::log(channels[i]), std::log(efficiencies[i]));
      sum += efficiencies[i];
    }
    const TLinearFit line = logs.LinearFit();
    // A straight line through (ln c, ln e) corresponds to e = a·c^b, with a = exp(intercept) and b
    // = slope.
    calibration.EffPowerA = std::exp(line.Intercept);
    calibration.EffPowerB = line.Slope;
    const double mean = sum / static_cast<double>(n);
    double residual = 0, spread = 0;
    for (size_t i = 0; i < n; ++i) {
      const double model = calibration.EffPowerA * std::pow(channels[i], calibration.EffPowerB);
      residual += (efficiencies[i] - model) * (efficiencies[i] - model);
      spread += (efficiencies[i] - mean) * (efficiencies[i] - mean);
    }
    // The quality is measured on the efficiencies themselves, not on their logarithms. When all
    // efficiencies are equal the spread is 0 and the quality is taken as 1.
    calibration.EffPowerR2 = spread == 0 ? 1.0 : 1 - residual / spread;
  }

  // A single non-finite coefficient discards all of them, so no model is half built.
  if (!AllCoefficientsFinite(calibration)) {
    ClearCoefficients(calibration);
    return false;
  }
  // Any fit with too few distinct channels keeps its default coefficients, and the calibration
  // counts as valid only if the FWHM line has a nonzero A or B.
  calibration.ShapeCalValid = !(calibration.FwhmA == 0 && calibration.FwhmB == 0);
  return calibration.ShapeCalValid;
}

double FwhmAtChannel(const TShapeCalibration& calibration, double channel) {
  const double c = std::max(channel, 0.0);
  // This is the fitted fraction multiplied by c, which gives the FWHM in channels. With A = 0.01
  // and B = 0.4, channel 100 gives 1 + 4 = 5, which is 0.05 × 100.
  return calibration.FwhmA * c + calibration.FwhmB * std::sqrt(c);
}

double EfficiencyAtChannel(const TShapeCalibration& calibration, double channel) {
  namespace sc = shape_column;
  struct Point {
    double Channel;
    double Efficiency;
  };
  std::vector<Point> points;
  const files::TextTable& table = calibration.Table;
  for (int r = 1; r < table.RowCount(); ++r) {
    // The curve is the run of rows up to the first empty efficiency cell. Rows after that gap are
    // ignored, even if they are filled.
    if (table.Cell(sc::kAbsEff, r).empty())
      break;
    const auto c = files::ParseReal(table.Cell(sc::kCentroidChn, r));
    const auto e = files::ParseReal(table.Cell(sc::kAbsEff, r));
    if (!c || !e)
      break; // a point that cannot be read ends the curve as an empty one does
    points.push_back({*c, *e});
  }
  // A table read from a file need not be in channel order.
  std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.Channel < b.Channel; });

  // A non-positive or non-finite interpolated value becomes kNoEfficiency, as an empty table does.
  const auto result = [](double e) { return e > 0 && std::isfinite(e) ? e : kNoEfficiency; };
  const size_t n = points.size();
  if (n == 0)
    return kNoEfficiency;
  if (n == 1)
    return result(points[0].Efficiency);
  // Outside the range of the points the nearest end point's efficiency is used, with no
  // extrapolation.
  if (channel >= points[n - 1].Channel)
    return result(points[n - 1].Efficiency);
  if (channel <= points[0].Channel)
    return result(points[0].Efficiency);

  // Segment s joins points s-1 and s: the first point at or above the channel closes it. In channel order
  // that is the segment with c[s-1] < channel <= c[s] (the first one for channels up to the second point,
  // the last one beyond the last but one), so a segment of zero width is never chosen.
  size_t s = 1;
  while (channel > points[s].Channel)
    ++s;
  const Point& p0 = points[s - 1];
  const Point& p1 = points[s];
  // Between the points (100, 0.02) and (300, 0.01), slope = −0.01 / 200 = −0.00005 and intercept =
  // 0.02 + 0.005 = 0.025.
  const double slope = (p1.Efficiency - p0.Efficiency) / (p1.Channel - p0.Channel);
  const double intercept = p0.Efficiency - slope * p0.Channel;
  const double x = std::nearbyint(channel - 1);
  return result(slope * x + intercept);
}

} // namespace zelk::analysis
