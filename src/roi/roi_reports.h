#pragma once
// The three reports of the ROI analysis, built as report documents: the simple ROI count report (also written
// straight to a rich-text file for sequential spectra), the detailed ROI count report with its own header,
// and the ROI-based activity report. Each builder reads records only; showing the window is the caller's.
#include <array>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "files/text_table.h"
#include "platform/result.h"
#include "roi/activity_unit.h"
#include "roi/report_document.h"
#include "roi/roi_analysis.h"
#include "roi/roi_set.h"

namespace zelk::roi {

// The activity units checked for the activity report, in TActivityUnit order; "dpm" alone by default.
using TReportUnits = std::array<bool, kActivityUnitCount>;
inline constexpr TReportUnits kDefaultReportUnits{true, false, false, false, false, false, false, false};

inline constexpr std::string_view kRoisChangedReportText =
    "ROIs have been changed since the last efficiency calibration was performed.  Results may be inaccurate.";

enum class TRoiReportOutcome {
  Built,
  AnalysisNotRun,  // the analysis the report runs first did not run: no report
  ConversionError, // a table cell is not a number: no report, Message says which
};

struct TRoiReport {
  TRoiReportOutcome Outcome = TRoiReportOutcome::Built;
  std::string Message;
  TReportDocument Document;
};

// What the simple and the activity report read besides the activity table.
struct TRoiReportInput {
  // The analysis the report command ran first; anything but Analysed builds no report.
  TRoiAnalysisOutcome Analysis = TRoiAnalysisOutcome::Analysed;
  const TRoiSet* Set = nullptr;
  const files::TextTable* Efficiencies = nullptr; // nuclide and line of each ROI; nullptr: none
  // The common header; its counting time (CountingTimeSec) is t, its sample quantity and unit are the
  // sample's, its edition gives the report's words.
  TCommonHeaderFields Header;
  bool BackgroundLoaded = false;
  TRoiAnalysisOptions Options; // "Strip Compton", "Report Negative Results as Zero"
  TReportUnits Units = kDefaultReportUnits;
  bool RoisChanged = false; // the changed-ROIs flag as it was before the analysis cleared it
};

// "ZELK-II MCA:  Simple ROI Count Report", captioned "ZELK-II Simple ROI Count Report", saved as
// "ROI Report". includeMda = false leaves out the "MDA = " lines (the form of the sequential spectra).
TRoiReport BuildSimpleRoiReport(const TRoiReportInput& input, const TRoiActivityTable& activityTable,
                                bool includeMda = true);

// "ZELK-II MCA:  ROI-Based Activity Report". Replaces column 11 of the activity table with
// σ = (√G + √C) / tm / ε of each reported ROI, and changes nothing when the report is not built.
TRoiReport BuildActivityRoiReport(const TRoiReportInput& input, TRoiActivityTable& activityTable);

// The file name of the simple report of a sequential spectrum: sequence name + " " + number + ".rtf", each
// part made safe as one file name (no folder separators, no ".." or leading dots, no characters file systems
// refuse; an empty name becomes "Sequence").
std::string SequenceReportFileName(std::string_view sequenceName, std::string_view sequenceNumber);

// Writes the simple report without the "MDA = " lines as rich text into reportsDir under
// SequenceReportFileName; gives the file written. A report that is not built, or a failed write, is a failure.
Result<std::filesystem::path> WriteSequenceRoiReport(const TRoiReportInput& input,
                                                     const TRoiActivityTable& activityTable,
                                                     const std::filesystem::path& reportsDir,
                                                     std::string_view sequenceName, std::string_view sequenceNumber);

// ---- the detailed ROI count report
// A file named in the detailed report's header: its full name, whether it exists, its last-modified time.
struct TReportFileInfo {
  std::string FullName;
  bool Exists = false;
  std::string Saved;
};
using TFileTimeText = std::function<std::string(std::filesystem::file_time_type)>;
// The file's info, its time written by formatTime (the system date and time format of the workstation).
TReportFileInfo ReportFileInfo(const std::filesystem::path& path, const TFileTimeText& formatTime);

struct TDetailedRoiReportInput {
  const TRoiSet* Set = nullptr;
  const files::TextTable* Efficiencies = nullptr;
  // Spectrum, background, sample, analyser and detector lines and the counting time (t) of the header.
  TCommonHeaderFields Header;
  std::string PanelThreshold; // the threshold shown on the hardware panel, mV
  TReportFileInfo EfficiencyFile;
  TReportFileInfo RoiFile;
  TReportFileInfo LibraryFile;
  std::span<const double> Counts;             // slot 1's accumulated counts, one entry per channel
  std::span<const double> Net;                // slot 1's net spectrum of the net-spectra preparation
  std::span<const double> BackgroundSmoothed; // the background spectrum's smoothed counts; empty: none
  double BackgroundTimeSec = 0;               // tb
};

// "ZELK-II MCA:  Detailed ROI Count Report", captioned "ZELK-II Detailed ROI Count Report", saved as
// "New ROI Report". Lists every ROI with both channel edges; a one-channel ROI has no Compton counts.
TRoiReport BuildDetailedRoiReport(const TDetailedRoiReportInput& input);

} // namespace zelk::roi
