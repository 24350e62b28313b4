/*
 * Builds the shape and efficiency calibration report as a report document: the common header with
 * the calibration time inserted, then one block of nuclide, activity, centroid, count and
 * efficiency lines per calibration point, then the FWHM and efficiency equations, all in small
 * print. ShapeReportPath names its rich-text file beside the calibration file.
 */
#include "roi/shape_report.h"

#include "analysis/shape_window.h"
#include "files/number_format.h"

namespace zelk::roi {

namespace col = analysis::shape_column;

TReportDocument BuildShapeReport(const TShapeReportInput& in) {
  // An empty edition word falls back to "ZELK-II" for both titles.
  const std::string word = in.Header.Edition.EditionWord.empty() ? "ZELK-II" : in.Header.Edition.EditionWord;
  TReportDocument doc = OpenReport(word + " MCA: Shape and Efficiency Report", "Shape and Efficiency Report");
  AddCommonHeader(doc, word + " MCA:  Shape and Efficiency Calibration Report", in.Header);
  // The common header with the time of the calibration after its blank line, all in small print.
  doc.Paragraphs.insert(doc.Paragraphs.begin() + 2,
                        TReportParagraph{"Efficiency calibration performed " + in.PerformedText, false, kSmallPointSize});
  // Starting at 1 leaves paragraph 0 at its own size.
  for (std::size_t i = 1; i < doc.Paragraphs.size(); ++i)
    doc.Paragraphs[i].PointSize = kSmallPointSize;
  const auto line = [&doc](std::string text, bool bold = false) { AddLine(doc, std::move(text), bold, kSmallPointSize); };
  line("");

  // in.Calibration must not be null.
  const analysis::TShapeCalibration& k = *in.Calibration;
  const files::TextTable& t = k.Table;
  // Reads table rows from 1 up to the point count and stops at the first row with an empty
  // centroid cell, so rows after a gap are not reported.
  for (int r = 1; r < t.RowCount() && r <= analysis::kShapeCalPointCount; ++r) {
    if (t.Cell(col::kCentroidChn, r).empty())
      break;
    const auto cell = [&](int column) { return t.Cell(column, r); };
    line("Associated Nuclide: " + cell(col::kNuclide) + " " + cell(col::kEnergyAtYield), true);
    line("Date-corrected activity: " + cell(col::kCorrActivity) + " " + cell(col::kUnits) + ", = " +
         cell(col::kAsDpm) + " dpm");
    line("Centroid = " + cell(col::kCentroidKeV) + " keV, FWHM = " + cell(col::kFwhmKeV) + " keV");
    line("Gross = " + cell(col::kGrossCpm) + " cpm, net = " +
         cell(col::kNetCpm) + " cpm");
    line("Peak Efficiency = " + cell(col::kPeakEff) + " c/d, Absolute Efficiency = " + cell(col::kAbsEff) + " c/d");
    line("");
  }

  // The split energy is shown to 4 significant digits, and the same text appears in both FWHM
  // headings.
  const std::string split = files::FormatGeneral(in.SplitKeV, 4);
  line("FWHM equation when energy < " + split + " keV:");
  line("\t" + analysis::FwhmSqrtEquation(k));
  line("FWHM equation when energy >= " + split + " keV:");
  line("\t" + analysis::FwhmQuadEquation(k));
  line("");
  line("Efficiency equation:");
  line("\t" + analysis::EffQuadEquation(k));
  line("\t" + analysis::EffPowerEquation(k) + analysis::EffPowerFit(k));
  line("");
  return doc;
}

std::filesystem::path ShapeReportPath(const std::filesystem::path& shapeCalFile) {
  // The file goes in the calibration file's folder, with its last extension dropped: a file
  // det1.txt gives "Shape and Eff det1.rtf".
  return shapeCalFile.parent_path() / ("Shape and Eff " + shapeCalFile.stem().string() + ".rtf");
}

} // namespace zelk::roi
