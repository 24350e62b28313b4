// The controller's quantitative ROI work: the ROI efficiency calibration of the current set, the ROI activity
// analysis and the three ROI reports, each run as one sequence with its questions, stops and saves, for the
// panels, scripts and alarms alike.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "analysis/energy_calibration.h"
#include "files/atomic_file.h"
#include "files/number_format.h"
#include "workstation/controller.h"

namespace zelk::workstation {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

namespace {

constexpr const char* kEfficiencyPanelRefused =
    "Energy Calibration must be completed and and ROI set loaded before performing Efficiency Calibration.";
constexpr const char* kAnalysisPanelRefused =
    "Energy and Efficiency Calibrations must be completed before performing Quantitative Analysis.";
constexpr const char* kRoisChangedQuestion = "ROIs have been changed since the last efficiency calibration was "
                                             "performed.  Results may be inaccurate.  Continue anyway?";
constexpr const char* kStopForAnalysisQuestion =
    "Cannot perform this operation while spectrum is acquiring.  Stop the count and perform the ROI Analysis?";
constexpr const char* kEfficiencyReportNotFound = "Efficiency Report not found.";

// The ROI places run from 1 to kMaxRois. The setters below ignore any other number.
bool ValidPlace(int n) { return n >= 1 && n <= roi::kMaxRois; }

// Slot 1's selected detector, whose texts name the efficiency files; a workstation without one (offline, no
// spectrum loaded) names them after the set alone.
const core::TDetector& EfficiencyDetector(const core::TDetector* row) {
  // A default detector, built once and shared, stands in when no row is selected.
  static const core::TDetector none;
  return row != nullptr ? *row : none;
}

std::string FileTimeText(std::filesystem::file_time_type time) {
  // The file clock's time is converted to the system clock and then formatted like the other dates
  // of the reports.
  return usf::DateTimeText(std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(time)));
}


} // namespace

// ---- background spectrum

// Slot 1's counts, with slot 2's added in the dual-analyser mode, as the ROI analyses sum them.
void TWorkstationController::FillRoiCounts(int slot, std::vector<double>& counts) const {
  const auto& one = ws_.Slot(slot).Spectrum;
  // At most kMaxChannels values are copied, and a negative channel count copies none.
  counts.assign(one.Counts.begin(), one.Counts.begin() + std::clamp(one.ChannelCount, 0, core::kMaxChannels));
  if (slot == 1 && ws_.DualMcaMode) {
    const auto& two = ws_.Slot(2).Spectrum;
    // In the dual-analyser mode slot 2's counts are added channel by channel, over slot 1's
    // length.
    for (std::size_t i = 0; i < counts.size(); ++i)
      counts[i] += two.Counts[i];
  }
}

void TWorkstationController::SetBackgroundSpectrum(std::optional<TBackgroundSpectrum> background) {
  background_ = std::move(background);
  // The rate table always has kMaxChannels entries. Without a background, or with a counting time
  // of zero or less, every rate is zero.
  backgroundRate_.assign(core::kMaxChannels, 0.0);
  if (background_ && background_->CountingTimeSec > 0) {
    // Counts per second for each channel. For example, 120 counts over 600 s gives 0.2.
    const std::size_t n = std::min(background_->Counts.size(), backgroundRate_.size());
    for (std::size_t i = 0; i < n; ++i)
      backgroundRate_[i] = background_->Counts[i] / background_->CountingTimeSec;
  }
}

// ---- the efficiency table follows the set

std::optional<std::filesystem::path> TWorkstationController::RoiEfficiencyFile() const {
  // An unnamed set has no efficiency file. The name also depends on the detector's texts.
  if (roiSet_.FileName.empty())
    return std::nullopt;
  return roi::RoiEfficiencyFilePath(ws_.Paths.CalFiles, roiSet_.FileName, EfficiencyDetector(CalibrationDetector()));
}

