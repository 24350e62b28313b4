#pragma once
// The shape and efficiency calibration report: written by "Shape Cal" as a rich-text file beside the
// detector's ".ush" file, and shown again by the window's "Report...".
#include <filesystem>
#include <string>

#include "analysis/shape_calibration.h"
#include "roi/report_document.h"

namespace zelk::roi {

struct TShapeReportInput {
  TCommonHeaderFields Header;          // its title word from the edition
  std::string PerformedText;           // the date and time of the calibration
  const analysis::TShapeCalibration* Calibration = nullptr; // the sorted, fitted table
  double SplitKeV = 0;                 // the energy of channel 50: where the two FWHM equations meet
};

// The title (bold, 12 point, "<edition> MCA:  Shape and Efficiency Calibration Report"), then in plain 8-point
// type: when it was performed, the common header lines, every point up to the first empty slot (its nuclide
// line in bold), the two FWHM equations and the two efficiency equations.
TReportDocument BuildShapeReport(const TShapeReportInput& input);

// "<calFiles>/Shape and Eff <detector stem>.rtf", the stem that of the detector's ".ush" file.
std::filesystem::path ShapeReportPath(const std::filesystem::path& shapeCalFile);

} // namespace zelk::roi
