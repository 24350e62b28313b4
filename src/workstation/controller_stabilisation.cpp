// Gain stabilisation and fine tuning on the controller: the test on the acquisition timer's runs with the
// fine-gain steps it sends, the statistics a clear resets, the setup window's settings, the debug log, the
// target marker, the direct fine-gain send, and fine tuning as a sequence of posted work (each acquisition is
// waited for in 100 ms polls, never in a blocking loop).
#include <algorithm>

#include "analysis/nuclide_library.h"
#include "files/number_format.h"
#include "workstation/controller.h"

namespace zelk::workstation {

using platform::PromptIcon;

namespace {
// When the debug log reaches this many lines, StabDebug drops the oldest half before appending.
// Trimming at 2000 lines leaves 1000, so the log holds 1001 lines right after a trim.
constexpr std::size_t kStabLogLines = 2000;
// Delay between checks of a running fine-tuning acquisition. Each check posts the next one, so the
// UI is never blocked while waiting.
constexpr int kFineTunePollMs = 100;
constexpr char kFineTuneChooseLabel[] = "Select isotope and energy to perform fine tuning with.";
constexpr char kFineTuneRunningLabel[] = "Fine tuning in progress.  Please wait...";
constexpr char kFineTuneExitLabel[] = "Exiting Fine Tuning.  Please wait...";
} // namespace

// State for stabilisation and fine tuning, reached through stab_. It is created by NewStabRun and
// freed by DeleteStabRun, the only places that allocate or release it.
struct TWorkstationController::TStabRun {
  monitor::TStabGate Gate;
  monitor::TStabStats Stats;
  std::array<std::optional<int>, 2> Remembered; // the positions last sent by stabilisation or the direct send
  bool ShowTarget = false;
  bool DebugShown = false;
  std::vector<std::string> Log;
  // fine tuning
  TFineTuneView Window;
  std::vector<double> LineEnergies; // keV of Window.Lines
  bool Cancel = false;              // FineTuneCancel
  std::optional<monitor::TFineTuning> Tuning;
  int Generation = 0; // changes when a procedure ends: its pending polls do nothing
  // Steady-clock time in ms after which FineTunePoll stops an acquisition that is still running.
  // FineTuneExecute sets it each time it starts an acquisition.
  long long DeadlineMs = 0;
  // Slot 1 position when the window opened. CancelFineTuning returns to it when no procedure has
  // saved a position since then.
  int OpeningPosition = core::kDefaultFineGainPosition;
  // Slot 1 position when FineTune started a procedure. OpenFineTuning clears it, and ending a
  // procedure does not, so Cancel still returns to it afterwards.
  std::optional<int> SavedPosition;
  // Presets from before FineTune changed them. CloseFineTuning puts them back and clears this
  // field.
  std::optional<acquisition::TPresets> SavedPresets;
};

TWorkstationController::TStabRun* TWorkstationController::NewStabRun() {
  return new TStabRun();
}

void TWorkstationController::DeleteStabRun(TStabRun* run) {
  delete run;
}

// ---- settings, statistics, log

monitor::TGainStabSettings TWorkstationController::GainStabSettings() const {
  return monitor::GainStabSettingsOf(ws_.Settings.Values);
}

// A non-empty problem text rejects the settings and stores nothing, so the view is not notified
// either.
Status TWorkstationController::SetGainStabSettings(const monitor::TGainStabSettings& settings) {
  if (const std::string problem = monitor::CheckGainStabSettings(settings); !problem.empty())
    return Status::Failure(problem);
  monitor::StoreGainStabSettings(ws_.Settings.Values, settings);
  view_.StabilisationChanged();
  return Status::Success();
}

void TWorkstationController::ToggleAutoStab() {
  ws_.Settings.Values.AutoStab = !ws_.Settings.Values.AutoStab;
  view_.StabilisationChanged();
}

const monitor::TStabStats& TWorkstationController::StabStats() const {
  return stab_->Stats;
}

int TWorkstationController::RememberedFineGain(int slot) const {
  // The slot is clamped to 1..2, so 0 maps to slot 1 and 5 to slot 2. With nothing remembered, the
  // slot's current fine-gain setting is returned instead.
  const auto index = static_cast<std::size_t>(std::clamp(slot, 1, 2) - 1);
  return stab_->Remembered[index].value_or(ws_.Slot(static_cast<int>(index) + 1).Settings.FineGainPosition);
}

void TWorkstationController::SetShowStabTarget(bool on) {
  stab_->ShowTarget = on;
  view_.StabilisationChanged();
  view_.Redraw();
}

std::optional<int> TWorkstationController::StabTargetMarker() const {
  if (!stab_->ShowTarget)
    return std::nullopt;
  // The marker is the configured target channel, shown only while ShowTarget is on.
  return GainStabSettings().TargetChannel;
}

const std::vector<std::string>& TWorkstationController::StabDebugLog() const {
  return stab_->Log;
}

void TWorkstationController::SetStabDebugShown(bool shown) {
  stab_->DebugShown = shown;
  view_.StabilisationChanged();
}

bool TWorkstationController::StabDebugShown() const {
  return stab_->DebugShown;
}

void TWorkstationController::StabDebug(const std::string& line) {
  auto& log = stab_->Log;
  // Erasing half at once avoids shifting the vector on every line once the cap is reached.
  if (log.size() >= kStabLogLines)
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(kStabLogLines / 2));
  log.push_back(line);
}

