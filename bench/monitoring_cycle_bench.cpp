// The monitoring edition's cycle at a preset end, as the acquisition timer runs it: the end capture of the
// weather readings, the peak search and the library identification the settings ask for, the spectrum file of
// 4096 channels with both weather blocks, then clear and restart. The controller runs with a fake analyser and
// a fake clock and writes real files in a temporary folder.
#include <benchmark/benchmark.h>
#include <cmath>
#include <gtest/gtest.h> // the rig checks its set-up with EXPECT_TRUE

#include "analysis/shape_calibration.h"
#include "controller_rig.h"
#include "support/nai_shape.h"

namespace {

using namespace zelk;

void BM_MonitoringCycle4096Channels(benchmark::State& state) {
  workstation::Rig rig(1, {}, {}, "KOVA KOPTA", "PeakID1=1\nLibID1=1\nSaveSpec1=1\nSaveAlways1=1\n");
  auto& ctl = *rig.ctl;
  if (!ctl.SetAdcResolution(0) || rig.ws().Slot(1).Spectrum.ChannelCount != 4096) {
    state.SkipWithError("4096 channels could not be set");
    return;
  }
  analysis::TCalibrationSlots points{};
  points[0] = {"992", "661.657"};
  points[1] = {"2200", "1460.82"};
  ctl.OpenEnergyCalibration();
  if (!ctl.PerformEnergyCalibration(points, false)) {
    state.SkipWithError("no energy calibration");
    return;
  }
  ctl.EndEnergyCalibration(points);
  // A shape calibration with NaI widths, so that the library identification runs (without one it is refused).
  const std::filesystem::path nai = rig.home.Path() / "nai.ush";
  zelk::testing::WriteNaiShape(std::filesystem::path(ZELK_SOURCE_DIR) / "tests/data/shape/golden_3points.ush", nai);
  auto shape = analysis::LoadShapeCalibration(nai);
  if (!shape.Loaded || !shape.Calibration.ShapeCalValid) {
    state.SkipWithError("no shape calibration");
    return;
  }
  ctl.UseShapeCalibration(shape.Calibration);
  if (!ctl.Start()) {
    state.SkipWithError("the acquisition did not start");
    return;
  }
  std::size_t peaks = 0;
  bool identified = false;
  for (auto _ : state) {
    state.PauseTiming();
    // A background continuum with the Cs-137 and K-40 peaks of the demonstration detector.
    auto& counts = rig.ws().Slot(1).Spectrum.Counts;
    for (int c = 1; c < 4096; ++c) {
      const double x1 = (c - 992) / 25.0, x2 = (c - 2200) / 40.0;
      counts[static_cast<std::size_t>(c)] =
          std::floor(20000.0 / (1 + c / 300.0) + 5000 * std::exp(-x1 * x1 / 2) + 800 * std::exp(-x2 * x2 / 2));
    }
    rig.ws().Slot(1).Spectrum.RealTimeSec = 600;
    rig.p.clock.Advance(1000); // a new file name each time
    state.ResumeTiming();
    ctl.MonitoringCycle();
    state.PauseTiming();
    peaks = ctl.Peaks().size();
    identified = ctl.SpectrumInteresting();
    state.ResumeTiming();
  }
  state.counters["peaks"] = static_cast<double>(peaks);
  state.counters["interesting"] = identified ? 1 : 0;
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(rig.ws().Paths.Spectra))
    files += e.path().extension() == ".usf";
  if (files == 0 || !ctl.Acquisition().TimerRunning)
    state.SkipWithError("the cycle did not save and restart");
}
BENCHMARK(BM_MonitoringCycle4096Channels)->Unit(benchmark::kMillisecond);

} // namespace
