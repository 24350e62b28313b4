// The controller's peak search: "Find Peaks" on slot 1's spectrum, the identification settings, "Clear
// Peaks" and the editing of the found peaks, as the panel, a script and the monitoring cycle run them.
#include <algorithm>
#include <cmath>

#include "analysis/energy_calibration.h"
#include "files/number_format.h"
#include "workstation/controller.h"

namespace zelk::workstation {

using platform::PromptIcon;

namespace {

// Lets Peaks() return a reference even when there is no editor.
const std::vector<analysis::TPeak> kNoPeaks;

// The flags are tested in the order Percent, Area, FWHM. SearchBykeV is never read, so keV is
// simply what is left: with both Percent and Area set, the mode is Percent.
analysis::TIdMode IdModeOf(const core::TSettingsValues& v) {
  if (v.SearchByPercent)
    return analysis::TIdMode::Percent;
  if (v.SearchByArea)
    return analysis::TIdMode::Area;
  if (v.SearchByFWHM)
    return analysis::TIdMode::Fwhm;
  return analysis::TIdMode::KeV;
}

} // namespace

// Combines the stored values with fields held only on the controller (exponent, FWHM multiplier,
// shape width). The width lambda reads shape_ when it is called, not when it is built.
analysis::TPeakSearchSettings TWorkstationController::PeakSearchSettings() const {
  const auto& v = ws_.Settings.Values;
  analysis::TPeakSearchSettings s;
  s.Sensitivity = v.Sensitivity;
  s.Significance = v.Significance;
  s.CutoffChn = ws_.Settings.Values.CutoffChn;
  s.Smooth = v.Smooth;
  s.ExpansionExponent = expansionExponent_;
  s.IdMode = IdModeOf(v);
  s.KeVSpread = v.keVofCentroid;
  s.PercentSpread = v.PercentofCentroid;
  s.FwhmMult = fwhmMult_;
  s.Width.UseShape = useShapeWidth_;
  s.Width.ShapeCalValid = shape_.ShapeCalValid;
  s.Width.FwhmAtChannel = [this](double channel) { return analysis::FwhmAtChannel(shape_, channel); };
  // Without a calibration detector, the two detector factors keep TPeakSearchSettings' defaults.
  if (const core::TDetector* row = CalibrationDetector()) {
    s.Width.SqrtToFwhm = analysis::SqrtToFwhmOf(*row);
    s.FwhmToPeak = analysis::FwhmToPeakOf(*row);
  }
  return s;
}

// Clamps sensitivity to 0.001..1000, the FWHM multiplier to 0.01..5 and the exponent to 0.01..0.5.
// Significance and the cutoff cannot go below 0, and the spreads are stored as given. Exactly one
// of the four mode flags ends up set.
void TWorkstationController::SetPeakSearchSettings(const analysis::TPeakSearchSettings& settings) {
  const auto before = PeakSearchSettings();
  auto& v = ws_.Settings.Values;
  v.Sensitivity = std::clamp(settings.Sensitivity, 0.001, 1000.0);
  v.Significance = std::max(settings.Significance, 0.0);
  v.CutoffChn = std::max(settings.CutoffChn, 0);
  v.keVofCentroid = settings.KeVSpread;
  v.PercentofCentroid = settings.PercentSpread;
  v.SearchBykeV = settings.IdMode == analysis::TIdMode::KeV;
  v.SearchByPercent = settings.IdMode == analysis::TIdMode::Percent;
  v.SearchByArea = settings.IdMode == analysis::TIdMode::Area;
  v.SearchByFWHM = settings.IdMode == analysis::TIdMode::Fwhm;
  fwhmMult_ = std::clamp(settings.FwhmMult, 0.01, 5.0);
  useShapeWidth_ = settings.Width.UseShape;
  expansionExponent_ = std::clamp(settings.ExpansionExponent, 0.01, 0.5);
  // The multiplier is compared after clamping, so asking for 7 when it is already 5 is no change.
  // A new sensitivity or exponent never relabels the peaks; that needs a new search.
  const bool windowsChanged = before.IdMode != settings.IdMode || before.KeVSpread != settings.KeVSpread ||
                              before.PercentSpread != settings.PercentSpread || before.FwhmMult != fwhmMult_;
  if (windowsChanged && peaksFound_ && peakEditor_) {
    // New windows and labels for the peaks found, without a new search.
    std::vector<analysis::TPeak> peaks = peakEditor_->Peaks();
    const auto now = PeakSearchSettings();
    analysis::SetIdWindows(peaks, now, ws_.EnergyCalibration, now.Width);
    analysis::MatchPeaksToLibrary(peaks, library_.SearchTable);
    // The rebuilt editor is stepped forward Selected() times to bring the selection back to its
    // former index.
    const int selected = peakEditor_->Selected();
    peakEditor_.emplace(std::move(peaks), PeakEditContext());
    for (int k = 0; k < selected; ++k)
      peakEditor_->SelectNext();
    PeaksChanged();
  }
}

bool TWorkstationController::PeakPanelAllowed() {
  if (ws_.EnergyCalibration.HasLinear)
    return true;
  P().Message("Energy Calibration must be performed before using Peak Search and Identify.", PromptIcon::Information);
  return false;
}

// The context points at peakSearch_.Analysis and the search table, so edits are evaluated on the
// arrays of the last search or of AddPeakAt.
analysis::TPeakEditContext TWorkstationController::PeakEditContext() const {
  analysis::TPeakEditContext context;
  context.Analysis = &peakSearch_.Analysis;
  context.Calibration = ws_.EnergyCalibration;
  context.SearchTable = &library_.SearchTable;
  context.RealTimeSec = ws_.Slot(1).Spectrum.RealTimeSec;
  context.Settings = PeakSearchSettings();
  return context;
}

void TWorkstationController::PeaksChanged() {
  view_.PeaksChanged();
}

void TWorkstationController::FindPeaks() {
  view_.Busy(true);
  // Clearing first means a search that finds nothing still leaves no old peaks behind.
  ClearPeaks();
  analysis::TPeakSearchInput input;
  input.Slot1 = &ws_.Slot(1).Spectrum;
  input.Slot2 = ws_.DualMcaMode ? &ws_.Slot(2).Spectrum : nullptr;
  input.RealTimeSec = ws_.Slot(1).Spectrum.RealTimeSec;
  input.Calibration = ws_.EnergyCalibration;
  input.SearchTable = &library_.SearchTable;
  input.Settings = PeakSearchSettings();
  peakSearch_ = analysis::FindPeaks(input);
  peaksFound_ = peakSearch_.PeaksFound;
  // The editor works on its own copy of the found peaks; peakSearch_.Peaks stays as the search
  // left it.
  peakEditor_.emplace(peakSearch_.Peaks, PeakEditContext());
  view_.Debug("Peak search: " + std::to_string(peakSearch_.Peaks.size()) + " peaks" +
              (peakSearch_.LoopEndedByError ? " (the candidate loop ended on an arithmetic error)" : ""));
  view_.Busy(false);
  PeaksChanged();
}

void TWorkstationController::ClearPeaks() {
  peakEditor_.reset();
  peakSearch_ = {};
  peaksFound_ = false;
  PeaksChanged();
}

const std::vector<analysis::TPeak>& TWorkstationController::Peaks() const {
  return peakEditor_ ? peakEditor_->Peaks() : kNoPeaks;
}

// Returns -1 when there is no editor or its list is empty.
int TWorkstationController::SelectedPeak() const {
  return peakEditor_ && !peakEditor_->Peaks().empty() ? peakEditor_->Selected() : -1;
}

void TWorkstationController::SelectPeak(int delta) {
  if (!peakEditor_)
    return;
  // Only the sign counts: a delta of -5 moves one peak back.
  if (delta < 0)
    peakEditor_->SelectPrevious();
  else
    peakEditor_->SelectNext();
  PeaksChanged();
}

void TWorkstationController::MovePeakCentroid(int delta) {
  if (!peakEditor_)
    return;
  peakEditor_->MoveCentroid(delta);
  PeaksChanged();
}

void TWorkstationController::MovePeakEdge(analysis::TPeakEdge edge, int delta) {
  if (!peakEditor_)
    return;
  peakEditor_->MoveEdge(edge, delta);
  PeaksChanged();
}

void TWorkstationController::KillPeak() {
  if (!peakEditor_) {
    P().Message(analysis::kNothingToDeleteMessage, PromptIcon::Information);
    return;
  }
  // The view is refreshed even when the delete fails.
  if (Status killed = peakEditor_->KillPeak(); !killed)
    P().Message(killed.Message, PromptIcon::Information);
  PeaksChanged();
}

bool TWorkstationController::AddPeakAt(double channel) {
  const int n = ws_.Slot(1).Spectrum.ChannelCount;
  // Accepts 0..n-1, NaN excluded. With n = 1024, 1023.4 is accepted and rounds to 1023, while
  // 1023.6 is refused.
  if (!std::isfinite(channel) || channel < 0 || channel > n - 1) {
    P().Message("Peak must be within spectrum!", PromptIcon::Information);
    return false;
  }
  // An editor whose arrays are empty is also replaced by an empty one here, so its peaks are
  // dropped before the new one is added.
  if (!peakEditor_ || peakSearch_.Analysis.NetSpectrum.empty()) {
    // No search yet: the work arrays the added peak is evaluated on come from the spectrum as it is.
    analysis::TSpectrumAnalysisInput input;
    input.Slot1 = &ws_.Slot(1).Spectrum;
    input.Slot2 = ws_.DualMcaMode ? &ws_.Slot(2).Spectrum : nullptr;
    input.RealTimeSec = ws_.Slot(1).Spectrum.RealTimeSec;
    input.Sensitivity = ws_.Settings.Values.Sensitivity;
    input.Smooth = ws_.Settings.Values.Smooth;
    input.ExpansionExponent = expansionExponent_;
    peakSearch_.Analysis = analysis::PrepareSpectrumAnalysis(input);
    peakEditor_.emplace(std::vector<analysis::TPeak>{}, PeakEditContext());
  }
  if (Status added = peakEditor_->AddPeakAt(static_cast<int>(std::lround(channel))); !added) {
    P().Message(added.Message, PromptIcon::Information);
    return false;
  }
  // peaksFound_ follows the edited list rather than the last search.
  peaksFound_ = !peakEditor_->Peaks().empty();
  PeaksChanged();
  return true;
}

// Uses the first peak whose range holds the channel. Counts are rounded and clipped to the
// spectrum: counts of 10.4, 20.6 and 5 in peak 3 give "3" and "36 cnts".
std::optional<TWorkstationController::TPeakReadout> TWorkstationController::PeakReadoutAt(int channel) const {
  const auto& peaks = Peaks();
  const auto& spectrum = ws_.Slot(1).Spectrum;
  for (std::size_t k = 0; k < peaks.size(); ++k) {
    const auto& peak = peaks[k];
    if (channel < peak.ChnStart || channel > peak.ChnEnd)
      continue;
    double sum = 0;
    for (int c = std::max(peak.ChnStart, 0); c <= std::min(peak.ChnEnd, spectrum.ChannelCount - 1); ++c)
      sum += std::nearbyint(spectrum.Counts[static_cast<std::size_t>(c)]);
    return TPeakReadout{std::to_string(k + 1), files::FormatFixed(sum, 0) + " cnts"};
  }
  return std::nullopt;
}

std::optional<roi::TReportDocument> TWorkstationController::PeakReport() {
  if (!peaksFound_ || Peaks().empty())
    return std::nullopt;
  roi::TPeakReportInput input;
  // Blank detector factors are written back into the selected row as "1" and "2.35" before the
  // report reads them.
  if (core::TDetector* row = SelectedDetectorRow()) {
    if (row->Text(core::detector_column::kSqrtToFwhm).empty())
      row->SetText(core::detector_column::kSqrtToFwhm, "1");
    if (row->Text(core::detector_column::kFwhmToPeak).empty())
      row->SetText(core::detector_column::kFwhmToPeak, "2.35");
    input.SqrtToFwhm = row->Text(core::detector_column::kSqrtToFwhm);
    input.FwhmToPeak = row->Text(core::detector_column::kFwhmToPeak);
  }
  input.Header = CommonHeaderFields();
  input.Peaks = Peaks();
  input.SearchTable = &library_.SearchTable;
  input.IdMode = IdModeOf(ws_.Settings.Values);
  input.KeVWindow = files::FormatGeneral(ws_.Settings.Values.keVofCentroid, 15);
  input.PercentWindow = files::FormatGeneral(ws_.Settings.Values.PercentofCentroid, 15);
  input.QualitativeOnly = qualitativeIdOnly_;
  // Efficiency comes from shape calibration first, then from the ROI efficiency; with neither, the
  // report gets no efficiency function.
  if (shape_.ShapeCalValid)
    input.EfficiencyAtChannel = [this](double channel) { return analysis::EfficiencyAtChannel(shape_, channel); };
  else if (roiSet_.EfficiencyLoaded)
    input.EfficiencyAtChannel = [this](double channel) { return roi::RoiEfficiencyAtChannel(roiEfficiency_, channel); };
  input.Units = ReportUnits();
  roi::TReportDocument doc = roi::BuildPeakReport(input);
  view_.ShowReport(doc, ws_.Paths.Reports);
  return doc;
}

} // namespace zelk::workstation