void TWorkstationController::LoadRoiEfficienciesOfSet() {
  std::optional<roi::TRoiEfficiencyFile> file;
  if (!roiSet_.FileName.empty())
    file = roi::LoadRoiEfficiencies(ws_.Paths.CalFiles, roiSet_.FileName, EfficiencyDetector(CalibrationDetector()));
  roiEfficiency_ = file ? std::move(file->Table) : roi::MakeEfficiencyTable();
  // The flag is true only when a file was read. It is what lets the analysis panel open.
  roiSet_.EfficiencyLoaded = file.has_value();
  view_.RoiResultsChanged();
}

void TWorkstationController::ClearRoiResults() {
  roiActivity_ = roi::EmptyActivityTable();
  roiAnalysed_ = false;
  view_.RoiResultsChanged();
}

// ---- the efficiency panel

bool TWorkstationController::RoiEfficiencyPanelAllowed() {
  // An empty end channel on the first ROI is taken to mean that no set is loaded.
  if (!analysis::HasEnergyCalibration(ws_.EnergyCalibration) || roiSet_.Rois[0].EndChannel.empty()) {
    P().Message(kEfficiencyPanelRefused, PromptIcon::Information);
    return false;
  }
  SelectRoi(1);
  return true;
}

void TWorkstationController::SetRoiNuclide(int n, const std::string& nuclide) {
  if (!ValidPlace(n))
    return;
  roiEfficiency_.SetCell(roi::efficiency_column::kNuclide, n, nuclide);
  view_.RoiResultsChanged();
}

void TWorkstationController::SetRoiLine(int n, const std::string& line) {
  if (!ValidPlace(n))
    return;
  roiEfficiency_.SetCell(roi::efficiency_column::kLine, n, line);
  // The line is written to both its column and its copy, so the two never differ.
  roiEfficiency_.SetCell(roi::efficiency_column::kLineCopy, n, line);
  view_.RoiResultsChanged();
}

void TWorkstationController::SetRoiUnknown(int n, bool unknown) {
  if (!ValidPlace(n))
    return;
  roiEfficiency_.SetCell(roi::efficiency_column::kUnknown, n, unknown ? "1" : "0");
  // An unknown ROI keeps no entered or converted activity.
  if (unknown) {
    roiEfficiency_.SetCell(roi::efficiency_column::kActivityEntered, n, "");
    roiEfficiency_.SetCell(roi::efficiency_column::kActivityDpm, n, "");
  }
  view_.RoiResultsChanged();
}

void TWorkstationController::StoreRoiActivity(int n, const std::string& entered, int unitIndex) {
  roi::StoreRoiActivity(roiEfficiency_, n, entered, unitIndex);
  view_.RoiResultsChanged();
}

void TWorkstationController::SetActivityUnit(int unitIndex) {
  // An invalid index is ignored. A valid one is both remembered for later calibrations and applied
  // to the table at once.
  if (!roi::ActivityUnitIndexValid(unitIndex))
    return;
  activityUnit_ = unitIndex;
  roi::ApplyActivityUnit(roiEfficiency_, unitIndex);
  view_.RoiResultsChanged();
}

roi::TRoiEfficiencyInput TWorkstationController::RoiEfficiencyInput() const {
  roi::TRoiEfficiencyInput input;
  const auto& spectrum = ws_.Slot(1).Spectrum;
  input.Counts = roiCounts_;
  input.ChannelCount = spectrum.ChannelCount;
  // The counting time is the real time of slot 1's spectrum.
  input.CountingTimeSec = spectrum.RealTimeSec;
  input.CountingTimeText = files::FormatShortest(spectrum.RealTimeSec);
  if (background_)
    input.Background = roi::TRoiEfficiencyBackground{backgroundRate_, background_->CountingTimeSec};
  return input;
}

