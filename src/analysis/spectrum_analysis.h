#pragma once
// The spectrum operations shared by the peak search, the peak report and the library analysis: the
// net spectrum after background subtraction, the resolution-following moving average, the expanded
// spectrum and its smoothed second derivative, the continuum baseline ("Create Bkgd") and the
// Gaussian evaluation of found peaks (net area, continuum counts, critical level, significance).
//
// Every channel array has core::kMaxChannels entries; entries at or above the channel count are 0. An
// array handed in shorter reads as zeros beyond its end.
// No function here produces an infinite or NaN value.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/measurement_record.h"

namespace zelk::analysis {

using TChannelArray = std::vector<double>; // core::kMaxChannels entries, counts per channel

// Creates a zeroed channel array.
TChannelArray ZeroChannels();

// Search form: half-width trunc(√c × max(E, 0.25) / 2); baseline form: trunc(√c × E − 1); E = N / 4096.
enum class TSmoothForm { Search, Baseline };

// The moving average whose half-width grows with √channel. Channels 0 .. F copy the input, channels
// 4 .. G − 1 average the input over c ± h(c) (only channels below N − 2 counted), channels G .. N − 2
// repeat channel G − 1; every other channel (among them F + 1 .. 3 when F < 3, and N − 1) is 0.
TChannelArray ResolutionSmooth(const TChannelArray& in, int channelCount, TSmoothForm form);

// X[c] = S[c] × c^k over all channels, k kept within the track bar's 0.01 .. 0.5.
TChannelArray ExpandedSpectrum(const TChannelArray& smoothed, double expansionExponent);

// The smoothed second difference of an expanded spectrum, smoothing each stage with the given form.
// With zeroTail the last four channels below N are set to 0 before the final smoothing (the baseline chain).
TChannelArray SecondDerivative(const TChannelArray& expanded, int channelCount, TSmoothForm form, bool zeroTail);

// "Smooth" scaled to the channel count (4096: W, 2048: W/2, 1024 and 512: W/4, 256: W/8, rounded half to
// even), kept within 1 .. N.
int BaselineWindow(int smooth, int channelCount);

struct TBaselineInput {
  const TChannelArray* Net = nullptr; // net spectrum of the displayed analyser
  int ChannelCount = core::kMaxChannels;
  double Sensitivity = 1.0;       // second-derivative depth; used within 0.001 .. 1000
  int Smooth = 10;                // running-mean width at 4096 channels (settings "Smooth")
  double ExpansionExponent = 0.5; // k of the expanded spectrum
};

struct TBaseline {
  TChannelArray Baseline; // continuum estimate, counts per channel
  int RegionCount = 0;    // peak regions removed from it
};

// "Create Bkgd": cuts the regions under second-derivative minima out of the baseline-form smoothed net
// spectrum and bridges them with straight lines; the result never lies above that spectrum.
TBaseline MakeBaseline(const TBaselineInput& input);

// ---- found peaks ----

inline constexpr int kPeakColumnCount = 38;

// One found peak: the columns of the peak table (column numbers and titles in the comments).
// Column 3 ("centroid chn 2") is always the centroid channel; columns 30 .. 37 are never filled.
struct TPeak {
  double CentroidKeV = 0;    // 0 "centroid keV"
  std::string Isotope;       // 1 "isotope"
  int CentroidChn = 0;       // 2 "centroid chn", 3 "centroid chn 2"
  double AreaStartKeV = 0;   // 4 "Area start (keV)"
  double AreaEndKeV = 0;     // 5 "Area end (keV)"
  double Fwhm = 0;           // 6 "fhwm%": FWHM in channels during the search, resolution % after evaluation
  double IdStartKeV = 0;     // 7 "ID start (keV)"
  double IdEndKeV = 0;       // 8 "ID end (keV)"
  int ChnStart = 0;          // 9 "chn start"
  int ChnEnd = 0;            // 10 "chn end"
  double GrossCnt = 0;       // 11 "Gross Cnt"
  double GrossCpm = 0;       // 12 "Gross cpm"
  double BkCnts = 0;         // 13 "Bk Cnts": background spectrum counts between the edges
  double BkCpm = 0;          // 14 "Bk cpm"
  double CmptnCnts = 0;      // 15 "Cmptn Cnts": continuum under the peak
  double CmptnCpm = 0;       // 16 "Cmptn cpm"
  double NetCnts = 0;        // 17 "Net Cnts": Gaussian net area
  double NetCpm = 0;         // 18 "Net cpm"
  double SmoothedAtPeak = 0; // 19 "unused": smoothed net spectrum at the centroid
  double ClCpm = 0;          // 20 "CL cpm": critical level
  double Sig = 0;            // 21 "sig": net cpm / critical level (0 while SigDefined is false)
  bool SigDefined = false;   //    false when the critical level is 0: the cell is left empty
  int CmpStrtCh = 0;         // 22 "Cmp strt ch"
  double StrtHght = 0;       // 23 "Strt hght"
  int CmpEndCh = 0;          // 24 "Cmp end ch"
  double EndHght = 0;        // 25 "end hght"
  double DFwhm = 0;          // 26 "dFWHM": FWHM in percent
  double DSd = 0;            // 27 "dSD": Gaussian standard deviation, channels
  double ChStrtHt = 0;       // 28 "Ch Strt Ht"
  double ChEndHt = 0;        // 29 "Ch End Ht"
};

// The column titles of row 0 of the peak table.
const std::array<std::string, kPeakColumnCount>& PeakColumnTitles();

// The peak width the evaluation uses: the shape calibration's width when "chkG" is on and that
// calibration is valid, otherwise the square-root model √channel × Sqrt-to-FWHM multiplier.
struct TPeakWidth {
  bool UseShape = true;                                // "chkG"
  bool ShapeCalValid = false;                          // the shape calibration is valid
  std::function<double(double channel)> FwhmAtChannel; // FWHM in channels at a channel
  double SqrtToFwhm = 1.0;                             // detector column 44
  double GaussMult = 1.0;                              // hidden multiplier of the baseline line heights