void TWorkstationController::FillStabFileValues(usf::TRadNetFileValues& values) const {
  // Only slot 1 tests feed these statistics (see StabiliseSlot), so the file values describe MCA
  // #1 alone.
  values.MinStabFineGain = stab_->Stats.MinStabFactor;
  values.MaxStabFineGain = stab_->Stats.MaxStabFactor;
  values.FineGainAdjustments = stab_->Stats.AdjustmentCount;
  values.FineGainTests = stab_->Stats.TestCount;
}

void TWorkstationController::ResetStabilisation() {
  monitor::ResetStabGate(stab_->Gate);
  // The statistics restart from slot 1's current fine-gain position.
  monitor::ResetStabStats(stab_->Stats, ws_.Slot(1).Settings.FineGainPosition);
}

// ---- the test on the acquisition timer

void TWorkstationController::StabilisationTest() {
  // Slot 1's real time decides for both slots whether a test is due.
  const double elapsed = ws_.Slot(1).Spectrum.RealTimeSec;
  // The gate, which keeps its own state in Gate, returns false on ticks where no test should run.
  if (!monitor::StabilisationGate(stab_->Gate, ws_.Settings.Values.AutoStab, ws_.Settings.Options.RadNetMode, elapsed,
                                  static_cast<double>(acq_.Presets.TimeSec)))
    return;
  StabiliseSlot(1);
  if (ws_.DualMcaMode && ws_.Slot(2).IsOpen)
    StabiliseSlot(2);
  view_.StabilisationChanged();
}

