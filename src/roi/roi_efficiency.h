#pragma once
// The ROI efficiency calibration of the current ROI set: the efficiency table (one row per ROI), its ".EfR"
// file and the names of the files beside it, the calibration from a measured source of known activity, the
// efficiency report, and the two efficiency curves the analyses read (RoiEfficiencyAtChannel and
// RoiEfficiencyNotStrippedAtChannel).
//
// A calibration runs in steps so that the workstation can ask its questions between them; the logic here
// never asks, writes files or stops an acquisition:
//   1. controller: a set with unsaved edits is refused (kSaveSetFirstMessage).
//   2. StoreRoiActivity for the shown ROI, then ApplyActivityUnit with the unit list's index.
//   3. PrepareRoiEfficiencyCalibration: validates the set, the table and the spectrum, then compacts COPIES of
//      the set and the table (no gaps, centre channels). A refusal changes nothing, so the previous
//      calibration stays in force with the set and table exactly as they were.
//   4. controller: "replace?" and "stop the count?" questions (No: stop, nothing changed), stops the
//      acquisition, commits the prepared set and table, archives the set under RoiSetArchivePath (the date of
//      the efficiency file about to be replaced, LastModifiedText) and rewrites the set's own file.
//   5. ComputeRoiEfficiencies: sums, efficiencies, the unknown ROIs' interpolated efficiencies and the report.
//   6. controller: WriteRoiEfficiencyFile (RoiEfficiencyFilePath) and SaveReport (RoiEfficiencyReportPath),
//      EfficiencyLoaded from the outcome, panels refreshed.
// CalibrateRoiEfficiencies runs 3, the commit and 5 in one call.
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/measurement_record.h"
#include "files/text_table.h"
#include "platform/result.h"
#include "roi/activity_unit.h"
#include "roi/report_document.h"
#include "roi/roi_set.h"

