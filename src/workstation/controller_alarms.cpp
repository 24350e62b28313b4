// The rate and delta alarms on the controller: the evaluation at slot 1's display updates, MCA 1's outputs
// (a switch that meets the port busy waits for it), the settings window's changes, the alarm window's
// buttons and the ROI bar graph.
#include <deque>

#include "files/atomic_file.h"
#include "files/cp1252.h"
#include "workstation/controller.h"

namespace zelk::workstation {

using platform::PromptIcon;

// Holds every piece of alarm and bar-graph state the controller keeps behind `alarms_`, so each
// accessor below reads it through that pointer.
struct TWorkstationController::TAlarmRun {
  monitor::TAlarmSettings Settings;
  // The state is created together with the run, so `AlarmState()` can dereference it for as long
  // as the run exists.
  std::unique_ptr<monitor::TAlarmState> State = monitor::NewAlarmState();
  // This list starts with only `kOverall` until `LoadAlarmSettings` rebuilds it from the ROI set.
  // `RoiChoice` entries are indexes into this list.
  std::vector<std::string> RoiNames{monitor::kOverall};
  bool RoiListShown = false; // the list has been shown: choices are kept by their entries from now on
  TAlarmWindowView Window;
  // This input is reused at each update. Its `Rois` pointer is set only for the duration of one
  // `EvaluateAlarms` call.
  monitor::TAlarmInput Input;
  // These are the output switches still to be sent to MCA 1, in order. The front one is sent first
  // and is only removed once it has been handled.
  std::deque<monitor::TOutputSwitch> Pending;
  // At most one busy retry sits on the queue at a time.
  bool RetryPosted = false;
  // This is set around each send, so a call that arrives during the send returns at once and the
  // loop already running drains the queue.
  bool Sending = false;
  monitor::TBarGraphSettings Bars;
  monitor::TBarGraphState BarState;
  bool BarGraphShown = false;
  // The last result of `UpdateBarGraph`, one entry per bar. It stays as it was while the graph is
  // closed.
  std::array<monitor::TBarView, monitor::kBars> BarView{};
};

// The run is created and deleted here, where `TAlarmRun` is a complete type. The caller owns the
// pointer and hands it back to `DeleteAlarmRun`.
TWorkstationController::TAlarmRun* TWorkstationController::NewAlarmRun() {
  return new TAlarmRun();
}

void TWorkstationController::DeleteAlarmRun(TAlarmRun* run) {
  delete run;
}

const monitor::TAlarmSettings& TWorkstationController::AlarmSettings() const {
  return alarms_->Settings;
}

const monitor::TAlarmState& TWorkstationController::AlarmState() const {
  return *alarms_->State;
}

const std::vector<std::string>& TWorkstationController::AlarmRoiNames() const {
  return alarms_->RoiNames;
}

const TWorkstationController::TAlarmWindowView& TWorkstationController::AlarmWindow() const {
  return alarms_->Window;
}

std::size_t TWorkstationController::PendingAlarmSwitches() const {
  return alarms_->Pending.size();
}

void TWorkstationController::AlarmsChanged() {
  view_.AlarmsChanged();
}

// The settings window is created at start-up: the [Alarms] section read (unusable values named once), the ROI
// list built.
void TWorkstationController::LoadAlarmSettings() {
  auto& a = *alarms_;
  auto read = monitor::ReadAlarmSettings(ws_.Ini);
  a.Settings = read.Settings;
  // Unusable values in the `[Alarms]` section come back as one message, shown once as a warning.
  if (!read.Message.empty())
    platform_.Prompts.Message(read.Message, PromptIcon::Warning);
  a.RoiNames = monitor::AlarmRoiList(roiSet_);
  // No earlier choices exist yet, so every row's choice is built fresh against the new list.
  a.Settings.RoiChoice = monitor::RebuildRoiChoices({}, {}, a.RoiNames, false);
  a.Window = {};
  // The evaluation takes its time text from this clock.
  a.Input.Now = [this] { return NowText(); };
  monitor::PreselectBars(a.Bars, a.RoiNames);
}

void TWorkstationController::AlarmUpdate(double seconds) {
  auto& a = *alarms_;
  const auto& first = ws_.Slot(1);
  // The counts are pushed at every update, even while alarms are off or starting up, so the
  // history is current when evaluation begins.
  monitor::PushUpdate(*a.State, first.LastUpdateCounts, seconds);
  if (a.Settings.MasterEnable && !ws_.StartingUp && !ws_.Closing) {
    const monitor::TAlarmRois rois = monitor::ResolveAlarmRois(a.Settings, a.RoiNames, roiSet_);
    // The clock may still be unset if `LoadAlarmSettings` has not run yet.
    if (!a.Input.Now)
      a.Input.Now = [this] { return NowText(); };
    // This points at the local `rois`, so it is cleared right after the evaluation and the input
    // never keeps a dangling pointer.
    a.Input.Rois = &rois;
    a.Input.ChannelCount = first.Spectrum.ChannelCount;
    // This is always false here, since evaluation only runs when not starting up.
    a.Input.StartingUp = ws_.StartingUp;
    a.Input.Silenced = a.Window.Silenced;
    const monitor::TAlarmOutcome outcome = monitor::EvaluateAlarms(*a.State, a.Settings, a.Input);
    a.Input.Rois = nullptr;
    QueueAlarmSwitches(outcome.Switches);
    // The flag is computed before `Red` and `Shown` are updated, so it compares against the old
    // values.
    const bool changed = outcome.LogChanged || a.Window.Red != a.State->AnyActive ||
                         (outcome.ShowWindow && !a.Window.Shown);
    a.Window.Red = a.State->AnyActive;
    // An evaluation can open the window but never closes it.
    if (outcome.ShowWindow)
      a.Window.Shown = true;
    if (outcome.Beep)
      platform_.Sound.Beep();
    if (changed)
      AlarmsChanged();
  }
  // The bar graph is updated even while the master enable is off.
  if (a.BarGraphShown) {
    bool beep = false;
    monitor::TBarGraphInput input;
    input.Alarms = a.State.get();
    input.ChannelCount = first.Spectrum.ChannelCount;
    input.Set = &roiSet_;
    input.RoiNames = &a.RoiNames;
    // Without a background, the input keeps its default background fields.
    if (background_) {
      input.Background = background_->Counts;
      input.BackgroundSeconds = background_->CountingTimeSec;
    }
    a.BarView = monitor::UpdateBarGraph(a.Bars, a.BarState, input, &beep);
    if (beep)
      platform_.Sound.Beep();
    view_.RoiBarGraphChanged();
  }
}

void TWorkstationController::QueueAlarmSwitches(const monitor::TOutputSwitches& switches) {
  // An empty batch returns here and never touches the port.
  if (switches.Count == 0)
    return;
  for (const auto& s : switches.View())
    alarms_->Pending.push_back(s);
  SendPendingAlarmSwitches();
}

// In order, to MCA 1 only. A port held by another sequence (a Set, a save, the status poll) keeps the rest
// waiting; they are sent as soon as it is free, never dropped while MCA 1 is open.
void TWorkstationController::SendPendingAlarmSwitches() {
  auto& a = *alarms_;
  // This happens during the RadNet pause after a switch: the loop below goes on afterwards.
  if (a.Sending)
    return; // the RadNet pause after a switch: the loop below goes on afterwards
  bool sentAny = false;
  while (!a.Pending.empty()) {
    // The link is looked up again on each pass, since MCA 1 can close while switches are waiting.
    auto* link = LinkFor(1);
    if (!link) {
      view_.Debug("MCA #1 is not open: " + std::to_string(a.Pending.size()) + " alarm output switches not sent");
      // With MCA 1 closed, every waiting switch is discarded, not kept for later.
      a.Pending.clear();
      break;
    }
    const monitor::TOutputSwitch next = a.Pending.front();
    a.Sending = true;
    const Status sent = device::SetAlarmOutput(*link, next.Output, next.On);
    if (sent && ws_.Settings.Options.RadNetMode)
      platform_.Pacer.Wait(250);
    a.Sending = false;
    // A busy port leaves the switch at the front of the queue. One retry is posted after
    // `kBusyRetryStepMs`, and this pass stops.
    if (!sent && sent.Message == device::kBusyMessage) {
      if (!a.RetryPosted) {
        a.RetryPosted = true;
        platform_.Queue.Post(
            [this] {
              // The flag is cleared before sending, so a port that is still busy can post the next
              // retry.
              alarms_->RetryPosted = false;
              SendPendingAlarmSwitches();
            },
            kBusyRetryStepMs);
      }
      break;
    }
    // Any failure other than busy drops that switch with a debug line, and the next one is tried.
    a.Pending.pop_front();
    if (!sent) {
      view_.Debug("Alarm output " + std::to_string(next.Output) + ": " + sent.Message);
      continue;
    }
    // `Output` is used directly as the index into `AlarmOutputs`.
    state_.AlarmOutputs[static_cast<std::size_t>(next.Output)] = next.On ? 1 : 0;
    sentAny = true;
  }
  // The state is published once for the whole batch, and only if some switch went through.
  if (sentAny)
    Publish();
}

void TWorkstationController::ShowAlarmSettings() {
  auto& a = *alarms_;
  // The ROI list is rebuilt from the current ROI set. `RebuildRoiChoices` moves each row's choice
  // onto the new list.
  const auto names = monitor::AlarmRoiList(roiSet_);
  const auto choices = monitor::RebuildRoiChoices(a.Settings.RoiChoice, a.RoiNames, names, a.RoiListShown);
  // A delta alarm now watching another ROI compares nothing of the old one.
  for (int row = monitor::kGrossAlarms + 1; row <= monitor::kAlarmRows; ++row) {
    const auto i = static_cast<std::size_t>(row - 1);
    const int before = a.Settings.RoiChoice[i];
    // A choice outside the old list counts as an empty name. For example, choice 3 in a 2-entry
    // list compares as "", so any real new name restarts the warm-up.
    const std::string oldName = before >= 0 && before < static_cast<int>(a.RoiNames.size())
                                    ? a.RoiNames[static_cast<std::size_t>(before)]
                                    : std::string();
    // Only the delta rows are checked. A gross row changing its ROI does not restart the warm-up.
    if (names[static_cast<std::size_t>(choices[i])] != oldName)
      monitor::RestartDeltaWarmUp(*a.State);
  }
  a.RoiNames = names;
  a.Settings.RoiChoice = choices;
  // From here on, choices are kept by their entries when the list is rebuilt.
  a.RoiListShown = true;
  view_.ShowAlarmSettings();
}

void TWorkstationController::SetAlarmsEnabled(bool on) {
  auto& a = *alarms_;
  // The warm-up restarts only when switching from off to on. Enabling again while already on keeps
  // it.
  if (on && !a.Settings.MasterEnable)
    monitor::RestartDeltaWarmUp(*a.State);
  a.Settings.MasterEnable = on;
}

void TWorkstationController::SetAlarmResponseTime(int updates) {
  // Any count other than 2, 4 or 8 is ignored, and the old response time stays.
  if (updates == 2 || updates == 4 || updates == 8)
    alarms_->Settings.ResponseUpdates = updates;
}

void TWorkstationController::SetAlarmVisualAndAudible(bool both) {
  auto& a = *alarms_;
  a.Settings.AlarmBoth = both;
  // During start-up only the setting is stored. The window's silence state is left alone.
  if (ws_.StartingUp)
    return;
  // Changing this mode always lifts any silence. Silencing is only offered when both visual and
  // audible alarms are set.
  a.Window.Silenced = false;
  a.Window.SilenceEnabled = both;
  AlarmsChanged();
}

void TWorkstationController::SetAlarmEnabled(int row, bool on) {
  auto& a = *alarms_;
  // Enabling or disabling a row can switch outputs off or on, so the returned switches are queued.
  QueueAlarmSwitches(monitor::SetAlarmEnabled(*a.State, a.Settings, row, on));
  AlarmsChanged();
}

void TWorkstationController::SetGrossThreshold(int k, long long cpm) {
  // An out-of-range index or count is ignored. The upper bound is the largest 32-bit signed value.
  if (k >= 1 && k <= monitor::kGrossAlarms && cpm >= 1 && cpm <= 2147483647)
    alarms_->Settings.GrossCpm[static_cast<std::size_t>(k - 1)] = cpm;
}

void TWorkstationController::SetDeltaThreshold(int k, double cpm) {
  // Because of the negated test, a NaN threshold is also rejected.
  if (k < 1 || k > monitor::kDeltaAlarms || !(cpm >= 1 && cpm <= monitor::kMaxDeltaCpm))
    return;
  alarms_->Settings.DeltaCpm[static_cast<std::size_t>(k - 1)] = cpm;
  // A new delta threshold restarts the warm-up. A new interval does not.
  monitor::RestartDeltaWarmUp(*alarms_->State);
}

void TWorkstationController::SetDeltaInterval(int k, int updates) {
  if (k >= 1 && k <= monitor::kDeltaAlarms && updates >= monitor::kMinDeltaSec && updates <= monitor::kMaxDeltaSec)
    alarms_->Settings.DeltaSec[static_cast<std::size_t>(k - 1)] = updates;
}

void TWorkstationController::SetAlarmRoi(int row, int entry) {
  auto& a = *alarms_;
  if (row < 1 || row > monitor::kAlarmRows || entry < 0 || entry >= static_cast<int>(a.RoiNames.size()))
    return;
  auto& choice = a.Settings.RoiChoice[static_cast<std::size_t>(row - 1)];
  // The warm-up restarts only for a delta row whose ROI actually changes.
  if (choice != entry && row > monitor::kGrossAlarms)
    monitor::RestartDeltaWarmUp(*a.State);
  choice = entry;
}

void TWorkstationController::SetAlarmOutputInUse(int output, bool inUse) {
  auto& a = *alarms_;
  QueueAlarmSwitches(monitor::SetOutputInUse(*a.State, a.Settings, output, inUse));
}

void TWorkstationController::SetAlarmOutputRow(int output, int row) {
  auto& a = *alarms_;
  QueueAlarmSwitches(monitor::SetOutputRow(*a.State, a.Settings, output, row));
}

void TWorkstationController::TestAlarmSound() {
  platform_.Sound.Beep();
}

void TWorkstationController::CloseAlarmSettings() {
  // The settings are written into the INI before saving. If the save fails, the error is shown and
  // the settings stay in memory.
  monitor::WriteAlarmSettings(ws_.Ini, alarms_->Settings);
  if (const Status saved = ws_.Ini.Save(ws_.Paths.SettingsFile); !saved)
    P().Message(saved.Message, PromptIcon::Error);
}

void TWorkstationController::ShowAlarmWindow(bool shown) {
  alarms_->Window.Shown = shown;
  AlarmsChanged();
}

void TWorkstationController::SetAlarmSilenced(bool on) {
  auto& w = alarms_->Window;
  // Silencing is refused while silence is not enabled. Turning it off always works.
  w.Silenced = on && w.SilenceEnabled;
  AlarmsChanged();
}

void TWorkstationController::AcknowledgeAlarms() {
  auto& a = *alarms_;
  QueueAlarmSwitches(monitor::AcknowledgeAlarms(*a.State, a.Settings, NowText()));
  // After acknowledging, the window is red only while some alarm is still active.
  a.Window.Red = a.State->AnyActive;
  AlarmsChanged();
}

void TWorkstationController::ClearAlarms() {
  auto& a = *alarms_;
  QueueAlarmSwitches(monitor::ClearAlarms(*a.State, a.Settings));
  // Clearing turns the window's red state off unconditionally.
  a.Window.Red = false;
  AlarmsChanged();
}

bool TWorkstationController::SaveAlarmLog() {
  platform::FileDialogRequest request;
  request.Save = true;
  request.Title = "Save Spectrum";
  request.Filter = "text (*.txt)";
  request.DefaultSuffix = "txt";
  // The folder field carries a full file path, so the dialog opens on `Alarms.txt`.
  request.Folder = (ws_.Paths.Reports / "Alarms.txt").string();
  const auto chosen = P().ChooseFile(request);
  if (!chosen)
    return false;
  if (const Status saved = SaveAlarmLogTo(*chosen); !saved) {
    P().Message(saved.Message, PromptIcon::Error);
    return false;
  }
  return true;
}

Status TWorkstationController::SaveAlarmLogTo(const std::filesystem::path& path) {
  std::string text;
  // Each log line ends in CR LF. The text is converted to CP1252 and then written atomically.
  for (const auto& line : alarms_->State->Log)
    text += line + "\r\n";
  return files::WriteFileAtomically(path, files::Utf8ToCp1252(text));
}

// ---- the ROI bar graph

bool TWorkstationController::ToggleRoiBarGraph() {
  auto& a = *alarms_;
  // A second toggle closes the graph and returns false.
  if (a.BarGraphShown) {
    CloseRoiBarGraph();
    return false;
  }
  // With no ROIs in use, the operator may load a set now. Answering no, or a failed load, leaves
  // the graph closed.
  if (roi::RoisInUse(roiSet_) == 0) {
    if (P().Ask("ROI Set must be loaded to use this function..  Would you like to load an ROI set now?",
                platform::PromptButtons::YesNo) != platform::PromptAnswer::Yes ||
        !LoadRoiSetFromMenu())
      return false;
  }
  // `background_` is checked again after the load, since the load can succeed without setting it.
  if (!background_) {
    if (P().Ask("Background spectrum must be loaded to use this function..  Would you like to load a background "
                "spectrum now?",
                platform::PromptButtons::YesNo) != platform::PromptAnswer::Yes ||
        !view_.LoadBackgroundSpectrum() || !background_)
      return false;
  }
  // Opening rebuilds the ROI list and the bar choices, and starts from a fresh bar state.
  a.RoiNames = monitor::AlarmRoiList(roiSet_);
  monitor::PreselectBars(a.Bars, a.RoiNames);
  a.BarState = {};
  a.BarGraphShown = true;
  bool beep = false;
  monitor::TBarGraphInput input;
  input.Alarms = a.State.get();
  input.ChannelCount = ws_.Slot(1).Spectrum.ChannelCount;
  input.Set = &roiSet_;
  input.RoiNames = &a.RoiNames;
  input.Background = background_->Counts;
  input.BackgroundSeconds = background_->CountingTimeSec;
  // The first view is computed right away. A beep it asks for is not sounded.
  a.BarView = monitor::UpdateBarGraph(a.Bars, a.BarState, input, &beep);
  view_.RoiBarGraphChanged();
  return true;
}

void TWorkstationController::CloseRoiBarGraph() {
  alarms_->BarGraphShown = false;
  view_.RoiBarGraphChanged();
}

bool TWorkstationController::RoiBarGraphShown() const {
  return alarms_->BarGraphShown;
}

monitor::TBarGraphSettings& TWorkstationController::RoiBarGraphSettings() {
  return alarms_->Bars;
}

std::vector<std::string> TWorkstationController::RoiBarGraphChoices() const {
  return monitor::BarChoices(alarms_->RoiNames);
}

std::array<monitor::TBarView, monitor::kBars> TWorkstationController::RoiBarGraphView() const {
  return alarms_->BarView;
}

void TWorkstationController::ResetRoiBarAlarm(int bar) {
  auto& a = *alarms_;
  monitor::ResetBarAlarm(a.BarState, bar);
  // `ResetBarAlarm` receives the bar as given, but the view is only indexed when the bar is within
  // 1..`kBars`.
  if (bar >= 1 && bar <= monitor::kBars)
    a.BarView[static_cast<std::size_t>(bar - 1)].Red = false;
  view_.RoiBarGraphChanged();
}

} // namespace zelk::workstation