void TWorkstationController::StabiliseSlot(int slotIndex) {
  auto& slot = ws_.Slot(slotIndex);
  // The test works from the counts gathered in StabCounts since the last test. It starts from the
  // remembered position, which is the last one sent, rather than only the slot's stored setting.
  monitor::TStabDecision d = monitor::StabilisationTest(slotIndex, slot.StabCounts, slot.Spectrum.ChannelCount,
                                                        RememberedFineGain(slotIndex), GainStabSettings());
  StabDebug(d.SumsText);
  // Too few counts for a decision: only the sums are logged, and StabCounts is not cleared.
  if (!d.Tested)
    return; // the counts go on accumulating
  StabDebug(d.ImbalanceText);
  // A zero step means the balance is acceptable: the action is logged and nothing is sent.
  if (d.Step == 0) {
    StabDebug(d.ActionText);
  } else {
    bool sent = false;
    // In RadNet mode, while slot 1 is still short of its preset time, the gain goes by the direct
    // send, which does not stop the acquisition. Every other case uses StepFineGain.
    if (slotIndex == 1 && ws_.Settings.Options.RadNetMode &&
        slot.Spectrum.RealTimeSec < static_cast<double>(acq_.Presets.TimeSec)) {
      const Status direct = SendFineGainDirect(d.NewPosition);
      if (!direct)
        P().Message("Error: btnFGClick failed at point A", PromptIcon::Error);
      sent = direct.Ok;
    } else {
      sent = StepFineGain(slotIndex, d.NewPosition);
    }
    if (sent) {
      stab_->Remembered[static_cast<std::size_t>(slotIndex - 1)] = d.NewPosition;
      StabDebug(d.ActionText);
    } else {
      // Nothing reached the analyser: the position stays, and no adjustment is counted.
      StabDebug(d.ActionText + " not sent");
      d.Step = 0;
      d.NewPosition = d.OldPosition;
    }
  }
  // Statistics are kept for slot 1 only.
  if (slotIndex == 1)
    monitor::RecordStabTest(stab_->Stats, d);
  // Counts restart after every completed test, whether or not the new position reached the
  // analyser.
  slot.StabCounts.fill(0);
  // Slot 2 has no hardware operation that refreshes the panel, so the panel is shown here for the
  // hardware target slot.
  if (slotIndex == 2)
    view_.ShowPanel(HardwareTargetSlot());
}

// Slot 1: "Set Fine" of the hardware panel (it stops and restarts a running acquisition). Slot 2: the fine-gain
// command alone, without stopping, and the position into its detector row.
bool TWorkstationController::StepFineGain(int slotIndex, int position) {
  auto& slot = ws_.Slot(slotIndex);
  // Slot 2: a missing link or a failed command returns false and leaves the stored position and
  // detector table as they were.
  if (slotIndex != 1) {
    device::TLinkContext* link = LinkFor(slotIndex);
    if (!link)
      return false;
    if (const Status sent = device::SetFineGain(*link, position); !sent) {
      StabDebug("Error: " + sent.Message);
      return false;
    }
    slot.Settings.FineGainPosition = position;
    const int row = device::SelectedDetectorRow(slot);
    // A selected row of -1 or beyond the table skips the table update; the setting is still
    // stored.
    if (row >= 0 && row < static_cast<int>(slot.Detectors.size()))
      slot.Detectors[static_cast<std::size_t>(row)].SetText(core::detector_column::kFineGain, std::to_string(position));
    return true;
  }
  device::TPanelValues values = device::PanelValuesOf(slot.Settings);
  values.FineGainPosition = position;
  // The override is forced to 1 only for this operation. It is restored before the outcome is
  // checked, so a failure also restores it.
  const int keepOverride = hardwareOverride_;
  hardwareOverride_ = 1;
  auto outcome = RunHardwareOperation(device::THardwareOperation::SetFineGain, values);
  hardwareOverride_ = keepOverride;
  if (!outcome) {
    StabDebug("Error: " + outcome.Message());
    return false;
  }
  view_.ShowPanel(1);
  return true;
}

// Clamps to 0..255 (e.g. 300 becomes 255) and sends the command straight to MCA #1 without the
// hardware operation. The stored setting, the detector row and Remembered[0] are updated only
// after a successful send. The "A"/"B" log lines mark entry and a successful exit.
Status TWorkstationController::SendFineGainDirect(int position) {
  StabDebug("A - entry");
  device::TLinkContext* link = LinkFor(1);
  if (!link)
    return Status::Failure("MCA #1 is not open.");
  position = std::clamp(position, 0, 255);
  if (const Status sent = device::SetFineGain(*link, position); !sent)
    return sent;
  auto& slot = ws_.Slot(1);
  slot.Settings.FineGainPosition = position;
  const int row = device::SelectedDetectorRow(slot);
  if (row >= 0 && row < static_cast<int>(slot.Detectors.size()))
    slot.Detectors[static_cast<std::size_t>(row)].SetText(core::detector_column::kFineGain, std::to_string(position));
  stab_->Remembered[0] = position;
  view_.ShowPanel(1); // the panel shows what was sent, nothing pending
  StabDebug("B - exit");
  return Status::Success();
}

