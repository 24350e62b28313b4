/*
 * Builds the library-based report as a TReportDocument and fills the compact result table from a
 * TLibraryAnalysis. BuildLibraryReport writes the header, the identified nuclides with their
 * activity lines, a comma-separated list of those not identified and, for a full report, the
 * per-line detail from LibraryDetailLines. Activities are converted from dpm by each checked
 * unit's factor. When the header asks for it, they are also divided by the sample quantity. The
 * table functions grow Cells column by column or row by row, taking row 0's width for a new row.
 */
#include "roi/library_report.h"

#include <cmath>

#include "files/number_format.h"

namespace zelk::roi {
namespace {

std::string G(double value, int digits) {
  return files::FormatGeneral(value, digits);
}

// An empty, unparseable, zero or non-finite sample quantity gives a divisor of 1, so the
// per-quantity line then repeats the plain activity instead of dividing by zero.
double SampleQuantityDivisor(const TCommonHeaderFields& h) {
  if (h.SampleQuantity.empty())
    return 1;
  const double q = files::ParseReal(h.SampleQuantity).value_or(0);
  return q != 0 && std::isfinite(q) ? q : 1;
}

void AddActivityLines(TReportDocument& doc, const TLibraryReportInput& input,
                      const analysis::TLibraryNuclideResult& nuclide) {
  // The reason given depends on whether a primary efficiency exists: with one, the missing yield
  // is named instead.
  if (!nuclide.ActivityDpm) {
    AddLine(doc, "No activity for " + nuclide.Name +
                     (nuclide.PrimaryEfficiency ? ": the library gives its primary line no yield."
                                                : ": no efficiency at its primary line."));
    return;
  }
  const TCommonHeaderFields& h = input.Header;
  const double q = SampleQuantityDivisor(h);
  for (int u = 0; u < kActivityUnitCount; ++u) {
    if (!input.Units[static_cast<std::size_t>(u)])
      continue;
    const TActivityUnitInfo& unit = kActivityUnits[static_cast<std::size_t>(u)];
    // For example, 120 dpm shown in Bq (60 dpm per Bq) gives 2 Bq, and with a sample quantity of 4
    // the second line gives 0.5 Bq per quantity unit.
    const double value = *nuclide.ActivityDpm / unit.DpmFactor;
    AddLine(doc, "Calculated Activity = " + G(value, 6) + " " + std::string(unit.Text));
    if (h.UseSampleQuantity)
      AddLine(doc, "Calculated Activity = " + G(value / q, 6) + " " + std::string(unit.Text) + "/" +
                       h.SampleQuantityUnit);
  }
}

} // namespace

std::string LibraryReportTitle(const core::TEdition& edition) {
  const std::string product = edition.ProductName.empty() ? "ZELK-II MCA" : edition.ProductName;
  return product + ": Library-Based ID and Activity Report";
}

std::vector<std::string> LibraryDetailLines(const analysis::TLibraryAnalysis& analysis) {
  std::vector<std::string> lines;
  for (const auto& nuclide : analysis.Nuclides) {
    lines.push_back("Checking " + nuclide.Name);
    for (const auto& line : nuclide.Lines) {
      std::string text = line.Found ? "  Peak found at " : "  No peak found at ";
      text += line.EnergyText + ", yield = " + line.YieldText + "%, " + G(line.NetCpm, 6) +
              " cpm, peak correlation = " + G(line.Correlation, 2);
      if (!line.Usable)
        text += " (no peak width or counting time)";
      lines.push_back(std::move(text));
    }
    if (nuclide.CorrelationPct)
      lines.push_back("  Correlation Coefficient = " + G(*nuclide.CorrelationPct, 6));
    else
      lines.push_back("  Correlation Coefficient = 0 (no enabled lines)");
    const auto mean = nuclide.MeanPeakCorrelation();
    lines.push_back("  Peak Correlation Coefficient = " + (mean ? G(*mean, 6) : std::string("0")));
  }
  return lines;
}

TReportDocument BuildLibraryReport(const TLibraryReportInput& input) {
  const std::string title = LibraryReportTitle(input.Header.Edition);
  TReportDocument doc = OpenReport(title, "Library Report");
  THeaderSelection selection;
  // Full Report turns on all four optional header parts together; without it all four are set off.
  selection.FileDates = input.FullReport;
  selection.NoBackgroundLine = input.FullReport;
  selection.SampleDescription = input.FullReport;
  selection.Instrument = input.FullReport;
  AddCommonHeader(doc, title, input.Header, selection);
  AddBlank(doc);
  if (input.FullReport) {
    AddLine(doc, "Library-Based Analysis Parameters:", true);
    AddLine(doc, "Peak identified if net area counts exceed Critical Level x " + input.ClFactorText +
                     " and Correlation Coefficient exceeds " + input.CorrCoeffText + "%");
    AddBlank(doc);
  }
  AddLine(doc, "Isotopes Found:", true);
  std::string notFound;
  if (input.Analysis != nullptr) {
    for (const auto& nuclide : input.Analysis->Nuclides) {
      // Names not identified are joined with ", " in analysis order; with no analysis, or with
      // every nuclide identified, the summary line below is written empty.
      if (!nuclide.Identified) {
        notFound += (notFound.empty() ? "" : ", ") + nuclide.Name;
        continue;
      }
      AddLine(doc, nuclide.Name + ": " + std::to_string(nuclide.Hits) + " hits out of " +
                       std::to_string(nuclide.Lines.size()) + " library energies; Correlation Coefficient = " +
                       G(nuclide.CorrelationPct.value_or(0), 6) + "%");
      if (!input.QualitativeOnly)
        AddActivityLines(doc, input, nuclide);
      AddBlank(doc);
    }
  }
  AddBlank(doc);
  AddLine(doc, "Summary of Nuclides Not Found in Sample:", true);
  AddLine(doc, notFound);
  if (input.FullReport && input.Analysis != nullptr) {
    AddBlank(doc);
    for (std::string& line : LibraryDetailLines(*input.Analysis))
      AddLine(doc, std::move(line));
  }
  return doc;
}

void TLibraryCompactTable::AppendColumn() {
  for (auto& row : Cells)
    row.emplace_back();
}

void TLibraryCompactTable::AppendRow() {
  Cells.emplace_back(static_cast<std::size_t>(ColumnCount()));
}

void AddTerseResults(TLibraryCompactTable& table, const analysis::TLibraryAnalysis& analysis, bool dpmChecked,
                     bool qualitativeOnly) {
  for (const auto& nuclide : analysis.Nuclides) {
    if (!nuclide.Identified)
      continue;
    // front() is row 0, the name row, and back() is the last row, so the activity goes into the
    // last row of the new column.
    table.AppendColumn();
    table.Cells.front().back() = nuclide.Name;
    if (dpmChecked && !qualitativeOnly && nuclide.ActivityDpm)
      table.Cells.back().back() = G(*nuclide.ActivityDpm, 6);
  }
}

void AddSilentResults(TLibraryCompactTable& table, const analysis::TLibraryAnalysis& analysis) {
  for (const auto& nuclide : analysis.Nuclides) {
    if (!nuclide.Identified)
      continue;
    // Indexing [0] and [1] needs at least two columns, which the default table has; nearbyint
    // rounds in the current floating-point rounding mode before the 15-digit formatting.
    table.AppendRow();
    table.Cells.back()[0] = nuclide.Name;
    table.Cells.back()[1] = G(std::nearbyint(nuclide.PrimaryNetCpm), 15);
  }
}

} // namespace zelk::roi
