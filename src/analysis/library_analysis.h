#pragma once
// The library-directed identification: every enabled line of every enabled nuclide of the library is tried
// directly against the net spectrum. A Gaussian of the calibrated width is placed at the line's channel with
// the height of the smoothed net spectrum there above a straight baseline; the line is found when its net
// count rate stands well above its critical level and the model correlates with the smoothed spectrum. A
// nuclide is identified when enough of its yield is found, its primary line among it, and its lines correlate
// well; its activity follows from the primary line.
//
// No result here is infinite or NaN: a line without a usable width or counting time is "not found", a nuclide
// without enabled lines has no correlation percentage and is never identified, an activity without a yield or
// an efficiency is left out.
#include <optional>
#include <string>
#include <vector>

#include "analysis/nuclide_library.h"
#include "analysis/shape_calibration.h"
#include "analysis/spectrum_analysis.h"
#include "core/measurement_record.h"
#include "platform/result.h"

namespace zelk::analysis {

// The panel's thresholds.
struct TLibraryAnalysisSettings {
  double ClFactor = 4;        // "Net cpm is greater than the Critical Level times"
  double CorrCoeffPct = 55;   // "AND the Correlation Coefficient exceeds" ... "%"
  double PeakCorrMin = 0.2;   // "AND the Peak Corr. Coeff. exceeds"
  double PrimaryCorrMin = 0.6; // "AND the Primary Peak Corr. Coeff. exceeds"
  int Smooth = 10;            // "Smooth", the running-mean width at 4096 channels
};

inline constexpr double kPeakCorrMinDefault = 0.2;
inline constexpr double kPrimaryCorrMinDefault = 0.6;

// What the "Lib-Based" panel holds: the thresholds as entered and the report options.
struct TLibraryAnalysisOptions {
  std::string ClFactorText = "4";   // "CLFactor", kept in the settings
  std::string CorrCoeffText = "55"; // "CorrCoeff", kept in the settings
  double PeakCorrMin = kPeakCorrMinDefault;
  double PrimaryCorrMin = kPrimaryCorrMinDefault;
  bool QualitativeOnly = false; // "Qualitative ID Only"
  bool FullReport = false;
  bool TerseReport = false;
  bool SuppressReport = false; // "Supress Report": built, not shown
};

// The running-mean width for a channel count: "Smooth" (4 at 512 channels) scaled by 1 at 4096, 1/2 at 2048,
// 1/4 at 1024 and 512, 1/8 at 256 and N/4096 otherwise, rounded half to even; at least 1.
int LibrarySmoothWindow(int smooth, int channelCount);

// The running mean of width w over the net spectrum written into smoothed: smoothed[⌊w/2⌋] is the mean of
// net[0 .. w − 1], then for q = w .. min(N − ⌊w/2⌋, N − 1) smoothed[q − ⌊w/2⌋] the mean of net[q − w + 1 .. q].
// Other entries keep their values (smoothed is resized to the full channel array when shorter).
void LibraryRunningMean(const TChannelArray& net, int channelCount, int window, TChannelArray& smoothed);

struct TLibraryLineResult {
  std::string EnergyText; // field 4 as the library writes it
  std::string YieldText;  // field 5
  double EnergyKeV = 0;
  double YieldPct = 0;
  bool Primary = false;
  int CentreChannel = 0;
  double Fwhm = 0;  // channels
  double Sigma = 0; // channels
  int Lo = 0;
  int Hi = 0;
  double Amplitude = 0;     // Gaussian area of the model, counts
  double NetCpm = 0;
  double CriticalLevel = 0; // cpm; 0 when the line has no baseline counts
  double Correlation = 0;   // r of the model against the smoothed spectrum
  bool Usable = false;      // a positive width and counting time: the figures above mean something
  bool Found = false;
};

struct TLibraryNuclideResult {
  std::string Name;
  std::vector<TLibraryLineResult> Lines; // the nuclide's enabled lines in library order
  int Hits = 0;
  double TotalYield = 0; // Σ Y/100 over the enabled lines
  double FoundYield = 0; // Σ Y/100 over the found lines
  double CorrelationSum = 0;
  double PrimaryCorrelation = 0; // r of the last line marked primary, found or not
  double PrimaryCl = 0;          // of the last found primary line; 0 when none was found
  double PrimaryNetCpm = 0;
  int PrimaryLine = -1;                   // index into Lines of the last found primary line
  std::optional<double> PrimaryEfficiency; // at that line; none without a usable efficiency
  std::optional<double> ActivityDpm;      // none without a yield or an efficiency
  std::optional<double> CorrelationPct;   // P = found / total yield × 100; none without enabled lines
  bool Identified = false;

  // The mean r over the found lines; none when no line was found.
  std::optional<double> MeanPeakCorrelation() const;
};

struct TLibraryAnalysisInput {
  const TChannelArray* Net = nullptr;            // NetSpectrum n
  const TChannelArray* BackgroundRate = nullptr; // counts per second per channel; nullptr: none
  int ChannelCount = core::kMaxChannels;
  double RealTimeSec = 0;
  const std::vector<TLibraryRow>* ActiveLines = nullptr;
  const core::TEnergyCalibration* Energy = nullptr;
  const TShapeCalibration* Shape = nullptr;
  TLibraryAnalysisSettings Settings;
};

struct TLibraryAnalysis {
  std::vector<TLibraryNuclideResult> Nuclides; // every enabled nuclide, in library order
  int SmoothWindow = 1;
};

// Smooths the net spectrum into smoothed (the shared SmoothedNet array, overwritten where the running mean
// reaches) and tests every nuclide. An energy or yield that is not a number fails with its conversion message.
Result<TLibraryAnalysis> AnalyseLibraryLines(const TLibraryAnalysisInput& input, TChannelArray& smoothed);

// The developer curve of one nuclide: baseline line plus model Gaussian over each usable line's window (a later
// line wins where windows overlap), NaN elsewhere; channelCount values.
std::vector<double> LibraryModelCurve(const TLibraryNuclideResult& nuclide, const TChannelArray& net,
                                      int channelCount);

} // namespace zelk::analysis