bool TWorkstationController::CalibrateRoiEfficiencies() {
  if (!roiSet_.Saved) {
    P().Message(std::string(roi::kSaveSetFirstMessage), PromptIcon::Warning);
    return false;
  }
  const core::TDetector& row = EfficiencyDetector(CalibrationDetector());
  const auto efficiencyFile = RoiEfficiencyFile();
  const auto reportFile = roi::RoiEfficiencyReportPath(ws_.Paths.CalFiles, roiSet_.FileName, row);
  if (!efficiencyFile || !reportFile) {
    P().Message("The ROI set must be saved under a usable name before performing an efficiency calibration.",
                PromptIcon::Warning);
    return false;
  }
  // The remembered unit is applied before preparing, so the entered activities are read in that
  // unit.
  roi::ApplyActivityUnit(roiEfficiency_, activityUnit_);

  // Everything is checked before anything is changed or written: a refusal leaves the set, its efficiencies
  // and their files as they were.
  FillRoiCounts();
  // The calibration is prepared, and so checked, before any question is asked. A refusal changes
  // nothing but the table the panel shows.
  auto prepared = roi::PrepareRoiEfficiencyCalibration(roiSet_, roiEfficiency_, RoiEfficiencyInput());
  if (!prepared) {
    P().Message(prepared.Message(), PromptIcon::Warning);
    view_.RoiResultsChanged();
    return false;
  }
  std::error_code ec;
  // The replace question is asked only when an efficiency file already exists.
  if (std::filesystem::exists(*efficiencyFile, ec) &&
      P().Ask(std::string(roi::kReplaceCalibrationQuestion), PromptButtons::YesNo, PromptIcon::Question) !=
          PromptAnswer::Yes)
    return false;
  if (acq_.TimerRunning) {
    if (P().Ask(std::string(roi::kStopCountQuestion), PromptButtons::YesNo, PromptIcon::Question) !=
        PromptAnswer::Yes)
      return false;
    if (Status stopped = Stop(); !stopped) {
      P().Message(stopped.Message, PromptIcon::Error);
      return false;
    }
    // The stop put the last counts into the spectrum: the calibration counts what was measured.
    FillRoiCounts();
    prepared = roi::PrepareRoiEfficiencyCalibration(roiSet_, roiEfficiency_, RoiEfficiencyInput());
    if (!prepared) {
      P().Message(prepared.Message(), PromptIcon::Warning);
      return false;
    }
  }

  // The set as calibrated (its gaps closed) is archived under the date of the calibration it replaces, then
  // written over its own file.
  roi::TRoiSet set = prepared.Value().Set;
  set.DetectorDescriptor = roi::DetectorDescriptor(row);
  // The archive is dated with the existing efficiency file's last change. When there is no archive
  // path, no archive is written.
  const auto archive = roi::RoiSetArchivePath(ws_.Paths.CalFiles, roiSet_.FileName,
                                              roi::LastModifiedText(*efficiencyFile, usf::DateTimeText));
  if (archive) {
    std::filesystem::create_directories(archive->parent_path(), ec);
    // A failed archive is only a warning. A failed write of the set's own file stops the
    // calibration before any efficiency is computed.
    if (Status archived = roi::WriteRoiSetFile(*archive, set); !archived)
      P().Message(archived.Message, PromptIcon::Warning);
  }
  if (Status written = roi::WriteRoiSetFile(ws_.Paths.CalFiles / roiSet_.FileName, set); !written) {
    P().Message(written.Message, PromptIcon::Error);
    return false;
  }

  roi::TRoiEfficiencyReportInput report;
  report.Header = CommonHeaderFields();
  report.PerformedAt = NowText();
  report.EditionWord = ws_.Edition.EditionWord.empty() ? "ZELK-II" : ws_.Edition.EditionWord;
  files::TextTable table = std::move(prepared.Value().Table);
  auto outcome = roi::ComputeRoiEfficiencies(set, table, RoiEfficiencyInput(), report);
  // The set file now holds the compacted set: it is the current set whatever follows.
  set.Saved = true;
  set.FileName = roiSet_.FileName;
  roiSet_ = std::move(set);
  currentRoi_ = 1;
  // On a failed computation, or a failed efficiency write, the efficiencies are read back from the
  // file, so the table matches what is on disk.
  if (!outcome) {
    P().Message(outcome.Message(), PromptIcon::Warning);
    LoadRoiEfficienciesOfSet();
    RoiSetEdited();
    return false;
  }
  if (Status written = roi::WriteRoiEfficiencyFile(*efficiencyFile, table); !written) {
    P().Message(written.Message, PromptIcon::Error);
    LoadRoiEfficienciesOfSet();
    RoiSetEdited();
    return false;
  }
  roiEfficiency_ = std::move(table);
  roiSet_.EfficiencyLoaded = outcome.Value().EfficiencyLoaded;
  // The report is saved last, and its failure is only a warning: the calibration itself is already
  // in place.
  if (Status saved = roi::SaveReport(outcome.Value().Report, *reportFile, roi::TReportFormat::RichText); !saved)
    P().Message(saved.Message, PromptIcon::Warning);
  // The efficiencies now fit the ROIs, so the next analysis asks nothing. Old activity results are
  // dropped.
  roisChanged_ = false;
  ClearRoiResults();
  RoiSetEdited();
  Publish();
  return true;
}

