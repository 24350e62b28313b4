#pragma once
// The ROI activity analysis: for every ROI of the current set the gross counts, the background counts
// expected from the loaded background spectrum and optionally the Compton continuum under the peak; the net
// count rate, the activity in dpm through the ROI's efficiency, its counting uncertainty and, with a
// background spectrum, the minimum detectable activity (MDA). The results are kept as numbers in the ROI
// activity table; its cells are the texts the "ROI-Based" panel shows and the ROI reports read back, written
// when they are read, so that an analysis run every second (alarms, bar graph) formats nothing.
//
// A value that has no number (a counting time of 0, a background counting time of 0, an efficiency not above
// 0) is written "n/a"; no cell ever holds an infinite or NaN value.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analysis/spectrum_analysis.h"
#include "files/text_table.h"
#include "roi/activity_unit.h"
#include "roi/roi_efficiency.h"
#include "roi/roi_set.h"

namespace zelk::roi {

// ---- the ROI activity table: 51 rows (row r = ROI r, row 0 empty) of 12 cells
inline constexpr int kActivityTableRows = kMaxRois + 1;
inline constexpr int kActivityTableColumns = 12;
inline constexpr int kActName = 0;         // ROI name
inline constexpr int kActNuclide = 1;      // nuclide + ", " + line
inline constexpr int kActRange = 2;        // start keV + " to " + end keV, general 4
inline constexpr int kActGross = 3;        // gross counts G, shortest
inline constexpr int kActTime = 4;         // counting time t in s, general 6
inline constexpr int kActBackground = 5;   // background counts Bg, shortest
inline constexpr int kActCompton = 6;      // Compton counts C, shortest
inline constexpr int kActNetRate = 7;      // net count rate N in cpm, shortest
inline constexpr int kActEfficiency = 8;   // efficiency in percent, shortest
inline constexpr int kActActivity = 9;     // activity A in dpm, general 6
inline constexpr int kActMda = 10;         // MDA in dpm, general 6; "0" without a background spectrum
inline constexpr int kActUncertainty = 11; // counting uncertainty of A in dpm, general 6

// ---- the columns of the ROI efficiency table read here
inline constexpr int kEffNuclide = efficiency_column::kNuclide;
inline constexpr int kEffLine = efficiency_column::kLine;
inline constexpr int kEffStripped = efficiency_column::kRoiEfficiency; // Compton stripped (fraction)
inline constexpr int kEffUnknown = efficiency_column::kUnknown;        // "1": the ROI is marked unknown
inline constexpr int kEffUnstripped = efficiency_column::kRoiEfficiencyNotStripped; // not stripped (fraction)

// The text of a value that has no number.
inline constexpr std::string_view kNotAvailableText = "n/a";
inline constexpr std::string_view kEmptySpectrumMessage =
    "Spectrum must contain data to perform ROI-based quantitative analysis!";

// The general form with the given significant digits, "n/a" for a value that is not finite.
std::string FormatValue(double value, int significantDigits);
// A number read back from a table cell: "n/a" gives NaN, any other text that is no number gives nothing.
std::optional<double> ValueOfCell(std::string_view text);
// "'<text>' is not a valid floating point value".
std::string ConversionErrorMessage(std::string_view text);

// One ROI's results, as AnalyseRois leaves them.
struct TRoiActivityRow {
  bool Analysed = false;
  std::string Name;
  std::string Nuclide;  // nuclide + ", " + line; empty without a nuclide
  std::string StartKeV; // the ROI's keV edges as its set holds them
  std::string EndKeV;
  double Gross = 0;
  double Time = 0;
  double Background = 0;
  double Compton = 0;
  double NetRate = 0;
  bool HasEfficiency = false; // without one the efficiency reads "100"
  double EfficiencyPercent = 100;
  double Activity = 0;
  double Mda = 0;
  double Uncertainty = 0;
};

// The ROI activity table: rows 1 .. kMaxRois (row 0 stays empty) of kActivityTableColumns cells.
class TRoiActivityTable {
public:
  // The text of a cell, as the table shows it: empty for a row not analysed, "n/a" for a value without a
  // number; the columns' forms are listed above.
  std::string Cell(int column, int r) const;
  // Every cell as text.
  files::TextTable Texts() const;

