#pragma once
// The "Library-Based ID and Activity Report" and the compact result table of the "Lib-Based" panel: the
// identified nuclides with their hit counts, correlation and activities in the chosen units, the nuclides not
// found, and with "Full Report" the parameters, the full header and every line's figures.
#include <string>
#include <vector>

#include "analysis/library_analysis.h"
#include "roi/report_document.h"
#include "roi/roi_reports.h"

namespace zelk::roi {

struct TLibraryReportInput {
  TCommonHeaderFields Header;
  const analysis::TLibraryAnalysis* Analysis = nullptr;
  bool FullReport = false;
  bool QualitativeOnly = false;
  std::string ClFactorText; // the entries as shown
  std::string CorrCoeffText;
  TReportUnits Units = kDefaultReportUnits;
};

// The report title of an edition ("ZELK-II MCA: Library-Based ID and Activity Report").
std::string LibraryReportTitle(const core::TEdition& edition);

// The per-line and per-nuclide figures ("Checking ...", "  Peak found at ..."), one text per line.
std::vector<std::string> LibraryDetailLines(const analysis::TLibraryAnalysis& analysis);

TReportDocument BuildLibraryReport(const TLibraryReportInput& input);

// The compact result table: row 0 starts with the header "Isotope:"; a run starts it afresh with two columns
// and one row. Cells are [row][column].
struct TLibraryCompactTable {
  std::vector<std::vector<std::string>> Cells{{"Isotope:", ""}};
  std::vector<std::string> TextList; // the report title and the "Spectrum File: " line

  int RowCount() const { return static_cast<int>(Cells.size()); }
  int ColumnCount() const { return Cells.empty() ? 0 : static_cast<int>(Cells.front().size()); }
  void AppendColumn();
  void AppendRow();
};

// "Terse Report": a column per identified nuclide, the name in its top cell, and with "dpm" among the units its
// dpm activity in the bottom cell of that column.
void AddTerseResults(TLibraryCompactTable& table, const analysis::TLibraryAnalysis& analysis, bool dpmChecked,
                     bool qualitativeOnly);
// The silent form: a row per identified nuclide with its name and its primary net cpm rounded.
void AddSilentResults(TLibraryCompactTable& table, const analysis::TLibraryAnalysis& analysis);

} // namespace zelk::roi