void TWorkstationController::CancelRoiEfficiencyEdits() {
  // Throws away the panel's edits by reading the table back from the set's efficiency file, or by
  // starting an empty one.
  LoadRoiEfficienciesOfSet();
}

bool TWorkstationController::ShowRoiEfficiencyReport() {
  // An unnamed set has no report path, and ShowStoredReport then says the report was not found.
  const auto path = roiSet_.FileName.empty()
                        ? std::nullopt
                        : roi::RoiEfficiencyReportPath(ws_.Paths.CalFiles, roiSet_.FileName,
                                                       EfficiencyDetector(CalibrationDetector()));
  return ShowStoredReport(path, "Efficiency Report", kEfficiencyReportNotFound);
}

bool TWorkstationController::ShowStoredReport(const std::optional<std::filesystem::path>& path,
                                              const std::string& title, std::string_view notFound) {
  std::error_code ec;
  // A missing path, and anything that is not a regular file, both get the information message
  // rather than an error.
  if (!path || !std::filesystem::is_regular_file(*path, ec)) {
    P().Message(std::string(notFound), PromptIcon::Information);
    return false;
  }
  auto bytes = files::ReadWholeFile(*path);
  // A read failure is carried on as a failed parse, so both are reported through the same error
  // message.
  auto stored = bytes ? roi::ReadRtf(bytes.Value()) : Result<roi::TReportDocument>::Failure(bytes.Message());
  if (!stored) {
    P().Message(stored.Message(), PromptIcon::Error);
    return false;
  }
  roi::TReportDocument doc = std::move(stored.Value());
  const std::string word = ws_.Edition.EditionWord.empty() ? "ZELK-II" : ws_.Edition.EditionWord;
  // For example, with no edition word the caption is "ZELK-II MCA: Efficiency Report".
  doc.Caption = word + " MCA: " + title;
  doc.DefaultFileName = title;
  view_.ShowReport(doc, ws_.Paths.Reports);
  return true;
}

// ---- the activity analysis

bool TWorkstationController::RoiAnalysisPanelAllowed() {
  // An analysis needs both an energy calibration and the set's efficiencies, loaded from a file or
  // just calibrated.
  if (!analysis::HasEnergyCalibration(ws_.EnergyCalibration) || !roiSet_.EfficiencyLoaded) {
    P().Message(kAnalysisPanelRefused, PromptIcon::Information);
    return false;
  }
  return true;
}

roi::TRoiAnalysisInput TWorkstationController::RoiAnalysisInput(int slot, const std::vector<double>& counts,
                                                                const analysis::TSpectrumAnalysis& work) const {
  const bool first = slot == 1;
  roi::TRoiAnalysisInput input;
  input.Set = &roiSet_;
  input.Counts = counts;
  // The smoothed net spectrum is cut to the length of the counts, so the two spans line up.
  input.SmoothedNet = std::span<const double>(work.SmoothedNet.data(), std::min(work.SmoothedNet.size(), counts.size()));
  // Only slot 1 is analysed against the background. The dual flag is likewise only set for slot 1.
  if (first && background_)
    input.Background = roi::TRoiBackground{background_->Counts, background_->CountingTimeSec};
  input.RealTimeSec = ws_.Slot(slot).Spectrum.RealTimeSec;
  input.Efficiencies = &roiEfficiency_;
  input.Options = RoiAnalysisOptions();
  input.Options.DualMca = first && ws_.DualMcaMode;
  return input;
}

