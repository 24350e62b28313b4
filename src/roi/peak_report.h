#pragma once
// The "Peak-Based ID and Activity Report": the peak search's parameters, one block of figures per found peak,
// and for every peak identified through a nuclide's primary line the yield, the efficiency at the peak and the
// activity in the chosen units.
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "analysis/nuclide_library.h"
#include "analysis/peak_search.h"
#include "analysis/spectrum_analysis.h"
#include "roi/report_document.h"
#include "roi/roi_reports.h"

namespace zelk::roi {

struct TPeakReportInput {
  TCommonHeaderFields Header;
  std::span<const analysis::TPeak> Peaks;
  const std::vector<analysis::TSearchEntry>* SearchTable = nullptr;
  std::string SqrtToFwhm = "1";    // detector column 44 (its default when empty)
  std::string FwhmToPeak = "2.35"; // detector column 45
  analysis::TIdMode IdMode = analysis::TIdMode::KeV;
  std::string KeVWindow;     // the "± keV of centroid" entry as shown
  std::string PercentWindow; // the "± % of centroid" entry as shown
  bool QualitativeOnly = false; // "Qualitative ID Only": no efficiencies and activities
  // The efficiency at a centroid channel: the shape calibration's when it is valid, else the ROI
  // efficiency calibration's; empty when neither is loaded.
  std::function<double(double channel)> EfficiencyAtChannel;
  TReportUnits Units = kDefaultReportUnits;
};

// The texts of a found peak's cells as the peak table holds them: general form with up to 15 significant
// digits, channels as whole numbers, the identification text as it is.
std::string PeakCellText(const analysis::TPeak& peak, int column);

// The identification text of a peak as the report prints it: "UNIDENTIFIED" for the peak's own energy, else its
// entries separated by ", " (secondary marks kept).
std::string AssociatedNuclidesText(const std::string& isotope);

TReportDocument BuildPeakReport(const TPeakReportInput& input);

} // namespace zelk::roi