// ---- fine tuning

const TWorkstationController::TFineTuneView& TWorkstationController::FineTuneWindow() const {
  return stab_->Window;
}

bool TWorkstationController::FineTuningActive() const {
  return stab_->Window.Shown;
}

// Returns true without resetting anything if the window is already shown. Otherwise it needs slot
// 1 online and open, stops any running acquisition, lists the enabled nuclides, and preselects
// Cs-137 or else the first one. An empty library leaves no nuclide selected.
bool TWorkstationController::OpenFineTuning() {
  auto& run = *stab_;
  if (run.Window.Shown)
    return true;
  if (ws_.Offline() || !LinkFor(1)) {
    P().Message("Fine tuning needs MCA #1: the workstation is offline or the analyser is not open.",
                PromptIcon::Warning);
    return false;
  }
  if (acq_.TimerRunning)
    Stop();
  run.Window = TFineTuneView{};
  run.Window.Shown = true;
  run.Window.Label = kFineTuneChooseLabel;
  if (auto blocks = analysis::NuclideBlocks(library_))
    for (const auto& nuclide : blocks.Value())
      if (nuclide.Enabled)
        run.Window.Nuclides.push_back(nuclide.Name);
  run.OpeningPosition = ws_.Slot(1).Settings.FineGainPosition;
  run.SavedPosition.reset();
  run.SavedPresets.reset();
  run.Cancel = false;
  const auto& names = run.Window.Nuclides;
  if (std::find(names.begin(), names.end(), "Cs-137") != names.end())
    SelectFineTuneNuclide("Cs-137");
  else if (!names.empty())
    SelectFineTuneNuclide(names.front());
  view_.StabilisationChanged();
  return true;
}

void TWorkstationController::SelectFineTuneNuclide(const std::string& nuclide) {
  auto& run = *stab_;
  run.Window.Nuclide = nuclide;
  run.Window.Lines.clear();
  run.Window.Line.clear();
  run.LineEnergies.clear();
  // Lines and LineEnergies are filled in the same order, so an index into Lines is an index into
  // LineEnergies.
  if (auto blocks = analysis::NuclideBlocks(library_))
    for (const auto& n : blocks.Value())
      if (n.Enabled && n.Name == nuclide)
        for (const auto& line : n.Lines)
          if (line.Enabled) {
            run.Window.Lines.push_back(files::FormatGeneral(line.EnergyKeV, 4));
            run.LineEnergies.push_back(line.EnergyKeV);
          }
  // For Cs-137 the "661.7" line is preselected only if that label was produced. Otherwise Line
  // stays empty, and FineTune warns until one is chosen.
  if (nuclide == "Cs-137") {
    const auto& lines = run.Window.Lines;
    if (std::find(lines.begin(), lines.end(), "661.7") != lines.end())
      run.Window.Line = "661.7";
  }
  view_.StabilisationChanged();
}

void TWorkstationController::SelectFineTuneLine(const std::string& line) {
  stab_->Window.Line = line;
  view_.StabilisationChanged();
}