roi::TRoiAnalysisOptions TWorkstationController::RoiAnalysisOptions() const {
  roi::TRoiAnalysisOptions options;
  // Two options persist in the settings, while the compensation choice lives only in the
  // controller.
  options.StripCompton = ws_.Settings.Values.StripComptonChecked;
  options.NegativeAsZero = ws_.Settings.Values.ReportNegAsZeroChecked;
  options.Compensated = roiCompensated_;
  options.DualMca = ws_.DualMcaMode;
  return options;
}

void TWorkstationController::SetRoiAnalysisOptions(const roi::TRoiAnalysisOptions& options) {
  ws_.Settings.Values.StripComptonChecked = options.StripCompton;
  ws_.Settings.Values.ReportNegAsZeroChecked = options.NegativeAsZero;
  roiCompensated_ = options.Compensated;
}

roi::TReportUnits TWorkstationController::ReportUnits() const {
  const auto& v = ws_.Settings.Values;
  // The order is dpm, pCi, µCi, mCi, Bq, kBq, MBq, GBq. SetReportUnits reads the array back in the
  // same order.
  return {v.Usedpm, v.UsepCi, v.UseuCi, v.UsemCi, v.UseBq, v.UsekBq, v.UseMBq, v.UseGBq};
}

void TWorkstationController::SetReportUnits(const roi::TReportUnits& u) {
  auto& v = ws_.Settings.Values;
  v.Usedpm = u[0];
  v.UsepCi = u[1];
  v.UseuCi = u[2];
  v.UsemCi = u[3];
  v.UseBq = u[4];
  v.UsekBq = u[5];
  v.UseMBq = u[6];
  v.UseGBq = u[7];
}

bool TWorkstationController::AnalyseRois() {
  // The questions come in a fixed order: changed ROIs first, then the running count. Declining
  // either gives false with no message.
  if (roisChanged_ &&
      P().Ask(kRoisChangedQuestion, PromptButtons::YesNo, PromptIcon::Question) != PromptAnswer::Yes)
    return false;
  if (acq_.TimerRunning) {
    if (P().Ask(kStopForAnalysisQuestion, PromptButtons::YesNo, PromptIcon::Question) != PromptAnswer::Yes)
      return false;
    if (Status stopped = Stop(); !stopped) {
      P().Message(stopped.Message, PromptIcon::Error);
      return false;
    }
  }
  // The counts are gathered after any stop, so the analysis uses the final spectrum.
  FillRoiCounts();
  PrepareSpectrumAnalysis();
  const auto result = roi::AnalyseRois(RoiAnalysisInput(), roiActivity_);
  if (result.Outcome != roi::TRoiAnalysisOutcome::Analysed) {
    P().Message(result.Message, PromptIcon::Warning);
    return false;
  }
  roiAnalysed_ = true;
  // A successful analysis clears the changed flag, so the question is not asked again until the
  // next edit.
  roisChanged_ = false;
  currentRoi_ = 1;
  view_.RoiResultsChanged();
  view_.RoiSetChanged();
  return true;
}

roi::TCommonHeaderFields TWorkstationController::CommonHeaderFields() const {
  roi::TCommonHeaderFields f;
  f.Edition = ws_.Edition;
  // The spectrum file's name and save time are filled in only when a file is loaded.
  if (files_.HasFile) {
    f.SpectrumFileName = files_.CurrentFile;
    f.SpectrumFileSaved = roi::LastModifiedText(files_.CurrentFile, usf::DateTimeText);
  }
  if (background_) {
    f.BackgroundFileName = background_->FileName;
    f.BackgroundFileSaved = background_->FileSaved;
  }
  f.SampleDescription = ws_.Sample.Description;
  f.UseSampleQuantity = ws_.Sample.UseQuantity;
  f.SampleQuantity = ws_.Sample.Quantity;
  f.SampleQuantityUnit = ws_.Sample.Units;
  const auto& slot = ws_.Slot(1);
  f.AnalyserSerial = slot.SerialNumber;
  roi::SetDetectorFields(f, CalibrationDetector());
  f.CoarseGain = core::CoarseGainText(slot.Settings.CoarseGainCode);
  f.FineGain = core::FineGainFactor(slot.Settings.FineGainPosition);
  f.CountingTimeSec = slot.Spectrum.RealTimeSec;
  // Rounded to whole seconds. For example, 599.6 s gives "600".
  f.CountingTime = std::to_string(std::llround(slot.Spectrum.RealTimeSec)); // as "Elapsed Time (sec)" shows it
  return f;
}

