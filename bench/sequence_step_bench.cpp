// One step of "Multiple Sequential Spectra" saving "Both": after an acquisition of slot 1 (4096 channels,
// every channel counted) ends at its preset, the step builds the simple ROI report of a 50-ROI set, writes it
// as rich text, writes the spectrum file and starts the next acquisition. The controller runs as a button or
// a script drives it, with a fake analyser and a fake clock, and writes real files in a temporary folder.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h> // the rig checks its set-up with EXPECT_TRUE

#include "controller_rig.h"
#include "roi/roi_set.h"

namespace {

using namespace zelk;

void BM_SequenceStepBoth50RoisAnd4096Channels(benchmark::State& state) {
  workstation::Rig rig;
  auto& ctl = *rig.ctl;
  if (!ctl.SetAdcResolution(0) || rig.ws().Slot(1).Spectrum.ChannelCount != 4096) {
    state.SkipWithError("4096 channels could not be set");
    return;
  }
  analysis::TCalibrationSlots points{};
  points[0] = {"100", "200"};
  points[1] = {"1500", "3000"};
  ctl.OpenEnergyCalibration();
  if (!ctl.PerformEnergyCalibration(points, false)) {
    state.SkipWithError("no energy calibration");
    return;
  }
  ctl.EndEnergyCalibration(points);
  roi::TRoiSet set;
  for (int i = 0; i < roi::kMaxRois; ++i) {
    auto& r = set.Rois[static_cast<std::size_t>(i)];
    r.Name = "ROI " + std::to_string(i + 1);
    r.StartKeV = std::to_string(60 + 30 * i);
    r.EndKeV = std::to_string(80 + 30 * i);
  }
  const auto roiFile = rig.ws().Paths.CalFiles / "fifty.roi";
  if (!roi::WriteRoiSetFile(roiFile, set) || !ctl.LoadRoiSetFrom(roiFile, true)) {
    state.SkipWithError("the ROI set could not be loaded");
    return;
  }

  acquisition::TSequenceSettings s;
  s.Count = 1000000;
  s.Seconds = 1;
  s.SaveWhat = acquisition::TSequenceSave::Both;
  if (!ctl.ShowSequenceWindow() || !ctl.LockSequence(s)) {
    state.SkipWithError("the series could not be set up");
    return;
  }
  rig.p.queue.RunPosted(); // what the set-up posted
  ctl.GoSequence();
  for (auto _ : state) {
    state.PauseTiming();
    // The acquisition counts every channel, then ends at its preset: the step is posted.
    auto& counts = rig.ws().Slot(1).Spectrum.Counts;
    for (int c = 0; c < 4096; ++c)
      counts[static_cast<std::size_t>(c)] = 1000 + (c * 7919) % 5000;
    rig.Second();
    if (rig.p.queue.Pending() != 1) {
      state.SkipWithError(("the acquisition did not end at its preset: " + std::to_string(rig.p.queue.Pending()) + " " + std::to_string(ctl.Acquisition().TimerRunning) + " " + ctl.Sequence().Message).c_str());
      return;
    }
    state.ResumeTiming();
    rig.p.queue.RunPosted(1);
  }
  if (!ctl.Sequence().Running || !ctl.Acquisition().TimerRunning)
    state.SkipWithError(("the series stopped: " + ctl.Sequence().Message).c_str());
  const std::string last = "Saved " + std::to_string(ctl.Sequence().Index - 1);
  if (!std::filesystem::exists(rig.ws().Paths.Reports / (last + ".rtf")) ||
      !std::filesystem::exists(rig.ws().Paths.Spectra / (last + ".usf")))
    state.SkipWithError(("the step did not write " + last + ".rtf and .usf").c_str());
}
BENCHMARK(BM_SequenceStepBoth50RoisAnd4096Channels)->Unit(benchmark::kMillisecond);

} // namespace