void TWorkstationController::FineTune() {
  auto& run = *stab_;
  auto& w = run.Window;
  // Ignored unless the window is shown, no procedure is in progress and the Fine Tune button is
  // enabled.
  if (!w.Shown || run.Tuning || !w.FineTuneEnabled)
    return;
  const auto line = std::find(w.Lines.begin(), w.Lines.end(), w.Line);
  if (w.Nuclide.empty() || w.Line.empty() || line == w.Lines.end()) {
    P().Message("Nuclide and energy must be selected to perform fine tuning.", PromptIcon::Warning);
    return;
  }
  // The chosen label's position in Lines gives its energy, thanks to the parallel filling in
  // SelectFineTuneNuclide.
  const double keV = run.LineEnergies[static_cast<std::size_t>(line - w.Lines.begin())];
  const auto window = monitor::FineTuneWindow(ws_.EnergyCalibration, keV, ws_.Slot(1).Spectrum.ChannelCount);
  if (!window) {
    P().Message(window.Message(), PromptIcon::Warning);
    return;
  }
  // Saving is offered first because the procedure clears the spectrum.
  if (ws_.SpectrumNotSaved &&
      P().Ask("Current spectrum has not been saved, and will be cleared during fine tuning.  Save now?",
              platform::PromptButtons::YesNo) == platform::PromptAnswer::Yes)
    SaveSpectrumAs();
  P().Message("Make sure the " + w.Nuclide + " source is on the detector.", PromptIcon::Information);
  // Saved before any pass changes presets or gain, so CloseFineTuning and CancelFineTuning can put
  // them back.
  run.SavedPresets = acq_.Presets;
  run.SavedPosition = ws_.Slot(1).Settings.FineGainPosition;
  run.Cancel = false;
  w.Label = kFineTuneRunningLabel;
  w.FineTuneEnabled = false;
  w.Running = true;
  // The procedure starts from the calibration's channel window for the line, the line energy and
  // slot 1's current position. Its first step comes from NextPass.
  run.Tuning.emplace(window.Value(), keV, ws_.EnergyCalibration, *run.SavedPosition);
  view_.StabilisationChanged();
  FineTuneExecute(run.Tuning->NextPass());
}

// Carries out one step of the procedure. Acquire starts a timed acquisition and hands over to
// FineTunePoll. SendFineGain posts the next pass. Done and Stopped end the procedure. The captured
// generation makes posted work from an ended procedure do nothing.
void TWorkstationController::FineTuneExecute(const monitor::TFineTuneStep& step) {
  auto& run = *stab_;
  const int generation = run.Generation;
  switch (step.Action) {
  case monitor::TFineTuneAction::Acquire: {
    acquisition::TPresets presets = acq_.Presets;
    // A clearing pass first applies presets with time 0 and clears; the pass's preset time is
    // applied afterwards.
    if (step.ClearFirst) {
      presets.TimeSec = 0;
      presets.TimeChecked = true;
      SetPresets(presets);
      if (const Status cleared = Clear(); !cleared) {
        FineTuneEnd(cleared.Message);
        return;
      }
    }
    presets.TimeSec = step.PresetSec;
    presets.TimeChecked = true;
    presets.CountsChecked = false;
    SetPresets(presets);
    view_.PresetsChanged();
    if (const Status started = Start(); !started) {
      FineTuneEnd({}); // Start has shown why
      return;
    }
    // The deadline is the remaining preset time plus the margin. For a 60 s preset with 10 s
    // already elapsed, it is now + (50 + margin) × 1000 ms. A real time past the preset counts as
    // 0 s left.
    const double left = std::max(0.0, step.PresetSec - ws_.Slot(1).Spectrum.RealTimeSec);
    run.DeadlineMs = platform_.Clock.SteadyMs() +
                     static_cast<long long>((left + monitor::kFineTuneWaitMarginSec) * 1000.0);
    platform_.Queue.Post([this, generation] { FineTunePoll(generation); }, kFineTunePollMs);
    return;
  }
  case monitor::TFineTuneAction::SendFineGain:
    if (!StepFineGain(1, step.Position)) {
      FineTuneEnd("The fine gain could not be sent to MCA #1.  Fine tuning stopped.");
      return;
    }
    // The next pass is posted rather than called, so it runs after this call returns. If the
    // procedure ended or changed generation meanwhile, the check drops it.
    platform_.Queue.Post(
        [this, generation] {
          if (generation == stab_->Generation && stab_->Tuning)
            FineTuneExecute(stab_->Tuning->NextPass());
        },
        0);
    return;
  // Success: the window's buttons are re-enabled, a beep and the result are given, and the window
  // closes, restoring the saved presets.
  case monitor::TFineTuneAction::Done:
    run.Tuning.reset();
    ++run.Generation;
    run.Window.Running = false;
    run.Window.FineTuneEnabled = true;
    if (step.PositionPending)
      view_.ShowPendingFineGain(1, step.Position);
    platform_.Sound.Beep();
    P().Message(step.Message, PromptIcon::Information);
    CloseFineTuning();
    return;
  // The window stays open; only Cancel or close leaves it.
  case monitor::TFineTuneAction::Stopped:
    run.Tuning.reset();
    ++run.Generation;
    run.Window.Running = false; // "&Fine Tune" stays disabled; Cancel closes the window
    P().Message(step.Message, PromptIcon::Warning);
    view_.StabilisationChanged();
    return;
  }
}

