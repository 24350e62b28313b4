// The multichannel scaling mode on the controller: opening and closing the modal window, its keys and menu,
// the step timer and the saves. The run's logic lives in mcs/; this file holds the sequences around it.
#include <system_error>

#include "files/number_format.h"
#include "mcs/mcs_files.h"
#include "workstation/controller.h"

namespace zelk::workstation {

using platform::PromptIcon;

namespace {
// The interval, in milliseconds, passed to the step timer while a run is going.
constexpr int kMcsStepMs = 10;
} // namespace

std::string TWorkstationController::McsCaption() const {
  return ws_.Edition.EditionWord + " MCS";
}

// Built afresh on each call, so every step sees slot 1's current link, format and dead-time cap.
// The lambda gives the run its date text.
mcs::TMcsEnv TWorkstationController::McsEnv() {
  return mcs::TMcsEnv{LinkFor(1),
                      acq_.Slot1Format,
                      ws_.Slot(1).Settings.DeadTimeCap,
                      platform_.Clock,
                      platform_.Pacer,
                      mcsFolder_,
                      [](std::chrono::system_clock::time_point t) { return usf::DateTimeText(t); }};
}

// Does nothing while the MCS window is closed.
void TWorkstationController::McsChangedNow() {
  if (mcsView_)
    mcsView_->McsChanged();
}

// A second call while the window is open does nothing. A running acquisition is stopped first, and
// the open fails only if that stop failed and the timer still runs.
bool TWorkstationController::OpenMcs(TMcsView& view, platform::Timer& stepTimer) {
  if (mcsView_)
    return true;
  if (acq_.TimerRunning) {
    if (Status stopped = Stop(); !stopped && acq_.TimerRunning)
      return false;
  }
  platform_.StatusTimer.Stop();
  platform_.Pacer.Wait(250);
  const auto folder = ws_.Paths.Root / "MCS Files";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // On failure the status poll stopped above is restarted, so the main window keeps polling.
  if (ec || !std::filesystem::is_directory(folder, ec)) {
    P().Message("The folder " + folder.string() + " could not be created; the MCS window cannot open.",
                PromptIcon::Error);
    RestartStatusPoll();
    return false;
  }
  mcsFolder_ = folder;
  // Problems with the stored settings are shown as warnings but do not stop the window from
  // opening.
  auto read = mcs::ReadMcsSettings(ws_.Ini);
  for (const auto& message : read.Messages)
    P().Message(message, PromptIcon::Warning);
  mcsSettings_ = read.Settings;
  // Each opening starts a new run, so the points of an earlier window are dropped. mcsView_ is the
  // flag the other Mcs methods test to see whether the window is open.
  mcsRun_ = std::make_unique<mcs::TMcsRun>();
  mcsView_ = &view;
  mcsTimer_ = &stepTimer;
  mcsTimer_->SetHandler([this] { McsStepTimerTimer(); });
  McsChangedNow();
  return true;
}

// Settings are written even when saving the ini file fails; that failure is only reported and the
// close goes on.
bool TWorkstationController::CloseMcs(bool ask) {
  if (!mcsView_)
    return true;
  if (ask && P().Ask("Are you sure you want to close " + McsCaption() + "?", platform::PromptButtons::YesNo) !=
                 platform::PromptAnswer::Yes)
    return false;
  (void)McsStop();
  mcsSettings_.MeterHiVal = mcs::MeterMaximum(mcsSettings_);
  mcs::WriteMcsSettings(ws_.Ini, mcsSettings_);
  if (const Status saved = ws_.Ini.Save(ws_.Paths.SettingsFile); !saved)
    P().Message(saved.Message, PromptIcon::Error);
  // The timer's handler is cleared before the pointers are nulled, so no step can reach a closed
  // window. mcsRun_ is kept, and the saves and battery text still read the last run.
  mcsTimer_->SetHandler({});
  mcsTimer_ = nullptr;
  mcsView_ = nullptr;
  RestartStatusPoll();
  Publish();
  return true;
}

Status TWorkstationController::McsGo() {
  if (!mcsView_)
    return Status::Failure("The MCS window is not shown.");
  auto env = McsEnv();
  // The timer starts only when the run starts. A preset that is already met also beeps.
  const Status started = mcs::McsGo(*mcsRun_, mcsSettings_, env);
  if (!started) {
    if (started.Message == mcs::kMcsPresetMetMessage)
      platform_.Sound.Beep();
    P().Message(started.Message, PromptIcon::Warning);
  } else {
    mcsTimer_->Start(kMcsStepMs);
  }
  McsChangedNow();
  return started;
}

Status TWorkstationController::McsStop() {
  if (!mcsView_)
    return Status::Success();
  // The timer stops before the run does, so no further step is scheduled against a stopped run.
  mcsTimer_->Stop();
  auto env = McsEnv();
  const Status stopped = mcs::McsStop(*mcsRun_, mcsSettings_, env);
  if (!stopped)
    P().Message(stopped.Message, PromptIcon::Warning);
  McsChangedNow();
  return stopped;
}

void TWorkstationController::McsKill() {
  if (!mcsView_)
    return;
  mcsTimer_->Stop();
  auto env = McsEnv();
  // Unlike McsStop, a kill reports nothing to the user.
  mcs::McsKill(*mcsRun_, mcsSettings_, env);
  McsChangedNow();
}

Status TWorkstationController::McsClearAndRestart() {
  // Only McsGo's status is returned; the kill has none.
  McsKill();
  return McsGo();
}

void TWorkstationController::McsStepTimerTimer() {
  if (!mcsView_)
    return;
  auto env = McsEnv();
  const mcs::TMcsStepResult step = mcs::McsStep(*mcsRun_, mcsSettings_, env);
  // A step that did not advance returns without a view update.
  if (!step.Advanced)
    return;
  if (step.PresetStopped)
    mcsTimer_->Stop();
  if (step.Beep)
    platform_.Sound.Beep();
  if (step.BatteryShown)
    ws_.Slot(1).BatteryVolts = mcsRun_->BatteryVolts; // the main status line shows it after the window
  for (const auto& failure : step.Failures)
    P().Message(failure, PromptIcon::Error);
  McsChangedNow();
}

// Needs mcsRun_, which exists only after OpenMcs. When the run has locked the unit, the data unit
// and Y-axis label are put back whatever the change did.
void TWorkstationController::ChangeMcsSettings(const std::function<void(mcs::TMcsSettings&)>& change) {
  const auto unit = mcsSettings_.DataUnit;
  const auto label = mcsSettings_.YAxisLabel;
  change(mcsSettings_);
  if (mcsRun_->UnitLocked) {
    mcsSettings_.DataUnit = unit;
    mcsSettings_.YAxisLabel = label;
  }
  // The meter suffix is derived again from RatemeterCpm after every change.
  mcsSettings_.MeterDisplay = mcsSettings_.RatemeterCpm ? " cpm" : " cps";
  McsChangedNow();
}

namespace {

Status WriteTable(const std::filesystem::path& path, const files::TextTable& table, bool excel,
                  const std::string& sheet) {
  // The sheet name is used only for Excel output.
  return excel ? mcs::WriteMcsExcel(path, table, sheet) : mcs::WriteMcsCsv(path, table);
}

} // namespace

Status TWorkstationController::SaveMcsChartTo(const std::filesystem::path& path, bool excel) {
  // A save while acquiring takes the run as it stands: nothing is stopped, no byte and no point is lost.
  const Status written = WriteTable(path, mcs::ChartTable(*mcsRun_, NowText()), excel, "MCS Data");
  // The failure is shown here and also returned, so callers need not report it again.
  if (!written)
    P().Message(written.Message, PromptIcon::Error);
  return written;
}

Status TWorkstationController::SaveMcsLowActivityTo(const std::filesystem::path& path, bool excel) {
  const Status written = WriteTable(path, mcs::LowActivityTable(*mcsRun_), excel, "Low Activity");
  if (!written)
    P().Message(written.Message, PromptIcon::Error);
  return written;
}

namespace {

// The save dialog of an MCS table: "Save <what> as Excel Sheet" or "Save <what> as csv" in the MCS folder.
std::optional<std::string> ChooseMcsTableFile(platform::Prompts& prompts, const std::filesystem::path& folder,
                                              const std::string& what, bool excel) {
  platform::FileDialogRequest request;
  request.Save = true;
  // For example, "Save Chart as csv", with "csv" as the default suffix.
  request.Title = "Save " + what + (excel ? " as Excel Sheet" : " as csv");
  request.Filter = std::string(excel ? mcs::kExcelFilter : mcs::kCsvFilter);
  request.DefaultSuffix = excel ? "xls" : "csv";
  request.Folder = folder.string();
  return prompts.ChooseFile(request);
}

} // namespace

bool TWorkstationController::SaveMcsChart(bool excel) {
  const auto chosen = ChooseMcsTableFile(P(), mcsFolder_, "Chart", excel);
  // False when the dialog is cancelled or the write fails.
  return chosen && SaveMcsChartTo(*chosen, excel);
}

bool TWorkstationController::SaveMcsLowActivity(bool excel) {
  const auto chosen = ChooseMcsTableFile(P(), mcsFolder_, "Low Activity data", excel);
  return chosen && SaveMcsLowActivityTo(*chosen, excel);
}

std::string TWorkstationController::McsBatteryText() const {
  // Empty unless a positive voltage was read; 3.6 gives "3.60 V".
  return mcsRun_->BatteryVolts > 0 ? files::FormatFixed(mcsRun_->BatteryVolts, 2) + " V" : std::string();
}

} // namespace zelk::workstation