  const TRoiActivityRow& Row(int r) const { return rows_[Index(r)]; }
  TRoiActivityRow& Row(int r) { return rows_[Index(r)]; }

  // Two tables are equal when they show the same texts.
  friend bool operator==(const TRoiActivityTable& a, const TRoiActivityTable& b) { return a.Texts() == b.Texts(); }

private:
  static size_t Index(int r);
  std::array<TRoiActivityRow, kActivityTableRows> rows_{};
};

TRoiActivityTable EmptyActivityTable();

// The check boxes of the "ROI-Based" panel, and the dual-analyser mode.
struct TRoiAnalysisOptions {
  bool StripCompton = false;   // "Strip Compton"
  bool NegativeAsZero = false; // "Report Negative Results as Zero"
  bool Compensated = true;     // "Compensated"
  bool DualMca = false;        // S is the sum of analysers 1 and 2
};

// The background spectrum loaded for the analysed slot.
struct TRoiBackground {
  std::span<const double> Counts; // counts per channel (an empty cell of its file counts as 0)
  double CountingTimeSec = 0;     // tb
};

struct TRoiAnalysisInput {
  const TRoiSet* Set = nullptr;
  std::span<const double> Counts;      // S: the analysed slot's counts, one entry per channel (dual mode: slots 1 + 2)
  std::span<const double> SmoothedNet; // P: SmoothedNet of the spectrum preparation
  std::optional<TRoiBackground> Background;
  double RealTimeSec = 0;                         // t
  const files::TextTable* Efficiencies = nullptr; // the ROI efficiency table; nullptr or empty: none
  TRoiAnalysisOptions Options;
};

enum class TRoiAnalysisOutcome {
  Analysed,        // the table was refilled
  EmptySpectrum,   // the spectrum's total is 0: kEmptySpectrumMessage, the table unchanged
  ConversionError, // an efficiency cell is not a number: the message, the table unchanged
};

struct TRoiAnalysisResult {
  TRoiAnalysisOutcome Outcome = TRoiAnalysisOutcome::Analysed;
  std::string Message; // the operator's message when not analysed
};

// `AnalyseRois`: refills the activity table from the input for every ROI with both channel edges. Channels
// outside 0 .. |S| − 1 do not exist and count nothing (the side sums of an ROI at either end of the spectrum
// take only the channels that exist). The questions before an analysis and stopping an acquisition belong
// to the caller, as do selecting ROI 1 and clearing the changed-ROIs flag.
TRoiAnalysisResult AnalyseRois(const TRoiAnalysisInput& input, TRoiActivityTable& table);

// The whole analysis as the button runs it: the spectrum preparation into the work arrays (allocating nothing
// once they are sized), then AnalyseRois with P = their SmoothedNet.
TRoiAnalysisResult PrepareAndAnalyseRois(const analysis::TSpectrumAnalysisInput& preparation, TRoiAnalysisInput input,
                                         analysis::TSpectrumAnalysis& work, TRoiActivityTable& table);

// ---- the "ROI-Based" panel
// What the panel shows for row r: name, energy range, net count rate (general 4), nuclide, efficiency
// (general 6) and activity. Cells that are empty or "n/a" are shown as they are.
struct TRoiPanelTexts {
  std::string Name;
  std::string Range;
  std::string NetRate;
  std::string Nuclide;
  std::string Efficiency;
  std::string Activity;
};
TRoiPanelTexts RoiPanelTexts(const TRoiActivityTable& table, int r);
// The shown activity (dpm) in a unit, general 6; empty when the activity is empty, "n/a" when it has no
// number.
std::string ConvertedActivityText(std::string_view activityCell, TActivityUnit unit);

} // namespace zelk::roi
