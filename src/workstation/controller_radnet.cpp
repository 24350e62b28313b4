// RadNet remote operation on the controller: the downloads of the spectrum the analyser holds, the rate
// display, and the saves that the acquisition mode of the command line prescribes.
#include <algorithm>

#include "acquisition/acquisition_update.h"
#include "files/usf/usf_file.h"
#include "workstation/controller.h"

namespace zelk::workstation {

using platform::PromptIcon;

void TWorkstationController::DownloadRadNetSpectrum(bool stopFirst) {
  if (!ws_.Settings.Options.RadNetMode || radNetDownloading_)
    return;
  const bool debug = ws_.Settings.Options.DebugMode;
  const auto log = [&](const std::string& line) {
    if (debug)
      view_.Debug(line);
  };
  device::TLinkContext* link = LinkFor(1);
  if (link == nullptr) {
    log("Error: MCA #1 is not open");
    return;
  }
  log("Requesting Spectrum " + std::to_string(acquisition::DisplayedElapsedSeconds(ws_)) + " " + NowText());
  radNetDownloading_ = true; // the paced waits run the event loop: a timer tick must not start a second one
  const Result<std::string> text = device::DownloadSpectrumText(*link, stopFirst);
  radNetDownloading_ = false;
  if (!text) {
    log("Error: " + text.Message());
    return;
  }
  auto& first = ws_.Slot(1);
  const monitor::TRadNetDownload done = monitor::ProcessRadNetDownload(text.Value(), first, radNetReadings_);
  for (const auto& line : done.DebugLines)
    log(line);
  if (!done.Applied)
    return;
  // The status bar's rate: the held spectrum's mean rate over the analyser's counting time.
  first.CountRateCpm =
      radNetReadings_.AnalyserCountingSec > 0 ? done.Total / radNetReadings_.AnalyserCountingSec * 60.0 : 0.0;
  state_.RadNetRate = done.RateText;
  state_.RadNetLargeRate = done.LargeRateText;
  state_.Counts = acquisition::CountsText(done.Total);
  state_.Rate = acquisition::RateText(first.CountRateCpm);
  Publish();
  view_.Redraw();
}

bool TWorkstationController::RadNetPeriodicDownload() {
  if (!ws_.Settings.Options.RadNetMode)
    return false;
  const auto& presets = acq_.Presets;
  if (!monitor::RadNetDownloadDue(acquisition::DisplayedElapsedSeconds(ws_), radNet_.RefreshInterval,
                                  presets.TimeChecked, static_cast<long long>(presets.TimeSec)))
    return false;
  DownloadRadNetSpectrum();
  // The counts preset tests the downloaded total.
  return presets.CountsChecked && static_cast<double>(ws_.Slot(1).WeightedTotal) >= static_cast<double>(presets.Counts);
}

void TWorkstationController::RadNetAfterStop() {
  if (ws_.Settings.Options.RadNetMode)
    DownloadRadNetSpectrum(true);
}

void TWorkstationController::RadNetBeforeClear() {
  if (!ws_.Settings.Options.RadNetMode)
    return;
  if (device::TLinkContext* link = LinkFor(1)) {
    if (const Status cleared = device::ClearAnalyserSpectrum(*link); !cleared && ws_.Settings.Options.DebugMode)
      view_.Debug("Error: " + cleared.Message);
  }
  radNetReadings_.AnalyserCountingSec = 0;
  radNetReadings_.BetaAcqSec = 0;
}

void TWorkstationController::FillRadNetFileValues(usf::TRadNetFileValues& values) const {
  values.AnalyserCountingSec = radNetReadings_.AnalyserCountingSec;
  values.BetaAcqSec = radNetReadings_.BetaAcqSec;
  values.BetaCounts = radNetReadings_.BetaCounts;
  values.MastDoseRate = radNetReadings_.MastDoseRate;
  values.MastSensitivity = radNetReadings_.MastSensitivity;
  values.MeasuredHv = radNetReadings_.MeasuredHv;
}

bool TWorkstationController::SaveRadNetSpectrum(bool restart) {
  const auto& options = ws_.Settings.Options;
  auto target = monitor::RadNetSaveTarget(radNet_, options.RadNetAcqMode, options.RadNetFilePrefix,
                                          platform_.Clock.Now());
  if (!target) {
    P().Message(target.Message(), PromptIcon::Warning);
    return false;
  }
  const auto& path = target.Value().Path;
  // The spectrum is never lost: a failed write is reported and the acquisition is neither cleared nor restarted.
  if (const Status saved = usf::SaveSpectrumFile(ws_, 1, path, SaveOptions()); !saved) {
    P().Message(saved.Message, PromptIcon::Error);
    return false;
  }
  files_.RememberSaved(path);
  state_.SpectrumFile = files_.CurrentFile;
  view_.Debug("Saved " + path.string());
  if (!target.Value().DoneMessage.empty())
    P().Message(target.Value().DoneMessage, PromptIcon::Information);
  Publish();
  if (restart && target.Value().Restart)
    (void)ClearAndRestart();
  return true;
}

void TWorkstationController::RadNetAfterPreset(bool scriptWaited) {
  // Without an acquisition mode the preset end names no file: nothing is saved.
  const auto& options = ws_.Settings.Options;
  if (options.RadNetMode && options.RadNetAcqMode != core::TRadNetAcqMode::None && !scriptWaited)
    (void)SaveRadNetSpectrum(true);
}

void TWorkstationController::SetRadNetRefreshInterval(int seconds) {
  const auto& allowed = core::RadNetRefreshIntervals();
  if (std::find(allowed.begin(), allowed.end(), seconds) == allowed.end())
    return;
  radNet_.RefreshInterval = seconds;
  if (const Status saved = core::SaveRadNetSettings(ws_.Paths.Root / "RadNet.ini", radNet_); !saved)
    P().Message(saved.Message, PromptIcon::Error);
}

} // namespace zelk::workstation
