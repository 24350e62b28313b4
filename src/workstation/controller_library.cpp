// The controller's library-based identification: the "Lib-Based" panel's settings, its analysis with the
// report and the compact table, and the silent form the monitoring cycle runs at the end of an acquisition.
#include <cmath>

#include "files/number_format.h"
#include "workstation/controller.h"

namespace zelk::workstation {

using platform::PromptIcon;

namespace {

// The highest CL factor that SetLibraryAnalysisOptions accepts into the settings; the lowest is 1.
constexpr double kClFactorMax = 9999999;

// Parses the text and returns the number only when it is finite and inside lo..hi, both ends
// included, so "0.5" against 1..kClFactorMax, or text that does not parse, gives nullopt.
std::optional<double> NumberIn(const std::string& text, double lo, double hi) {
  const auto value = files::ParseReal(text);
  if (!value || !std::isfinite(*value) || *value < lo || *value > hi)
    return std::nullopt;
  return value;
}

} // namespace

// The CL factor and correlation texts always come from the workstation settings and override
// whatever libraryOptions_ holds, so the settings are the one source for those two fields.
TWorkstationController::TLibraryAnalysisOptions TWorkstationController::LibraryAnalysisOptions() const {
  TLibraryAnalysisOptions options = libraryOptions_;
  options.ClFactorText = ws_.Settings.Values.CLFactor;
  options.CorrCoeffText = ws_.Settings.Values.CorrCoeff;
  return options;
}

// A text that fails NumberIn leaves its setting unchanged without any message: a correlation of
// "150" keeps the old value. The correlation's lower bound of -1e300 lets any finite number up to
// 100 through.
void TWorkstationController::SetLibraryAnalysisOptions(const TLibraryAnalysisOptions& options) {
  auto& v = ws_.Settings.Values;
  if (NumberIn(options.ClFactorText, 1, kClFactorMax))
    v.CLFactor = options.ClFactorText;
  if (NumberIn(options.CorrCoeffText, -1e300, 100))
    v.CorrCoeff = options.CorrCoeffText;
  libraryOptions_ = options;
  // Non-finite thresholds fall back to the analysis defaults instead of reaching the search.
  if (!std::isfinite(options.PeakCorrMin))
    libraryOptions_.PeakCorrMin = analysis::kPeakCorrMinDefault;
  if (!std::isfinite(options.PrimaryCorrMin))
    libraryOptions_.PrimaryCorrMin = analysis::kPrimaryCorrMinDefault;
  // The stored options take the texts actually kept in the settings, so a rejected entry does not
  // linger in libraryOptions_.
  libraryOptions_.ClFactorText = v.CLFactor;
  libraryOptions_.CorrCoeffText = v.CorrCoeff;
}

// This needs only the linear energy calibration, while RunLibraryAnalysis also refuses to run
// without shape calibration.
bool TWorkstationController::LibraryPanelAllowed() {
  if (ws_.EnergyCalibration.HasLinear)
    return true;
  P().Message("Energy Calibration must be completed before performing Library-Directed Analysis.",
              PromptIcon::Information);
  return false;
}

// A silent run shows no message and builds no report, so it returns nullopt even when it succeeds.
// Its results are left in libraryResult_, libraryTable_ and spectrumInteresting_.
std::optional<roi::TReportDocument> TWorkstationController::RunLibraryAnalysis(bool silent) {
  const bool linear = ws_.EnergyCalibration.HasLinear;
  const bool shape = shape_.ShapeCalValid;
  const TLibraryAnalysisOptions options = LibraryAnalysisOptions();
  const auto refuse = [&](const char* message) -> std::optional<roi::TReportDocument> {
    if (!silent)
      P().Message(message, PromptIcon::Information);
    return std::nullopt;
  };
  if (!linear && !shape)
    return refuse("Energy Calibration and Shape Calibration must be performed before performing Library-based "
                  "analysis.");
  if (!shape)
    return refuse("Shape Calibration must be performed before performing Library-based analysis.");
  if (!linear)
    return refuse("Energy Calibration must be performed before performing Library-based analysis.");
  const core::TSpectrum& spectrum = ws_.Slot(1).Spectrum;
  // An empty spectrum is refused only for the full report; with TerseReport set, a spectrum of
  // zero counts is still analysed.
  if (core::TotalCounts(spectrum) == 0 && !options.TerseReport)
    return refuse("Spectrum must contain data to perform Library-based quantitative analysis!");

  // Every exit from here on must call Busy(false), as both the failure branch and the normal end
  // do. The refusals above return before Busy(true).
  view_.Busy(true);
  const roi::TCommonHeaderFields header = CommonHeaderFields();
  // The compact table is cleared and titled only for terse or silent runs; otherwise the previous
  // run's table is left as it was.
  if (options.TerseReport || silent) {
    libraryTable_ = {};
    libraryTable_.TextList.push_back(roi::LibraryReportTitle(ws_.Edition));
    libraryTable_.TextList.push_back("Spectrum File: " + (header.SpectrumFileName.empty()
                                                              ? std::string("(spectrum not saved)")
                                                              : header.SpectrumFileName));
  }

  analysis::TSpectrumAnalysisInput netInput;
  netInput.Slot1 = &spectrum;
  netInput.Slot2 = ws_.DualMcaMode ? &ws_.Slot(2).Spectrum : nullptr;
  netInput.RealTimeSec = spectrum.RealTimeSec;
  netInput.BackgroundRate = background_ ? &backgroundRate_ : nullptr;
  libraryNet_ = analysis::NetSpectrum(netInput);
  // The running mean starts from the search's smoothing where it does not reach, in a copy of its own, so a
  // later peak edit is still evaluated on the search's arrays.
  if (peakSearch_.Analysis.SmoothedNet.size() == static_cast<std::size_t>(core::kMaxChannels))
    librarySmoothed_ = peakSearch_.Analysis.SmoothedNet;
  else
    librarySmoothed_.assign(static_cast<std::size_t>(core::kMaxChannels), 0.0);

  analysis::TLibraryAnalysisInput input;
  input.Net = &libraryNet_;
  input.BackgroundRate = netInput.BackgroundRate;
  input.ChannelCount = spectrum.ChannelCount;
  input.RealTimeSec = spectrum.RealTimeSec;
  input.ActiveLines = &library_.ActiveLines;
  input.Energy = &ws_.EnergyCalibration;
  input.Shape = &shape_;
  // If a text does not parse, the analysis falls back to a CL factor of 4 and a correlation of 55.
  input.Settings.ClFactor = files::ParseReal(options.ClFactorText).value_or(4);
  input.Settings.CorrCoeffPct = files::ParseReal(options.CorrCoeffText).value_or(55);
  input.Settings.PeakCorrMin = options.PeakCorrMin;
  input.Settings.PrimaryCorrMin = options.PrimaryCorrMin;
  input.Settings.Smooth = ws_.Settings.Values.Smooth;
  auto analysed = analysis::AnalyseLibraryLines(input, librarySmoothed_);
  // On failure the previous result is dropped and the view is told, so no stale identification
  // stays on screen. The message is shown only when the run is not silent.
  if (!analysed) {
    view_.Busy(false);
    libraryResult_.reset();
    view_.LibraryAnalysisChanged();
    return refuse(analysed.Message().c_str());
  }
  libraryResult_ = std::move(analysed).Value();

  std::optional<roi::TReportDocument> doc;
  if (silent) {
    roi::AddSilentResults(libraryTable_, *libraryResult_);
    // This only ORs the flag in and never clears it, so the caller must clear it first, as
    // MonitoringCycle does with ClearSpectrumInteresting.
    for (const auto& nuclide : libraryResult_->Nuclides)
      spectrumInteresting_ = spectrumInteresting_ || nuclide.Identified;
  } else {
    const roi::TReportUnits units = ReportUnits();
    // The compact table uses only the first report unit.
    if (options.TerseReport)
      roi::AddTerseResults(libraryTable_, *libraryResult_, units[0], options.QualitativeOnly);
    roi::TLibraryReportInput report;
    report.Header = header;
    report.Analysis = &*libraryResult_;
    report.FullReport = options.FullReport;
    report.QualitativeOnly = options.QualitativeOnly;
    report.ClFactorText = options.ClFactorText;
    report.CorrCoeffText = options.CorrCoeffText;
    report.Units = units;
    doc = roi::BuildLibraryReport(report);
  }
  view_.Busy(false);
  view_.LibraryAnalysisChanged();
  // SuppressReport hides the window but the document is still returned to the caller.
  if (doc && !options.SuppressReport)
    view_.ShowReport(*doc, ws_.Paths.Reports);
  return doc;
}

// Works only in developer mode and returns the first nuclide whose name matches. The pointer aims
// into libraryResult_, so it holds only until the next analysis replaces that result.
const analysis::TLibraryNuclideResult* TWorkstationController::LibraryDeveloperNuclide(const std::string& name) const {
  if (!ws_.DeveloperMode || !libraryResult_)
    return nullptr;
  for (const auto& result : libraryResult_->Nuclides)
    if (result.Name == name)
      return &result;
  return nullptr;
}

std::vector<double> TWorkstationController::LibraryDeveloperCurve(const std::string& nuclide) const {
  const auto* result = LibraryDeveloperNuclide(nuclide);
  // The curve is built on libraryNet_ from the last run, not on the current spectrum.
  return result ? analysis::LibraryModelCurve(*result, libraryNet_, ws_.Slot(1).Spectrum.ChannelCount)
                : std::vector<double>{};
}

// Gives one "energy keV: r = value" entry per line, separated by two spaces, or an empty string
// when there is no such nuclide.
std::string TWorkstationController::LibraryDeveloperCorrelations(const std::string& nuclide) const {
  const auto* result = LibraryDeveloperNuclide(nuclide);
  std::string text;
  if (result)
    for (const auto& line : result->Lines)
      text += (text.empty() ? "" : "  ") + line.EnergyText + " keV: r = " + files::FormatGeneral(line.Correlation, 4);
  return text;
}

} // namespace zelk::workstation