namespace {

// The built document; a report that could not be built shows its message and gives nothing.
std::optional<roi::TReportDocument> Built(roi::TRoiReport report, platform::Prompts& prompts) {
  if (report.Outcome == roi::TRoiReportOutcome::Built)
    return std::move(report.Document);
  // A failure with an empty message shows no prompt.
  if (!report.Message.empty())
    prompts.Message(report.Message, PromptIcon::Error);
  return std::nullopt;
}

} // namespace

roi::TRoiReportInput TWorkstationController::RoiReportInput() const {
  roi::TRoiReportInput input;
  input.Set = &roiSet_;
  input.Efficiencies = &roiEfficiency_;
  input.Header = CommonHeaderFields();
  input.BackgroundLoaded = background_.has_value();
  input.Options = RoiAnalysisOptions();
  input.Units = ReportUnits();
  return input;
}

std::optional<roi::TReportDocument> TWorkstationController::SimpleRoiReport() {
  // The analysis runs first. Its refusals and failures have already been shown, so this only
  // returns nothing.
  if (!AnalyseRois())
    return std::nullopt;
  auto doc = Built(roi::BuildSimpleRoiReport(RoiReportInput(), roiActivity_), P());
  if (doc)
    view_.ShowReport(*doc, ws_.Paths.Reports);
  return doc;
}

std::optional<roi::TReportDocument> TWorkstationController::ActivityRoiReport() {
  // The warning of changed ROIs is read before the analysis clears it.
  const bool changed = roisChanged_;
  if (!AnalyseRois())
    return std::nullopt;
  roi::TRoiReportInput input = RoiReportInput();
  // The report is told whether the ROIs were changed, using the value read before the analysis.
  input.RoisChanged = changed;
  auto doc = Built(roi::BuildActivityRoiReport(input, roiActivity_), P());
  view_.RoiResultsChanged(); // the report replaced the uncertainty column
  if (doc)
    view_.ShowReport(*doc, ws_.Paths.Reports);
  return doc;
}

std::optional<roi::TReportDocument> TWorkstationController::DetailedRoiReport() {
  // Unlike the other two reports, this one neither asks, stops the count nor runs the activity
  // analysis. It uses the counts as they stand.
  FillRoiCounts();
  PrepareSpectrumAnalysis();
  roi::TDetailedRoiReportInput input;
  input.Set = &roiSet_;
  input.Efficiencies = &roiEfficiency_;
  input.Header = CommonHeaderFields();
  const auto& slot = ws_.Slot(1);
  input.PanelThreshold = std::to_string(slot.Settings.ThresholdMv);
  const auto efficiencyFile = RoiEfficiencyFile();
  // Each file is listed only when it has a name, with the time it was last changed.
  if (efficiencyFile)
    input.EfficiencyFile = roi::ReportFileInfo(*efficiencyFile, FileTimeText);
  if (!roiSet_.FileName.empty())
    input.RoiFile = roi::ReportFileInfo(ws_.Paths.CalFiles / roiSet_.FileName, FileTimeText);
  if (!library_.LibraryFileName.empty())
    input.LibraryFile = roi::ReportFileInfo(ws_.Paths.Library / library_.LibraryFileName, FileTimeText);
  input.Counts = roiCounts_;
  // The net spectrum is cut to the length of the counts.
  input.Net = std::span<const double>(analysis_.NetSpectrum.data(),
                                      std::min(analysis_.NetSpectrum.size(), roiCounts_.size()));
  if (background_) {
    input.BackgroundSmoothed = background_->Counts;
    input.BackgroundTimeSec = background_->CountingTimeSec;
  }
  auto doc = Built(roi::BuildDetailedRoiReport(input), P());
  if (doc)
    view_.ShowReport(*doc, ws_.Paths.Reports);
  return doc;
}

} // namespace zelk::workstation
