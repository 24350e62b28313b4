/*
 * Connects the workstation state (ws_), the platform services and the view. Menu actions, two
 * timers and external commands call in here; the methods talk to the analysers through per-slot
 * link contexts, write the results into state_, and hand state_ to the view through Publish. The
 * acquisition timer ticks every second while acquiring, and the status poll runs every 30 s
 * otherwise; RestartStatusPoll re-arms the poll only when no acquisition runs. Messages go through
 * P(), which while remoteDepth_ is positive swaps in DeferredPrompts: messages are queued and
 * questions are answered as Closed. Commands that need a quiet port pause a running acquisition
 * and resume it afterwards, and work that meets a busy port is retried through the event queue.
 * StartUp comes before StartUpFinished, and RequestClose or CloseNow end with closed_ set.
 */
#include "workstation/controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/default_library.h"
#include "analysis/energy_calibration.h"
#include "device/analyser_alias.h"
#include "device/analyser_discovery.h"
#include "device/analyser_opening.h"
#include "device/detector_database.h"
#include "files/number_format.h"

namespace zelk::workstation {

using platform::PromptIcon;

// Gives the indicator's status text; the empty string after the switch is reached only for a value
// outside the enumeration.
const char* IndicatorText(TIndicator indicator) {
  switch (indicator) {
  case TIndicator::SpectrumClear:
    return "Spectrum Clear";
  case TIndicator::Acquiring:
    return "Acquiring";
  case TIndicator::AcquisitionStopped:
    return "Acquisition Stopped";
  case TIndicator::SpectrumLoaded:
    return usf::kSpectrumLoadedText;
  }
  return "";
}

// Acquisition Stopped and Spectrum Loaded share yellow; red is used both for a clear spectrum and
// for any value outside the enumeration.
const char* IndicatorColour(TIndicator indicator) {
  switch (indicator) {
  case TIndicator::SpectrumClear:
    return "red";
  case TIndicator::Acquiring:
    return "lime";
  case TIndicator::AcquisitionStopped:
  case TIndicator::SpectrumLoaded:
    return "yellow";
  }
  return "red";
}

namespace {

// The power field: volts with two decimals.
std::string PowerText(double volts) {
  return files::FormatFixed(volts, 2) + " V";
}

// The HV a slot may be set to: its not-to-exceed voltage, at most its HV unit.
double HvBoundOf(const core::TMcaSlot& slot) {
  const auto& s = slot.Settings;
  // A non-positive not-to-exceed voltage counts as unset. For example, 1200 with an HV unit of
  // 1500 gives 1200, 2000 with 1500 gives 1500, and 0 with 1500 gives 1500.
  return s.NotToExceedVoltage > 0 ? std::min<double>(s.NotToExceedVoltage, s.HvUnit) : s.HvUnit;
}

} // namespace

// While an external command runs, messages are shown after the reply has gone back; a question is never
// asked of a remote sender (it is answered as if the box had been closed).
class TWorkstationController::DeferredPrompts final : public platform::Prompts {
public:
  // Keeps only references: the real prompts that finally show each message, and the queue that
  // delays them.
  DeferredPrompts(platform::Prompts& prompts, platform::EventQueue& queue) : prompts_(prompts), queue_(queue) {}
  void Message(const std::string& text, PromptIcon icon, const std::string& title) override {
    // Text, icon and title are copied into the posted call, because the caller's strings may be
    // gone by the time the queue runs it; the real Message is shown only when the event loop
    // reaches the post.
    queue_.Post([this, text, icon, title] { prompts_.Message(text, icon, title); });
  }
  platform::PromptAnswer Ask(const std::string&, platform::PromptButtons, PromptIcon, const std::string&) override {
    // Callers that go on only on Yes therefore go no further.
    return platform::PromptAnswer::Closed;
  }
  // No file dialog is shown either: the caller sees the same nullopt as a cancelled dialog.
  std::optional<std::string> ChooseFile(const platform::FileDialogRequest&) override { return std::nullopt; }

private:
  platform::Prompts& prompts_;
  platform::EventQueue& queue_;
};

TWorkstationController::TWorkstationController(TControllerPlatform platform, TWorkstationView& view)
    : platform_(std::move(platform)), view_(view),
      deferred_(std::make_unique<DeferredPrompts>(platform_.Prompts, platform_.Queue)) {
  // Both timers call back into this controller; the destructor removes the handlers again.
  platform_.AcquisitionTimer.SetHandler([this] { AcquisitionTimerTimer(); });
  platform_.StatusTimer.SetHandler([this] { StatusTimerTimer(); });
}

TWorkstationController::~TWorkstationController() {
  // Empty handlers make a timer that fires after the controller has gone do nothing.
  platform_.AcquisitionTimer.SetHandler({});
  platform_.StatusTimer.SetHandler({});
}

platform::Prompts& TWorkstationController::P() {
  // remoteDepth_ is raised by external commands and by a quiet close, so the same method body
  // either asks the operator or defers, depending on who called it.
  return remoteDepth_ > 0 ? static_cast<platform::Prompts&>(*deferred_) : platform_.Prompts;
}

device::TLinkContext* TWorkstationController::LinkFor(int slot) {
  // Out-of-range numbers and closed slots give null, which every caller here treats as "not open".
  if (slot < 1 || slot > core::kSlotCount || !ws_.Slot(slot).IsOpen)
    return nullptr;
  // The context itself may also be null: FindFirstAnalyser drops it when the search fails.
  return contexts_[static_cast<std::size_t>(slot - 1)].get();
}

std::string TWorkstationController::NowText() const {
  return usf::DateTimeText(platform_.Clock.Now());
}

acquisition::TSlotLinks TWorkstationController::SlotLinks() {
  acquisition::TSlotLinks links{};
  // Each of the kSlotCount entries is filled, with null wherever a slot is not open, so the
  // acquisition code can skip those slots by index.
  for (int k = 1; k <= core::kSlotCount; ++k)
    links[static_cast<std::size_t>(k - 1)] = LinkFor(k);
  return links;
}

usf::TSaveOptions TWorkstationController::SaveOptions() const {
  usf::TSaveOptions options;
  options.VersionText = usf::UsfVersionText();
  options.RoiFile = roiSet_.FileName;
  // Weather blocks go into the file only in the monitoring edition and only while the met-station
  // port is open.
  if (ws_.Edition.IsMonitoring && MetPortOpen())
    options.Weather = monitor::WeatherBlocks(metCaptures_);
  FillRadNetFileValues(options.RadNet); // RadNet
  FillStabFileValues(options.RadNet); // Gain stabilisation statistics
  return options;
}

// ---------------------------------------------------------------------------------------------
// What the view shows

void TWorkstationController::ShowStatusLines() {
  auto& first = state_.Status[0];
  const auto& slot1 = ws_.Slot(1);
  first.Serial = device::StatusSerialText(slot1);
  first.Battery = ws_.StartingUp ? device::TBatteryWarning{} : device::BatteryWarning(ws_);
  // A reading of 0 V or less leaves the previous power text in place, neither clearing nor
  // replacing it.
  if (ws_.Offline())
    first.Power = "Offline";
  else if (slot1.BatteryVolts > 0)
    first.Power = PowerText(slot1.BatteryVolts);
  auto& second = state_.Status[1];
  const auto& slot2 = ws_.Slot(2);
  second.Serial = device::StatusSerialText(slot2);
  // Slot 2's line has no offline case: it shows volts only when a reading above zero exists.
  if (slot2.BatteryVolts > 0)
    second.Power = PowerText(slot2.BatteryVolts);
  state_.DualMode = ws_.DualMcaMode;
  state_.Offline = ws_.Offline();
}

void TWorkstationController::ShowCountsAndRate() {
  const auto& first = ws_.Slot(1);
  // In single mode the counts come from the weighted total. The rate is rewritten only once real
  // time has run, so before the first second it keeps its last text.
  if (!ws_.DualMcaMode) {
    state_.Counts = acquisition::CountsText(static_cast<double>(first.WeightedTotal));
    if (first.Spectrum.RealTimeSec > 0)
      state_.Rate = acquisition::RateText(first.CountRateCpm);
    return;
  }
  // In dual mode displayChoice_ decides how the two slots are combined into the totals shown.
  const auto view = core::DualView(first, ws_.Slot(2), displayChoice_);
  state_.Counts = acquisition::CountsText(view.TotalCounts);
  state_.Rate = acquisition::RateText(view.CountRateCpm);
}

void TWorkstationController::Publish() {
  // Publish refreshes every derived field of state_ and the status lines before ShowState, so the
  // view always receives one consistent picture.
  FollowCalibrationWithRois();
  state_.Acquiring = acq_.TimerRunning;
  state_.NotSaved = ws_.SpectrumNotSaved;
  state_.TwoByteEvents = TwoByteEvents();
  state_.SaveOnEnd = saveOnEnd_;
  state_.Chooser = chooser_;
  for (int k = 1; k <= core::kSlotCount; ++k) {
    const auto& slot = ws_.Slot(k);
    const auto index = static_cast<std::size_t>(k - 1);
    // In dual mode slot 2 shows as open even before its IsOpen is set.
    state_.SlotOpen[index] = slot.IsOpen || (k == 2 && ws_.DualMcaMode);
    state_.ErrorCounts[index] = std::to_string(slot.ErrorCount);
  }
  // Slot 1's factor is the dead-time factor written by the acquisition tick; the other slots'
  // factors are written there too.
  state_.SlotFactors[0] = state_.DeadTimeFactor;
  state_.BackgroundLoaded = AnyBackgroundLoaded();
  state_.BackgroundSubtracted = state_.BackgroundLoaded && display_.ShowBackgroundSubtracted;
  // There are three cases: no background gives an empty text, a loaded background shown subtracted
  // gives "Bkgd Subtracted", and a loaded background otherwise gives "Bkgd Loaded".
  state_.BackgroundIndicator = !state_.BackgroundLoaded      ? std::string()
                               : state_.BackgroundSubtracted ? "Bkgd Subtracted"
                                                             : "Bkgd Loaded";
  state_.StaticShown = display_.ShowStatic;
  ShowStatusLines();
  view_.ShowState(state_);
}

void TWorkstationController::ShowDetectorInStatusLine() {
  const core::TDetector* row = core::DetectorRowOf(ws_.Slot(1));
  // Without a selected detector row, the status line keeps whatever detector text it showed
  // before.
  if (!row)
    return;
  state_.Status[0].DetectorSerial = row->Text(core::detector_column::kSerialNumber);
  state_.Status[0].DetectorDescription = row->Text(core::detector_column::kDescription);
}

void TWorkstationController::ReloadEnergyCalibration() {
  // Without a row, the energy calibration in memory stays as it was.
  if (const core::TDetector* row = core::DetectorRowOf(ws_.Slot(1)))
    ws_.EnergyCalibration = analysis::EnergyCalibrationFromDetector(*row);
}

void TWorkstationController::SetHvState(bool on, const std::string& hvText) {
  ws_.HvEnabled = on;
  state_.Status[0].HvStatus = on ? "On" : "Off";
  // For example, on with "850" shows "850 V", while off always shows "0 V" whatever hvText holds.
  state_.Status[0].HvText = on ? hvText + " V" : "0 V";
  state_.HvMenuCaption = on ? "Disable High &Voltage" : "Enable High &Voltage";
}

std::string TWorkstationController::ShowHvRamp(int slot, double fromV, const std::string& toText) {
  const auto& settings = ws_.Slot(slot).Settings;
  const auto plan = script::PlanHvRamp(fromV, toText, settings.RampHv, settings.RampValue);
  // Cancel is offered only for a configured ramp, and never during start-up or closing, when the
  // count must run to its end.
  const bool showCancel = settings.RampHv && !ws_.StartingUp && !ws_.Closing;
  // Returns the view's result; a non-empty text is the HV read back after Cancel, and callers
  // parse it as the new voltage.
  return view_.ShowHvRamp(slot, toText, plan, showCancel);
}

std::optional<double> TWorkstationController::ReadBackHv(int slot) {
  auto* link = LinkFor(slot);
  // A closed slot and a failed read both give nullopt, so callers cannot tell the two apart.
  if (!link)
    return std::nullopt;
  auto hv = device::ReadBackHv(*link);
  if (!hv)
    return std::nullopt;
  return hv.Value();
}

// ---------------------------------------------------------------------------------------------
// Start-up

bool TWorkstationController::ChooseEdition(const std::string& applicationTitle) {
  return core::ChooseEdition(ws_, applicationTitle, platform_.Prompts);
}

void TWorkstationController::ApplyCommandLine(const std::vector<std::string>& args) {
  core::ApplyCommandLine(ws_, args, platform_.Prompts);
}

bool TWorkstationController::StartUp(const std::filesystem::path& dataRoot, const std::filesystem::path& documents) {
  auto& prompts = platform_.Prompts;
  const auto& options = ws_.Settings.Options;
  // Without working directories nothing else can be stored, so start-up ends here.
  if (const Status made = core::CreateWorkingDirectories(ws_, dataRoot, documents); !made) {
    prompts.Message(made.Message, PromptIcon::Error);
    return false;
  }
  // First start: the default library ships inside the program.
  if (auto installed = analysis::InstallShippedLibraryIfMissing(ws_.Paths.Library, ws_.Edition.DefaultLibrary);
      !installed)
    prompts.Message(installed.Message(), PromptIcon::Warning);
  else if (installed.Value())
    view_.Debug("Default library placed in " + ws_.Paths.Library.string());

  view_.ShowFeedback(core::feedback::kLoadingSettings);
  // Settings come first because the presets, the display state and the dead-time correction below
  // are all read from them.
  core::LoadSettings(ws_, prompts);
  if (options.RadNetMode) {
    // Each problem with RadNet.ini is shown as an error, but start-up continues with whatever
    // settings were read.
    auto radNet = core::LoadRadNetSettings(ws_.Paths.Root / "RadNet.ini", documents);
    for (const auto& message : radNet.Messages)
      prompts.Message(message, PromptIcon::Error);
    radNet_ = radNet.Settings;
  }
  const auto& v = ws_.Settings.Values;
  acq_.Presets = {v.PreSetRealTimeChecked, v.PreSetRealTime, v.PreSetCountsChecked, v.PreSetCounts};
  display_ = core::DisplayStateFromSettings(v);
  (void)acquisition::SetDeadTimeCorrection(ws_, acq_, !v.DisableDeadTimeCorrections);
  state_.Status[0].DeadTime = v.DisableDeadTimeCorrections ? "Not Correcting for Dead Time" : "Correcting for Dead Time";

  view_.ShowFeedback(core::feedback::kLoadingLibrary);
  const auto libraryPath = core::ChooseStartupLibrary(ws_, prompts);
  // An empty path means no library was chosen, and start-up ends with false.
  if (libraryPath.empty())
    return false;
  LoadLibrary(libraryPath);

  core::ClearSlotCounts(ws_.Slot(1));

  core::TAnalyserHooks analyserHooks;
  analyserHooks.FindFirstAnalyser = [this](core::TWorkstation&) { return FindFirstAnalyser(); };
  // Only EndProgram stops start-up; a search that finds nothing continues offline.
  if (core::ConnectFirstAnalyser(ws_, prompts, analyserHooks) == core::TStartupOutcome::EndProgram)
    return false;
  // FindFirstAnalyser pinned hardware commands to slot 1; from here on HardwareTargetSlot decides
  // from the panels again.
  hardwareOverride_ = 0;
  ReloadShapeCalibration();
  // The ROI calibration starts equal to the calibration loaded with the detector.
  roiCalibration_ = ws_.EnergyCalibration;
  LoadLastRoiSet();
  LoadAlarmSettings();
  ResetStabilisation(); // Gain stabilisation
  // The status poll: every 30 s while online and not acquiring; the first reading soon after start-up so
  // that the battery shows without waiting half a minute.
  if (!ws_.Offline() && !options.RadNetMode) {
    // The poll repeats every 30000 ms, with the first reading posted 2000 ms later.
    platform_.StatusTimer.Start(30000);
    platform_.Queue.Post([this] { StatusTimerTimer(); }, 2000);
  }

  view_.ShowFeedback(core::feedback::kLoadingFiles);
  state_.Indicator = TIndicator::SpectrumClear;
  view_.ShowCaption(core::MainWindowCaption(ws_));
  // The first analyser's alias names it: on chart 1 in the four-analyser layout, else as the application.
  if (const std::string& alias = ws_.Slot(1).Alias; !alias.empty() && ws_.Slot(1).IsOpen) {
    if (options.QuadMode)
      view_.ShowChartTitle(1, "MCA 1: " + alias);
    else
      view_.ShowApplicationTitle(alias);
  }
  // A RadNet chart title, when there is one, is shown after the alias title and so replaces it on
  // chart 1.
  if (const std::string title = core::RadNetChartTitle(ws_.Settings.Options); !title.empty())
    view_.ShowChartTitle(1, title);
  Publish();
  return true;
}

void TWorkstationController::OpenFileOfCommandLine() {
  const auto& options = ws_.Settings.Options;
  // Only "usf" files are opened from the command line, and always into slot 1.
  if (options.FileKind == "usf")
    LoadSpectrumFrom(1, options.FileToOpen);
}

void TWorkstationController::StartUpFinished() {
  // The automatic actions below run only on the first call after StartUp, and only online with
  // slot 1 open; later calls just publish and redraw.
  const bool wasStarting = ws_.StartingUp;
  ws_.StartingUp = false;
  Publish();
  view_.Redraw();
  if (!wasStarting || ws_.Offline() || !ws_.Slot(1).IsOpen)
    return;
  const auto& options = ws_.Settings.Options;
  const auto& values = ws_.Settings.Values;
  // The second analyser is connected automatically only in the monitoring edition outside RadNet
  // mode.
  if (ws_.Edition.IsMonitoring && values.AutoConnectMCA2 && !options.RadNetMode)
    OpenSecondAnalyser();
  if (ws_.Edition.IsMonitoring && values.AutoConnectMet) {
    if (MetPortOpen())
      CloseMetStation();
    else if (const auto n = monitor::MetStationPortNumber(values.LastMetStationPortNum))
      (void)OpenMetStation(device::ComName(*n), true);
    else
      P().Message(monitor::kAutoOpenFailedMessage, PromptIcon::Warning);
  }
  // RadNet mode with an acquisition mode: the spectrum is cleared and, 200 ms later, the acquisition starts;
  // the monitoring edition starts at once when "AutoStart" is set.
  const bool radNetRun = options.RadNetMode && options.RadNetAcqMode != core::TRadNetAcqMode::None;
  const bool autoStart = ws_.Edition.IsMonitoring && values.AutoStart;
  // With neither a RadNet acquisition mode nor AutoStart, nothing starts.
  if (!radNetRun && !autoStart)
    return;
  if (radNetRun)
    (void)Clear();
  if (autoStart) {
    (void)Clear();
    // The monitoring start also records the met-station readings held at the moment of starting.
    monitor::CaptureAtStart(metCaptures_, metReceiver_.Readings());
  }
  // The start is posted rather than made here, and its conditions are tested again when it runs,
  // because the window may have closed or an acquisition started in between.
  platform_.Queue.Post(
      [this] {
        if (!closed_ && !ws_.Closing && !acq_.TimerRunning)
          (void)Start();
      },
      radNetRun ? 200 : 0);
}

core::TAnalyserSearch TWorkstationController::FindFirstAnalyser() {
  // The link is slot 1's from the start, so that the detector confirmed during the search reaches it.
  CreateLink(1);
  device::TFirstAnalyserEnv env{*contexts_[0],
                                platform_.Prompts,
                                PortCatalogue(),
                                [this](const std::string& text) {
                                  view_.ShowFeedback(text);
                                  view_.Debug(text);
                                },
                                [this](const std::string& line) { view_.Debug(line); },
                                {},
                                {},
                                {}};
  // The read-back text of the ramp is dropped: the search reports its own HV outcome.
  env.ShowHvRamp = [this](double fromV, const std::string& toText) { ShowHvRamp(1, fromV, toText); };
  // env is captured by reference, so this chooser may only be called while StartFirstAnalyser
  // runs. The last explicit port is kept in the settings file, with "COM3" used when none is
  // stored.
  env.ChoosePort = [this, &env] {
    const std::string last = ws_.Ini.ReadString("Values", "LastExplicitPortNum", "COM3");
    auto choice = view_.ChoosePort(env.Ports, last);
    if (choice)
      ws_.Ini.WriteString("Values", "LastExplicitPortNum", *choice);
    return choice;
  };
  env.ChooseDetector = [this](core::TMcaSlot&) {
    // Any choice other than EndProgram, including a cancelled one, lets the search go on.
    return view_.ChooseDetector(1, TDetectorWindowMode::StartUp) != TDetectorChoice::EndProgram;
  };
  // Every hardware command during the search addresses slot 1.
  hardwareOverride_ = 1;
  auto started = device::StartFirstAnalyser(ws_, env);
  // The search counts as found only if it succeeded, found an analyser, and did not ask to end the
  // program.
  const bool found = started && started.Value().Found && !started.Value().EndProgram;
  // When nothing was found, slot 1 is closed and its context is dropped before the link the
  // context was built around.
  if (!found) {
    ws_.Slot(1).IsOpen = false;
    contexts_[0].reset();
    links_[0].reset();
  }
  // The failure is reported after the cleanup, so the slot is already closed when the message
  // shows.
  if (!started) {
    platform_.Prompts.Message(started.Message(), PromptIcon::Error);
    return core::TAnalyserSearch::NotFound;
  }
  const auto& outcome = started.Value();
  if (outcome.EndProgram)
    return core::TAnalyserSearch::EndProgram;
  if (!outcome.Found)
    return core::TAnalyserSearch::NotFound;
  // The HV outcome goes straight into the first status line and the menu caption; SetHvState is
  // not used, because the search supplies the texts itself.
  ws_.HvEnabled = outcome.HvOn;
  state_.Status[0].HvStatus = outcome.HvStatus;
  state_.Status[0].HvText = outcome.HvStatusText;
  state_.HvMenuCaption = outcome.HvMenuCaption;
  ShowDetectorInStatusLine();
  ReloadEnergyCalibration();
  view_.Debug("Analyser #" + ws_.Slot(1).SerialNumber + " on " + ws_.Slot(1).Port + ", firmware " +
              ws_.Slot(1).FirmwareVersion);
  return core::TAnalyserSearch::Found;
}

void TWorkstationController::CreateLink(int n) {
  const auto k = static_cast<std::size_t>(n - 1);
  // Each context bundles the slot's link with the shared pacer and clock, this slot's busy flag,
  // the RadNet mode, the default reply time limit and a debug sink.
  links_[k] = platform_.NewLink();
  contexts_[k] = std::make_unique<device::TLinkContext>(device::TLinkContext{
      *links_[k], platform_.Pacer, platform_.Clock, busy_[k], ws_.Settings.Options.RadNetMode,
      device::kDefaultReplyTimeLimitMs, [this](const std::string& line) { view_.Debug(line); }});
}

std::vector<device::TPortEntry> TWorkstationController::PortCatalogue() const {
  // Without a system-port callback the catalogue is built from an empty list of system ports.
  return device::BuildPortCatalogue(ws_.Paths.Root, ws_.Ini,
                                    platform_.SystemPorts ? platform_.SystemPorts()
                                                          : std::vector<std::filesystem::path>{});
}

// ---------------------------------------------------------------------------------------------
// Acquisition

Status TWorkstationController::Start() {
  // Start checks its refusals in order: offline, then the MCS window, then an analyser that was
  // lost.
  if (ws_.Offline())
    return Status::Failure("Offline: there is no analyser to acquire from.");
  if (McsShown()) // the MCS window reads MCA 1's stream: a second reader would split its counts
    return Status::Failure(std::string(kMcsOpenMessage));
  // With no slot open but a loss record for slot 1, Start refuses and offers to reopen; the
  // refusal is still returned if the operator says yes.
  if (!ws_.AnySlotOpen() && !lost_[0].empty()) {
    const Status refused = Status::Failure("The analyser is lost (" + lost_[0] + ").");
    OfferToReopen(1, refused.Message + "\r\rOpen the analyser again?");
    return refused;
  }
  // The status poll discards the port's input, so it stops before the stream starts.
  platform_.StatusTimer.Stop();
  const Status started =
      acquisition::StartAcquisition(ws_, acq_, SlotLinks(), platform_.Pacer, platform_.Clock, NowText());
  if (!started) {
    // A preset already met beeps as well as warning.
    if (started.Message == acquisition::kPresetMetMessage)
      platform_.Sound.Beep();
    P().Message(started.Message, PromptIcon::Warning);
    // After a refusal the poll is re-armed, because no acquisition is running.
    RestartStatusPoll();
    Publish();
    return started;
  }
  // One tick per second reads the stream until the preset or Stop.
  platform_.AcquisitionTimer.Start(1000);
  state_.Indicator = TIndicator::Acquiring;
  // The spectrum is marked unsaved as soon as counting begins.
  ws_.SpectrumNotSaved = true;
  Publish();
  view_.Debug("Acquisition started " + ws_.Slot(1).Spectrum.StartedText);
  return started;
}

// The timer stops before the stop command, so that no tick reads the port while the command runs.
Status TWorkstationController::StopSequence(bool endActions) {
  platform_.AcquisitionTimer.Stop();
  const Status stopped = acquisition::StopAcquisition(ws_, acq_, SlotLinks(), platform_.Pacer, NowText());
  // A refusal that leaves the acquisition running restarts the tick and returns. A failure after
  // which nothing runs still goes through the end actions.
  if (!stopped) {
    if (acq_.TimerRunning)
      platform_.AcquisitionTimer.Start(1000); // refused: still acquiring
    P().Message(stopped.Message, PromptIcon::Warning);
    if (acq_.TimerRunning)
      return stopped;
  }
  // PauseForCommand passes false: the pause then skips the poll, the indicator, the save on end
  // and the counts.
  if (!endActions)
    return stopped;
  RestartStatusPoll();
  state_.Indicator = TIndicator::AcquisitionStopped;
  RadNetAfterStop(); // RadNet
  // The automatic save happens after the RadNet stop hook and before the counts are shown.
  if (saveOnEnd_)
    SaveOnEndFile();
  if (ws_.DualMcaMode)
    ShowCountsAndRate();
  else
    state_.Counts = acquisition::CountsText(core::TotalCounts(ws_.Slot(1).Spectrum));
  // Live counts have replaced any loaded file's calibration source.
  state_.LoadCalDataEnabled = false;
  Publish();
  view_.Redraw();
  return stopped;
}

Status TWorkstationController::Stop() {
  // Stop is refused while the MCS window is shown.
  if (McsShown()) // the main acquisition is not running; its "R" would stop the MCS run's analyser
    return Status::Failure(std::string(kMcsOpenMessage));
  return StopSequence(true);
}

Status TWorkstationController::PauseForCommand() {
  // Nothing runs means nothing to pause, and the result is success without touching the analysers.
  return acq_.TimerRunning ? StopSequence(false) : Status::Success();
}

// ResumeAfterCommand restarts without Start's checks, indicator change or NotSaved marking, since
// the paused run already had them. A refusal only warns and leaves the acquisition stopped.
void TWorkstationController::ResumeAfterCommand() {
  platform_.StatusTimer.Stop();
  if (Status restarted =
          acquisition::StartAcquisition(ws_, acq_, SlotLinks(), platform_.Pacer, platform_.Clock, NowText());
      restarted)
    platform_.AcquisitionTimer.Start(1000);
  else
    P().Message(restarted.Message, PromptIcon::Warning);
}

// Used by Clear and ClearAndRestart. A stop failure matters only if the acquisition is still
// running afterwards.
Status TWorkstationController::EndRunningAcquisition() {
  // A running acquisition ends as Stop ends it (with its save on end) before its counts go.
  if (acq_.TimerRunning) {
    if (Status stopped = Stop(); !stopped && acq_.TimerRunning)
      return stopped;
  }
  // The debug log is cleared for the new spectrum unless debug mode keeps it.
  if (!ws_.Settings.Options.DebugMode)
    view_.ClearDebug();
  return Status::Success();
}

void TWorkstationController::ClearShownCounts() {
  state_.Status[0].DeadTime.clear();
  state_.Counts.clear();
  state_.Rate.clear();
  state_.SpectrumFile.clear();
}

void TWorkstationController::SaveOnEndFile() {
  // The file name comes from the clock in the spectra folder, and slot 1 is always the slot saved.
  const auto path = ws_.Paths.Spectra / usf::AutoSaveFileName(platform_.Clock.Now());
  if (const Status saved = usf::SaveSpectrumFile(ws_, 1, path, SaveOptions()); !saved) {
    P().Message(saved.Message, PromptIcon::Error);
    return;
  }
  // The file is remembered only after a successful save, and it then shows as the current spectrum
  // file.
  files_.RememberSaved(path);
  state_.SpectrumFile = files_.CurrentFile;
  view_.Debug("Saved " + path.string());
}

// A running acquisition ends first with its save on end, then the RadNet hook runs before the
// counts are cleared.
Status TWorkstationController::Clear() {
  if (Status ended = EndRunningAcquisition(); !ended)
    return ended;
  RadNetBeforeClear(); // RadNet
  state_.LoadCalDataEnabled = false;
  platform_.AcquisitionTimer.Stop();
  const Status cleared = acquisition::ClearAcquisition(ws_, acq_, SlotLinks(), platform_.Pacer, NowText());
  // The same refusal rule as StopSequence applies: only a still-running acquisition makes Clear
  // return early.
  if (!cleared) {
    if (acq_.TimerRunning)
      platform_.AcquisitionTimer.Start(1000);
    P().Message(cleared.Message, PromptIcon::Warning);
    if (acq_.TimerRunning)
      return cleared;
  }
  RestartStatusPoll();
  // Elapsed time, the dead-time factor and the shown counts all go back to empty along with the
  // spectrum.
  state_.ElapsedSec = 0;
  state_.DeadTimeFactor.clear();
  ClearShownCounts();
  state_.Indicator = TIndicator::SpectrumClear;
  // An empty spectrum has nothing to lose, so it counts as saved.
  ws_.SpectrumNotSaved = false;
  ResetStabilisation(); // Gain stabilisation
  Publish();
  view_.Redraw();
  return cleared;
}

// ClearAndRestart has the same guards as Start, except for the offer to reopen a lost analyser.
Status TWorkstationController::ClearAndRestart() {
  if (ws_.Offline())
    return Status::Failure("Offline: there is no analyser to acquire from.");
  if (McsShown())
    return Status::Failure(std::string(kMcsOpenMessage));
  if (Status ended = EndRunningAcquisition(); !ended)
    return ended;
  RadNetBeforeClear(); // RadNet
  platform_.StatusTimer.Stop();
  platform_.AcquisitionTimer.Stop();
  const Status restarted =
      acquisition::ClearAndRestart(ws_, acq_, SlotLinks(), platform_.Pacer, platform_.Clock, NowText());
  // The tick restarts whenever the acquisition runs, even when the result reports a failure.
  if (acq_.TimerRunning)
    platform_.AcquisitionTimer.Start(1000);
  if (!restarted) {
    P().Message(restarted.Message, PromptIcon::Warning);
    RestartStatusPoll();
  }
  // Elapsed time comes from slot 1's real time after the restart, not from 0.
  state_.ElapsedSec = ws_.Slot(1).Spectrum.RealTimeSec;
  ClearShownCounts();
  ResetStabilisation(); // Gain stabilisation
  // The indicator and the unsaved flag follow whether the restart left an acquisition running.
  if (acq_.TimerRunning) {
    state_.Indicator = TIndicator::Acquiring;
    ws_.SpectrumNotSaved = true;
  } else {
    state_.Indicator = TIndicator::SpectrumClear;
    ws_.SpectrumNotSaved = false;
  }
  Publish();
  view_.Redraw();
  return restarted;
}

void TWorkstationController::AcquisitionTimerTimer() {
  const bool monitoring = ws_.Edition.IsMonitoring;
  const acquisition::TTickResult tick =
      acquisition::AcquisitionTick(ws_, acq_, SlotLinks(), platform_.Clock, monitoring);
  // The battery is recorded from the stream as an acquisition reading, together with the count
  // rate.
  if (tick.BatteryShown[0])
    BatteryReading(ws_.Slot(1).BatteryVolts, false);
  const auto anyLost = std::find(tick.Lost.begin(), tick.Lost.end(), true) != tick.Lost.end();
  // A tick with neither new counts nor a lost slot changes nothing shown and returns without
  // publishing.
  if (!tick.Updated && !anyLost)
    return;
  // The RadNet periodic download runs only on ticks that updated counts.
  const bool radNetPresetMet = tick.Updated && RadNetPeriodicDownload(); // RadNet
  const auto& first = ws_.Slot(1);
  // New counts after a save make the spectrum unsaved again, so that nothing counted is lost at close.
  for (const auto& slot : tick.Slots)
    if (slot.HadCounts)
      ws_.SpectrumNotSaved = true;
  if (tick.Slots[0].HadCounts) {
    // The factor is shown with three decimals.
    state_.DeadTimeFactor = files::FormatFixed(first.DeadTimeFactor, 3);
    state_.Status[0].DeadTime = tick.Slots[0].DeadTimeText;
  }
  if (ws_.DualMcaMode && tick.Slots[1].HadCounts)
    state_.Status[1].DeadTime = tick.Slots[1].DeadTimeText;
  // Index 0 is skipped because slot 1's factor is mirrored from DeadTimeFactor in Publish; the
  // loop covers slots 2 to kSlotCount.
  for (std::size_t k = 1; k < core::kSlotCount; ++k)
    if (tick.Slots[k].HadCounts)
      state_.SlotFactors[k] = files::FormatFixed(ws_.Slot(static_cast<int>(k) + 1).DeadTimeFactor, 3);
  state_.ElapsedSec = first.Spectrum.RealTimeSec;
  if (sequence_.Running && sequenceAcquiring_) {
    // The time left is rounded to whole seconds and never falls below 0. For example, 600 s of
    // settings and 120.4 s of real time leave 480 s, and 599.6 s leaves 0.
    sequence_.TimeLeft = std::max(0, sequence_.Settings.Seconds - static_cast<int>(std::nearbyint(first.Spectrum.RealTimeSec)));
    view_.SequenceChanged();
  }
  ShowCountsAndRate();
  Publish();
  view_.Redraw();
  if (tick.Updated)
    AlarmUpdate(tick.Dt); // once per display update of slot 1, however often the charts are redrawn
  for (int k = core::kSlotCount; k >= 1; --k) { // slot 1, the clock, last: the others end on their own first
    const auto index = static_cast<std::size_t>(k - 1);
    if (!tick.Lost[index])
      continue;
    const long long silentSince = tick.LostSilentSinceMs[index];
    // A non-negative time means the analyser fell silent; a negative one means its port failed,
    // and then the real time is kept as it stands.
    if (silentSince >= 0) {
      // Nothing came after the analyser was last heard: its counting time ends there.
      auto& spectrum = ws_.Slot(k).Spectrum;
      // For example, 100 s of real time with 12000 ms of silence leaves 88 s; the value never
      // drops below 0.
      const double unheard = static_cast<double>(platform_.Clock.SteadyMs() - silentSince) / 1000.0;
      spectrum.RealTimeSec = std::max(0.0, spectrum.RealTimeSec - unheard);
      if (k == 1)
        state_.ElapsedSec = spectrum.RealTimeSec;
    }
    // The reason text turns the status answer limit into whole seconds.
    AnalyserLost(k, silentSince >= 0 ? "it fell silent and answered no status request within " +
                                           std::to_string(acquisition::kStatusAnswerLimitMs / 1000) + " seconds"
                                     : "its port failed");
  }
  // The acquisition ends only if it is still running, because a lost slot 1 has already stopped it
  // through StopSequence.
  if ((tick.PresetReached || radNetPresetMet) && acq_.TimerRunning)
    EndOfAcquisition();
  // Gain stabilisation is tested after the counts and the losses of this tick are in.
  StabilisationTest(); // Gain stabilisation, after the update
}

void TWorkstationController::AnalyserLost(int slot, const std::string& why) {
  auto& s = ws_.Slot(slot);
  const auto index = static_cast<std::size_t>(slot - 1);
  // A slot already closed, or one without a link, has been handled already, so a repeated report
  // does nothing.
  if (!s.IsOpen || !links_[index])
    return;
  // The port name comes from the slot's settings, or from the link's device when the settings hold
  // none.
  const std::string port = s.Port.empty() ? links_[index]->Device() : s.Port;
  const std::string analyser = core::AnalyserNameOf(ws_.Edition) + " #" + s.SerialNumber;
  // Nothing more is sent to or read from a dead line: no failed write after failed write, no wait.
  s.IsOpen = false;
  links_[index]->Close();
  // The loss counts as ending an acquisition only if the slot was streaming and the acquisition
  // timer ran.
  const bool wasAcquiring = s.Acquiring && acq_.TimerRunning;
  std::string ended;
  if (wasAcquiring) {
    const auto elapsed = std::to_string(std::llround(s.Spectrum.RealTimeSec));
    bool othersStream = false;
    // othersStream is true if any other open slot is still acquiring.
    for (int k = 1; k <= core::kSlotCount; ++k)
      othersStream = othersStream || (k != slot && ws_.Slot(k).IsOpen && ws_.Slot(k).Acquiring);
    if (slot == 1 || !othersStream) {
      // Slot 1 keeps the acquisition's clock: the whole acquisition ends as Stop ends it, with the save on
      // end; the lost slot's counts up to the loss are in its spectrum already.
      (void)StopSequence(true);
    } else {
      // The others count on; this slot's time stops where its data stopped.
      acquisition::UpdateSlot(s, acq_.DeadTimeCorrection);
      s.Acquiring = false;
      s.Spectrum.StoppedText = NowText();
    }
    // The save file is named only for slot 1 with save on end and a current file; otherwise the
    // text just gives the elapsed seconds.
    ended = "Its acquisition ended after " + elapsed + " s" +
            (slot == 1 && saveOnEnd_ && !files_.CurrentFile.empty() ? " and was saved in " + files_.CurrentFile : "") +
            ".";
  }
  // The loss record makes Start refuse, and it is cleared again only when the operator reopens the
  // slot.
  lost_[index] = "Lost at " + NowText() + " (" + port + ")";
  // Only slots 1 and 2 have status lines.
  if (slot <= 2) {
    auto& line = state_.Status[index];
    line.HvStatus = "Lost";
    line.HvText.clear();
    line.DeadTime = lost_[index];
  }
  // The HV switch belongs to slot 1, so only that slot's loss turns it off.
  if (slot == 1) {
    ws_.HvEnabled = false;
    state_.HvMenuCaption = "Enable High &Voltage";
  }
  if (ws_.Settings.Options.QuadMode)
    view_.ShowChartTitle(slot, "MCA " + std::to_string(slot) + ": lost");
  view_.Debug("MCA #" + std::to_string(slot) + ": " + analyser + " on " + port + " lost: " + why);
  // The loss also goes to stderr, so it is recorded when nobody watches the window.
  std::fprintf(stderr, "MCA #%d: %s on %s lost: %s\n", slot, analyser.c_str(), port.c_str(), why.c_str());
  Publish();
  view_.Redraw();
  const std::string text = analyser + " on " + port + " is lost: " + why + "." + (ended.empty() ? "" : "\r" + ended) +
                           "\r\rOpen the analyser again?";
  // The question is posted, so it is asked after the tick or poll that found the loss has
  // returned.
  platform_.Queue.Post([this, slot, text] { OfferToReopen(slot, text); });
}

void TWorkstationController::OfferToReopen(int slot, const std::string& text) {
  // By the time the post runs, the window may be closing or the slot may have reopened; any of
  // these cases drops the offer.
  if (closed_ || ws_.Closing || ws_.Slot(slot).IsOpen)
    return;
  if (P().Ask(text, platform::PromptButtons::YesNo, PromptIcon::Warning) != platform::PromptAnswer::Yes)
    return;
  // The opening starts the slot empty: what it counted is kept in a file first.
  const bool unsaved = slot == 1 ? ws_.SpectrumNotSaved : core::TotalCounts(ws_.Slot(slot).Spectrum) > 0;
  // A slot still acquiring is not saved here, because the opening refuses it and its counts stay
  // in place.
  if (unsaved && !ws_.Slot(slot).Acquiring && !KeepSlotSpectrum(slot)) {
    P().Message("The spectrum of MCA #" + std::to_string(slot) +
                    " could not be kept in a file; the analyser is not opened again.",
                PromptIcon::Error);
    return;
  }
  // The loss record is cleared before opening, so a failed opening no longer blocks Start.
  lost_[static_cast<std::size_t>(slot - 1)].clear();
  // In dual mode slot 2 reopens through the second-analyser path.
  if (slot == 2 && ws_.DualMcaMode)
    OpenSecondAnalyser();
  else
    OpenAnalyserSlot(slot);
}

bool TWorkstationController::KeepSlotSpectrum(int slot) {
  if (slot == 1)
    return KeepUnsavedSpectrum();
  // The file name is the auto-save name with "-MCA" and the slot number added before its
  // extension; for example, slot 3 adds "-MCA3".
  auto path = ws_.Paths.Spectra / usf::AutoSaveFileName(platform_.Clock.Now());
  path.replace_filename(path.stem().string() + "-MCA" + std::to_string(slot) + path.extension().string());
  if (const Status saved = usf::SaveSpectrumFile(ws_, slot, path, SaveOptions()); !saved) {
    // A failure is only logged here; OfferToReopen tells the operator.
    view_.Debug(saved.Message);
    return false;
  }
  view_.Debug("Spectrum of MCA #" + std::to_string(slot) + " kept in " + path.string());
  return true;
}

void TWorkstationController::EndOfAcquisition() {
  // The script-waiting flag is read and cleared before Stop, so a script waiting for this preset
  // is released exactly once.
  const bool scriptWaited = scriptWaiting_; // RadNet: a waiting script skips the save once
  scriptWaiting_ = false; // a script waiting for this preset goes on
  // Only an acquisition the series started makes it step; one ending while its window is being set up does not.
  const bool seriesStep = sequence_.Running && sequenceAcquiring_;
  sequenceAcquiring_ = false;
  if (ws_.Settings.Options.DebugMode)
    view_.Debug("StopClick at " + std::to_string(acquisition::DisplayedElapsedSeconds(ws_)) + " sec, " + NowText());
  // Stop's result is not checked; a refusal has already been shown by StopSequence.
  Stop();
  if (seriesStep)
    platform_.Queue.Post([this] { SequenceStep(); }, 0);
  // Fine tuning returns before the sounds and the monitoring cycle.
  if (FineTuningActive()) // Gain stabilisation: fine tuning's acquisitions end silently, without the cycle
    return;
  if (endSound_ == TEndSound::RingOnce)
    platform_.Sound.Beep();
  else if (endSound_ == TEndSound::RingUntilAcknowledged)
    view_.RingUntilAcknowledged();
  // The monitoring cycle follows only outside a series, in the monitoring edition, outside RadNet
  // mode, and while no script runs.
  if (!seriesStep && ws_.Edition.IsMonitoring && !ws_.Settings.Options.RadNetMode && !scriptRunning_)
    MonitoringCycle();
  RadNetAfterPreset(scriptWaited); // RadNet
}

void TWorkstationController::SetPresets(const acquisition::TPresets& presets) {
  // Presets go both to the acquisition and to the settings values, so that they are saved with the
  // settings.
  acq_.Presets = presets;
  auto& v = ws_.Settings.Values;
  v.PreSetRealTime = presets.TimeSec;
  v.PreSetRealTimeChecked = presets.TimeChecked;
  v.PreSetCounts = presets.Counts;
  v.PreSetCountsChecked = presets.CountsChecked;
}

Status TWorkstationController::SetDeadTimeCorrection(bool correct) {
  const Status set = acquisition::SetDeadTimeCorrection(ws_, acq_, correct);
  if (!set) {
    P().Message(set.Message, PromptIcon::Warning);
    return set;
  }
  // The dead-time line stays empty until the next tick writes it under the new setting.
  state_.Status[0].DeadTime.clear();
  Publish();
  return set;
}

void TWorkstationController::SetSaveOnEnd(bool on) {
  saveOnEnd_ = on;
}

void TWorkstationController::SetEndSound(TEndSound sound) {
  endSound_ = sound;
}

// Turning list mode on starts an empty buffer and lets the acquisition append events to it.
void TWorkstationController::SetListMode(bool on) {
  if (on) {
    listMode_.clear();
    acq_.ListMode = &listMode_;
    return;
  }
  // Turning it off detaches the buffer first; an empty buffer writes no file.
  acq_.ListMode = nullptr;
  if (listMode_.empty())
    return;
  // The events file uses the auto-save name with a .txt extension.
  const auto path = (ws_.Paths.Spectra / usf::AutoSaveFileName(platform_.Clock.Now())).replace_extension(".txt");
  if (const Status written = acquisition::WriteListModeFile(listMode_, path); !written) {
    P().Message(written.Message, PromptIcon::Error);
    // When the write fails, the events stay in the buffer.
    return;
  }
  view_.Debug("List mode: " + std::to_string(listMode_.size()) + " events written to " + path.string());
  listMode_.clear();
}

bool TWorkstationController::AnyPortBusy() const {
  // A port counts as busy if the acquisition holds it, or if any open slot's sequence holds it.
  if (acq_.Busy.Busy())
    return true;
  for (int k = 1; k <= core::kSlotCount; ++k)
    if (ws_.Slot(k).IsOpen && busy_[static_cast<std::size_t>(k - 1)].Busy())
      return true;
  return false;
}

void TWorkstationController::RunWhenPortsFree(std::function<void()> work, int waitedMs, int limitMs) {
  // The work runs once the ports are free, or anyway once waitedMs has reached limitMs, so the
  // number of retries is bounded.
  if (!AnyPortBusy() || waitedMs >= limitMs) {
    work();
    return;
  }
  // Back to the event loop, so that the sequence holding the port (perhaps further down this very call stack,
  // in one of its paced waits) can finish.
  platform_.Queue.Post([this, work = std::move(work), waitedMs, limitMs]() mutable {
    RunWhenPortsFree(std::move(work), waitedMs + kBusyRetryStepMs, limitMs);
  },
                       kBusyRetryStepMs);
}

int TWorkstationController::ExternalCommand(const std::string& text) {
  const acquisition::TExternalCommand command = acquisition::ParseExternalCommand(text);
  // At most 40 characters of the command are logged.
  view_.Debug("External command \"" + text.substr(0, 40) + "\"");
  using A = acquisition::TExternalAction;
  // remotely wraps an action so that P() defers messages while it runs; the counter allows
  // nesting.
  const auto remotely = [this](auto action) {
    return [this, action] {
      ++remoteDepth_;
      action();
      --remoteDepth_;
    };
  };
  std::function<void()> run;
  switch (command.Action) {
  case A::Start:
    run = remotely([this] { Start(); });
    break;
  case A::Stop:
    run = remotely([this] { Stop(); });
    break;
  case A::Clear:
    run = remotely([this] { Clear(); });
    break;
  case A::ClearAndRestart:
    run = remotely([this] { ClearAndRestart(); });
    break;
  case A::StopAndSave:
    run = remotely([this] { // RadNet: stop, then the save of the acquisition mode without a restart
      Stop();
      if (ws_.Settings.Options.RadNetMode)
        (void)SaveRadNetSpectrum(false);
    });
    break;
  // A close is posted and the reply returned at once, because the close sequence may wait on the
  // operator.
  case A::Close:
    // After the reply has gone back: the close sequence asks its questions of the operator.
    platform_.Queue.Post([this] {
      if (RequestClose(TCloseMode::Interactive))
        view_.CloseWindow();
    });
    return command.Reply;
  case A::Unsupported:
    // An unsupported command goes to the deferred prompts directly, since remoteDepth_ is not
    // raised here.
    deferred_->Message(command.Message, PromptIcon::Warning, {});
    return command.Reply;
  }
  // The reply goes back before the action may have run; the action waits for free ports, up to
  // kExternalCommandBusyWaitMs.
  RunWhenPortsFree(std::move(run), 0, kExternalCommandBusyWaitMs);
  return command.Reply;
}

// ---------------------------------------------------------------------------------------------
// Spectrum files

Status TWorkstationController::SaveSpectrumTo(int slot, const std::filesystem::path& path) {
  // The file describes what it holds: a running acquisition stops for the write and starts again.
  const bool wasAcquiring = acq_.TimerRunning;
  // A failed pause leaves the acquisition running and nothing written.
  if (Status paused = PauseForCommand(); !paused)
    return paused;
  const Status saved = usf::SaveSpectrumFile(ws_, slot, path, SaveOptions());
  // The file is remembered only on success; a paused acquisition is resumed either way.
  if (saved)
    files_.RememberSaved(path);
  if (wasAcquiring)
    ResumeAfterCommand();
  return saved;
}

bool TWorkstationController::SaveSpectrumAs() {
  auto& prompts = P();
  // In dual mode slot 2's counts add to the total, so either spectrum alone is enough to save.
  const double total = core::TotalCounts(ws_.Slot(1).Spectrum) +
                       (ws_.DualMcaMode ? core::TotalCounts(ws_.Slot(2).Spectrum) : 0);
  if (const Status hasData = usf::CheckSpectrumHasData(total); !hasData) {
    prompts.Message(hasData.Message, PromptIcon::Warning);
    return false;
  }
  const auto ask = [&](const std::string& title) {
    // Each dialog is a save dialog for .usf files in the spectra folder.
    return prompts.ChooseFile({true, title, "Spectrum File (*.usf)", "usf", ws_.Paths.Spectra.string()});
  };
  const auto save = [&](int slot, const std::string& path) {
    const Status saved = SaveSpectrumTo(slot, path);
    if (!saved)
      prompts.Message(saved.Message, PromptIcon::Error);
    return saved.Ok;
  };
  bool any = false;
  if (ws_.Settings.Options.QuadMode) {
    for (int k = 1; k <= core::kSlotCount; ++k) {
      // In the four-analyser layout each open slot gets its own dialog. Slot 1 also gets one when
      // it is closed but holds counts, such as a loaded file.
      if (!ws_.Slot(k).IsOpen && !(k == 1 && core::TotalCounts(ws_.Slot(1).Spectrum) > 0))
        continue;
      const auto path = ask(usf::QuadSaveDialogTitle(k, ws_.Slot(k).Alias));
      // any becomes true if at least one slot saved; a cancelled dialog just skips that slot.
      if (path && save(k, *path))
        any = true;
    }
  } else {
    const auto path = ask("Save Spectrum");
    // Outside that layout only slot 1 is offered.
    any = path && save(1, *path);
  }
  if (any)
    state_.SpectrumFile = files_.CurrentFile;
  Publish();
  return any;
}

void TWorkstationController::LoadSpectrum(int slot) {
  const auto path = P().ChooseFile(
      {false, usf::LoadDialogTitle(slot), "Spectrum Files (*.usf)", "usf", ws_.Paths.Spectra.string()});
  if (path)
    LoadSpectrumFrom(slot, *path);
}

bool TWorkstationController::LoadSpectrumFrom(int slot, const std::filesystem::path& path) {
  auto& prompts = P();
  // Live counts must not land on the file's counts: a running acquisition ends first.
  if (acq_.TimerRunning) {
    // A refused stop that leaves the acquisition running aborts the load.
    if (Status stopped = Stop(); !stopped && acq_.TimerRunning)
      return false;
  }
  usf::TLoadContext context;
  context.Panel = view_.PanelShown();
  // A failed preparation is reported and returns before CommitSpectrumLoad, the step that writes
  // into ws_.
  auto prepared = usf::PrepareSpectrumLoad(ws_, slot, path, context);
  if (!prepared) {
    prompts.Message(prepared.Message(), PromptIcon::Error);
    return false;
  }
  usf::TLoadOutcome outcome = usf::CommitSpectrumLoad(ws_, std::move(prepared.Value()));
  for (const auto& warning : outcome.Warnings)
    prompts.Message(warning, PromptIcon::Warning);
  files_.RememberLoaded(slot, outcome);
  state_.SpectrumFile = files_.CurrentFile;
  // The loaded spectrum matches its file, so it counts as saved.
  ws_.SpectrumNotSaved = false;
  // Only slot 1 drives the indicator, the counts and rate, the hardware-command lock and
  // LoadCalData.
  if (slot == 1) {
    if (outcome.ShowSpectrumLoaded)
      state_.Indicator = TIndicator::SpectrumLoaded;
    state_.Counts = outcome.CountsText;
    state_.Rate = outcome.RateText;
    // The hardware-command lock is only ever switched on here, never off.
    if (outcome.DisableHardwareCommands)
      state_.HardwareCommandsDisabled = true;
    state_.LoadCalDataEnabled = true;
    view_.ShowPanel(1);
  }
  view_.ShowSampleInfo(ws_.Sample); // the file's description, quantity and units
  if (slot == 1) {
    ReloadShapeCalibration(); // the file's detector brings its own
    if (outcome.RoiSetExists)
      LoadRoiSetOfSpectrumFile(outcome.RoiSetPath); // the set the file was analysed with
    // The axis follows the file's calibration: the unit the settings ask for when it has one.
    if (outcome.EnergyAxisEnabled)
      display_.XAxis = outcome.AxisUnit == usf::TAxisUnit::MeV   ? core::TXAxisUnit::MeV
                       : outcome.AxisUnit == usf::TAxisUnit::KeV ? core::TXAxisUnit::KeV
                                                                 : display_.XAxis;
    view_.DisplayChanged();
  }
  Publish();
  view_.Redraw();
  view_.Debug("Loaded " + path.string() + (outcome.UsedLineReader ? " (read line by line)" : ""));
  return true;
}

void TWorkstationController::LoadCalData() {
  // The calibration is copied from the tables of slot 1's file; on success the archive path and
  // its backup are logged.
  auto copied = usf::CopyCalibrationFromSpectrumFile(ws_, files_.FileTables[0]);
  if (!copied) {
    P().Message(copied.Message(), PromptIcon::Error);
    return;
  }
  view_.Debug("Energy calibration points copied into " + copied.Value().ArchivePath.string() +
              " (previous archive kept as " + copied.Value().BackupPath.string() + ")");
}

void TWorkstationController::SetSampleInfo(const core::TSampleInfo& sample) {
  ws_.Sample = sample;
}

// ---------------------------------------------------------------------------------------------
// Hardware

int TWorkstationController::HardwareTargetSlot() const {
  // The precedence is: an override set by an opening, then the chooser in the four-analyser
  // layout, then the panel choice in dual mode, then slot 1.
  if (hardwareOverride_ != 0)
    return hardwareOverride_;
  if (ws_.Settings.Options.QuadMode)
    return device::TargetSlot(0, chooser_);
  if (ws_.DualMcaMode)
    return panelChoice_ == 2 ? 2 : 1;
  return 1;
}

void TWorkstationController::SetAnalyserChooser(int choice) {
  // The choice is clamped to 0..kSlotCount; 0 stands for all analysers, for which ChooserView
  // gives its default view.
  chooser_ = std::clamp(choice, 0, core::kSlotCount);
}

TWorkstationController::TChooserView TWorkstationController::ChooserView() {
  TChooserView view;
  if (chooser_ == 0)
    return view;
  const auto& slot = ws_.Slot(chooser_);
  // A slot counts as open only if it is open and the workstation is online; Go and Stop then
  // follow whether it is acquiring.
  const bool open = slot.IsOpen && !ws_.Offline();
  view.AllSlots = false;
  view.GoEnabled = open && !slot.Acquiring;
  view.StopEnabled = open && slot.Acquiring;
  view.ClearEnabled = open;
  view.ClearGoEnabled = open;
  view.HardwareView = true;
  view.Panel = device::PanelMemoryFromSelectedRow(ws_.Slot(chooser_));
  return view;
}

void TWorkstationController::SetPanelChoice(int slot) {
  // Any value other than 2 selects slot 1.
  panelChoice_ = slot == 2 ? 2 : 1;
}

void TWorkstationController::SetDisplayChoice(int choice) {
  // The choice is clamped to 0..3. Choices 0 and 1 also move the panel to slot 1 or 2; the others
  // leave the panel as it is.
  displayChoice_ = std::clamp(choice, 0, 3);
  if (choice == 0 || choice == 1)
    panelChoice_ = choice + 1;
  ShowCountsAndRate();
  Publish();
  view_.Redraw();
}

Result<device::THardwareOutcome> TWorkstationController::RunHardwareOperation(device::THardwareOperation op,
                                                                              device::TPanelValues values) {
  using R = Result<device::THardwareOutcome>;
  // Offset overrides always address slot 1.
  const int slotIndex = op == device::THardwareOperation::OverrideOffset ? 1 : HardwareTargetSlot();
  device::TLinkContext* link = LinkFor(slotIndex);
  if (!link)
    return R::Failure("MCA #" + std::to_string(slotIndex) + " is not open.");
  auto& slot = ws_.Slot(slotIndex);
  // Each slot's own detector limits its HV.
  values.HvUpperBound = HvBoundOf(slot); // each slot's own detector limits its HV
  // A command during an acquisition: stop it, send, and start it again, so that no streaming byte is taken
  // for a reply and the clock does not run while the analyser is stopped.
  const bool wasAcquiring = acq_.TimerRunning && slot.Acquiring;
  if (wasAcquiring) {
    if (Status paused = PauseForCommand(); !paused)
      return R::Failure(paused.Message);
  }
  // The starting voltage is read before the operation can change the settings.
  const double fromV = slot.Settings.HighVoltage;
  auto outcome = device::RunHardwareOperation(*link, slot, op, values);
  if (outcome && outcome.Value().ShowHvRamp) {
    const std::string readBack = ShowHvRamp(slotIndex, fromV, outcome.Value().HvText);
    // A non-empty read-back comes from a cancelled ramp and replaces the panel's HV; for example,
    // "612.3" gives 612.3. Text that does not parse is ignored.
    if (!readBack.empty()) {
      if (auto hv = files::ParseReal(readBack))
        outcome.Value().Panel.HighVoltage = *hv;
    }
  }
  // The acquisition resumes after the ramp, so no counting happens while the HV moves.
  if (wasAcquiring)
    ResumeAfterCommand();
  // Only a successful SetHv on slot 1 updates the first status line.
  if (outcome && slotIndex == 1 && op == device::THardwareOperation::SetHv)
    state_.Status[0].HvText = outcome.Value().HvText + " V";
  Publish();
  view_.Redraw();
  return outcome;
}

Status TWorkstationController::ToggleHighVoltage() {
  // The first status line and the menu entry belong to slot 1: so does the switch.
  auto& slot = ws_.Slot(1);
  device::TLinkContext* link = LinkFor(1);
  if (!link) {
    const Status closed = Status::Failure("MCA #1 is not open.");
    P().Message(closed.Message, PromptIcon::Error);
    return closed;
  }
  const bool enable = !ws_.HvEnabled;
  // The operating HV is kept first, because switching off sends 0.0 and the operation may
  // overwrite it.
  const double keepOperating = slot.OperatingHv;
  device::TPanelValues values = device::PanelValuesOf(slot.Settings);
  values.HighVoltage = enable ? slot.OperatingHv : 0.0;
  values.Pending.Hv = true;
  // Slot 1 is forced as the target whatever the panels show, and the previous override is restored
  // afterwards.
  const int keepOverride = hardwareOverride_;
  hardwareOverride_ = 1;
  auto outcome = RunHardwareOperation(device::THardwareOperation::SetHv, values);
  hardwareOverride_ = keepOverride;
  if (!outcome) {
    P().Message(outcome.Message(), PromptIcon::Error);
    return outcome.ToStatus();
  }
  if (!enable)
    slot.OperatingHv = keepOperating; // switching off keeps the voltage to come back to
  SetHvState(enable, outcome.Value().HvText);
  // The panel is refreshed only while it shows slot 1.
  if (HardwareTargetSlot() == 1)
    view_.ShowPanel(1);
  Publish();
  return Status::Success();
}

Status TWorkstationController::SetAdcResolution(int adcCode) {
  const int slotIndex = HardwareTargetSlot();
  device::TLinkContext* link = LinkFor(slotIndex);
  if (!link)
    return Status::Failure("MCA #" + std::to_string(slotIndex) + " is not open.");
  const auto channels = core::AdcChannelsFromCode(adcCode);
  // An unknown code is refused before anything is stopped or sent.
  if (!channels)
    return Status::Failure("Unknown ADC resolution.");
  // The spectrum takes the new channel count: it stops first, so that nothing counted at one resolution is
  // binned at the other.
  if (acq_.TimerRunning) {
    if (Status stopped = Stop(); !stopped && acq_.TimerRunning)
      return stopped;
  }
  // The correction bits matching the code are sent only after the resolution itself has been
  // accepted.
  Status sent = device::SetAdcResolution(*link, adcCode);
  if (sent)
    sent = device::SetAdcCorrectionBits(*link, device::AdcCorrectionBitsFor(adcCode));
  if (!sent) {
    P().Message(sent.Message, PromptIcon::Error);
    return sent;
  }
  auto& slot = ws_.Slot(slotIndex);
  slot.Settings.AdcChannelsCode = adcCode;
  slot.Spectrum.ChannelCount = *channels;
  // Channels beyond the new count are cleared in both the counts and the pending counts; for
  // example, going from 4096 to 1024 channels clears 1024 up to kMaxChannels - 1.
  for (int c = *channels; c < core::kMaxChannels; ++c) {
    slot.Spectrum.Counts[static_cast<std::size_t>(c)] = 0;
    slot.Pending[static_cast<std::size_t>(c)] = 0;
  }
  view_.Debug("ADC resolution " + core::AdcChannelsText(adcCode) + " channels on MCA #" + std::to_string(slotIndex));
  Publish();
  view_.Redraw(); // the channel axis follows the resolution
  return sent;
}

Status TWorkstationController::SetAdcCorrectionBits(int bits) {
  device::TLinkContext* link = LinkFor(HardwareTargetSlot());
  // HardwareTargetSlot is called a second time here for the message.
  if (!link)
    return Status::Failure("MCA #" + std::to_string(HardwareTargetSlot()) + " is not open.");
  const Status sent = device::SetAdcCorrectionBits(*link, bits);
  if (!sent)
    P().Message(sent.Message, PromptIcon::Error);
  return sent;
}

Status TWorkstationController::SetAdcCorrectionsDisabled(bool disabled) {
  const int slot = HardwareTargetSlot();
  // Disabled sends 0 bits; enabled sends the bits matching the target slot's current ADC code.
  return SetAdcCorrectionBits(disabled ? 0 : device::AdcCorrectionBitsFor(ws_.Slot(slot).Settings.AdcChannelsCode));
}

Status TWorkstationController::SetTwoByteEvents(bool on) {
  device::TLinkContext* link = LinkFor(1);
  const auto format = on ? acquisition::TEventFormat::TwoByte : acquisition::TEventFormat::ThreeByte;
  // Without an open slot 1 only the decoder's format changes, and the change takes effect when the
  // analyser is next used.
  if (!link) {
    acq_.Slot1Format = format;
    Publish();
    return Status::Success();
  }
  // The decoder and the analyser change format together: never one frame read in the other format.
  const bool wasAcquiring = acq_.TimerRunning;
  if (Status paused = PauseForCommand(); !paused)
    return paused;
  const Status sent = device::SetTwoByteFormat(*link, on);
  // The decoder switches only when the analyser accepted the new format.
  if (sent)
    acq_.Slot1Format = format;
  else
    P().Message(sent.Message, PromptIcon::Error);
  if (wasAcquiring)
    ResumeAfterCommand();
  Publish();
  return sent;
}

void TWorkstationController::RestartStatusPoll() {
  // Not while the MCS window is shown: the poll discards the port's input, the MCS run's events among it.
  if (!ws_.Offline() && !ws_.Settings.Options.RadNetMode && !acq_.TimerRunning && !closed_ && !McsShown())
    platform_.StatusTimer.Start(30000);
}

void TWorkstationController::StatusTimerTimer() {
  if (ws_.Offline() || ws_.Closing || McsShown()) // the poll discards input: not under the MCS run
    return;
  // Slot 1 is always polled; slot 2 only in dual mode.
  for (int slot : {1, 2}) {
    if (slot == 2 && !ws_.DualMcaMode)
      break;
    auto* link = LinkFor(slot);
    // Streaming slots report through the acquisition tick instead.
    if (!link || ws_.Slot(slot).Acquiring)
      continue;
    auto reading = device::PollStatus(*link, slot); // refused while another sequence holds the port
    // A silent answer is asked a second time before the analyser counts as lost.
    if (reading && reading.Value().Silent && !link->Link.Lost())
      reading = device::PollStatus(*link, slot); // asked twice before the analyser counts as gone
    // A failed port, or silence twice in a row, counts as a loss; the poll then goes on to the
    // next slot.
    if (link->Link.Lost() || (reading && reading.Value().Silent)) {
      AnalyserLost(slot, link->Link.Lost() ? "its port failed" : "it answered no status request");
      continue;
    }
    // A refused poll, for example on a busy port, is skipped without counting as a loss.
    if (!reading)
      continue;
    device::ApplyStatusReading(ws_.Slot(slot), reading.Value());
    // Battery readings are recorded only for slot 1.
    if (slot == 1 && reading.Value().Shown)
      BatteryReading(reading.Value().Volts, true);
  }
  Publish();
}

void TWorkstationController::BatteryReading(double volts, bool fromPoll) {
  // Without battery tracking the reading is only published.
  if (!trackBattery_) {
    Publish();
    return;
  }
  if (fromPoll)
    battery_.AddPollReading(NowText(), volts);
  else
    battery_.AddReading(NowText(), volts, ws_.Slot(1).CountRateCpm);
  Publish();
  view_.ShowBatteryTable();
}

// ---------------------------------------------------------------------------------------------
// Detectors and analysers

Status TWorkstationController::ConfirmDetectorFor(int slot) {
  // During "Open MCA #n..." the opening holds the port and sends the chosen row's settings itself.
  auto confirmed = device::ConfirmDetector(ws_, slot, confirmWithoutLink_ ? nullptr : LinkFor(slot), detectorState_);
  if (!confirmed)
    return confirmed.ToStatus();
  const auto& outcome = confirmed.Value();
  if (ws_.Settings.Options.QuadMode && !ws_.Settings.Options.RadNetMode) {
    // Outside RadNet mode the chooser moves to the confirmed slot in the four-analyser layout.
    chooser_ = slot; // the analyser chooser moves to the slot: its chart is marked, its panel shown
  }
  view_.ShowPanel(slot);
  // When HV was sent, the ramp is shown, and for slot 1 the HV switch reads on.
  if (outcome.HvSent) {
    ShowHvRamp(slot, outcome.HvFrom, outcome.HvOutcome.HvText);
    if (slot == 1)
      SetHvState(true, outcome.HvOutcome.HvText);
  }
  // Only the primary slot updates the status line, the energy calibration and the detector views.
  if (outcome.PrimarySlot) {
    ShowDetectorInStatusLine();
    if (outcome.ReloadEnergyCalibration) {
      ReloadEnergyCalibration();
      view_.DisplayChanged();
    }
    view_.DetectorChanged();
  }
  Publish();
  view_.Redraw();
  view_.Debug("Detector confirmed for MCA #" + std::to_string(slot) + ": " + outcome.StatusSerial);
  return Status::Success();
}

void TWorkstationController::ChangeDetector() {
  auto* link = LinkFor(1);
  if (!link) {
    P().Message("MCA #1 is not open.", PromptIcon::Warning);
    return;
  }
  // A running acquisition stops first, and the poll stops as well while the detector changes.
  if (acq_.TimerRunning)
    Stop();
  platform_.StatusTimer.Stop();
  auto changed = device::ChangeDetector(ws_, *link, detectorState_);
  // On failure the poll is re-armed and nothing else changes.
  if (!changed) {
    P().Message(changed.Message(), PromptIcon::Error);
    RestartStatusPoll();
    return;
  }
  const auto& outcome = changed.Value();
  // Until the next detector brings its calibration the spectrum is shown in channels.
  ws_.EnergyCalibration = {};
  view_.DisplayChanged();
  view_.ShowPanel(1);
  // The ramp is shown going down to "0".
  ShowHvRamp(1, outcome.HvFrom, "0");
  state_.Status[0].HvStatus = outcome.HvStatus;
  state_.Status[0].HvText = outcome.HvStatusText;
  state_.HvMenuCaption = outcome.HvMenuCaption;
  state_.Status[0].DetectorSerial.clear();
  state_.Status[0].DetectorDescription.clear();
  P().Message(outcome.Message);
  // The spectrum is cleared, the poll re-armed, and only then is the new detector chosen.
  Clear();
  RestartStatusPoll();
  view_.ChooseDetector(1, TDetectorWindowMode::Change);
  Publish();
}

device::TOpenAnalyserEnv TWorkstationController::OpeningEnv(int n) {
  const auto k = static_cast<std::size_t>(n - 1);
  // An existing context is reused; one is created only for a slot that never had a link.
  if (!contexts_[k])
    CreateLink(n);
  device::TOpenAnalyserEnv env{*contexts_[k], platform_.Prompts, PortCatalogue()};
  env.Feedback = [this](const std::string& text) {
    view_.ShowFeedback(text);
    view_.Debug(text);
  };
  env.Debug = [this](const std::string& line) { view_.Debug(line); };
  env.Beep = [this] { platform_.Sound.Beep(); };
  // While the detector window is open, ConfirmDetectorFor sends nothing itself. Only a real choice
  // lets the opening go on.
  env.ChooseDetector = [this, n](core::TMcaSlot&) {
    confirmWithoutLink_ = true;
    const TDetectorChoice choice = view_.ChooseDetector(n, TDetectorWindowMode::Opening);
    confirmWithoutLink_ = false;
    return choice == TDetectorChoice::Chosen;
  };
  env.Selection = &detectorState_;
  return env;
}

void TWorkstationController::OpenAnalyserSlot(int n) {
  platform_.StatusTimer.Stop();
  // Hardware commands during the opening address slot n.
  hardwareOverride_ = n;
  // The slot starts empty: its spectrum, pending counts, per-update counts and received bytes (an acquiring
  // slot is refused by the opening and keeps them).
  if (n >= 1 && n <= core::kSlotCount && !ws_.Slot(n).Acquiring) {
    core::ClearSlotCounts(ws_.Slot(n));
    ws_.Slot(n).RxBuffer.clear();
  }
  auto env = OpeningEnv(n);
  auto opened = device::OpenAnalyserSlot(ws_, n, env);
  // The override is reset as soon as the opening returns, whatever the outcome.
  hardwareOverride_ = 0;
  if (!opened) {
    platform_.Prompts.Message(opened.Message(), PromptIcon::Warning);
    RestartStatusPoll();
    return;
  }
  const auto& out = opened.Value();
  // When the opening cleared the explicit port setting, the settings file is saved at once.
  if (out.SpecifyComPortCleared)
    (void)ws_.Ini.Save(ws_.Paths.SettingsFile);
  // The close is posted, so it runs after the opening has fully returned.
  if (out.EndProgram) {
    platform_.Queue.Post([this] {
      if (RequestClose(TCloseMode::Interactive))
        view_.CloseWindow();
    });
    return;
  }
  if (!out.Opened) {
    RestartStatusPoll();
    return;
  }
  if (!out.WelcomeCaption.empty())
    view_.ShowOpeningCaption(out.WelcomeCaption);
  if (!out.ChartTitle.empty())
    view_.ShowChartTitle(n, out.ChartTitle);
  if (out.OfflineEnded)
    view_.ShowCaption(core::MainWindowCaption(ws_));
  // The answer to the HV question shows in the first status line whichever analyser was opened; the
  // menu's switch stays slot 1's.
  state_.Status[0].HvStatus = out.Hv.Status;
  state_.Status[0].HvText = out.Hv.StatusText;
  if (n == 1) {
    if (!out.Hv.MenuCaption.empty())
      state_.HvMenuCaption = out.Hv.MenuCaption;
    ws_.HvEnabled = out.Hv.On;
    ShowDetectorInStatusLine();
    ReloadShapeCalibration();
  }
  if (out.Hv.RampDue)
    ShowHvRamp(n, out.Hv.RampFromV, out.Hv.RampToText);
  view_.ShowFeedback("Loading Files");
  state_.Indicator = TIndicator::SpectrumClear;
  view_.ShowCaption(core::MainWindowCaption(ws_)); // slot 1's alias
  view_.DisplayChanged();                          // the axis choice
  // With the override now reset, the panel shown is the one chosen by the panels or the chooser.
  view_.ShowPanel(HardwareTargetSlot());
  Publish();
  view_.Redraw();
  RestartStatusPoll();
  view_.Debug("MCA #" + std::to_string(n) + ": analyser #" + out.SerialNumber + " on " + out.Port);
}

void TWorkstationController::OpenSecondAnalyser() {
  platform_.StatusTimer.Stop();
  hardwareOverride_ = 2;
  auto env = OpeningEnv(2);
  // The second analyser remembers its own last port under a separate key, again with "COM3" as the
  // default.
  env.ChoosePort = [this, &env] {
    const std::string last = ws_.Ini.ReadString("Values", "LastExplicitPortNum2", "COM3");
    auto choice = view_.ChoosePort(env.Ports, last);
    if (choice)
      ws_.Ini.WriteString("Values", "LastExplicitPortNum2", *choice);
    return choice;
  };
  auto opened = device::OpenSecondAnalyser(ws_, env);
  // The opening addressed slot 2; afterwards the panel choice decides again.
  hardwareOverride_ = 0;
  // The poll is re-armed before the outcome is examined, so every path leaves it running where
  // allowed.
  RestartStatusPoll();
  if (!opened) {
    platform_.Prompts.Message(opened.Message(), PromptIcon::Warning);
    Publish();
    return;
  }
  const auto& out = opened.Value();
  if (!out.Opened) {
    Publish();
    return;
  }
  auto& second = state_.Status[1];
  second.Serial = out.StatusSerialText;
  if (out.BatteryShown)
    second.Power = out.PowerText + " V";
  second.HvStatus = out.Hv.Status;
  second.HvText = out.Hv.StatusText;
  if (out.Hv.RampDue)
    ShowHvRamp(2, out.Hv.RampFromV, out.Hv.RampToText);
  // After a successful opening, the panel shows slot 2 and the display switches to the combined
  // view.
  panelChoice_ = 2;
  displayChoice_ = 2; // "Combined"
  ShowCountsAndRate();
  Publish();
  view_.Redraw();
  view_.Debug("Second analyser #" + out.SerialNumber + " on " + out.Port);
}

void TWorkstationController::SetAlias(int n) {
  auto set = device::SetAlias(ws_, n, [this](const std::string& prompt, const std::string& current) {
    // The alias prompt goes through the view's Enter Data dialog.
    return view_.EnterData(prompt, current);
  });
  if (!set) {
    P().Message(set.Message(), PromptIcon::Warning);
    return;
  }
  view_.ShowChartTitle(n, set.Value().ChartTitle);
  P().Message(set.Value().Confirmation);
}

// ---------------------------------------------------------------------------------------------
// Service and battery

bool TWorkstationController::IsServiceStation() const {
  std::error_code ec;
  // Through the error_code overload, a filesystem error counts as "not a service station" rather
  // than throwing.
  return !ws_.Offline() && std::filesystem::exists(ws_.Paths.Root / "KOTMAR.txt", ec);
}

// ---------------------------------------------------------------------------------------------
// Energy calibration

namespace {

// Slot 1's selected detector row, made when the slot has none (offline without a detector): the calibration
// needs a row to live in.
core::TDetector& CalibrationRowOf(core::TMcaSlot& slot) {
  // The row is created empty, and slot 1's selection points at it.
  if (slot.Detectors.empty()) {
    slot.Detectors.resize(1);
    slot.SelectedDetector = 0;
  }
  // The selection is clamped into the rows; for example, 5 with three rows gives row 2, and -1
  // gives row 0.
  const int row = std::clamp(slot.SelectedDetector, 0, static_cast<int>(slot.Detectors.size()) - 1);
  return slot.Detectors[static_cast<std::size_t>(row)];
}

} // namespace

analysis::TSpectrumAnalysisInput TWorkstationController::SpectrumAnalysisInput(int slot) const {
  const bool first = slot == 1;
  analysis::TSpectrumAnalysisInput input;
  input.Slot1 = &ws_.Slot(slot).Spectrum;
  // Slot 2's spectrum and the background rate are added only when analysing slot 1, and the
  // background rate only when a background is loaded.
  input.Slot2 = first && ws_.DualMcaMode ? &ws_.Slot(2).Spectrum : nullptr;
  input.RealTimeSec = ws_.Slot(slot).Spectrum.RealTimeSec;
  input.BackgroundRate = first && background_ ? &backgroundRate_ : nullptr;
  input.Sensitivity = ws_.Settings.Values.Sensitivity;
  input.Smooth = ws_.Settings.Values.Smooth;
  return input;
}

const analysis::TSpectrumAnalysis& TWorkstationController::PrepareSpectrumAnalysis() {
  const auto input = SpectrumAnalysisInput(1);
  // The peak search's arrays serve when they came from the same spectrum and settings.
  if (analysis::PreparedFrom(peakSearch_.Analysis, input))
    analysis_ = peakSearch_.Analysis;
  else
    analysis::PrepareSpectrumAnalysis(input, analysis_);
  view_.Debug("Baseline: " + std::to_string(analysis_.BaselineRegionCount) + " peak regions removed");
  return analysis_;
}

const core::TDetector* TWorkstationController::CalibrationDetector() const {
  return core::DetectorRowOf(ws_.Slot(1));
}

core::TDetector* TWorkstationController::SelectedDetectorRow() {
  return core::DetectorRowOf(ws_.Slot(1));
}

void TWorkstationController::ReloadShapeCalibration() {
  const core::TDetector* row = core::DetectorRowOf(ws_.Slot(1));
  if (!row)
    return;
  // The path is recorded even when loading fails, but shape_ is replaced only when the load
  // succeeded.
  auto load = analysis::LoadShapeCalibration(ws_.Paths.CalFiles, *row);
  shapeFile_ = load.Path;
  if (!load.Message.empty()) {
    view_.Debug(load.Message);
    if (shapeMessagesToStderr_)
      std::fprintf(stderr, "%s\n", load.Message.c_str());
  }
  if (!load.Loaded)
    return;
  shape_ = std::move(load.Calibration);
  view_.Debug("Shape calibration " + load.Path.string() + (shape_.ShapeCalValid ? "" : " (no valid fit)"));
}

TWorkstationController::TEnergyCalibrationStart TWorkstationController::OpenEnergyCalibration() {
  // The energy calibration is refused while the shape calibration window is shown.
  if (fwhm_.Shown) {
    P().Message(std::string(analysis::kEnergyCalWhileShapeCalMessage), PromptIcon::Warning);
    TEnergyCalibrationStart refused;
    refused.Refused = true;
    return refused;
  }
  energyCalibrationMode_ = true;
  // While calibrating, a double click picks calibration points, so peak adding is switched off and
  // the peaks refreshed.
  if (doubleClickAddsPeak_) {
    doubleClickAddsPeak_ = false; // a double click now picks calibration points, never adds a peak
    PeaksChanged();
  }
  TEnergyCalibrationStart start;
  const auto& calibration = ws_.EnergyCalibration;
  // Quadratic is preselected only when a quadratic fit exists and is in use.
  start.Quadratic = calibration.HasQuadratic && !calibration.UseLinear;
  const core::TDetector& row = CalibrationRowOf(ws_.Slot(1));
  // The backup is what CloseEnergyCalibrationBox restores when the operator discards the changes.
  calibrationBackup_ = analysis::CalibrationSlotsOf(row);
  // A row with a first calibration energy shows its own points; otherwise two preset energies are
  // offered with empty channels.
  if (!row.Text(core::detector_column::kFirstCalibrationEnergy).empty()) {
    start.Slots = calibrationBackup_;
  } else {
    start.Slots[0].Energy = "32.89";
    start.Slots[1].Energy = "661.7";
  }
  // A channel counts as set only when it parses to a non-zero value; "0" and empty text do not
  // count.
  const auto channelSet = [](const std::string& text) {
    const auto value = files::ParseReal(text);
    return value && *value != 0;
  };
  start.CalibrateAtOnce = channelSet(start.Slots[0].Channel) && channelSet(start.Slots[1].Channel);
  return start;
}

Result<analysis::TCalibrationSlots>
TWorkstationController::PerformEnergyCalibration(const analysis::TCalibrationSlots& slots, bool quadratic) {
  using R = Result<analysis::TCalibrationSlots>;
  // Corrections to the points are shown as warnings before anything is sent or stored.
  const auto normalized = analysis::NormalizeCalibrationPoints(slots, ws_.StartingUp);
  for (const auto& message : normalized.Messages)
    P().Message(message, PromptIcon::Warning);
  // A running acquisition stops for the change and starts again afterwards.
  const bool wasAcquiring = acq_.TimerRunning;
  if (Status paused = PauseForCommand(); !paused)
    return R::Failure(paused.Message);
  core::TMcaSlot& slot = ws_.Slot(1);
  core::TDetector& row = CalibrationRowOf(slot);
  auto calibrated = analysis::CalibrateDetector(row, normalized.Slots, quadratic);
  if (calibrated) {
    // The detector table is written only online and with a known serial number. A write failure is
    // shown, but the new calibration is still used in memory.
    if (!ws_.Offline() && !slot.SerialNumber.empty()) {
      if (const Status written = device::WriteDetectorTable(ws_.Paths.CalFiles, slot.SerialNumber, slot.Detectors);
          !written)
        P().Message(written.Message, PromptIcon::Error);
    }
    ws_.EnergyCalibration = calibrated.Value();
  }
  // The acquisition resumes before a failure is reported, so it is never left paused.
  if (wasAcquiring)
    ResumeAfterCommand();
  if (!calibrated) {
    P().Message(calibrated.Message(), PromptIcon::Warning);
    return R::Failure(calibrated.Message());
  }
  view_.Debug("Energy calibration: " + std::to_string(ws_.EnergyCalibration.PointCount) + " points, " +
              (ws_.EnergyCalibration.UseLinear ? "linear" : "quadratic"));
  view_.DisplayChanged(); // the energy axis entries and the axis itself follow
  Publish();
  view_.Redraw();
  // The normalized points are returned, so the box can show what was actually used.
  return normalized.Slots;
}

void TWorkstationController::SetEnergyFitOrder(bool quadratic) {
  auto& calibration = ws_.EnergyCalibration;
  // A quadratic fit is chosen only with a non-zero, finite quadratic term; a quadratic request
  // without one falls back to the straight line.
  if (quadratic && calibration.QuadC != 0 && std::isfinite(calibration.QuadC)) {
    calibration.HasQuadratic = true;
    calibration.HasLinear = false;
    calibration.UseLinear = false;
  } else {
    // Without a quadratic term the straight line serves both orders.
    calibration.HasLinear = calibration.LinearSlope != 0 && calibration.LinearFitQuality != 0;
    calibration.UseLinear = true;
  }
  view_.DisplayChanged();
  view_.Redraw();
}

void TWorkstationController::EndEnergyCalibration(const analysis::TCalibrationSlots& shown) {
  energyCalibrationMode_ = false;
  // The points last shown, for the record (nothing reads them back).
  for (int k = 0; k < core::kMaxCalibrationPoints; ++k) {
    const auto& slot = shown[static_cast<std::size_t>(k)];
    ws_.Ini.WriteFloat("CurrentEnergyCal", "Energy" + std::to_string(k + 1),
                       files::ParseReal(slot.Energy).value_or(0.0));
    ws_.Ini.WriteInteger("CurrentEnergyCal", "Channel" + std::to_string(k + 1),
                         files::ParseInteger(slot.Channel).value_or(0));
  }
  view_.Redraw();
}

bool TWorkstationController::CloseEnergyCalibrationBox(const analysis::TCalibrationSlots& shown) {
  // Any answer other than Yes keeps the box open and changes nothing.
  if (P().Ask("Any changes to the energy calibration will be lost.  Proceed?", platform::PromptButtons::YesNo,
              PromptIcon::Question) != platform::PromptAnswer::Yes)
    return false;
  // The points of the opening come back in memory; the detector table file keeps what was stored.
  analysis::StoreCalibrationSlots(CalibrationRowOf(ws_.Slot(1)), calibrationBackup_);
  ReloadEnergyCalibration();
  EndEnergyCalibration(shown);
  view_.DisplayChanged();
  return true;
}

Status TWorkstationController::SetAlarmOutput(int output, bool on) {
  auto* link = LinkFor(1);
  // Only outputs 0 and 1 exist; both a closed slot 1 and any other number give the same refusal.
  if (!link || output < 0 || output > 1) {
    const Status refused = Status::Failure("MCA #1 is not open: its alarm outputs cannot be switched.");
    P().Message(refused.Message, PromptIcon::Warning);
    return refused;
  }
  const Status sent = device::SetAlarmOutput(*link, output, on);
  if (!sent) {
    P().Message(sent.Message, PromptIcon::Warning);
    return sent;
  }
  // In RadNet mode the program waits 250 ms after switching.
  if (ws_.Settings.Options.RadNetMode)
    platform_.Pacer.Wait(250);
  // The view gets 1 or 0 for the output's state.
  state_.AlarmOutputs[static_cast<std::size_t>(output)] = on ? 1 : 0;
  Publish();
  return sent;
}

bool TWorkstationController::ToggleDeveloperMode() {
  ws_.DeveloperMode = !ws_.DeveloperMode;
  // The message speaks of debug mode, although the flag toggled here is DeveloperMode.
  P().Message(ws_.DeveloperMode ? "Debug mode is now enabled" : "Debug mode is now disabled");
  return ws_.DeveloperMode;
}

bool TWorkstationController::ToggleDebugMode() {
  auto& on = ws_.Settings.Options.DebugMode;
  on = !on;
  view_.Debug(on ? "Debug messages on" : "Debug messages off");
  return on;
}

void TWorkstationController::ClearBatteryTable() {
  // Any answer other than Yes keeps the table.
  if (P().Ask(acquisition::kClearBatteryQuestion, platform::PromptButtons::YesNo) != platform::PromptAnswer::Yes)
    return;
  battery_.Clear();
  view_.ShowBatteryTable();
}

void TWorkstationController::SaveBatteryTable() {
  const auto path =
      P().ChooseFile({true, "Save Battery Voltages", "Text Files (*.txt)", "txt", ws_.Paths.Spectra.string()});
  if (!path)
    return;
  if (const Status saved = battery_.Save(*path); !saved)
    P().Message(saved.Message, PromptIcon::Error);
}

// ---------------------------------------------------------------------------------------------
// Library

bool TWorkstationController::LoadLibrary(const std::filesystem::path& path) {
  // The library is replaced even when the file did not open; the return value tells whether it
  // did.
  auto load = analysis::LoadNuclideLibrary(path.parent_path(), path.filename().string());
  for (const auto& message : load.Messages)
    P().Message(message, PromptIcon::Warning);
  library_ = std::move(load.Library);
  view_.Debug("Library " + library_.LibraryFileName + ": " + std::to_string(library_.EnabledNuclides.size()) +
              " nuclides enabled");
  return load.Opened;
}

bool TWorkstationController::ChooseAndLoadLibrary() {
  platform::FileDialogRequest request;
  request.Title = "Load Library File";
  request.Filter = "Library Files (*.lib)";
  request.Folder = ws_.Paths.Library.string();
  const auto chosen = P().ChooseFile(request);
  // A cancelled dialog reloads the current library and returns false.
  if (!chosen) {
    RefreshLibrary();
    return false;
  }
  auto load = analysis::LoadNuclideLibraryFile(*chosen);
  for (const auto& message : load.Messages)
    P().Message(message, PromptIcon::Warning);
  library_ = std::move(load.Library);
  // The library is remembered for the next start only when it opened.
  if (load.Opened)
    ws_.Settings.Values.LastLibrary = library_.LibraryFileName;
  view_.Debug("Library " + *chosen + ": " + std::to_string(library_.EnabledNuclides.size()) + " nuclides enabled");
  return load.Opened;
}

void TWorkstationController::RefreshLibrary() {
  // The current library's name is used, or the last one in the settings when no library is loaded.
  const auto name = library_.LibraryFileName.empty() ? ws_.Settings.Values.LastLibrary : library_.LibraryFileName;
  LoadLibrary(ws_.Paths.Library / name);
}

// ---------------------------------------------------------------------------------------------
// Close

void TWorkstationController::WriteSettingAtOnce(const std::string& key, bool on) {
  ws_.Ini.WriteBool("Values", key, on);
  // The setting is saved to disk at once rather than at close.
  if (const Status saved = ws_.Ini.Save(ws_.Paths.SettingsFile); !saved)
    P().Message(saved.Message, PromptIcon::Error);
}

void TWorkstationController::ChangeDisplay(const std::function<void(core::TDisplayState&)>& change) {
  change(display_);
  // Display changes are written into the settings values, but only ChangeColours saves the file.
  core::WriteDisplayState(display_, ws_.Settings.Values);
  view_.DisplayChanged();
}

void TWorkstationController::ChangeColours(const std::function<void(core::TDisplayState&)>& change) {
  ChangeDisplay(change);
  if (const Status saved = core::SaveSettingsFile(ws_); !saved)
    P().Message(saved.Message, PromptIcon::Error);
}

// Used at close and before reopening slot 1. Failures and successes go to the debug log and
// stderr, never to a prompt.
bool TWorkstationController::KeepUnsavedSpectrum() {
  const auto path = ws_.Paths.Spectra / usf::AutoSaveFileName(platform_.Clock.Now());
  if (const Status saved = usf::SaveSpectrumFile(ws_, 1, path, SaveOptions()); !saved) {
    view_.Debug(saved.Message);
    std::fprintf(stderr, "%s\n", saved.Message.c_str());
    return false;
  }
  files_.RememberSaved(path);
  view_.Debug("Unsaved spectrum kept in " + path.string());
  std::fprintf(stderr, "Unsaved spectrum kept in %s\n", path.string().c_str());
  return true;
}

void TWorkstationController::ShutdownAnalysers(platform::Pacer& pacer) {
  std::vector<device::TShutdownTarget> targets;
  // Only open slots are shut down, each with its HV unit.
  for (int slot = 1; slot <= core::kSlotCount; ++slot)
    if (auto* link = LinkFor(slot))
      targets.push_back({link, ws_.Slot(slot).Settings.HvUnit, slot});
  platform_.StatusTimer.Stop();
  if (const Status done = device::ShutdownAnalysers(targets, pacer, ws_.Settings.Options.RadNetMode); !done) {
    view_.Debug(done.Message);
    // During a remote command or a quiet close the failure goes to stderr instead of a prompt.
    if (remoteDepth_ > 0)
      std::fprintf(stderr, "%s\n", done.Message.c_str());
    else
      platform_.Prompts.Message(done.Message, PromptIcon::Error);
  }
  // Every link object is closed, including those of slots that are no longer open.
  for (auto& link : links_)
    if (link)
      link->Close();
}

bool TWorkstationController::CloseNow(TCloseMode mode) {
  const bool quiet = mode == TCloseMode::WithoutQuestions;
  // remoteDepth_ is raised so that P() defers messages and answers every question as Closed during
  // a quiet close.
  if (quiet)
    ++remoteDepth_; // no question, no modal message
  // The display state is written into the settings before the close sequence saves them.
  core::WriteDisplayState(display_, ws_.Settings.Values);
  core::TCloseHooks hooks;
  hooks.WithoutQuestions = quiet;
  hooks.ShutdownAnalysers = [this](core::TWorkstation&, platform::Pacer& pacer) { ShutdownAnalysers(pacer); };
  hooks.SaveSpectrum = [this] { return SaveSpectrumAs(); };
  hooks.SaveRoiSet = [this] { return SaveRoiSet(); };
  hooks.KeepUnsavedSpectrum = [this] { return KeepUnsavedSpectrum(); };
  hooks.Acquiring = [this] { return acq_.TimerRunning; };
  hooks.SaveDetectorTable = [this](const core::TMcaSlot& slot) {
    return device::WriteDetectorTable(ws_.Paths.CalFiles, slot.SerialNumber, slot.Detectors);
  };
  hooks.StopAcquisition = [this] { StopSequence(true); };
  hooks.WriteRadNetSettings = [this](core::TWorkstation& ws) {
    if (const Status saved = core::SaveRadNetSettings(ws.Paths.Root / "RadNet.ini", radNet_); !saved)
      P().Message(saved.Message, PromptIcon::Error);
  };
  // The close sequence can still be declined, in which case nothing is marked closed.
  const bool closing = core::RunCloseSequence(ws_, P(), platform_.Pacer, hooks);
  if (quiet)
    --remoteDepth_;
  // Once closing, both timers stop and closed_ makes later requests return at once.
  if (closing) {
    closed_ = true;
    platform_.AcquisitionTimer.Stop();
    platform_.StatusTimer.Stop();
  }
  return closing;
}

void TWorkstationController::CloseWithoutDisplay() {
  // A second call after a completed close does nothing.
  if (!closed_)
    CloseNow(TCloseMode::WithoutQuestions);
}

bool TWorkstationController::RequestClose(TCloseMode mode) {
  if (closed_)
    return true;
  // While a deferred close waits for the ports, further requests return false and leave it
  // pending.
  if (closePending_)
    return false;
  // With free ports the close runs now, and its result is returned.
  if (!AnyPortBusy())
    return CloseNow(mode);
  // A Set, a confirmation or the status poll holds a port, perhaps in a paced wait below this call: let it
  // finish (bounded), then close and switch the HV off.
  closePending_ = true;
  view_.Debug("Closing when the analysers' ports are free");
  RunWhenPortsFree(
      [this, mode] {
        closePending_ = false;
        if (CloseNow(mode))
          view_.CloseWindow();
      },
      0, kCloseBusyWaitMs);
  return false;
}

} // namespace zelk::workstation