namespace zelk::roi {

inline constexpr int kEfficiencyRows = kRoiFileRows; // row 0 stays empty, row r belongs to ROI r
inline constexpr int kEfficiencyColumns = 30;
// What RoiEfficiencyAtChannel gives where there is no usable efficiency (no points, or a result <= 0).
inline constexpr double kNoRoiEfficiency = 1e-17;
// What RoiEfficiencyNotStrippedAtChannel gives for a negative result.
inline constexpr double kNegativeRoiEfficiencyNotStripped = 1e-15;

// Column numbers of an efficiency row; they are part of the ".EfR" file format. Rates are per minute
// (cpm); t is the counting time in seconds, tm = t / 60.
namespace efficiency_column {
inline constexpr int kNuclide = 0;
inline constexpr int kLine = 1;           // "661.7 keV @ 85.1%"
inline constexpr int kActivityDpm = 2;    // general 6,2
inline constexpr int kGrossCounts = 3;    // G
inline constexpr int kCountingTime = 4;   // seconds, as shown
inline constexpr int kBackgroundRate = 5; // Bg / tm
inline constexpr int kBackgroundTime = 6; // tb, seconds
inline constexpr int kComptonCounts = 7;  // C
inline constexpr int kNetRate = 8;        // (G - Bg - C) / tm
inline constexpr int kRoiEfficiency = 9;  // Compton stripped, fraction
inline constexpr int kCentreChannel = 10;
inline constexpr int kAbsoluteEfficiency = 11; // per photon, Compton stripped
inline constexpr int kNetRatePerActivity = 12;
inline constexpr int kActivityEntered = 13; // in the entered unit, general 6,2
inline constexpr int kUnitIndex = 14;       // TActivityUnit 0..7
inline constexpr int kUnknown = 15;         // "1": marked unknown
inline constexpr int kRoiEfficiencyNotStripped = 16;
inline constexpr int kAbsoluteEfficiencyNotStripped = 17;
inline constexpr int kGrossRatePerActivity = 18; // (G - Bg) * 60 / t / activity
inline constexpr int kLineCopy = 19;
inline constexpr int kGross = 21;
inline constexpr int kGrossRate = 22;
inline constexpr int kBackgroundCounts = 23;
inline constexpr int kBackgroundCountsRate = 24;
inline constexpr int kCompton = 25;
inline constexpr int kComptonRate = 26;
inline constexpr int kNetCounts = 27;
inline constexpr int kNetCountsRate = 28;
// The cells a calibration computes (everything but nuclide, line, activities, unit, unknown mark and line
// copy).
inline constexpr std::array<int, 21> kComputedColumns = {
    kGrossCounts,   kCountingTime,   kBackgroundRate,       kBackgroundTime,    kComptonCounts,
    kNetRate,       kRoiEfficiency,  kCentreChannel,        kAbsoluteEfficiency, kNetRatePerActivity,
    kRoiEfficiencyNotStripped,       kAbsoluteEfficiencyNotStripped,            kGrossRatePerActivity,
    kGross,         kGrossRate,      kBackgroundCounts,     kBackgroundCountsRate, kCompton,
    kComptonRate,   kNetCounts,      kNetCountsRate};
} // namespace efficiency_column

// Operator's messages.
inline constexpr std::string_view kSaveSetFirstMessage =
    "You must save the ROI set before performing and efficiency calibration.";
inline constexpr std::string_view kIncompleteDataMessage =
    "Efficiency data is incomplete!  Efficiency calibration aborted!";
inline constexpr std::string_view kReplaceCalibrationQuestion =
    "This will replace the current efficiency calibration!  Continue?";
inline constexpr std::string_view kStopCountQuestion = "Cannot perform this operation while spectrum is acquiring.  "
                                                       "Stop the count and perform the ROI Efficiency Calibration?";
inline constexpr std::string_view kNoDataMessage =
    "Spectrum must contain data to perform efficiency calibration!  Efficiency calibration has not been changed.";
inline constexpr std::string_view kNoCountingTimeMessage =
    "Spectrum must have a counting time to perform efficiency calibration!  Efficiency calibration has not been "
    "changed.";
inline constexpr std::string_view kReportNotFoundMessage = "Efficiency Report not found.";

// 51 empty rows of 30 cells.
files::TextTable MakeEfficiencyTable();

// ---- the ".EfR" file: the table as a grid file, 51 lines of 30 fields, CR LF ----
Status WriteRoiEfficiencyFile(const std::filesystem::path& path, const files::TextTable& table);
// The table from file bytes; anything that is not 51 lines of 30 fields is refused.
Result<files::TextTable> ReadRoiEfficiencyText(std::string_view bytes);
// "Cannot open file <path>" when unreadable; a refusal of the contents names the path too. The caller keeps
// its table on any failure.
Result<files::TextTable> ReadRoiEfficiencyFile(const std::filesystem::path& path);

// ---- file names. The set name and the detector texts come from files and operators: path separators,
// control characters and ".." are removed from them and only a real extension is cut from the set name, so
// every name stays inside its folder. Nothing when the set name leaves no usable name.

// Set name without its folder and extension + detector columns 0..4 + adcCode, cleaned; no extension.
std::optional<std::string> RoiEfficiencyBaseName(const std::string& setFileName, const core::TDetector& detector,
                                                 const std::string& adcCode);
// folder / base name with the ADC channels code of detector column 12 + ".EfR". The folder is CalFiles, or
// the folder of a set kept elsewhere.
std::optional<std::filesystem::path> RoiEfficiencyFilePath(const std::filesystem::path& folder,
                                                           const std::string& setFileName,
                                                           const core::TDetector& detector);
// The same with the ADC code "0": tried when no file exists for the detector's code.
std::optional<std::filesystem::path> RoiEfficiencyFallbackFilePath(const std::filesystem::path& folder,
                                                                   const std::string& setFileName,
                                                                   const core::TDetector& detector);
// The efficiency report of the last calibration: the efficiency file's name with ".rtf".
std::optional<std::filesystem::path> RoiEfficiencyReportPath(const std::filesystem::path& folder,
                                                             const std::string& setFileName,
                                                             const core::TDetector& detector);
// calFiles / "Archive" / (set name without extension + " " + previousModified + ".roi"), every "/" and ":"
// of previousModified replaced by "-". previousModified is empty when there is no previous efficiency file.
std::optional<std::filesystem::path> RoiSetArchivePath(const std::filesystem::path& calFiles,
                                                       const std::string& setFileName,
                                                       const std::string& previousModified);
// The last-modified date and time of a file in the workstation's format (given, so that tests fix it);
// empty when the file does not exist.
using TDateTimeFormatter = std::function<std::string(std::chrono::system_clock::time_point)>;
std::string LastModifiedText(const std::filesystem::path& path, const TDateTimeFormatter& format);

// The set's efficiency file: the one for the detector's ADC code, else the one for code "0", read whole.
// Nothing when neither exists, or when the one found cannot be read or is no efficiency file.
struct TRoiEfficiencyFile {
  files::TextTable Table;
  std::filesystem::path Path;
};
std::optional<TRoiEfficiencyFile> LoadRoiEfficiencies(const std::filesystem::path& calFiles,
                                                      const std::string& setFileName, const core::TDetector& detector);

// ---- editing ----

// The yield of a line text as a fraction: the number between "@" and the final "%" ("661.7 keV @ 85.1%" ->
// 0.851). Nothing when there is no such number.
std::optional<double> LineYield(std::string_view lineText);

// The shown ROI n's activity as entered: column 13 = the entered number (general 6,2), column 2 = it in dpm
// (general 6,2), column 14 = the unit index. An entry that is not a number clears columns 13 and 2; an
// index outside 0..7 or a place outside 1..50 changes nothing.
void StoreRoiActivity(files::TextTable& table, int n, std::string_view entered, int unitIndex);
// A unit change: for every ROI with both activities (columns 2 and 13) column 14 = unitIndex and column 2 =
// column 13 x the unit's factor (general 6,2). Rows whose entered activity is no number keep their cells; an
// index outside 0..7 changes nothing.
void ApplyActivityUnit(files::TextTable& table, int unitIndex);
// The efficiency field of the panel: column 9 x 100 (general 6,4) + "%"; empty when column 9 is empty,
// "n/a" when it is no number.
std::string RoiEfficiencyText(const files::TextTable& table, int n);
// "Kill ROI" for the efficiency rows: rows n+1..50 move up one row, row 50 becomes empty (n 1..50; any
// other n changes nothing). Called beside KillRoi.
void KillEfficiencyRow(files::TextTable& table, int n);

// ---- the calibration ----

struct TRoiEfficiencyBackground {
  std::span<const double> RatePerChannel; // counts per second per channel; channels beyond it read 0
  double CountingTimeSec = 0;             // tb, written to column 6
};

struct TRoiEfficiencyInput {
  std::span<const double> Counts; // slot 1's spectrum (both analysers summed in dual-MCA mode)
  int ChannelCount = 0;           // channels 0 .. ChannelCount - 1 exist (and only those inside Counts)
  double CountingTimeSec = 0;     // t
  std::string CountingTimeText;   // column 4 as the workstation shows it; empty: t in shortest form
  std::optional<TRoiEfficiencyBackground> Background;
};

struct TRoiEfficiencyReportInput {
  TCommonHeaderFields Header;
  std::string PerformedAt;             // date and time of the calibration, as the workstation shows it
  std::string EditionWord = "ZELK-II"; // "ZELK-II MCA:  Efficiency Calibration Report"
};

// Every ROI with channel edges needs a nuclide, a line whose yield is above 0, an activity above 0 (column 2)
// and a unit index 0..7, or must be marked unknown; its edges must not run backwards; at least one ROI must be
// known. The refusal starts with kIncompleteDataMessage and names the first ROI (its place) at fault.
Status ValidateRoiEfficiencyData(const TRoiSet& set, const files::TextTable& table);
// kNoDataMessage for a spectrum whose total is 0, kNoCountingTimeMessage for a counting time that is not
// above 0.
Status CheckRoiEfficiencySpectrum(const TRoiEfficiencyInput& input);

// The set and table a calibration works on: the places without edges removed (later ROIs and their
// efficiency rows move up; labels stay in place, as with KillRoi; 51 rows kept), every centre channel
// computed and written to column 10.
struct TPreparedRoiEfficiency {
  TRoiSet Set;
  files::TextTable Table;
  int RoiCount = 0;
};
void CompactRois(TRoiSet& set, files::TextTable& table);
// Validation and spectrum check on the set and table as they are, then compaction of copies.
Result<TPreparedRoiEfficiency> PrepareRoiEfficiencyCalibration(const TRoiSet& set, const files::TextTable& table,
                                                               const TRoiEfficiencyInput& input);

struct TRoiEfficiencyOutcome {
  int RoiCount = 0;              // ROIs with channel edges that were calibrated
  bool EfficiencyLoaded = false; // column 9 of ROI 1 is neither empty nor "0"
  TReportDocument Report;        // to be saved as rich text under RoiEfficiencyReportPath
};

// The sums and efficiencies of every ROI with channel edges, then the unknown ROIs' efficiencies and the
// report. The table changes only on success. Validates again (a refusal changes nothing). Efficiencies of a
// net rate <= 0 are stored as computed; the curves above never give them. A value that is not finite is
// stored empty and reported "n/a".
Result<TRoiEfficiencyOutcome> ComputeRoiEfficiencies(const TRoiSet& set, files::TextTable& table,
                                                     const TRoiEfficiencyInput& input,
                                                     const TRoiEfficiencyReportInput& report);

// Prepare, commit and compute in one call; a refusal changes neither the set nor the table.
Result<TRoiEfficiencyOutcome> CalibrateRoiEfficiencies(TRoiSet& set, files::TextTable& table,
                                                       const TRoiEfficiencyInput& input,
                                                       const TRoiEfficiencyReportInput& report);

// ---- the curves: interpolation over channel between the known ROIs ----
// Points: rows 1..50 in order, rows marked unknown left out, up to the first row whose efficiency column is
// empty or not a number; point = (column 10, efficiency), taken in channel order. One point: its efficiency
// everywhere. Beyond the first and last point: their efficiencies. Between: the line of the segment with
// c[k-1] < x <= c[k], taken at round(x - 1) (halves to even). Allocates nothing.

// Column 11; no points, or a result <= 0: kNoRoiEfficiency.
double RoiEfficiencyAtChannel(const files::TextTable& table, double channel);
// Column 17; no points: kNoRoiEfficiency; a negative result: kNegativeRoiEfficiencyNotStripped.
double RoiEfficiencyNotStrippedAtChannel(const files::TextTable& table, double channel);

} // namespace zelk::roi
