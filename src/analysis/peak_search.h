#pragma once
// "Find &Peaks": the search for the full-energy peaks of slot 1's spectrum on the smoothed second
// derivative of the expanded spectrum, the identification windows of the found peaks, their labelling
// with the library's primary and secondary lines, and the editing of the found-peak table ("&Allow
// Edit": select, move centroid and edges, "&Kill Peak", "&Double Click Adds Peak").
//
// Every channel index stays inside 0 .. N − 1 whatever the spectrum, the settings or the width model,
// and no peak leaves these functions with an infinite or NaN value.
#include <optional>
#include <string>
#include <vector>

#include "analysis/nuclide_library.h"
#include "analysis/spectrum_analysis.h"
#include "core/measurement_record.h"

namespace zelk::analysis {

// The identification mode: "±" keV of centroid, "±" % of centroid, "within a&rea", "within FW&HM *".
enum class TIdMode { KeV, Percent, Area, Fwhm };

struct TPeakSearchSettings {
  double Sensitivity = 1.0;  // "Sensitivity": second-derivative depth a candidate must exceed (0.001 .. 1000)
  double Significance = 5.0; // "Significance": least significance kept; 0 keeps every peak
  int CutoffChn = 10;        // "CutoffChn": peaks below this channel are dropped
  int Smooth = 10;           // "Smooth": running-mean width of the baseline
  double ExpansionExponent = 0.5;
  TIdMode IdMode = TIdMode::KeV;
  double KeVSpread = 25.0;    // "keVofCentroid"
  double PercentSpread = 3.0; // "PercentofCentroid"
  double FwhmMult = 1.0;      // fltFWHMMult, kept within 0.01 .. 5
  double FltSlope = 0.0;      // fltSlope: flatness threshold of the left edge walk of broad peaks
  // The peak width: Width.UseShape is "chkG", Width.SqrtToFwhm detector column 44.
  TPeakWidth Width;
  double FwhmToPeak = 2.35; // detector column 45: full width of a peak region in FWHM
};

// Detector columns 44 and 45 as numbers: an empty, unreadable, non-positive or non-finite cell gives the
// stored defaults 1 and 2.35.
double SqrtToFwhmOf(const core::TDetector& detector);
double FwhmToPeakOf(const core::TDetector& detector);

struct TPeakSearchInput {
  const core::TSpectrum* Slot1 = nullptr;
  const core::TSpectrum* Slot2 = nullptr;        // added in the dual-analyser mode; nullptr otherwise
  double RealTimeSec = 0;                        // s, acquisition panel
  const TChannelArray* BackgroundRate = nullptr; // counts per second per channel; nullptr: none
  core::TEnergyCalibration Calibration;
  const std::vector<TSearchEntry>* SearchTable = nullptr; // the library's SearchTable; nullptr: none
  TPeakSearchSettings Settings;
};

struct TPeakSearchResult {
  std::vector<TPeak> Peaks;           // ordered by centroid energy, evaluated and labelled
  TSpectrumAnalysis Analysis;         // net, smoothed, expanded, second derivative, baseline (as prepared)
  std::vector<TGaussFitCurve> Curves; // fitted Gaussian of each peak, in peak order
  bool PeaksFound = false;            // PeaksFound: at least one peak
  bool LoopEndedByError = false;      // an arithmetic error ended the candidate loop
};

// The whole search on slot 1's spectrum: preparation and baseline, candidate loop, screening, windows,
// library match and evaluation.
TPeakSearchResult FindPeaks(const TPeakSearchInput& input);

// ---- the steps of the search, open to their callers and tests ----

// The candidate's centroid: the channel of the largest expanded-spectrum value within
// t ± round(√t / 5) (first on ties), the window kept inside 0 .. N − 1.
int RefinedCentroid(const TChannelArray& expanded, int t, int channelCount);

struct TCandidateWidth {
  double Fwhm = 0;   // channels
  int Left = 0;      // O, within 0 .. N − 1
  int Right = 0;     // P, within 0 .. N − 1
  bool Valid = true; // false: an arithmetic error (a value not finite)
};

// Width and edges of a candidate at channel t: the shape calibration's width when it applies, otherwise
// the half-maximum width of S above B, widened by straight-line walks for broad peaks.
TCandidateWidth CandidateWidth(const TChannelArray& smoothed, const TChannelArray& baseline, int t, int channelCount,
                               const TPeakWidth& width, double fltSlope);

// A candidate is kept when t ≥ 1, P − O > trunc(√t) and 10·trunc(√t) > FWHM.
bool AcceptCandidate(int t, const TCandidateWidth& width);

struct TScreenInput {
  const TChannelArray* Smoothed = nullptr;
  const TChannelArray* Baseline = nullptr;
  int ChannelCount = core::kMaxChannels;
  double RealTimeSec = 0;
  int CutoffChn = 10;
  double Significance = 0;
};

// The screening of the accepted candidates: sort by centroid energy (channel on equal energies), drop
// the rows beyond round(0.97·N), below CutoffChn or without positive energies, the too narrow, the
// repeated channels and the neighbours within √channel of a later row, share the baseline points of
// overlapping groups, and drop the rows below a positive Significance.
void ScreenPeaks(std::vector<TPeak>& peaks, const TScreenInput& input);

// ---- identification ----

// The identification windows (ID start / ID end, keV) of every peak by mode. In the FWHM mode with a
// valid shape calibration the width is taken at the centroid channel and turned into keV by the
// calibration's gain there; otherwise it is FwhmMult × column 44 × √keV (a negative centroid counts as 0).
void SetIdWindows(std::vector<TPeak>& peaks, const TPeakSearchSettings& settings,
                  const core::TEnergyCalibration& calibration, const TPeakWidth& width);

// The label of every peak: for each nuclide whose primary energy lies in one peak's window and
// secondary energy in another's (or the same), name + CR on the first and name + "²" + CR on the
// second, no name twice in a row; a peak left without a name gets its centroid keV + " keV" + CR.
// A nuclide without a readable primary or secondary energy labels nothing.
void MatchPeaksToLibrary(std::vector<TPeak>& peaks, const std::vector<TSearchEntry>& searchTable);

// The centroid energy as the table shows it: ChannelToKeV with 4 significant digits, 0 when negative
// or not finite.
double CentroidKeVOf(const core::TEnergyCalibration& calibration, int channel);

// ---- peak editing ----

inline constexpr int kMaxSelectablePeak = 50;
inline constexpr const char* kNothingToDeleteMessage = "Nothing to delete!";
inline constexpr const char* kNoPeakBelowZeroMessage =
    "A peak cannot be added below the zero energy of the calibration.";
inline constexpr const char* kNoPeakOutsideSpectrumMessage = "A peak cannot be added outside the spectrum.";

enum class TPeakEdge { Left, Right };

// Everything an edit needs besides the table: the prepared arrays, the calibration, the library and the
// settings. The pointers must outlive the editor.
struct TPeakEditContext {
  const TSpectrumAnalysis* Analysis = nullptr;
  core::TEnergyCalibration Calibration;
  const std::vector<TSearchEntry>* SearchTable = nullptr;
  double RealTimeSec = 0;
  const TChannelArray* BackgroundRate = nullptr; // counts per second per channel, for added peaks
  TPeakSearchSettings Settings;
};

// The found-peak table being edited with its selected peak (0-based, at most kMaxSelectablePeak − 1).
// Every edit re-matches the labels and re-evaluates the table; the selection follows the edited peak.
class TPeakEditor {
public:
  TPeakEditor(std::vector<TPeak> peaks, TPeakEditContext context);

  const std::vector<TPeak>& Peaks() const { return peaks_; }
  int Selected() const { return selected_; }

  void SelectPrevious();
  void SelectNext();
  // Moves the selected peak's centroid by delta channels, not beyond its edges.
  void MoveCentroid(int delta);
  // Moves one edge of the selected peak by delta channels: the left edge stays below the centroid, the
  // right edge above it, both within 0 .. N − 1.
  void MoveEdge(TPeakEdge edge, int delta);
  // "&Kill Peak": deletes the selected peak; fails with "Nothing to delete!" when there is none.
  Status KillPeak();
  // "&Double Click Adds Peak": appends a peak at a channel. Refused (nothing changes) below the zero
  // energy of the calibration or outside the spectrum.
  Status AddPeakAt(int channel);

private:
  void Reevaluate(const TPeak* follow);
  int ChannelCount() const;

  std::vector<TPeak> peaks_;
  TPeakEditContext context_;
  int selected_ = 0;
};

} // namespace zelk::analysis