  // FWHM in channels at a channel (not finite or negative values give 0).
  double FwhmAt(double channel) const;
};

struct TPeakEvaluationInput {
  const TChannelArray* Smoothed = nullptr; // SmoothedNet S
  const TChannelArray* Baseline = nullptr; // Baseline B
  int ChannelCount = core::kMaxChannels;
  double RealTimeSec = 0;  // s; 0 or less gives every count rate 0
  double Significance = 0; // least significance kept; 0 keeps every peak
  TPeakWidth Width;
};

// The Gaussian net area whose height A / (σ√(2π)) meets a target height, found by the stepping of
// 10, 1 and 0.1 counts from 0 (each step taken at least once before testing); computed in closed form
// with the very same result. heightDivisor is σ√(2π). A divisor that is not positive and finite, or a
// target that is not finite, gives 0 (no area).
double GaussianNetArea(double heightDivisor, double targetHeight);

// Sorts the peaks by centroid energy, shares baseline points within multiplets and recomputes the
// width, areas, rates, critical level and significance of every peak; with a positive Significance the
// peaks below it are removed. The significance of a peak whose critical level is 0 (no continuum and no
// background) is undefined: the test keeps such a peak when it stands above its baseline line (positive
// height and net count rate) and removes it otherwise.
void EvaluatePeaks(std::vector<TPeak>& peaks, const TPeakEvaluationInput& input);
// Overlapping peaks (a right edge at or beyond the next left edge; peaks in channel order) share the group's
// first left and last right baseline points.
void ShareBaselinePoints(std::vector<TPeak>& peaks);

// The fitted curve of one evaluated peak for the display: baseline line plus Gaussian over
// Cmp strt ch .. Cmp end ch (within 0 .. N − 2).
struct TGaussFitCurve {
  std::vector<double> Channels;
  std::vector<double> Fit;      // baseline line + Gaussian
  std::vector<double> Baseline; // the baseline line alone
};
TGaussFitCurve GaussFitCurve(const TPeak& peak, int channelCount, double gaussMult);

// ---- the analysis preparation ----

struct TSpectrumAnalysisInput {
  const core::TSpectrum* Slot1 = nullptr;
  const core::TSpectrum* Slot2 = nullptr;        // added in the dual-analyser mode; nullptr otherwise
  double RealTimeSec = 0;                        // s, acquisition panel
  const TChannelArray* BackgroundRate = nullptr; // counts per second per channel; nullptr: none
  double Sensitivity = 1.0;
  int Smooth = 10;
  double ExpansionExponent = 0.5;
};

struct TSpectrumAnalysis {
  int ChannelCount = core::kMaxChannels;
  TChannelArray NetSpectrum;
  TChannelArray SmoothedNet;
  TChannelArray Expanded;
  TChannelArray SecondDerivative;
  TChannelArray Baseline;
  int BaselineRegionCount = 0;
  // The settings the arrays were prepared with; NetSpectrum holds the spectrum they came from.
  bool Prepared = false;
  double PreparedSensitivity = 0;
  int PreparedSmooth = 0;
  double PreparedExponent = 0;
};

// NetSpectrum[c] = slot 1 (+ slot 2) − real time × background rate for c = 0 .. N − 2; channel N − 1 is 0.
TChannelArray NetSpectrum(const TSpectrumAnalysisInput& input);

// The work arrays of the peak search and the ROI analysis, computed afresh: net spectrum, its
// search-form smoothing, the expanded spectrum, the second derivative and the baseline.
TSpectrumAnalysis PrepareSpectrumAnalysis(const TSpectrumAnalysisInput& input);
// The same into existing work arrays (each resized to core::kMaxChannels when it is not), allocating
// nothing once they have that size.
// Arrays already prepared from the same net spectrum and settings are kept as they are.
void PrepareSpectrumAnalysis(const TSpectrumAnalysisInput& input, TSpectrumAnalysis& result);
// Whether `prepared` holds the work arrays of this input: the same net spectrum, channel count and settings.
bool PreparedFrom(const TSpectrumAnalysis& prepared, const TSpectrumAnalysisInput& input);

// net[c] = counts[c] − background rate[c] × countingTimeSec for every channel below each slot's
// channel count; a missing slot gives zeros.
std::array<TChannelArray, core::kSlotCount>
PrepareNetSpectra(const std::array<const core::TSpectrum*, core::kSlotCount>& slots,
                  const TChannelArray* backgroundRate, double countingTimeSec);

// The message-list lines of a peak search run at the end of a monitoring acquisition: "Acquisition time = " + whole
// seconds + " sec", "Num peaks = " + n, then for the 10 peaks of highest net cpm (k = 1..10 in that order)
// "Peak Energy " + k + " = " + keV, "Peak Chn = ", "Peak ID = ", "ncpm = ", "cmptn cpm = " and an empty line.
std::vector<std::string> MonitoringPeakLog(const std::vector<TPeak>& peaks, double acquisitionSec);

} // namespace zelk::analysis
