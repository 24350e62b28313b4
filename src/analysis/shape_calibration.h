#pragma once
// The shape and efficiency calibration of the detector on slot 1: the table of up to nine calibration
// peaks kept in the detector's ".ush" file, the fits made from it and the two models the analyses call,
// the peak width (FwhmAtChannel) and the absolute full-energy efficiency (EfficiencyAtChannel).
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/measurement_record.h"
#include "files/text_table.h"
#include "platform/result.h"

namespace zelk::analysis {

inline constexpr int kShapeCalColumnCount = 51;
inline constexpr int kShapeCalPointCount = 9; // rows 1..9 of the table
inline constexpr int kShapeCalRowCount = kShapeCalPointCount + 1;
// What EfficiencyAtChannel gives when there is no usable efficiency.
inline constexpr double kNoEfficiency = 1e-17;

// Column numbers of a calibration point; they are part of the ".ush" file format.
namespace shape_column {
inline constexpr int kCentroidChn = 0;
inline constexpr int kCentroidKeV = 1;
inline constexpr int kFwhmKeV = 2;
inline constexpr int kFwhmDecimal = 3; // FWHM (keV) / centroid keV
inline constexpr int kCenterHeight = 4;
inline constexpr int kSd = 11;      // Gaussian standard deviation, channels
inline constexpr int kPeakNet = 12; // Gaussian area, counts
inline constexpr int kBAdder = 17;  // always "0"
inline constexpr int kNuclide = 18;
inline constexpr int kEnergyAtYield = 19; // "<keV> keV @ <yield>%"
inline constexpr int kKeV = 20;
inline constexpr int kYield = 21; // fraction
inline constexpr int kCorrActivity = 22;
inline constexpr int kUnits = 23;
inline constexpr int kAsDpm = 24;
inline constexpr int kGrossCpm = 28; // "dGrossCpm"
inline constexpr int kNetCpm = 34;   // "dNetCpm"
inline constexpr int kPeakEff = 35; // counts per disintegration
inline constexpr int kAbsEff = 36;  // counts per emitted photon of the line
inline constexpr int kHlDays = 47;
inline constexpr int kDkCorr = 48;
inline constexpr int kCertDate = 49;
inline constexpr int kCertAct = 50;
} // namespace shape_column

// Row 0 of the table and line 1 of the file, in column order, exactly as written.
extern const std::array<std::string_view, kShapeCalColumnCount> kShapeCalHeaders;

struct TShapeCalibration {
  // Row 0 the headers, rows 1..9 the points; a row whose "Centroid chn" is empty is an empty slot.
  // A table read from a file has as many rows as the file has lines, at least 51 columns.
  files::TextTable Table;

  // Fractional FWHM (FWHM / centroid keV) = FwhmA + FwhmB / sqrt(c), c the centroid channel.
  double FwhmA = 0;
  double FwhmB = 0;
  double FwhmR2 = 0;
  // Fractional FWHM = FwhmQ0 + FwhmQ1 / sqrt(c) + FwhmQ2 / c.
  double FwhmQ0 = 0;
  double FwhmQ1 = 0;
  double FwhmQ2 = 0;
  double FwhmQR2 = 0;
  // Absolute efficiency = EffE0 + EffE1 c + EffE2 c².
  double EffE0 = 0;
  double EffE1 = 0;
  double EffE2 = 0;
  double EffER2 = 0;
  // Absolute efficiency = EffPowerA c^EffPowerB.
  double EffPowerA = 0;
  double EffPowerB = 0;
  double EffPowerR2 = 0;

  // The analyses use FwhmAtChannel and EfficiencyAtChannel only while this is set.
  bool ShapeCalValid = false;
};

// Header row and nine empty slots: the table before any calibration is loaded or made.
files::TextTable EmptyShapeCalTable();
// An empty table, no coefficients, not valid.
TShapeCalibration EmptyShapeCalibration();

// Orders the point rows (1 and on) after a calibration: by centroid channel ascending, rows whose
// "Centroid chn" is not a number after them, empty slots last; rows that compare equal keep their order.
void SortShapeCalPoints(files::TextTable& table);

// ---- the ".ush" file ----

// A comma-separated grid file: every row of the table, at least ten lines of at least 51 cells, each
// line ended by CR LF, empty cells written "".
std::string WriteShapeCalText(const files::TextTable& table);
// The whole table from file bytes, header row included: one row per line, at least 51 columns (cells
// missing from short lines are empty).
files::TextTable ReadShapeCalText(std::string_view bytes);

// Written through a temporary and a rename; a failure carries the operator's message.
Status SaveShapeCalibration(const std::filesystem::path& path, const files::TextTable& table);

// "<calFiles>/<columns 0, 1, 2, 3, 4 and 12 of the detector run together>.ush". Nothing when those
// columns make no safe file name (a '/', '\' or control character in them, or nothing, "." or ".." left).
std::optional<std::filesystem::path> ShapeCalibrationPath(const std::filesystem::path& calFiles,
                                                          const core::TDetector& detector);

struct TShapeCalLoad {
  // Remembered as the current efficiency calibration file and written into spectrum files as
  // "Eff Cal File:", whether or not the file exists. Empty when the detector names no safe file.
  std::filesystem::path Path;
  // The file was read: Calibration replaces the workstation's calibration. Otherwise the workstation
  // keeps the calibration it has (a detector without a file keeps the previous detector's).
  bool Loaded = false;
  // The table read with its models built (ShapeCalValid tells whether the fit succeeded); the empty,
  // invalid calibration when nothing was read.
  TShapeCalibration Calibration;
  // Why nothing was read when that is worth telling: an unreadable file, a detector that names no
  // safe file. Empty when the file simply does not exist, which is not an error.
  std::string Message;
};

TShapeCalLoad LoadShapeCalibration(const std::filesystem::path& path);
TShapeCalLoad LoadShapeCalibration(const std::filesystem::path& calFiles, const core::TDetector& detector);

// ---- the models ----

// Fits the four models to every point row (rows 1 and on whose "Centroid chn" is not empty) and sets
// ShapeCalValid, which it returns. The fit fails (all coefficients zero, not valid) when a used cell
// ("Centroid chn", "FWHM (decimal)", "Abs eff") is not a number, when no straight line can be fitted
// (fewer than two different channels: a and b both zero), or when a coefficient is not finite.
bool BuildShapeModels(TShapeCalibration& calibration);

// FWHM in channels at channel c: c (a + b / sqrt(c)) = a c + b sqrt(c); a negative channel counts as 0.
double FwhmAtChannel(const TShapeCalibration& calibration, double channel);

// Absolute efficiency at channel c, interpolated between the points that have an "Abs eff" (in table
// order up to the first point without one, ordered by channel), flat beyond the first and last point,
// kNoEfficiency without points or where the interpolation gives no positive number. Between points the
// line of the segment is taken at round(c - 1). Points sharing one channel make no segment of their own.
double EfficiencyAtChannel(const TShapeCalibration& calibration, double channel);

} // namespace zelk::analysis