void TWorkstationController::FineTunePoll(int generation) {
  auto& run = *stab_;
  // A stale generation, an ended procedure or a cancel ends this chain of polls.
  if (generation != run.Generation || !run.Tuning || run.Cancel)
    return;
  if (acq_.TimerRunning) {
    // Past the deadline, the acquisition is stopped and the procedure ends with a warning.
    if (platform_.Clock.SteadyMs() >= run.DeadlineMs) {
      Stop();
      FineTuneEnd("The fine tuning acquisition did not end within " +
                  std::to_string(monitor::kFineTuneWaitMarginSec) +
                  " s after its preset time.  Fine tuning stopped.");
      return;
    }
    platform_.Queue.Post([this, generation] { FineTunePoll(generation); }, kFineTunePollMs);
    return;
  }
  // Stopped at its preset or by hand: the pass goes on with the counts so far.
  const auto& spectrum = ws_.Slot(1).Spectrum;
  // The channel count is clamped to 0..kMaxChannels, so the span never covers more than
  // kMaxChannels values.
  const auto channels = static_cast<std::size_t>(std::clamp(spectrum.ChannelCount, 0, core::kMaxChannels));
  FineTuneExecute(run.Tuning->AcquisitionEnded(std::span<const double>(spectrum.Counts.data(), channels)));
}

// Ends a procedure and leaves the window open for another choice. An empty message ends it
// silently, as when Start has already reported its error.
void TWorkstationController::FineTuneEnd(const std::string& message) {
  auto& run = *stab_;
  run.Tuning.reset();
  ++run.Generation;
  run.Window.Running = false;
  run.Window.FineTuneEnabled = true;
  run.Window.Label = kFineTuneChooseLabel;
  if (!message.empty())
    P().Message(message, PromptIcon::Warning);
  view_.StabilisationChanged();
}

void TWorkstationController::CancelFineTuning() {
  auto& run = *stab_;
  if (!run.Window.Shown)
    return;
  run.Window.Label = kFineTuneExitLabel;
  view_.StabilisationChanged();
  // Cancel, resetting and the generation bump come before Stop, so pending polls cannot resume the
  // procedure.
  run.Cancel = true;
  run.Tuning.reset();
  ++run.Generation;
  if (acq_.TimerRunning)
    Stop();
  // Returns to the position from before the last procedure, or else from when the window opened.
  // It is sent only if different and the analyser is still open.
  const int back = run.SavedPosition.value_or(run.OpeningPosition);
  if (ws_.Slot(1).Settings.FineGainPosition != back && LinkFor(1))
    StepFineGain(1, back);
  run.Window.Running = false;
  run.Window.FineTuneEnabled = true;
  CloseFineTuning();
}

void TWorkstationController::CloseFineTuning() {
  auto& run = *stab_;
  if (!run.Window.Shown)
    return;
  run.Window.Label = kFineTuneExitLabel;
  if (run.Tuning) { // closed in the middle of a procedure: it ends here
    run.Tuning.reset();
    ++run.Generation;
    if (acq_.TimerRunning)
      Stop();
  }
  // Presets are restored only if a procedure saved them, and only once.
  if (run.SavedPresets) {
    SetPresets(*run.SavedPresets);
    run.SavedPresets.reset();
    view_.PresetsChanged();
  }
  run.Window.Shown = false;
  run.Window.Running = false;
  // Publish runs as the window closes, after the presets and state have been put back.
  Publish();
  view_.StabilisationChanged();
  view_.Redraw();
}

} // namespace zelk::workstation
