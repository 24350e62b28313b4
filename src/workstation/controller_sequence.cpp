// "Multiple Sequential Spectra": a series of timed acquisitions of slot 1. Each acquisition the series
// started ends at its real-time preset; the step then saves its report and spectrum, waits out the gap and
// starts the next one.
#include <cmath>

#include "files/atomic_file.h"
#include "roi/roi_reports.h"
#include "workstation/controller.h"

namespace zelk::workstation {

using platform::PromptIcon;

// The series needs an analyser, so it is refused while offline. Otherwise all window state goes
// back to its defaults and the settings are read from the ini. Loaded stays false until
// LockSequence accepts settings.
bool TWorkstationController::ShowSequenceWindow() {
  if (ws_.Offline()) {
    P().Message("Sequential spectra need an analyser: the workstation is offline.", PromptIcon::Warning);
    return false;
  }
  sequence_ = TSequenceView{};
  sequence_.Shown = true;
  sequence_.Settings = acquisition::ReadSequenceSettings(ws_.Ini);
  view_.SequenceChanged();
  return true;
}

// A setup problem is both shown and returned, and nothing changes. Accepted settings restart the
// series at spectrum 1, with only Go and Close offered.
Status TWorkstationController::LockSequence(const acquisition::TSequenceSettings& settings) {
  if (const auto problem = acquisition::SequenceSetupProblem(settings)) {
    P().Message(*problem, PromptIcon::Warning);
    return Status::Failure(*problem);
  }
  sequence_.Settings = settings;
  sequence_.Loaded = true;
  sequence_.Index = 1;
  sequence_.Message = acquisition::SequenceReadyText(settings);
  sequence_.GoVisible = true;
  sequence_.StopVisible = false;
  sequence_.CloseVisible = true;
  sequence_.TimeVisible = false;
  view_.SequenceChanged();
  return Status::Success();
}

// Nothing happens unless the window is shown and its settings are locked. In a counted series with
// Count 3, Index is 4 after the third step, so this call finishes the series instead of starting
// another acquisition.
void TWorkstationController::GoSequence() {
  if (!sequence_.Shown || !sequence_.Loaded)
    return;
  const auto& s = sequence_.Settings;
  sequence_.GoVisible = false;
  if (!s.Continuous && sequence_.Index > s.Count) {
    sequence_.Message = acquisition::SequenceFinishedText(s);
    sequence_.CloseVisible = true;
    sequence_.TimeVisible = false;
    EndSequenceRun();
    return;
  }
  sequence_.Running = true;
  sequence_.TimeVisible = false;
  sequence_.Message = acquisition::SequencePreparingText(s, sequence_.Index);
  view_.SequenceChanged();
  sequence_.TimeLeft = s.Seconds;
  // The copied presets keep the count preset. The time preset is set to the series' seconds and
  // checked, so each acquisition ends at its real-time preset.
  auto presets = acq_.Presets;
  presets.TimeSec = s.Seconds;
  presets.TimeChecked = true;
  SetPresets(presets);
  view_.PresetsChanged();
  // A start that reports success but leaves the timer stopped is treated as a failure, reported as
  // "no analyser".
  if (const Status started = ClearAndRestart(); !started || !acq_.TimerRunning) {
    sequence_.Message = "The acquisition could not start: " + (started ? std::string("no analyser") : started.Message);
    sequence_.CloseVisible = true;
    EndSequenceRun();
    return;
  }
  // This marks that the acquisition now running was started by the series.
  sequenceAcquiring_ = true;
  // During an acquisition, Stop and Close are offered only in a continuous series.
  sequence_.StopVisible = sequence_.CloseVisible = s.Continuous;
  sequence_.Message = acquisition::SequencePerformingText(s, sequence_.Index);
  sequence_.TimeVisible = true;
  sequence_.TimeLabel = std::string(acquisition::kSequenceRemainingLabel);
  view_.SequenceChanged();
}

// This runs when an acquisition of the series ends. Index advances before anything is saved: k
// names the files of the spectrum just finished, and the next start takes k+1 even if this step
// fails.
void TWorkstationController::SequenceStep() {
  if (!sequence_.Running)
    return;
  const auto& s = sequence_.Settings;
  const int k = sequence_.Index;
  sequence_.Index += 1;
  sequence_.TimeLeft = 0;
  view_.Busy(true);
  const std::string name = s.BaseName + " " + acquisition::SequenceSuffix(k, s.UseLetters);
  // Every failure in this step hides the busy state, shows the error and ends the run. The step
  // then returns through `return fail(...)`.
  const auto fail = [&](const std::string& message) {
    view_.Busy(false);
    P().Message(message, PromptIcon::Error);
    sequence_.Message = message;
    sequence_.CloseVisible = true;
    sequence_.TimeVisible = false;
    EndSequenceRun();
  };
  // Any SaveWhat except SpectrumFile builds the ROI report. Any SaveWhat except SimpleRoiReport
  // saves the spectrum. Either step failing stops the step before the gap.
  if (s.SaveWhat != acquisition::TSequenceSave::SpectrumFile) {
    FillRoiCounts();
    PrepareSpectrumAnalysis();
    roi::TRoiReportInput input = RoiReportInput();
    input.Analysis = roi::AnalyseRois(RoiAnalysisInput(), roiActivity_).Outcome;
    const auto report = roi::BuildSimpleRoiReport(input, roiActivity_, false);
    if (report.Outcome != roi::TRoiReportOutcome::Built)
      return fail(report.Message.empty() ? "The ROI report of spectrum " + std::to_string(k) + " could not be built."
                                         : report.Message);
    const auto path = ws_.Paths.Reports / (name + ".rtf");
    if (const Status written = files::WriteFileAtomically(path, roi::WriteRtf(report.Document)); !written)
      return fail("Cannot create file " + path.string());
    view_.RoiResultsChanged();
  }
  if (s.SaveWhat != acquisition::TSequenceSave::SimpleRoiReport) {
    const auto path = ws_.Paths.Spectra / (name + ".usf");
    usf::TSaveOptions options = SaveOptions();
    options.CountDecimals = 2;
    // The series' own description, when it has one, is its files' sample description.
    const core::TSampleInfo sample = ws_.Sample;
    if (!s.Description.empty())
      ws_.Sample.Description = s.Description;
    const Status saved = usf::SaveSpectrumFile(ws_, 1, path, options);
    ws_.Sample = sample;
    if (!saved)
      return fail(saved.Message);
    files_.RememberSaved(path);
    ws_.SpectrumNotSaved = false;
    Publish();
  }
  view_.Busy(false);
  if (s.UseGap && s.GapSeconds > 0) {
    sequence_.TimeLabel = std::string(acquisition::kSequenceGapLabel);
    sequence_.TimeLeft = s.GapSeconds;
    view_.SequenceChanged();
    // Each tick carries the generation current now. EndSequenceRun bumps the generation, which
    // voids ticks still queued.
    const int generation = sequenceGeneration_;
    platform_.Queue.Post([this, generation] { SequenceGapTick(generation); }, 1000);
    return;
  }
  GoSequence();
}

void TWorkstationController::SequenceGapTick(int generation) {
  // A series stopped or closed during its gap starts nothing.
  if (generation != sequenceGeneration_ || !sequence_.Running || closed_)
    return;
  // With GapSeconds 3, the first two ticks leave 2 and then 1. The third reaches 0 and starts the
  // next acquisition, about 3 s after the step.
  sequence_.TimeLeft = std::max(0, sequence_.TimeLeft - 1);
  if (sequence_.TimeLeft > 0) {
    view_.SequenceChanged();
    platform_.Queue.Post([this, generation] { SequenceGapTick(generation); }, 1000);
    return;
  }
  sequence_.TimeLabel = std::string(acquisition::kSequenceRemainingLabel);
  GoSequence();
}

// This clears both running marks. The generation increment makes any pending gap tick return
// without starting anything.
void TWorkstationController::EndSequenceRun() {
  sequence_.Running = false;
  sequenceAcquiring_ = false;
  ++sequenceGeneration_;
  view_.SequenceChanged();
}

void TWorkstationController::StopSequenceRun() {
  // Index goes back to 1, so a later Go starts the series over. The acquisition is stopped only if
  // its timer is still running.
  sequence_.Index = 1;
  sequence_.StopVisible = false;
  sequence_.CloseVisible = true;
  sequence_.TimeVisible = false;
  EndSequenceRun();
  if (acq_.TimerRunning)
    (void)Stop();
}

// Nothing happens when the window is hidden. The run ends and any acquisition stops before the
// given settings are written to the ini and saved; a save failure is reported.
void TWorkstationController::CloseSequenceWindow(const acquisition::TSequenceSettings& settings) {
  if (!sequence_.Shown)
    return;
  EndSequenceRun();
  if (acq_.TimerRunning)
    (void)Stop();
  sequence_.Shown = false;
  sequence_.Loaded = false;
  acquisition::WriteSequenceSettings(ws_.Ini, settings);
  if (const Status saved = ws_.Ini.Save(ws_.Paths.SettingsFile); !saved)
    P().Message(saved.Message, PromptIcon::Error);
  view_.SequenceChanged();
}

} // namespace zelk::workstation
