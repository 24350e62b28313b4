// The monitoring edition: the weather station's port ("Open COM Port to Met Station" / "Close COM Port to Met
// Station"), its readings for the position and weather panel, the captures written into the spectrum files, and
// the cycle that ends each preset acquisition: peak search, library identification, save, restart.
#include "workstation/controller.h"

#include "files/usf/usf_file.h"
#include "monitor/met_station.h"

namespace zelk::workstation {

using platform::PromptIcon;

namespace {
constexpr int kMetPollMs = 200; // the port is read this often while it is open
} // namespace

bool TWorkstationController::MetPortOpen() const {
  return metLink_ && metLink_->IsOpen();
}

std::string TWorkstationController::MetPortCaption() const {
  return monitor::MetPortMenuCaption(MetPortOpen());
}

bool TWorkstationController::ToggleMetStationPort() {
  if (MetPortOpen()) {
    CloseMetStation();
    return true;
  }
  auto& last = ws_.Settings.Values.LastMetStationPortNum;
  const auto choice = view_.ChoosePort(PortCatalogue(), last.empty() ? monitor::kDefaultMetStationPort : last);
  if (!choice)
    return false;
  last = *choice;
  return OpenMetStation(*choice, false);
}

bool TWorkstationController::OpenMetStation(const std::string& portName, bool automatic) {
  const auto entry = device::ResolvePort(PortCatalogue(), portName);
  if (!metLink_)
    metLink_ = platform_.NewLink();
  const Status opened =
      monitor::OpenMetStationPort(*metLink_, portName, entry ? entry->Device.string() : std::string(), automatic);
  if (!opened) {
    P().Message(opened.Message, PromptIcon::Warning);
    view_.MetChanged();
    return false;
  }
  metReceiver_ = {};
  ++metPollGeneration_;
  ScheduleMetPoll(metPollGeneration_);
  view_.MetChanged();
  return true;
}

void TWorkstationController::CloseMetStation() {
  ++metPollGeneration_; // a poll already posted ends without reading
  if (metLink_)
    metLink_->Close();
  view_.MetChanged();
}

void TWorkstationController::ScheduleMetPoll(int generation) {
  platform_.Queue.Post(
      [this, generation] {
        if (closed_ || generation != metPollGeneration_ || !MetPortOpen())
          return;
        PollMetStation();
        ScheduleMetPoll(generation);
      },
      kMetPollMs);
}

void TWorkstationController::PollMetStation() {
  if (!MetPortOpen())
    return;
  if (metLink_->Lost()) {
    CloseMetStation();
    P().Message("The Meterological Station's port " + metLink_->Device() + " was lost.", PromptIcon::Warning);
    return;
  }
  monitor::ReadMetStationPort(*metLink_, metReceiver_); // the readings stay in the receiver
  view_.MetChanged(); // the raw-data box shows pending text even when no sentence was complete
}

void TWorkstationController::MonitoringCycle() {
  monitor::CaptureAtEnd(metCaptures_, metReceiver_.Readings());
  const auto& values = ws_.Settings.Values;
  bool interesting = false;
  if (values.PeakID1) {
    FindPeaks();
    interesting = PeaksFound();
    for (const auto& line : analysis::MonitoringPeakLog(Peaks(), ws_.Slot(1).Spectrum.RealTimeSec))
      view_.Debug(line);
  }
  if (values.LibID1) {
    ClearSpectrumInteresting();
    (void)RunLibraryAnalysis(true);
    interesting = interesting || SpectrumInteresting();
  }
  view_.Debug(std::string("Monitoring cycle: ") + (interesting ? "interesting" : "nothing found"));
  if (values.SaveSpec1 && (values.SaveAlways1 || interesting)) {
    const auto path = ws_.Paths.Spectra / usf::AutoSaveFileName(platform_.Clock.Now());
    if (const Status saved = SaveSpectrumTo(1, path); !saved) {
      // The spectrum is not cleared over a failed save: it would be lost. The station stops and says why.
      P().Message(saved.Message + "  The acquisition was not restarted.", PromptIcon::Error);
      Publish();
      return;
    }
    state_.SpectrumFile = files_.CurrentFile;
    view_.Debug("Monitoring cycle: saved " + path.string());
  }
  if (Status cleared = Clear(); !cleared) {
    P().Message(cleared.Message, PromptIcon::Warning);
    return;
  }
  if (Status started = Start(); !started)
    P().Message(started.Message, PromptIcon::Warning);
  monitor::CarryEndToStart(metCaptures_);
  Publish();
}

} // namespace zelk::workstation
